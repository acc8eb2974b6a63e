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

}  // namespace zelvane::testing
