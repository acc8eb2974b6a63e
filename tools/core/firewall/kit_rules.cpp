#include "tools/core/firewall/kit_rules.h"

#include <unordered_map>

#include "tools/core/arguments/program_arguments.h"
#include "tools/core/firewall/change_record.h"
#include "tools/core/firewall/firewall_procedures.h"
#include "tools/core/firewall/rule_properties.h"

namespace zelvane::tools {
namespace {

// Writing EdgeTraversal sets the options too: the inbound rule reads as
// allowing edge traversal.
constexpr TextView kEdgeTraversalOptions = u"EdgeTraversalOptions";
constexpr std::int32_t kEdgeTraversalAllowed = 1;

bool ReadsAs(const DispatchPtr& object, TextView member, const Value& expected) {
  Value read;
  return Succeeded(object->Get(member, read)) && SameValue(read, expected);
}

// The name a tool gave the rule: the rule name, or the rule name with the
// suffix of a rule about to go (a GUID, or the text used when none could be
// made), which a run that ended early may have left.
bool NamedByTheKit(TextView name, TextView ruleName) {
  if (!name.starts_with(ruleName)) return false;
  const TextView suffix = name.substr(ruleName.size());
  if (suffix.empty() || suffix == kRemovalSuffixFallback) return true;
  constexpr TextView guid = u" {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  if (suffix.size() != guid.size()) return false;
  for (std::size_t at = 0; at < guid.size(); ++at) {
    if (guid[at] == u'X' ? !IsHexDigit(suffix[at]) : suffix[at] != guid[at]) return false;
  }
  return true;
}

// The programs in the order their first rule came, each path once.
class KitProgramList {
 public:
  KitProgramList(PathFacts& paths, std::vector<KitProgram>& programs) : paths_(paths), programs_(programs) {}
  KitProgram& Of(const Text& path) {
    const auto [place, added] = byPath_.try_emplace(paths_.FoldCase(path), programs_.size());
    if (added) programs_.push_back({.program = {path, DeriveRuleName(path)}, .rules = {}});
    return programs_[place->second];
  }

 private:
  PathFacts& paths_;
  std::vector<KitProgram>& programs_;
  std::unordered_map<Text, std::size_t> byPath_;
};

KitRules FindInRuleSet(const FirewallContext& context) {
  KitRules found;
  HResult result = kOk;
  found.ruleSet = OpenRuleSet(context.objects, result);
  DispatchPtr newRule;
  if (Succeeded(result)) result = context.objects.Create(kFwRule, newRule);
  context.messagePump.WhenDue();
  if (!Succeeded(result)) {
    found.walked = result;
    return found;
  }
  const NewRuleReadings newReadings = ReadNewRule(newRule);
  KitProgramList programs(context.paths, found.programs);
  found.walked = ForEachItem(found.ruleSet, [&](const DispatchPtr& rule) {
    Text application, name;
    if (rule && HasKitShape(rule, newReadings, application, name))
      programs.Of(application).rules.push_back({.rule = rule, .name = std::move(name), .list = nullptr});
    context.messagePump.WhenDue();
  });
  return found;
}

KitRules FindInAuthorizedApplications(const FirewallContext& context) {
  KitRules found;
  HResult result = kOk;
  const DispatchPtr policy = OpenLegacyPolicy(context.objects, result);
  KitProgramList programs(context.paths, found.programs);
  for (const std::int32_t type : {kDomainProfileType, kStandardProfileType}) {
    if (!Succeeded(result)) break;
    const DispatchPtr list = OpenProfileList(policy, type, result);
    if (!Succeeded(result)) break;
    result = ForEachItem(list, [&](const DispatchPtr& entry) {
      Text path;
      if (entry && HasKitEntryShape(entry, path))
        programs.Of(path).rules.push_back({.rule = nullptr, .name = path, .list = list});
      context.messagePump.WhenDue();
    });
  }
  found.walked = result;
  return found;
}

ArgumentOutcome RemoveProgramsRules(const FirewallContext& context, const KitRules& found, const KitProgram& program) {
  ChangeRecord change;
  bool removedSome = false;
  for (const KitRule& kitRule : program.rules) {
    bool nameLost = false;
    const HResult removed =
        kitRule.list ? RemoveListedEntry(kitRule.list, kitRule.name)
                     : RemoveUnderOwnName(found.ruleSet, kitRule.rule, kitRule.name, context.uniqueSuffix(), nameLost);
    if (change.Record(removed)) removedSome = true;
    if (nameLost) change.NoteLeftChanged();
    context.messagePump.WhenDue();
  }
  if (removedSome) change.NoteLeftChanged();
  return change.Outcome();
}

}  // namespace

std::size_t KitRules::RuleCount() const {
  std::size_t count = 0;
  for (const KitProgram& program : programs) count += program.rules.size();
  return count;
}

NewRuleReadings ReadNewRule(const DispatchPtr& newRule) {
  NewRuleReadings readings;
  for (const char16_t* member : kUnwrittenProperties) {
    Value read;
    // A property a new rule cannot tell is one this version does not have.
    if (!newRule || !Succeeded(newRule->Get(member, read))) continue;
    if (std::holds_alternative<Omitted>(read) || std::holds_alternative<DispatchPtr>(read)) continue;
    readings.emplace_back(member, std::move(read));
  }
  return readings;
}

// The cheap tests come first: nearly every other rule has a description of
// its own.
bool HasKitShape(const DispatchPtr& rule, const NewRuleReadings& newRule, Text& application, Text& name) {
  if (!Succeeded(ReadText(rule, u"ApplicationName", application)) || application.empty()) return false;
  const Text ruleName = DeriveRuleName(application);
  if (!ReadsAs(rule, u"Description", ruleName)) return false;
  if (!Succeeded(ReadText(rule, u"Name", name)) || !NamedByTheKit(name, ruleName)) return false;
  Value direction, action;
  if (!Succeeded(rule->Get(u"Direction", direction)) || !Succeeded(rule->Get(u"Action", action))) return false;
  const bool inbound = SameValue(direction, kDirectionIn);
  if (!inbound && !SameValue(direction, kDirectionOut)) return false;
  const bool allows = SameValue(action, kActionAllow);
  if (!allows && !SameValue(action, kActionBlock)) return false;
  const ProgramArgument program{application, ruleName};
  for (const auto& [member, value] :
       RuleProperties(allows ? FirewallAction::Allow : FirewallAction::Block, inbound, program)) {
    if (TextView(member) == u"Name") continue;
    if (!ReadsAs(rule, member, value)) return false;
  }
  // The outbound rule leaves EdgeTraversal as a new rule has it: off.
  if (!inbound && !ReadsAs(rule, u"EdgeTraversal", false)) return false;
  for (const auto& [member, newValue] : newRule) {
    const bool setByEdgeTraversal = inbound && TextView(member) == kEdgeTraversalOptions;
    if (!ReadsAs(rule, member, setByEdgeTraversal ? Value(kEdgeTraversalAllowed) : newValue)) return false;
  }
  return true;
}

bool HasKitEntryShape(const DispatchPtr& entry, Text& path) {
  if (!Succeeded(ReadText(entry, u"ProcessImageFileName", path)) || path.empty()) return false;
  for (const auto& [member, value] : EntryProperties(FirewallAction::Allow, {path, DeriveRuleName(path)})) {
    // Either verdict is the kit's.
    if (TextView(member) == u"Enabled") continue;
    if (!ReadsAs(entry, member, value)) return false;
  }
  return true;
}

KitRules FindKitRules(const FirewallContext& context) {
  return context.OsMajorVersion < 6 ? FindInAuthorizedApplications(context) : FindInRuleSet(context);
}

std::vector<ArgumentOutcome> RemoveKitRules(const FirewallContext& context, const KitRules& found) {
  std::vector<ArgumentOutcome> outcomes;
  for (const KitProgram& program : found.programs) {
    outcomes.push_back(RemoveProgramsRules(context, found, program));
    context.programDone();
  }
  return outcomes;
}

}  // namespace zelvane::tools
