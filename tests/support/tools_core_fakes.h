// In-memory stand-ins for what the tools' core asks of the platform: the
// window, the command line, paths, the clock, the lock and the progress window.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fake_elevation.h"
#include "tests/support/shared_core_fakes.h"
#include "tools/core/firewall/path_keys.h"
#include "tools/core/run/progress.h"
#include "tools/core/run/pump_by_clock.h"
#include "tools/core/tool_ports.h"

namespace zelvane::testing {

// The tools' window: the shared recording, the close timer and close requests.
struct RecordingHost final : RecordingWindow<tools::ToolWindowHost> {
  unsigned timerMilliseconds = 0;
  // A close request arrives while the box is up, and so closes it.
  bool closeAtBox = false;
  void StartCloseTimer(unsigned milliseconds) override {
    events.push_back("timer");
    timerMilliseconds = milliseconds;
  }
  // Set by a test where the window would have been asked to close.
  bool closeRequested = false;
  bool CloseRequested() override { return closeRequested; }

 private:
  void WhileTheBoxIsUp() override { closeRequested = closeRequested || closeAtBox; }
  bool Answer() override { return answerYes && !closeRequested; }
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

// Paths as on a machine whose files and variables the test chooses; case
// folds with the kit's own lower-casing.
struct FakePaths final : tools::PathFacts {
  std::map<Text, Text> longNames;  // folded short path -> long path
  std::map<Text, Text> variables = {{u"systemroot", u"C:\\Windows"},
                                    {u"windir", u"C:\\Windows"},
                                    {u"systemdrive", u"C:"},
                                    {u"programfiles", u"C:\\Program Files"},
                                    {u"programfiles(x86)", u"C:\\Program Files (x86)"},
                                    {u"programw6432", u"C:\\Program Files"},
                                    {u"commonprogramfiles", u"C:\\Program Files\\Common Files"},
                                    {u"programdata", u"C:\\ProgramData"},
                                    {u"allusersprofile", u"C:\\ProgramData"},
                                    {u"userprofile", u"C:\\Users\\someone"}};
  Text FoldCase(TextView text) override { return ToLower(text); }
  std::optional<Text> LongPathName(TextView path) override {
    const auto found = longNames.find(ToLower(path));
    if (found == longNames.end()) return std::nullopt;
    return found->second;
  }
  std::optional<Text> MachineVariable(TextView name) override {
    const auto found = variables.find(ToLower(name));
    if (found == variables.end()) return std::nullopt;
    return found->second;
  }
};

// A clock that moves only when told.
struct FakeClock final : tools::Clock {
  std::uint32_t now = 1000;
  std::uint32_t Milliseconds() override { return now; }
};

struct FakeLock final : tools::FirewallLock {
  tools::LockOutcome outcome = tools::LockOutcome::Acquired;
  std::vector<std::string>* events = nullptr;
  // What happens while the tool waits, before the outcome.
  std::function<void()> whileWaiting = [] {};
  // What happens as the wait ends with the outcome, too late to stop it.
  std::function<void()> asTheWaitEnds = [] {};
  int stopsAsked = 0;
  tools::LockOutcome Acquire(const PumpMessagesFunction&, const std::function<bool()>& stopWaiting,
                             std::uint32_t) override {
    if (events) events->push_back("lock");
    whileWaiting();
    if (stopWaiting()) {
      ++stopsAsked;
      return tools::LockOutcome::Stopped;
    }
    asTheWaitEnds();
    return outcome;
  }
  void Release() override {
    if (events) events->push_back("unlock");
  }
};

// The progress window's calls, recorded; "progress" and "progress hidden"
// also go to `events` when given.
struct FakeProgress final : tools::ProgressHost {
  std::vector<tools::ProgressView> shown;
  int hides = 0;
  unsigned wakeMilliseconds = 0;
  std::vector<std::string>* events = nullptr;
  void WakeEvery(unsigned milliseconds) override { wakeMilliseconds = milliseconds; }
  void Show(const tools::ProgressView& view) override {
    if (events) events->push_back("progress");
    shown.push_back(view);
  }
  void Hide() override {
    if (events) events->push_back("progress hidden");
    ++hides;
  }
};

}  // namespace zelvane::testing
