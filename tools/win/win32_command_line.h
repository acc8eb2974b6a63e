// A command line split by CommandLineToArgvW: the process's own, or a given
// raw line.
#pragma once

#include <optional>

#include "tools/core/tool_ports.h"

namespace zelvane::tools::win {

class Win32CommandLine final : public CommandLineSource {
 public:
  Win32CommandLine() = default;  // GetCommandLineW
  explicit Win32CommandLine(Text rawLine) : rawLine_(std::move(rawLine)) {}

  Text CommandLine() override;
  std::vector<Text> GetWideArguments() override;

 private:
  std::optional<Text> rawLine_;
};

}  // namespace zelvane::tools::win
