// Whether what the firewall holds after an action on a program is what the
// action's outcome says of it: the one statement of the kit's promise that
// the core's tests, the fuzz target and the programs' fault table check.
#pragma once

#include <string>
#include <vector>

#include "tests/support/firewall_rules.h"
#include "tests/testbed/firewall/model.h"
#include "tools/core/firewall/firewall_action.h"

namespace zelvane::testing {

// Allow and Block never leave the program without a rule in a direction it
// had one in, old or new.
inline bool KeepsARuleEachWay(const std::vector<standin::Rule>& before, const std::vector<standin::Rule>& after) {
  bool in = false, out = false, inBefore = false, outBefore = false;
  for (const standin::Rule& rule : after) (rule.direction == 1 ? in : out) = true;
  for (const standin::Rule& rule : before) (rule.direction == 1 ? inBefore : outBefore) = true;
  return (in || !inBefore) && (out || !outBefore);
}

namespace outcome_detail {

// The outcome against the program's rules or entries before and after, and
// what a change leaves: empty when they agree, else what is wrong.
template <typename Entry>
std::string Disagreement(tools::ArgumentOutcome outcome, const std::vector<Entry>& before,
                         const std::vector<Entry>& after, const std::vector<Entry>& changed) {
  switch (outcome) {
    case tools::ArgumentOutcome::Changed:
      if (after != changed) return "reported as changed, but not as the action leaves it";
      break;
    case tools::ArgumentOutcome::RefusedAccess:
    case tools::ArgumentOutcome::NotAccepted:
      if (after != before) return "reported as not changed, but changed";
      break;
    case tools::ArgumentOutcome::ChangedInPart:
      if (after == before) return "reported as changed in part, but as it was";
      break;
  }
  return "";
}

}  // namespace outcome_detail

// The program's rules in the advanced rule set (the path's own, as the
// caller tells them), before and after the action, against its outcome:
// empty when they agree, else what is wrong.
inline std::string RulesDisagreement(tools::ArgumentOutcome outcome, tools::FirewallAction action, const Text& name,
                                     const Text& path, const std::vector<standin::Rule>& before,
                                     const std::vector<standin::Rule>& after) {
  const std::vector<standin::Rule> changed =
      action == tools::FirewallAction::Remove
          ? std::vector<standin::Rule>{}
          : KitPair(name, path, action == tools::FirewallAction::Allow ? kRuleAllow : kRuleBlock);
  std::string wrong = outcome_detail::Disagreement(outcome, before, after, changed);
  if (wrong.empty() && action != tools::FirewallAction::Remove && !KeepsARuleEachWay(before, after)) {
    wrong = "a direction lost its rule without its replacement";
  }
  return wrong;
}

// The same for the program's entries in the legacy list of authorized
// applications.
inline std::string EntriesDisagreement(tools::ArgumentOutcome outcome, tools::FirewallAction action, const Text& name,
                                       const Text& path, const std::vector<standin::AppEntry>& before,
                                       const std::vector<standin::AppEntry>& after) {
  const std::vector<standin::AppEntry> changed =
      action == tools::FirewallAction::Remove
          ? std::vector<standin::AppEntry>{}
          : std::vector<standin::AppEntry>{{name, path, 2, u"*", 0, action == tools::FirewallAction::Allow}};
  return outcome_detail::Disagreement(outcome, before, after, changed);
}

}  // namespace zelvane::testing
