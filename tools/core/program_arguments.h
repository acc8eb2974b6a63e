// Which command-line arguments a tool works on, and the rule name each gets.
#pragma once

#include <array>
#include <vector>

#include "shared/core/text.h"

namespace zelvane::tools {

inline constexpr std::array<TextView, 3> kAcceptedSuffixes = {u"exe", u"com", u"icd"};

// Marks the run started again as administrator, which never offers to try
// again.
inline constexpr TextView kRetriedSwitch = u"/retried";

// The switches at the head of the arguments, letter case ignored: never
// counted, never taken as programs.
struct LeadingSwitches {
  std::size_t count = 0;
  bool retried = false;
};
LeadingSwitches ReadLeadingSwitches(const std::vector<Text>& arguments);

// The last three UTF-16 units, lower-cased, are one of kAcceptedSuffixes.
bool IsAccepted(TextView argument);

// The text after the last "\" (the whole argument without one), blanks trimmed.
Text DeriveRuleName(TextView argument);

}  // namespace zelvane::tools
