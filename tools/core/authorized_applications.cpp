// Below Windows 6.0: the legacy firewall's list of authorized applications,
// which keys its entries by program path and replaces an entry on Add.
#include "tools/core/change_record.h"

namespace zelvane::tools {
namespace {

constexpr std::int16_t kIpVersionAny = 2;
constexpr std::int16_t kScopeAll = 0;

std::vector<Property> EntryProperties(FirewallAction action, const ProgramArgument& argument) {
  return {{u"Name", argument.ruleName},  {u"ProcessImageFileName", argument.path},
          {u"IPVersion", kIpVersionAny}, {u"RemoteAddresses", Text(u"*")},
          {u"Scope", kScopeAll},         {u"Enabled", action == FirewallAction::Allow}};
}

ArgumentOutcome ApplyToOne(const FirewallContext& context, const DispatchPtr& list, const ProgramArgument& argument) {
  ChangeRecord change;
  if (context.action == FirewallAction::Remove) {
    // A program that is not listed is already where Remove wants it.
    const HResult removed = CallWith(list, u"Remove", argument.path);
    if (removed != kFileNotFound) change.Record(removed);
    return change.Outcome();
  }
  // Only a fully written entry is stored: one whose path did not take would
  // replace another program's entry, one whose Enabled did not take would
  // carry the wrong verdict.
  DispatchPtr entry;
  if (!change.Record(RequireObject(context.objects.Create(kFwAuthorizedApplication, entry), entry))) {
    return change.Outcome();
  }
  if (change.Record(WriteProperties(entry, EntryProperties(context.action, argument)))) {
    change.Record(CallWith(list, u"Add", entry));
  }
  return change.Outcome();
}

}  // namespace

std::vector<ArgumentOutcome> ApplyToAuthorizedApplications(const FirewallContext& context, const DispatchPtr& profile,
                                                           HResult profileResult,
                                                           const std::vector<ProgramArgument>& arguments) {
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
  return outcomes;
}

}  // namespace zelvane::tools
