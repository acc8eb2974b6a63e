// What every black-box test of the kit shares: where the kit is, a folder of
// the test's own in the prefix, the stand-in firewall's state and log, the
// Windows version the prefix reports, and one run of a program.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "model.h"

namespace zelvane::wine {

// The kit folder as Windows sees it (Z: maps the Unix root).
std::wstring KitFolder();
// Quoted path of a program in the kit folder, e.g. "Z:\...\kit\Allow.exe".
std::wstring QuotedProgram(const std::wstring& folder, const wchar_t* program);

// What CommandLineToArgvW makes of a command line: the arguments after the program name.
std::vector<std::wstring> SplitArguments(const std::wstring& commandLine);

struct ProgramRun {
  std::optional<harness::MessageBoxInfo> box;
  std::optional<DWORD> exitCode;
  DWORD millisecondsFromOkToExit = 0;
};

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // HKCU\Software\Wine\Version for the programs started next: winxp, vista, win7, win10.
  void SetReportedVersion(const wchar_t* version);

  void Seed(const standin::Firewall& firewall);
  standin::Firewall State() const;
  std::vector<standin::LoggedCall> Calls() const;

  // The environment that points a program at this test's stand-in firewall.
  harness::Environment FirewallEnvironment(const harness::Environment& extra = {}) const;

  // Starts the exact command line, waits for its message box, presses OK and
  // waits for the end.
  ProgramRun RunWithReport(const std::wstring& commandLine, const harness::Environment& extra = {});

  std::wstring workFolder_;  // Windows path, ends without "\"
  std::wstring statePath_;
  std::wstring logPath_;
};

}  // namespace zelvane::wine
