// A close request in each phase of a tool's run, sent as taskkill without /f
// sends it (WM_CLOSE posted to every top-level window of the process) or as
// the end of the session does: the exit code is always the run's outcome,
// and a tool still waiting for the lock changes nothing.
#include <windows.h>

#include "tests/programs/kit_fixture.h"
#include "tests/support/test_names.h"

namespace zelvane::programs {
namespace {

constexpr char16_t kGame[] = u"C:\\Games\\game.exe";
constexpr wchar_t kLockName[] = L"Local\\ZelvaneFirewallKitTools";
// A walk of a few seconds, long enough to close the tool during it.
constexpr std::size_t kLongRuleSet = 100000;
constexpr DWORD kRunTimeoutMs = 120000;

std::wstring Line(const Text& path) {
  return QuotedProgram(KitFolder(), L"Allow.exe") + L" \"" + std::wstring(path.begin(), path.end()) + L"\"";
}

// As taskkill without /f: WM_CLOSE posted to every top-level window of the
// process, hidden ones included.
void PostCloseToEveryWindow(DWORD pid) {
  for (const harness::WindowInfo& window : harness::TopLevelWindows(pid)) {
    PostMessageW(window.hwnd, WM_CLOSE, 0, 0);
  }
}

// As the end of the session: the query, then the end, to every top-level window.
void EndTheSessionFor(DWORD pid) {
  for (const harness::WindowInfo& window : harness::TopLevelWindows(pid)) {
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(window.hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG, 5000, &answer);
    SendMessageTimeoutW(window.hwnd, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG, 5000, &answer);
  }
}

enum class Phase { WaitingForTheLock, SessionEndingWhileWaiting, DuringTheWork, ReportUp, QuestionUp };

struct CloseCase {
  const char* label;
  Phase phase;
  bool refusing;  // every Add refused; with the question, for a limited token's want of rights
  DWORD exitCode;
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.label; }

class CloseRequestTest : public KitTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseRequestTest, EndsWithTheRunsOutcome) {
  const CloseCase& c = GetParam();
  const bool waiting = c.phase == Phase::WaitingForTheLock || c.phase == Phase::SessionEndingWhileWaiting;
  standin::Firewall seeded = c.phase == Phase::DuringTheWork ? ManyOtherRules(kLongRuleSet) : standin::Firewall();
  Seed(seeded);
  // Held here, so that the tool waits for it.
  win::UniqueKernelHandle lock;
  if (waiting) {
    lock.reset(CreateMutexW(nullptr, TRUE, kLockName));
    ASSERT_TRUE(lock) << GetLastError();
  }
  const bool question = c.phase == Phase::QuestionUp;
  harness::Environment refusal;
  if (c.refusing && !question) refusal = {{L"ZELVANE_STANDIN_REFUSE", L"Rules.call.Add"}};
  harness::ChildProcess tool =
      Start(Line(kGame), refusal, question ? harness::StartToken::Limited : harness::StartToken::Own);

  if (waiting) {
    ASSERT_TRUE(FindWindowOfClass(tool.pid(), L"ZelvaneToolWindow", kRunTimeoutMs));
    Sleep(500);
    ASSERT_TRUE(tool.Running());
  } else if (c.phase == Phase::DuringTheWork) {
    LogFollower calls(logPath_);
    ASSERT_TRUE(calls.WaitFor(IsWalkStep, kRunTimeoutMs)) << "the walk never started";
  }
  std::optional<harness::MessageBoxInfo> box;
  if (c.phase == Phase::ReportUp || c.phase == Phase::QuestionUp) {
    box = harness::WaitForMessageBox(tool.pid(), kBoxTimeoutMs);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->buttons.size(), question ? 2u : 1u);
  }

  if (c.phase == Phase::SessionEndingWhileWaiting) {
    EndTheSessionFor(tool.pid());
  } else {
    PostCloseToEveryWindow(tool.pid());
  }
  if (box) {
    EXPECT_EQ(tool.WaitForExit(kExitTimeoutMs), c.exitCode);
  } else {
    // The run ends without ever showing a box (its progress window may be up).
    EXPECT_TRUE(harness::NoWindowEver(tool, kRunTimeoutMs, L"#32770"));
    EXPECT_EQ(tool.WaitForExit(0), c.exitCode);
  }
  ASSERT_FALSE(tool.Running());

  const std::vector<standin::Rule> game = RulesOf(State(), kGame);
  if (waiting) {
    EXPECT_TRUE(Calls().empty()) << "no firewall call without the lock";
  } else if (c.refusing) {
    EXPECT_TRUE(game.empty());
  } else {
    EXPECT_EQ(game, KitPair(u"game.exe", kGame, testing::kRuleAllow)) << "the work was finished";
  }
  EXPECT_LE(FirewallUsers().size(), 1u) << "a closed question starts no retry";
}

INSTANTIATE_TEST_SUITE_P(
    InEachPhase, CloseRequestTest,
    ::testing::Values(CloseCase{"waiting for the lock, accepting", Phase::WaitingForTheLock, false, 1},
                      CloseCase{"waiting for the lock, refusing", Phase::WaitingForTheLock, true, 1},
                      CloseCase{"session ending while waiting", Phase::SessionEndingWhileWaiting, false, 1},
                      CloseCase{"during the work, accepting", Phase::DuringTheWork, false, 0},
                      CloseCase{"during the work, refusing", Phase::DuringTheWork, true, 1},
                      CloseCase{"report up, accepting", Phase::ReportUp, false, 0},
                      CloseCase{"report up, refusing", Phase::ReportUp, true, 1},
                      CloseCase{"question up, refusing", Phase::QuestionUp, true, 1}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return testing::AsTestName(info.param.label); });

}  // namespace
}  // namespace zelvane::programs
