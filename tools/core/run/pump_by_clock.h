// Pumping the window's messages between slow steps, but in a long walk only
// when some time has passed, since each look at the queue costs a round trip
// to the window system.
#pragma once

#include <cstdint>

#include "shared/core/window_host.h"

namespace zelvane::tools {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since some start; wraps around (GetTickCount).
  virtual std::uint32_t Milliseconds() = 0;
};

inline constexpr std::uint32_t kPumpIntervalMilliseconds = 16;

class MessagePump {
 public:
  MessagePump(PumpMessagesFunction pumpMessages, Clock& clock)
      : pumpMessages_(std::move(pumpMessages)), clock_(clock), last_(clock.Milliseconds()) {}

  // At the places between the procedure's steps.
  void Now() {
    pumpMessages_();
    last_ = clock_.Milliseconds();
  }
  // Inside a walk: only when the interval has passed since the last look.
  void WhenDue() {
    if (static_cast<std::uint32_t>(clock_.Milliseconds() - last_) >= kPumpIntervalMilliseconds) Now();
  }

 private:
  PumpMessagesFunction pumpMessages_;
  Clock& clock_;
  std::uint32_t last_;
};

}  // namespace zelvane::tools
