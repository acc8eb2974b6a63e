// The process token's elevation, and starting this program again elevated
// through the shell's "runas" verb.
#pragma once

#include "shared/core/elevated_retry.h"

namespace zelvane::win {

class Win32Elevation final : public Elevation {
 public:
  TokenElevation ProcessToken() override;
  bool ProcessIsElevated(std::int32_t osMajorVersion) override;
  // In the current folder, so that relative paths mean what they meant. A
  // failure other than a declined prompt writes one line to the debugger.
  std::optional<std::uint32_t> RunElevatedAndWait(TextView parameters,
                                                  const PumpMessagesFunction& pumpMessages) override;
};

}  // namespace zelvane::win
