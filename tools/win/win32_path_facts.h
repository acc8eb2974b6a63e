// How Windows compares and resolves program paths: its invariant upper
// case, the long forms of 8.3 names, and the machine-wide variables as the
// firewall service sees them (the 64-bit folders on 64-bit Windows, though
// the kit is a 32-bit process).
#pragma once

#include "tools/core/firewall/path_keys.h"

namespace zelvane::tools::win {

class Win32PathFacts final : public PathFacts {
 public:
  Text FoldCase(TextView text) override;
  std::optional<Text> LongPathName(TextView path) override;
  std::optional<Text> MachineVariable(TextView name) override;
};

}  // namespace zelvane::tools::win
