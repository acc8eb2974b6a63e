#pragma once

#include "core/argument_walk.h"

namespace zelvane::win {

// The process's own wide command line, split by CommandLineToArgvW.
class UnicodeCommandLine final : public CommandLineSource {
 public:
  Text CommandLine() override;
  std::vector<Text> GetWideArguments() override;
};

}  // namespace zelvane::win
