// Which command-line arguments a tool works on, and the rule name each gets.
#pragma once

#include <array>
#include <vector>

#include "shared/core/text.h"

namespace zelvane::tools {

inline constexpr std::array<TextView, 3> kAcceptedSuffixes = {u"exe", u"com", u"icd"};

// The last three UTF-16 units, lower-cased, are one of kAcceptedSuffixes.
bool IsAccepted(TextView argument);

// The text after the last "\" (the whole argument without one), blanks trimmed.
Text DeriveRuleName(TextView argument);

}  // namespace zelvane::tools
