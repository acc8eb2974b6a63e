// In-memory stand-ins for the window host and the version call.
#pragma once

#include <string>
#include <vector>

#include "shared/core/automation.h"
#include "shared/core/window_host.h"
#include "shared/core/windows_version.h"
#include "tools/core/tool_host.h"

namespace zelvane::testing {

struct RecordingHost final : tools::ToolWindowHost {
  std::vector<std::string> events;
  struct Shown {
    Text text;
    MessageIcon icon;
  };
  std::vector<Shown> messages;
  unsigned timerMilliseconds = 0;

  void ProcessMessages() override { events.push_back("process"); }
  // The core's callback for letting the window breathe, recorded as "process".
  LetWindowBreathe Breathe() {
    return [this] { ProcessMessages(); };
  }
  void Hide() override { events.push_back("hide"); }
  void ShowMessage(TextView text, MessageIcon icon) override {
    events.push_back("message");
    messages.push_back({Text(text), icon});
  }
  void StartCloseTimer(unsigned milliseconds) override {
    events.push_back("timer");
    timerMilliseconds = milliseconds;
  }
};

struct FixedVersion final : VersionApi {
  std::int32_t result = 1;
  std::uint32_t major = 6, minor = 1;
  int calls = 0;
  std::int32_t CallGetVersionEx(std::uint32_t& outMajor, std::uint32_t& outMinor) override {
    ++calls;
    outMajor = major;
    outMinor = minor;
    return result;
  }
};

struct FixedCommandLine final : tools::CommandLineSource {
  Text line;
  std::vector<Text> arguments;
  int splits = 0;
  Text CommandLine() override { return line; }
  std::vector<Text> GetWideArguments() override {
    ++splits;
    return arguments;
  }
};

}  // namespace zelvane::testing
