// Starts the command line in ZELVANE_LIMITED_COMMAND with this process's
// linked limited token, as a user without administrator rights runs
// programs, waits for it, and prints what it did:
//
//   exit code: N
//   window: shown | none
//
// It exits 0 when the program ran to its end, 1 when it did not. The
// command line is passed through the environment, which wine hands over
// unchanged, rather than as arguments, which it re-quotes.
#include <windows.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "tests/testbed/harness/harness.h"

namespace h = zelvane::harness;

int wmain() {
  wchar_t line[32768];
  const DWORD length = GetEnvironmentVariableW(L"ZELVANE_LIMITED_COMMAND", line, ARRAYSIZE(line));
  if (length == 0 || length >= ARRAYSIZE(line)) {
    std::fputs("ZELVANE_LIMITED_COMMAND is not set\n", stderr);
    return 1;
  }
  try {
    h::ChildProcess child = h::ChildProcess::Start(line, L"", {}, h::StartToken::Limited);
    const bool noWindow = h::NoWindowEver(child, 120000);
    const std::optional<DWORD> exitCode = child.WaitForExit(120000);
    if (!exitCode) {
      std::fputs("timed out\n", stdout);
      return 1;
    }
    std::printf("exit code: %lu\nwindow: %s\n", *exitCode, noWindow ? "none" : "shown");
    return 0;
  } catch (const std::system_error& error) {
    std::printf("could not start: %s\n", error.what());
    return 1;
  }
}
