// The tools as a script starts them, with "/quiet": no window and no box
// ever, the outcome told by the exit code alone, no question for a folder,
// no retry as administrator, and the firewall lock waited for as ever.
#include <windows.h>

#include "tests/programs/kit_fixture.h"

namespace zelvane::programs {
namespace {

using standin::Firewall;

constexpr wchar_t kGame[] = L"C:\\Games\\game.exe";

std::wstring QuietLine(Tool tool, const std::wstring& arguments) {
  return QuotedProgram(KitFolder(), ProgramOf(tool)) + L" /quiet" + (arguments.empty() ? L"" : L" " + arguments);
}

class QuietRunTest : public KitTest {
 protected:
  void TearDown() override {
    // A retry, which must never start, is not left running either.
    for (const DWORD pid : started_) {
      for (const DWORD child : ChildrenOf(pid)) {
        win::UniqueKernelHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, child));
        if (process) TerminateProcess(process.get(), 99);
      }
    }
    KitTest::TearDown();
  }

  // The run to its end with not one visible window of any kind, then its
  // exit code; nothing when a window showed or it did not end.
  std::optional<DWORD> RunQuietly(const std::wstring& commandLine, const harness::Environment& extra = {},
                                  harness::StartToken token = harness::StartToken::Own) {
    harness::ChildProcess tool = Start(commandLine, extra, token);
    started_.push_back(tool.pid());
    const bool silent = harness::NoWindowEver(tool, kWindowTimeoutMs);
    EXPECT_TRUE(silent) << "a window showed, or it did not end: " << harness::ToUtf8(commandLine);
    EXPECT_TRUE(ChildrenOf(tool.pid()).empty()) << "no retry as administrator";
    return silent ? tool.WaitForExit(kExitTimeoutMs) : std::nullopt;
  }

  std::vector<DWORD> started_;
};

// A program for each tool: 0, and the tool's rules as a run from the menu
// would leave them.
TEST_F(QuietRunTest, EachToolChangesTheProgramAndEndsWithZero) {
  for (const Tool tool : {Tool::Allow, Tool::Block, Tool::Remove}) {
    SCOPED_TRACE(::testing::PrintToString(tool));
    Firewall seeded;
    seeded.rules.push_back(SeededRule(u"game.exe", AsText(kGame)));
    Seed(seeded);
    EXPECT_EQ(RunQuietly(QuietLine(tool, L"\"" + std::wstring(kGame) + L"\"")), 0u);
    const std::vector<standin::Rule> expected =
        tool == Tool::Remove ? std::vector<standin::Rule>{} : KitPair(u"game.exe", AsText(kGame), ActionOf(tool));
    EXPECT_EQ(RulesOf(State(), AsText(kGame)), expected);
  }
}

// Refused for want of rights (an administrator's limited token, which a run
// from the menu would offer the retry), or even to an administrator: 1, and
// the firewall used by this one process only.
TEST_F(QuietRunTest, ARefusedChangeEndsWithOneAndNoRetry) {
  const struct {
    const char* name;
    harness::Environment refusal;
    harness::StartToken token;
  } cases[] = {
      {"limited token", {}, harness::StartToken::Limited},
      {"refused to an administrator", {{L"ZELVANE_STANDIN_REFUSE", L"Rules.call.Add"}}, harness::StartToken::Own},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Seed(Firewall{});
    const std::size_t usersBefore = FirewallUsers().size();
    EXPECT_EQ(RunQuietly(QuietLine(Tool::Block, kGame), c.refusal, c.token), 1u);
    EXPECT_TRUE(RulesOf(State(), AsText(kGame)).empty());
    EXPECT_EQ(FirewallUsers().size(), usersBefore + 1) << "no retry used the firewall";
  }
}

// A folder goes ahead without its question; a refused one ends with 1
// without its box, having made no firewall call.
TEST_F(QuietRunTest, AFolderIsChangedWithoutTheQuestionAndARefusedOneEndsWithOne) {
  const std::wstring folder = Tree(L"App", {L"app.exe", L"helper.com", L"notes.txt"});
  Seed(Firewall{});
  EXPECT_EQ(RunQuietly(QuietLine(Tool::Allow, L"/folder \"" + folder + L"\"")), 0u);
  for (const wchar_t* program : {L"app.exe", L"helper.com"}) {
    const Text path = AsText(folder + L"\\" + program);
    EXPECT_EQ(RulesOf(State(), path), KitPair(AsText(program), path, 1)) << harness::ToUtf8(program);
  }
  EXPECT_EQ(State().rules.size(), 4u);

  Seed(Firewall{});
  const std::size_t usersBefore = FirewallUsers().size();
  EXPECT_EQ(RunQuietly(QuietLine(Tool::Allow, L"/folder \"" + folder + L"\" C:\\")), 1u) << "a whole drive";
  EXPECT_TRUE(State().rules.empty());
  EXPECT_EQ(FirewallUsers().size(), usersBefore) << "no firewall call";
}

// With nothing after the switches: 0 at once, no description window.
TEST_F(QuietRunTest, TheSwitchAloneEndsWithZeroAndNoDescription) {
  for (const wchar_t* arguments : {L"", L"/folder", L"/FOLDER /Quiet"}) {
    SCOPED_TRACE(harness::ToUtf8(arguments));
    const std::size_t usersBefore = FirewallUsers().size();
    EXPECT_EQ(RunQuietly(QuietLine(Tool::Block, arguments)), 0u);
    EXPECT_EQ(FirewallUsers().size(), usersBefore);
  }
}

// Another tool holds the lock: the quiet run waits for it with no waiting
// window (a run from the menu shows one after half a second), and works once
// the lock is free.
TEST_F(QuietRunTest, WaitsForTheLockWithoutAWindow) {
  Seed(Firewall{});
  HeldLock lock;
  ASSERT_TRUE(lock.held());
  harness::ChildProcess tool = Start(QuietLine(Tool::Block, kGame));
  started_.push_back(tool.pid());
  const bool windowShown = harness::WaitUntil(
      [&] { return !harness::VisibleTopLevelWindows({tool.pid()}).empty() || !tool.Running(); }, 2000, 10);
  EXPECT_FALSE(windowShown) << "a window showed, or the run ended without the lock";
  EXPECT_TRUE(Calls().empty()) << "no firewall call without the lock";
  lock.Release();
  EXPECT_TRUE(harness::NoWindowEver(tool, kWindowTimeoutMs));
  EXPECT_EQ(tool.WaitForExit(kExitTimeoutMs), 0u);
  EXPECT_EQ(RulesOf(State(), AsText(kGame)), KitPair(u"game.exe", AsText(kGame), ActionOf(Tool::Block)));
}

// The kit's own rules, as the uninstaller removes them under /S: without the
// question, only the kit's pairs, and with none left 0 again.
TEST_F(QuietRunTest, TheKitsOwnRulesGoWithoutTheQuestion) {
  SetReportedVersion(L"win10");
  Firewall seeded = standin::Windows10Rules();
  const std::vector<standin::Rule> machines = RuleValues(seeded.rules);
  for (const auto& [name, path] :
       {std::pair{u"game.exe", u"C:\\Games\\game.exe"}, std::pair{u"tool.exe", u"%ProgramFiles%\\Tool\\tool.exe"}}) {
    for (const standin::Rule& rule : KitPair(name, path, testing::kRuleBlock))
      seeded.rules.push_back(std::make_shared<standin::Rule>(rule));
  }
  Seed(seeded);
  EXPECT_EQ(RunQuietly(QuietLine(Tool::Remove, L"/kitrules")), 0u);
  EXPECT_TRUE(SameRules(RuleValues(State().rules), machines));
  EXPECT_EQ(RunQuietly(QuietLine(Tool::Remove, L"/kitrules")), 0u);
}

}  // namespace
}  // namespace zelvane::programs
