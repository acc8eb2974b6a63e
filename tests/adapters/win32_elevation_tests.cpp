// The token query and the "runas" start, under Wine: a process of the test
// bed has a full token and its limited children a limited one; "runas"
// starts this test program again, whose child test tells its command line
// and ends with a chosen code.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "shared/win/modules.h"
#include "shared/win/wide_text.h"
#include "shared/win/win32_elevation.h"
#include "tests/testbed/harness/harness.h"

namespace zelvane::win {
namespace {

constexpr wchar_t kOutputVariable[] = L"ZELVANE_ELEVATION_CHILD_OUTPUT";
constexpr DWORD kChildExitCode = 7;

std::filesystem::path OutputPath(const char* name) {
  return std::filesystem::temp_directory_path() / (std::string("zelvane-elevation-") + name + ".txt");
}

const char* TestName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

std::wstring ReadUtf16(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

TEST(Win32Elevation, ReadsTheTokenAsTheSystemGivesIt) {
  EXPECT_EQ(Win32Elevation().ProcessToken(), TokenElevation::Full) << "a process of the test bed";

  // A child with the linked, limited token answers through its exit code.
  const std::wstring self = WideString(ModuleFilePath());
  harness::ChildProcess child =
      harness::ChildProcess::Start(L"\"" + self +
                                       L"\" --gtest_also_run_disabled_tests "
                                       L"--gtest_filter=ElevationChild.DISABLED_ExitWithTheTokenType",
                                   L"", {}, harness::StartToken::Limited);
  EXPECT_EQ(child.WaitForExit(20000), static_cast<DWORD>(TokenElevation::Limited));
}

TEST(Win32Elevation, StartsThisProgramAgainWithTheParametersAndReturnsItsExitCode) {
  const std::filesystem::path output = OutputPath(TestName());
  std::filesystem::remove(output);
  SetEnvironmentVariableW(kOutputVariable, output.wstring().c_str());
  const std::wstring parameters =
      L"--gtest_also_run_disabled_tests --gtest_filter=ElevationChild.DISABLED_TellTheCommandLine  \"a b\"\t\u00DC ";
  // A message posted to the thread is dispatched while the child runs.
  PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0);
  int pumps = 0;
  const auto pump = [&pumps] {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ++pumps;
  };
  const ElevatedRun run = Win32Elevation().RunElevatedAndWait(FromWide(parameters), pump);
  SetEnvironmentVariableW(kOutputVariable, nullptr);
  EXPECT_EQ(run.start, ElevatedRun::Start::Ran);
  EXPECT_EQ(run.exitCode, kChildExitCode);
  EXPECT_GE(pumps, 1);
  const std::wstring commandLine = ReadUtf16(output);
  EXPECT_EQ(commandLine, L"\"" + WideString(ModuleFilePath()) + L"\" " + parameters);
  std::filesystem::remove(output);
}

// Run only as the child of the tests above.
TEST(ElevationChild, DISABLED_ExitWithTheTokenType) { ExitProcess(static_cast<UINT>(Win32Elevation().ProcessToken())); }

TEST(ElevationChild, DISABLED_TellTheCommandLine) {
  const wchar_t* output = _wgetenv(kOutputVariable);
  ASSERT_NE(output, nullptr);
  const std::wstring line = GetCommandLineW();
  std::ofstream(std::filesystem::path(output), std::ios::binary)
      .write(reinterpret_cast<const char*>(line.data()), static_cast<std::streamsize>(line.size() * sizeof(wchar_t)));
  ExitProcess(kChildExitCode);
}

}  // namespace
}  // namespace zelvane::win
