// What a tool needs of its platform besides automation, the version call and
// the path facts: its command line, a window that closes itself after the
// report, and the lock that keeps the kit's tools from working at once.
#pragma once

#include <cstdint>
#include <functional>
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
  // The window was asked to close (WM_CLOSE, or the session ending) while
  // the run was under way; a box that was up then has been closed.
  virtual bool CloseRequested() = 0;
};

enum class LockOutcome {
  Acquired,
  TimedOut,     // another tool held it all the time
  Unavailable,  // the lock could be neither made nor opened
  Stopped,      // the wait was given up on a close request
};

// One tool at a time changes the firewall, so that two quick clicks on one
// program cannot leave both tools' pairs.
class FirewallLock {
 public:
  virtual ~FirewallLock() = default;
  // Waits up to the time limit, pumping messages meanwhile; after each pump
  // `stopWaiting` may end the wait.
  virtual LockOutcome Acquire(const PumpMessagesFunction& pumpMessages, const std::function<bool()>& stopWaiting,
                              std::uint32_t timeoutMilliseconds) = 0;
  virtual void Release() = 0;
};

}  // namespace zelvane::tools
