// What a tool needs of its platform besides automation and the version call:
// its command line, and a window that closes itself after the report.
#pragma once

#include <vector>

#include "shared/core/text.h"
#include "shared/core/window_host.h"

namespace zelvane::tools {

class CommandLineSource {
 public:
  virtual ~CommandLineSource() = default;
  virtual Text CommandLine() = 0;
  // The arguments after the program name, by the Win32 wide argument rules.
  virtual std::vector<Text> GetWideArguments() = 0;
};

class ToolWindowHost : public WindowHost {
 public:
  // Arms the one-shot timer that closes the window.
  virtual void StartCloseTimer(unsigned milliseconds) = 0;
};

}  // namespace zelvane::tools
