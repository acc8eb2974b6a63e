// In-memory stand-ins for what the shared core asks of the platform: the
// program's window and the version call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shared/core/window_host.h"
#include "shared/core/windows_version.h"

namespace zelvane::testing {

// The window's calls, recorded in order ("process", "hide", "message",
// "ask"), on top of the host interface given: the tools' host adds to it.
template <typename Host>
struct RecordingWindow : Host {
  std::vector<std::string> events;
  struct Shown {
    Text text;
    MessageIcon icon;
  };
  std::vector<Shown> messages;
  bool answerYes = false;

  // What arrives on the queue at each pump, such as a close request.
  std::function<void()> onPump = [] {};
  void PumpMessages() override {
    events.push_back("process");
    onPump();
  }
  // The core's callback for pumping messages, recorded as "process".
  PumpMessagesFunction Pump() {
    return [this] { PumpMessages(); };
  }
  void Hide() override { events.push_back("hide"); }
  void ShowMessage(TextView text, MessageIcon icon) override {
    events.push_back("message");
    messages.push_back({Text(text), icon});
    WhileTheBoxIsUp();
  }
  bool AskYesNo(TextView text, MessageIcon icon) override {
    events.push_back("ask");
    messages.push_back({Text(text), icon});
    WhileTheBoxIsUp();
    return Answer();
  }

 protected:
  virtual void WhileTheBoxIsUp() {}
  virtual bool Answer() { return answerYes; }
};

using RecordingWindowHost = RecordingWindow<WindowHost>;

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

}  // namespace zelvane::testing
