// The stand-in's rules as tests of every tier expect them.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/testbed/firewall/model.h"

namespace zelvane::testing {

inline constexpr std::int32_t kRuleBlock = 0;
inline constexpr std::int32_t kRuleAllow = 1;

// The kit's pair for a path: inbound with edge traversal, then outbound.
inline std::vector<standin::Rule> KitPair(const Text& name, const Text& path, std::int32_t action) {
  return {standin::Rule{name, name, path, true, 256, true, 0x7FFFFFFF, action, 1, true},
          standin::Rule{name, name, path, true, 256, true, 0x7FFFFFFF, action, 2, false}};
}

// The rules whose program is the path, ignoring case, in store order.
inline std::vector<standin::Rule> RulesOf(const standin::Firewall& firewall, const Text& path) {
  std::vector<standin::Rule> found;
  for (const auto& rule : firewall.rules) {
    if (EqualsIgnoringCase(rule->applicationName, path)) found.push_back(*rule);
  }
  return found;
}

// The legacy list's entries whose program is the path, ignoring case, in order.
inline std::vector<standin::AppEntry> EntriesOf(const standin::Firewall& firewall, const Text& path) {
  std::vector<standin::AppEntry> found;
  for (const standin::AppEntry& entry : firewall.apps) {
    if (EqualsIgnoringCase(entry.processImageFileName, path)) found.push_back(entry);
  }
  return found;
}

// Copies of the rules, in store order, for comparing whole rule sets.
inline std::vector<standin::Rule> RuleValues(const standin::RuleList& rules) {
  std::vector<standin::Rule> values;
  for (const auto& rule : rules) values.push_back(*rule);
  return values;
}

// The rules whose program is not the path, ignoring case, in their order:
// what an action on the path must leave as it was.
inline std::vector<standin::Rule> RulesNotOf(const std::vector<standin::Rule>& rules, const Text& path) {
  std::vector<standin::Rule> left;
  for (const standin::Rule& rule : rules) {
    if (!EqualsIgnoringCase(rule.applicationName, path)) left.push_back(rule);
  }
  return left;
}

}  // namespace zelvane::testing
