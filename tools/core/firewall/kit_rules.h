// The rules that have the very shape the kit's tools write, whatever program
// they name: what Remove finds and removes when it is asked to take the
// kit's own rules away (at uninstall, or from the Start menu).
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "tools/core/firewall/firewall_action.h"

namespace zelvane::tools {

// The suffix a rule about to be removed gets when no GUID could be made for it.
inline constexpr TextView kRemovalSuffixFallback = u" {removing}";

// One of the kit's rules as the walk found it.
struct KitRule {
  // From 6.0 on: the rule set's object.
  DispatchPtr rule;
  // From 6.0 on its Name, which it gets back should its removal fail; below
  // 6.0 its program path, by which its list removes it.
  Text name;
  // Below 6.0: the list of authorized applications that holds it.
  DispatchPtr list;
};

// A program with its kit rules; programs are told apart by their stored
// path, case folded.
struct KitProgram {
  ProgramArgument program;
  std::vector<KitRule> rules;
};

struct KitRules {
  // kOk when every rule was looked at; otherwise what stopped the look.
  HResult walked = kOk;
  DispatchPtr ruleSet;  // from 6.0 on
  std::vector<KitProgram> programs;
  std::size_t RuleCount() const;
};

// What each property a rule has besides those the kit writes reads on a new
// rule of this version; a property the version lacks is left out.
using NewRuleReadings = std::vector<std::pair<const char16_t*, Value>>;
NewRuleReadings ReadNewRule(const DispatchPtr& newRule);

// Whether an advanced rule is one the kit wrote: the properties the kit
// writes at its values (its Name may carry the suffix of a rule about to
// go), every other one as a new rule reads it. A property that cannot be
// read makes it another's. On success `application` and `name` hold its
// ApplicationName and Name.
bool HasKitShape(const DispatchPtr& rule, const NewRuleReadings& newRule, Text& application, Text& name);

// Whether a legacy list's entry is one the kit wrote; `path` its program's.
bool HasKitEntryShape(const DispatchPtr& entry, Text& path);

// One look over the rule set (below 6.0: both profiles' lists), changing
// nothing.
KitRules FindKitRules(const FirewallContext& context);

// Removes what FindKitRules found, each advanced rule under a name of its
// own as every removal of the kit's; one outcome per program, in order.
std::vector<ArgumentOutcome> RemoveKitRules(const FirewallContext& context, const KitRules& found);

}  // namespace zelvane::tools
