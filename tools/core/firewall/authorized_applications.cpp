// Below Windows 6.0: the legacy firewall's list of authorized applications,
// which keys its entries by program path and replaces an entry on Add.
#include <algorithm>
#include <unordered_set>

#include "tools/core/arguments/program_arguments.h"
#include "tools/core/firewall/change_record.h"
#include "tools/core/firewall/firewall_procedures.h"
#include "tools/core/firewall/rule_properties.h"

namespace zelvane::tools {
namespace {

ArgumentOutcome ApplyToOne(const FirewallContext& context, const DispatchPtr& list, const ProgramArgument& argument) {
  ChangeRecord change;
  if (context.action == FirewallAction::Remove) {
    change.Record(RemoveListedEntry(list, argument.path));
    return change.Outcome();
  }
  // Only a fully written entry is stored: one whose path did not take would
  // replace another program's entry, one whose Enabled did not take would
  // carry the wrong verdict.
  DispatchPtr entry;
  if (!change.Record(RequireObject(context.objects.CreateOneOfMany(kFwAuthorizedApplication, entry), entry))) {
    return change.Outcome();
  }
  if (change.Record(WriteProperties(entry, EntryProperties(context.action, argument)))) {
    change.Record(CallWith(list, u"Add", entry));
  }
  return change.Outcome();
}

// On folders: every entry left whose path lies in one of them and names no
// argument goes, its program being gone (for Allow and Block, once its file
// is surely not there). The paths are read first, as removing while the list
// is walked would upset the walk.
void RemoveVanished(const FirewallContext& context, const DispatchPtr& list,
                    const std::vector<ProgramArgument>& arguments, VanishedPrograms& vanished) {
  // An argument's entry that could not go is the argument's, not a vanished one.
  std::unordered_set<Text> seen;
  for (const ProgramArgument& argument : arguments) {
    for (Text& key : ArgumentKeys(argument.path, context.paths)) seen.insert(std::move(key));
  }
  std::vector<Text> paths;
  // A walk cut short leaves the entries it did not reach, as a second Remove
  // would find them.
  ForEachItem(list, [&](const DispatchPtr& entry) {
    Text path;
    if (Succeeded(ReadText(entry, u"ProcessImageFileName", path))) paths.push_back(std::move(path));
    context.messagePump.WhenDue();
  });
  for (const Text& path : paths) {
    Text form;
    Text spelling;
    if (StoredPathInFolders(path, vanished.folders, context.paths, form, &spelling) == FolderMatch::None ||
        StoredPathInUnreadFolders(path, vanished.unread, context.paths))
      continue;
    const StoredPathForms forms = FormsOfStoredPath(path, context.paths);
    if (std::any_of(forms.direct.begin(), forms.direct.end(),
                    [&seen](const Text& key) { return seen.contains(key); }) ||
        !seen.insert(form).second || !VanishedRulesGo(context.action, vanished, spelling))
      continue;
    ChangeRecord change;
    change.Record(RemoveListedEntry(list, path));
    vanished.found.push_back({path, DeriveRuleName(path)});
    vanished.outcomes.push_back(change.Outcome());
    context.messagePump.WhenDue();
  }
}

}  // namespace

DispatchPtr OpenLegacyPolicy(ObjectMaker& objects, HResult& result) {
  DispatchPtr manager;
  result = objects.Create(kFwMgr, manager);
  const DispatchPtr policy = Succeeded(result) ? ReadObject(manager, u"LocalPolicy", &result) : nullptr;
  result = RequireObject(result, policy);
  return policy;
}

DispatchPtr OpenProfileList(const DispatchPtr& policy, std::int32_t profileType, HResult& result) {
  Value profile;
  result = policy ? policy->Call(u"GetProfileByType", {Value(profileType)}, profile) : kFail;
  const DispatchPtr list =
      Succeeded(result) ? ReadObject(AsObject(profile), u"AuthorizedApplications", &result) : nullptr;
  result = RequireObject(result, list);
  return list;
}

HResult RemoveListedEntry(const DispatchPtr& list, const Text& path) {
  const HResult removed = CallWith(list, u"Remove", path);
  return removed == kFileNotFound ? kOk : removed;
}

std::vector<ArgumentOutcome> ApplyToAuthorizedApplications(const FirewallContext& context, const DispatchPtr& profile,
                                                           HResult profileResult,
                                                           const std::vector<ProgramArgument>& arguments,
                                                           VanishedPrograms* vanished) {
  HResult listRead = profileResult;
  // Without a profile, profileResult is its failure.
  const DispatchPtr list = ReadObject(profile, u"AuthorizedApplications", &listRead);
  std::vector<ArgumentOutcome> outcomes;
  for (const ProgramArgument& argument : arguments) {
    if (!list) {
      ChangeRecord change;
      change.Record(listRead);
      outcomes.push_back(change.Outcome());
    } else {
      outcomes.push_back(ApplyToOne(context, list, argument));
    }
    context.programDone();
    context.messagePump.WhenDue();
  }
  if (vanished && list) RemoveVanished(context, list, arguments, *vanished);
  return outcomes;
}

}  // namespace zelvane::tools
