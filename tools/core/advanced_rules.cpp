// From Windows 6.0 on: the advanced firewall's rule set. The program's rules
// are the ones whose program path equals its path, ignoring case.
#include "tools/core/firewall_call.h"

namespace zelvane::tools {
namespace {

constexpr std::int16_t kProtocolAny = 256;
constexpr std::int32_t kAllProfiles = 0x7FFFFFFF;
constexpr std::int16_t kActionBlock = 0;
constexpr std::int16_t kActionAllow = 1;
constexpr std::int16_t kDirectionIn = 1;
constexpr std::int16_t kDirectionOut = 2;

std::vector<Property> RuleProperties(FirewallAction action, bool inbound, const Text& ruleName, const Text& path) {
  std::vector<Property> properties = {{u"Name", ruleName},
                                      {u"Description", ruleName},
                                      {u"ApplicationName", path},
                                      {u"Protocol", kProtocolAny},
                                      {u"Enabled", true},
                                      {u"Profiles", kAllProfiles},
                                      {u"Action", action == FirewallAction::Allow ? kActionAllow : kActionBlock},
                                      {u"Direction", inbound ? kDirectionIn : kDirectionOut}};
  if (inbound) properties.push_back({u"EdgeTraversal", true});
  return properties;
}

bool FillNewRule(FirewallCall& call, DispatchPtr& rule, bool inbound) {
  rule = call.CreateRequired(kFwRule);
  const bool ready = call.WriteProperties(
      rule, RuleProperties(call.context.action, inbound, call.ruleName, call.programPath), u"ApplicationName");
  call.LetWindowBreathe();
  return rule && ready;
}

// The rule set removes by name, and another program's rule may share it:
// the matched rule first gets a name of its own, then that name goes.
void RemoveExamined(FirewallCall& call) {
  const DispatchPtr& rule = call.held.examinedRule;
  Value nameValue;
  Text name;
  if (!call.Check(rule->Get(u"Name", nameValue)) || !AsText(nameValue, name)) {
    call.NoteFailure();
    return;
  }
  const Text uniqueName = name + call.context.uniqueSuffix();
  if (!call.Check(rule->Put(u"Name", uniqueName))) return;
  if (!call.CallWith(call.held.ruleSet, u"Remove", uniqueName)) rule->Put(u"Name", name);
}

void WalkAndRemoveMatches(FirewallCall& call) {
  HeldObjects& held = call.held;
  const Text wantedPath = ToLower(call.programPath);
  Value item;
  for (;;) {
    const HResult next = held.ruleWalk->Next(item);
    if (next == kFalse) break;
    if (!call.Check(next)) break;
    held.examinedRule = AsObject(item);
    item = {};
    Value application;
    Text applicationText;
    if (!held.examinedRule || !call.Check(held.examinedRule->Get(u"ApplicationName", application)) ||
        !AsText(application, applicationText)) {
      // A rule we cannot read may be one of this program's.
      call.NoteFailure();
    } else if (ToLower(applicationText) == wantedPath) {
      RemoveExamined(call);
      call.LetWindowBreathe();
    }
    call.LetWindowBreathe();
  }
}

}  // namespace

void ApplyToRuleSet(FirewallCall& call) {
  HeldObjects& held = call.held;
  call.LetWindowBreathe();
  held.policy = call.CreateRequired(kFwPolicy2);
  held.ruleSet = call.ReadObject(held.policy, u"Rules");
  if (!held.ruleSet) call.NoteFailure();
  call.LetWindowBreathe();

  const bool adds = call.context.action != FirewallAction::Remove;
  // Both new rules are ready before any old one goes, so a refused creation
  // or program write cannot leave the program without its rules.
  bool replacementReady = true;
  if (adds) {
    replacementReady &= FillNewRule(call, held.inboundRule, true);
    replacementReady &= FillNewRule(call, held.outboundRule, false);
  }
  if (!replacementReady || !held.ruleSet) return;

  if (!call.Check(held.ruleSet->Enumerate(held.ruleWalk)) || !held.ruleWalk) {
    call.NoteFailure();
    return;  // nothing was removed, so nothing needs replacing
  }
  WalkAndRemoveMatches(call);
  if (!adds) {
    call.LetWindowBreathe();
    return;
  }
  call.CallWith(held.ruleSet, u"Add", held.inboundRule);
  call.CallWith(held.ruleSet, u"Add", held.outboundRule);
  call.LetWindowBreathe();
}

}  // namespace zelvane::tools
