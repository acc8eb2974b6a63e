// What the board says of processes, under Wine: this test program, children
// of it (started suspended, so that they stay as they were started), one that
// has ended and ids of no process; and its waits, which end in time.
#include <windows.h>
#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <cstdio>
#include <set>
#include <string>

#include "shared/core/elevated_retry.h"
#include "shared/win/modules.h"
#include "shared/win/unique_handle.h"
#include "shared/win/wide_text.h"
#include "tests/testbed/harness/harness.h"
#include "tools/win/win32_run_board.h"

namespace zelvane::tools::win {
namespace {

using tools::ProcessFacts;
using Seen = ProcessFacts::Seen;

// By the process snapshot, a source of its own.
DWORD ParentBySnapshot(DWORD pid) {
  zelvane::win::UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == pid) return entry.th32ParentProcessID;
  }
  return 0;
}

std::uint64_t StartTimeOf(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  EXPECT_TRUE(GetProcessTimes(process, &created, &exited, &kernel, &user));
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// An id no process has: a multiple of four, as process ids are, that the
// snapshot does not list.
DWORD UnusedProcessId() {
  for (DWORD candidate = 0xFFF0; candidate > 4; candidate -= 4) {
    zelvane::win::UniqueKernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, candidate));
    if (!process && GetLastError() == ERROR_INVALID_PARAMETER) return candidate;
  }
  return 0;
}

harness::ChildProcess StartSuspendedChild(harness::StartToken token = harness::StartToken::Own) {
  return harness::ChildProcess::Start(
      L"\"" + zelvane::win::WideString(zelvane::win::ModuleFilePath()) + L"\" --gtest_filter=None.None", L"", {}, token,
      true);
}

class Win32RunBoardTest : public ::testing::Test {
 protected:
  Win32RunBoard board_{true, false};
};

TEST_F(Win32RunBoardTest, TellsItsOwnProcessAsWindowsKnowsIt) {
  const ProcessFacts own = board_.FactsOf(GetCurrentProcessId());
  EXPECT_EQ(own.seen, Seen::Running);
  EXPECT_EQ(own.startTime, board_.Self().startTime);
  EXPECT_EQ(own.startTime, StartTimeOf(GetCurrentProcess()));
  EXPECT_NE(own.startTime, 0u);
  EXPECT_TRUE(EqualsIgnoringCase(own.image, zelvane::win::ModuleFilePath())) << ToUtf8(own.image);
  // Started from a Unix shell, this one has no Windows parent (0) under Wine.
  EXPECT_EQ(own.parentProcessId, ParentBySnapshot(GetCurrentProcessId()));
  EXPECT_EQ(own.elevation, static_cast<std::uint32_t>(TokenElevation::Full)) << "a process of the test bed";
}

// Its parent is this process, its program this one's, and its token the one
// it was given.
TEST_F(Win32RunBoardTest, TellsAChildItsParentProgramStartAndToken) {
  const struct {
    harness::StartToken token;
    TokenElevation elevation;
  } cases[] = {{harness::StartToken::Own, TokenElevation::Full},
               {harness::StartToken::Limited, TokenElevation::Limited}};
  for (const auto& wanted : cases) {
    harness::ChildProcess child = StartSuspendedChild(wanted.token);
    const ProcessFacts facts = board_.FactsOf(child.pid());
    EXPECT_EQ(facts.seen, Seen::Running);
    EXPECT_EQ(facts.startTime, StartTimeOf(child.handle()));
    EXPECT_NE(facts.startTime, board_.Self().startTime);
    EXPECT_TRUE(EqualsIgnoringCase(facts.image, zelvane::win::ModuleFilePath())) << ToUtf8(facts.image);
    EXPECT_EQ(facts.parentProcessId, GetCurrentProcessId());
    EXPECT_EQ(facts.elevation, static_cast<std::uint32_t>(wanted.elevation));
  }
}

TEST_F(Win32RunBoardTest, TellsAnEndedChildAndIdsOfNoProcessAsEnded) {
  harness::ChildProcess child = StartSuspendedChild();
  const DWORD pid = child.pid();
  // Its handle kept open, the ended process still has its id.
  zelvane::win::UniqueKernelHandle kept(OpenProcess(SYNCHRONIZE, FALSE, pid));
  child.Kill();
  ASSERT_EQ(WaitForSingleObject(kept.get(), 10000), WAIT_OBJECT_0);
  EXPECT_EQ(board_.FactsOf(pid).seen, Seen::Ended) << "an exited process";
  kept.reset();
  EXPECT_EQ(board_.FactsOf(0).seen, Seen::Ended);
  const DWORD unused = UnusedProcessId();
  ASSERT_NE(unused, 0u);
  EXPECT_EQ(board_.FactsOf(unused).seen, Seen::Ended) << unused;
}

// Started by this test after two suspended copies of it, a child of the same
// program and parent finds exactly those two as started with it.
TEST_F(Win32RunBoardTest, TellsTheCopiesOfItsProgramStartedByItsParent) {
  harness::ChildProcess first = StartSuspendedChild();
  harness::ChildProcess second = StartSuspendedChild();
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  const std::wstring listed = std::wstring(folder) + L"zelvane-started-" + std::to_wstring(GetCurrentProcessId());
  harness::ChildProcess lister = harness::ChildProcess::Start(
      L"\"" + zelvane::win::WideString(zelvane::win::ModuleFilePath()) +
          L"\" --gtest_also_run_disabled_tests --gtest_filter=Win32RunBoardChild.DISABLED_WritesStartedWithThis",
      L"", {{L"ZELVANE_STARTED_WITH_THIS", listed}});
  ASSERT_EQ(lister.WaitForExit(30000), std::optional<DWORD>(0));
  std::set<DWORD> found;
  if (FILE* file = _wfopen(listed.c_str(), L"r")) {
    for (unsigned long pid = 0; std::fscanf(file, "%lu", &pid) == 1;) found.insert(static_cast<DWORD>(pid));
    std::fclose(file);
  }
  DeleteFileW(listed.c_str());
  EXPECT_EQ(found, (std::set<DWORD>{first.pid(), second.pid()}));
}

// Run by the test above: the ids of the processes started with this one.
TEST(Win32RunBoardChild, DISABLED_WritesStartedWithThis) {
  Win32RunBoard board(true, false);
  const std::vector<ToolIdentity> started = board.StartedWithThis();
  FILE* file = _wfopen(_wgetenv(L"ZELVANE_STARTED_WITH_THIS"), L"w");
  ASSERT_TRUE(file);
  for (const ToolIdentity& tool : started) std::fprintf(file, "%lu\n", static_cast<unsigned long>(tool.processId));
  std::fclose(file);
}

// A running tool's end is waited for up to the limit only; a tool whose id
// now names a later process has ended.
TEST_F(Win32RunBoardTest, WaitsForAToolsEndNoLongerThanTheLimit) {
  harness::ChildProcess child = StartSuspendedChild();
  const ToolIdentity tool{child.pid(), StartTimeOf(child.handle())};
  const DWORD started = GetTickCount();
  EXPECT_FALSE(board_.WaitForEnd(
      tool, [] {}, 200));
  const DWORD waited = GetTickCount() - started;
  EXPECT_GE(waited, 150u);
  EXPECT_LT(waited, 2000u);
  EXPECT_TRUE(board_.WaitForEnd(
      {tool.processId, tool.startTime + 1}, [] {}, 5000))
      << "another process";
  child.Kill();
  EXPECT_TRUE(board_.WaitForEnd(
      tool, [] {}, 5000));
  EXPECT_TRUE(board_.WaitForEnd(
      {UnusedProcessId(), 1}, [] {}, 5000));
}

// With no offer and no tool ending, the wait ends at its limit; a tool that
// has ended ends it at once.
TEST_F(Win32RunBoardTest, WaitsForAnOfferNoLongerThanTheLimit) {
  ASSERT_NE(board_.Table(), nullptr);
  board_.ResetOfferSignal();
  harness::ChildProcess child = StartSuspendedChild();
  const ToolIdentity tool{child.pid(), StartTimeOf(child.handle())};
  const DWORD started = GetTickCount();
  EXPECT_FALSE(board_.WaitForOffer(
      {tool}, [] {}, 200));
  EXPECT_LT(GetTickCount() - started, 2000u);
  board_.SignalOffer();
  EXPECT_TRUE(board_.WaitForOffer(
      {tool}, [] {}, 5000));
  board_.ResetOfferSignal();
  child.Kill();
  EXPECT_TRUE(board_.WaitForOffer(
      {tool}, [] {}, 5000));
}

}  // namespace
}  // namespace zelvane::tools::win
