// The run's clock: the system's tick count, which wraps as the core expects.
#pragma once

#include <windows.h>

#include "tools/core/run/pump_by_clock.h"

namespace zelvane::tools::win {

class TickClock final : public Clock {
 public:
  std::uint32_t Milliseconds() override { return GetTickCount(); }
};

}  // namespace zelvane::tools::win
