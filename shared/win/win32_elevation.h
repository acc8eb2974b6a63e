// The process token's elevation, and starting this program again elevated
// through the shell's "runas" verb.
#pragma once

#include <windows.h>

#include "shared/core/elevated_retry.h"

namespace zelvane::win {

// A token's TokenElevationType (a token opened with TOKEN_QUERY); Unknown
// when the query fails, as before Vista.
TokenElevation TokenElevationOf(HANDLE token);

class Win32Elevation final : public Elevation {
 public:
  TokenElevation ProcessToken() override;
  bool ProcessIsElevated(std::int32_t osMajorVersion) override;
  Text ProgramPath() override;
  // In the current folder, so that relative paths mean what they meant.
  ElevatedRun RunElevatedAndWait(TextView parameters, const PumpMessagesFunction& pumpMessages) override;
};

}  // namespace zelvane::win
