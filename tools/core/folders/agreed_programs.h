// What the user of a folder run agreed to, as the run's retry as
// administrator carries it: "/confirmed:N:D", N the programs found and D a
// digest of which ones, so that a retry whose folders hold other programs
// by then asks again, even when they are as many.
#pragma once

#include <vector>

#include "shared/core/text.h"
#include "tools/core/arguments/run_arguments.h"
#include "tools/core/firewall/path_keys.h"

namespace zelvane::tools {

// D: the first kConfirmedDigestDigits hexadecimal digits (lower case) of the
// SHA-256 of the programs' keys. A program's key is its folded canonical
// spelling, FoldCase(CanonicalSpelling(path)), the form under which the run's
// table tells programs apart, so the order and letter case of a listing do
// not matter. The keys are sorted by their bytes and joined, each as its
// UTF-8 followed by a zero byte, which no path holds; a lone surrogate keeps
// its own three bytes, so that no two keys share a spelling.
Text AgreedDigest(const std::vector<Text>& programs, PathFacts& paths);

// "/confirmed:N:D" for the programs.
Text ConfirmedSwitch(const std::vector<Text>& programs, PathFacts& paths);

// The confirmation covers the programs: as many, and, when it carries a
// digest, the same ones.
bool Confirms(const Confirmation& confirmation, const std::vector<Text>& programs, PathFacts& paths);

}  // namespace zelvane::tools
