// What both firewall procedures share: the objects one action holds, and the
// checked steps that note whether every call the action relied on succeeded.
#pragma once

#include <utility>
#include <vector>

#include "tools/core/firewall_action.h"

namespace zelvane::tools {

using Property = std::pair<const char16_t*, Value>;

// One action's object references. Members are destroyed in reverse order of
// declaration, which releases them in the kit's fixed order: legacy entry,
// legacy list, profile, policy, manager, rule set, rule last examined,
// inbound rule, outbound rule.
struct HeldObjects {
  DispatchPtr outboundRule;
  DispatchPtr inboundRule;
  DispatchPtr examinedRule;
  std::unique_ptr<Enumerator> ruleWalk;
  DispatchPtr ruleSet;
  DispatchPtr manager;
  DispatchPtr policy;
  DispatchPtr profile;
  DispatchPtr legacyList;
  DispatchPtr legacyEntry;
};

class FirewallCall {
 public:
  FirewallCall(const FirewallContext& context, const Text& ruleName, const Text& programPath)
      : context(context), ruleName(ruleName), programPath(programPath) {}

  void LetWindowBreathe() const { context.letWindowBreathe(); }
  void NoteFailure() { allSucceeded_ = false; }
  bool AllSucceeded() const { return allSucceeded_; }

  // Notes a failure; returns whether the call succeeded.
  bool Check(HResult result);
  // Reads an object-valued property; a failure here leaves nothing to go on with.
  DispatchPtr ReadObject(const DispatchPtr& object, TextView member);
  DispatchPtr CreateRequired(TextView progId);
  // Writes the properties in order; every write is tried. Returns whether the
  // one that names the program took.
  bool WriteProperties(const DispatchPtr& object, const std::vector<Property>& values, TextView programMember);
  bool CallWith(const DispatchPtr& object, TextView member, Value argument, HResult accepted = kOk);

  const FirewallContext& context;
  const Text& ruleName;
  const Text& programPath;
  HeldObjects held;

 private:
  bool allSucceeded_ = true;
};

// The two procedures, on a call whose manager and profile are already read.
void ApplyToAuthorizedApplications(FirewallCall& call);
void ApplyToRuleSet(FirewallCall& call);

}  // namespace zelvane::tools
