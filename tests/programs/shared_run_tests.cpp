// Files selected together in Explorer: one tool per file, started at nearly
// the same moment. Tools of one program that wait at the same time share one
// run, one report and one retry offer; the others end with its exit code.
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <numeric>

#include "tests/programs/kit_fixture.h"
#include "tools/core/firewall/action.h"
#include "tools/core/sharing/shared_run.h"
#include "tools/win/win32_run_board.h"

namespace zelvane::programs {
namespace {

using standin::Firewall;
using standin::Rule;

constexpr int kSelection = 15;
constexpr DWORD kRunTimeoutMs = 120000;
constexpr wchar_t kBlocked[] = L" Blocked/Updated To Windows Firewall.";
constexpr wchar_t kAllowed[] = L" Allowed/Updated To Windows Firewall.";

std::vector<Text> SelectedFiles(int count, const wchar_t* folder = L"app") {
  std::vector<Text> paths;
  for (int i = 0; i < count; ++i) {
    const Text name = AsText(folder + std::to_wstring(100 + i));
    paths.push_back(u"C:\\Apps\\" + name + u"\\" + name + u".exe");
  }
  return paths;
}

Text NameOf(const Text& path) { return path.substr(path.rfind(u'\\') + 1); }

// The Waiting records of a table of shared runs, read as the tools lay it out.
int WaitingRecords(const tools::win::RunTableNames& names) {
  const win::UniqueKernelHandle section(OpenFileMappingW(FILE_MAP_READ, FALSE, names.section));
  if (!section) return 0;
  const win::UniqueMappedView view(MapViewOfFile(section.get(), FILE_MAP_READ, 0, 0, sizeof(tools::RunTable)));
  if (!view) return 0;
  const auto* table = static_cast<const tools::RunTable*>(view.get());
  return static_cast<int>(
      std::count_if(std::begin(table->records), std::end(table->records), [](const tools::RunRecord& record) {
        return record.state == static_cast<std::uint32_t>(tools::RecordState::Waiting);
      }));
}

class SharedRunTest : public KitTest {
 protected:
  void TearDown() override {
    probes_.clear();
    for (harness::ChildProcess& tool : tools_) {
      for (const DWORD child : ChildrenOf(tool.pid())) {
        win::UniqueKernelHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, child));
        if (process) TerminateProcess(process.get(), 99);
      }
    }
    tools_.clear();
    KitTest::TearDown();
  }

  void StartSelection(const wchar_t* program, const std::vector<Text>& paths,
                      harness::StartToken token = harness::StartToken::Own, const harness::Environment& extra = {}) {
    for (const Text& path : paths) tools_.push_back(Start(ExplorerLine(program, path), extra, token));
  }
  // All made first and then let go together, at the same moment.
  void StartSelectionAtOnce(const wchar_t* program, const std::vector<Text>& paths, harness::StartToken token) {
    for (const Text& path : paths) {
      tools_.push_back(
          harness::ChildProcess::Start(ExplorerLine(program, path), workFolder_, FirewallEnvironment(), token, true));
    }
    for (harness::ChildProcess& tool : tools_) tool.Resume();
  }
  // Every tool started has its window: it offered its files before.
  void WaitUntilAllStarted() {
    for (harness::ChildProcess& tool : tools_) {
      ASSERT_TRUE(FindWindowOfClass(tool.pid(), L"ZelvaneToolWindow", kRunTimeoutMs)) << "tool " << tool.pid();
    }
  }
  // The rule set with an old inbound rule of each file.
  Firewall SeedWithOldRules(const std::vector<Text>& paths, std::size_t others) {
    Firewall seeded = standin::Windows10Rules();
    for (const auto& rule : ManyOtherRules(others).rules) seeded.AddRule(rule);
    for (const Text& path : paths) seeded.AddRule(SeededRule(u"Old app", path, 1, 0));
    Seed(seeded);
    return seeded;
  }
  // Each file its pair, and every other rule as it was.
  void ExpectPairs(const Firewall& seeded, const std::vector<Text>& paths, std::int32_t action) {
    const Firewall after = State();
    std::vector<Rule> others = RuleValues(after.rules);
    std::vector<Rule> expected = RuleValues(seeded.rules);
    for (const Text& path : paths) {
      EXPECT_EQ(RulesOf(after, path), KitPair(NameOf(path), path, action)) << ToUtf8(path);
      others = RulesNotOf(others, path);
      expected = RulesNotOf(expected, path);
    }
    EXPECT_TRUE(SameRules(others, expected)) << "another program's rule changed";
  }

  // The probe that writes the tables (run_table_probe.cpp), once it has
  // written; it stays until the test ends.
  void RunProbe(const std::wstring& action, const std::wstring& arguments = L"") {
    constexpr wchar_t kReady[] = L"Local\\ZelvaneRunTableProbe.ready";
    const win::UniqueKernelHandle ready(CreateEventW(nullptr, TRUE, FALSE, kReady));
    ASSERT_TRUE(ready);
    probes_.push_back(harness::ChildProcess::Start(
        L"\"" + harness::FromUnixPath(ZELVANE_RUN_TABLE_PROBE) + L"\" " + action + L" " + kReady + L" " + arguments,
        workFolder_));
    const HANDLE handles[] = {ready.get(), probes_.back().handle()};
    ASSERT_EQ(WaitForMultipleObjects(2, handles, FALSE, kBoxTimeoutMs), WAIT_OBJECT_0)
        << "the probe wrote nothing: " << harness::ToUtf8(action);
  }
  // The first box any of the tools shows, and whose it is.
  std::optional<ToolsEnded::Shown> FirstBox(DWORD timeoutMs) {
    std::optional<ToolsEnded::Shown> first;
    harness::WaitUntil(
        [&] {
          for (harness::ChildProcess& tool : tools_) {
            if (const auto box = harness::WaitForMessageBox(tool.pid(), 50)) {
              first = ToolsEnded::Shown{tool.pid(), *box};
              return true;
            }
          }
          return false;
        },
        timeoutMs, 0);
    return first;
  }
  // Every report's count, added up; each report of the program's text.
  int CountedInReports(const ToolsEnded& ended, const wchar_t* report) {
    int counted = 0;
    for (const ToolsEnded::Shown& shown : ended.boxes) {
      const int count = ReportedCount(shown.box.text);
      EXPECT_EQ(shown.box.text, std::to_wstring(count) + report);
      counted += count;
    }
    return counted;
  }

  std::vector<harness::ChildProcess> tools_;
  std::vector<harness::ChildProcess> probes_;
};

TEST_F(SharedRunTest, FifteenBlocksStartedAtOnceGiveAtMostTwoReportsAndEveryFileItsPair) {
  const std::vector<Text> paths = SelectedFiles(kSelection);
  const Firewall seeded = SeedWithOldRules(paths, 2000);
  StartSelection(L"Block.exe", paths);
  const ToolsEnded ended = AnswerEveryBoxUntilAllEnd(tools_, IDOK, kRunTimeoutMs);

  ASSERT_GE(ended.boxes.size(), 1u);
  EXPECT_LE(ended.boxes.size(), 2u);
  EXPECT_EQ(CountedInReports(ended, kBlocked), kSelection) << "every file counted once";
  for (int i = 0; i < kSelection; ++i) EXPECT_EQ(ended.exitCodes[i], 0u) << "tool " << i;
  // Only the tools that showed a report worked on the firewall.
  const auto users = FirewallUsers();
  EXPECT_EQ(users.size(), ended.boxes.size());
  for (const ToolsEnded::Shown& shown : ended.boxes) {
    EXPECT_TRUE(
        std::any_of(users.begin(), users.end(), [&](const FirewallUser& user) { return user.pid == shown.pid; }));
  }
  ExpectPairs(seeded, paths, testing::kRuleBlock);
}

// With an administrator's limited token the firewall refuses them all: one
// report offers the retry, and its Yes starts one tool with every file, in
// the order the tools were started.
TEST_F(SharedRunTest, WithALimitedTokenOneOfferAndItsYesOneRunWithEveryFile) {
  const std::vector<Text> paths = SelectedFiles(kSelection);
  StartSelectionAtOnce(L"Block.exe", paths, harness::StartToken::Limited);

  const std::optional<ToolsEnded::Shown> offer = FirstBox(kRunTimeoutMs);
  ASSERT_TRUE(offer) << "no report";
  std::wstring names;
  for (const Text& path : paths) {
    const Text name = NameOf(path);
    names += L"\n" + std::wstring(name.begin(), name.end());
  }
  // Nothing took effect: the count is 0.
  EXPECT_EQ(offer->box.text,
            L"0" + std::wstring(kBlocked) + L"\n\n" + kRefusedHeadingWithOffer + names + L"\n\n" + kRetryQuestion);
  ASSERT_TRUE(harness::PressButton(offer->box, IDYES));

  // One run with every file; Wine does not elevate, so it is refused, and as
  // the retry it offers nothing more.
  std::vector<DWORD> retries;
  harness::WaitUntil(
      [&] {
        retries = ChildrenOf(offer->pid);
        return !retries.empty();
      },
      kBoxTimeoutMs, 10);
  ASSERT_EQ(retries.size(), 1u);
  const auto retryBox = harness::WaitForMessageBox(retries[0], kBoxTimeoutMs);
  ASSERT_TRUE(retryBox);
  EXPECT_EQ(retryBox->text, L"0" + std::wstring(kBlocked) + L"\n\n" + kRefusedHeadingNotElevated + names);
  const auto users = FirewallUsers();
  ASSERT_EQ(users.size(), 2u) << "the shared run and its retry";
  EXPECT_EQ(users[0].pid, offer->pid);
  EXPECT_EQ(users[1].pid, retries[0]);
  const std::vector<std::wstring> retried = SplitArguments(users[1].commandLine);
  ASSERT_EQ(retried.size(), paths.size() + 1);
  EXPECT_EQ(retried[0], L"/retried");
  for (int i = 0; i < kSelection; ++i) EXPECT_EQ(AsText(retried[i + 1]), paths[i]) << "in the order they started";

  ASSERT_TRUE(harness::PressOk(*retryBox));
  const ToolsEnded ended = AnswerEveryBoxUntilAllEnd(tools_, IDNO, kRunTimeoutMs);
  EXPECT_TRUE(ended.boxes.empty()) << "a second report: " << harness::ToUtf8(ended.boxes[0].box.text);
  for (int i = 0; i < kSelection; ++i) EXPECT_EQ(ended.exitCodes[i], 1u) << "tool " << i << ": the retry's code";
  for (harness::ChildProcess& tool : tools_) {
    if (tool.pid() != offer->pid) {
      EXPECT_TRUE(ChildrenOf(tool.pid()).empty()) << "a second retry";
    }
  }
}

// Killed in the walk of the run that took the others' files: each of them
// runs its own, and only the killed tool's own file is left as it was.
TEST_F(SharedRunTest, ASharedRunKilledInItsWalkLeavesEachFileToTheToolItCameFrom) {
  constexpr std::size_t kRules = 20000;
  const std::vector<Text> paths = SelectedFiles(kSelection);
  const Firewall seeded = SeedWithOldRules(paths, kRules);
  HeldLock lock;
  ASSERT_TRUE(lock.held());
  StartSelection(L"Block.exe", paths);
  WaitUntilAllStarted();
  LogFollower calls(logPath_);
  lock.Release();
  std::size_t steps = 0;
  ASSERT_TRUE(calls.WaitFor([&](const standin::LoggedCall& call) { return IsWalkStep(call) && ++steps == kRules / 3; },
                            kRunTimeoutMs));
  const auto users = FirewallUsers();
  ASSERT_EQ(users.size(), 1u);
  const auto lead = std::find_if(tools_.begin(), tools_.end(),
                                 [&](const harness::ChildProcess& tool) { return tool.pid() == users[0].pid; });
  ASSERT_NE(lead, tools_.end());
  lead->Kill();
  const std::size_t killed = static_cast<std::size_t>(lead - tools_.begin());

  const ToolsEnded ended = AnswerEveryBoxUntilAllEnd(tools_, IDOK, kRunTimeoutMs);
  EXPECT_EQ(ended.boxes.size(), paths.size() - 1) << "one report for each file the killed run had taken";
  for (const ToolsEnded::Shown& shown : ended.boxes) EXPECT_EQ(shown.box.text, std::wstring(L"1") + kBlocked);
  std::vector<Text> handled;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i == killed) continue;
    EXPECT_EQ(ended.exitCodes[i], 0u) << "tool " << i;
    handled.push_back(paths[i]);
  }
  ExpectPairs(seeded, handled, testing::kRuleBlock);
  EXPECT_EQ(RulesOf(State(), paths[killed]), RulesOf(seeded, paths[killed])) << "killed before it changed anything";
}

// Waiting together, two Allows share a run and two Blocks another; never an
// Allow with a Block.
TEST_F(SharedRunTest, AllowAndBlockStartedTogetherDoNotShare) {
  const std::vector<Text> allowed = SelectedFiles(2, L"allowed");
  const std::vector<Text> blocked = SelectedFiles(2, L"blocked");
  std::vector<Text> all = allowed;
  all.insert(all.end(), blocked.begin(), blocked.end());
  const Firewall seeded = SeedWithOldRules(all, 0);
  HeldLock lock;
  ASSERT_TRUE(lock.held());
  StartSelection(L"Allow.exe", {allowed[0]});
  StartSelection(L"Block.exe", {blocked[0]});
  StartSelection(L"Allow.exe", {allowed[1]});
  StartSelection(L"Block.exe", {blocked[1]});
  WaitUntilAllStarted();
  lock.Release();
  const ToolsEnded ended = AnswerEveryBoxUntilAllEnd(tools_, IDOK, kRunTimeoutMs);

  std::vector<std::wstring> texts;
  for (const ToolsEnded::Shown& shown : ended.boxes) texts.push_back(shown.box.text);
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::wstring>{std::wstring(L"2") + kAllowed, std::wstring(L"2") + kBlocked}));
  for (const auto& exitCode : ended.exitCodes) EXPECT_EQ(exitCode, 0u);
  const Firewall after = State();
  for (const Text& path : allowed) EXPECT_EQ(RulesOf(after, path), KitPair(NameOf(path), path, testing::kRuleAllow));
  for (const Text& path : blocked) EXPECT_EQ(RulesOf(after, path), KitPair(NameOf(path), path, testing::kRuleBlock));
  EXPECT_EQ(FirewallUsers().size(), 2u);
}

// Rules is a tool of its own kind: two Rules started among two Allows share
// one box, which shows theirs only, and the Allows share theirs.
TEST_F(SharedRunTest, RulesAndAllowStartedTogetherDoNotShare) {
  const std::vector<Text> shown = SelectedFiles(2, L"shown");
  const std::vector<Text> allowed = SelectedFiles(2, L"allowed");
  std::vector<Text> all = shown;
  all.insert(all.end(), allowed.begin(), allowed.end());
  const Firewall seeded = SeedWithOldRules(all, 0);
  HeldLock lock;
  ASSERT_TRUE(lock.held());
  for (int i = 0; i < 2; ++i) {
    StartSelection(L"Allow.exe", {allowed[i]});
    StartSelection(L"Rules.exe", {shown[i]});
  }
  WaitUntilAllStarted();
  lock.Release();
  const ToolsEnded ended = AnswerEveryBoxUntilAllEnd(tools_, IDOK, kRunTimeoutMs);

  std::vector<std::wstring> texts;
  for (const ToolsEnded::Shown& box : ended.boxes) texts.push_back(box.box.text);
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::wstring>{std::wstring(L"2") + kAllowed,
                                              L"shown100.exe has 1 firewall rule:\nBlock in \"Old app\", TCP\n\n"
                                              L"shown101.exe has 1 firewall rule:\nBlock in \"Old app\", TCP"}));
  for (const auto& exitCode : ended.exitCodes) EXPECT_EQ(exitCode, 0u);
  const Firewall after = State();
  for (const Text& path : allowed) EXPECT_EQ(RulesOf(after, path), KitPair(NameOf(path), path, testing::kRuleAllow));
  for (const Text& path : shown) EXPECT_EQ(RulesOf(after, path), RulesOf(seeded, path)) << "shown, not changed";
  EXPECT_EQ(FirewallUsers().size(), 2u);
}

// Fifteen Rules of one selection: one box lists every file, and the tools
// that gave their files to it end with its exit code, 1 here as one rule
// could not be read.
TEST_F(SharedRunTest, FifteenRulesOfASelectionShowOneBoxAndEndWithItsCode) {
  const std::vector<Text> paths = SelectedFiles(kSelection, L"shown");
  Firewall seeded = standin::Windows10Rules();
  seeded.AddRule(SeededRule(u"Old app", paths[3], 1, 0));
  Seed(seeded);
  HeldLock lock;
  ASSERT_TRUE(lock.held());
  // The first rule whose Name is read is a program's, the one of the fourth file.
  StartSelection(L"Rules.exe", paths, harness::StartToken::Own, {{L"ZELVANE_STANDIN_REFUSE", L"Rule.get.Name@1"}});
  WaitUntilAllStarted();
  lock.Release();
  const ToolsEnded ended = AnswerEveryBoxUntilAllEnd(tools_, IDOK, kRunTimeoutMs);

  std::wstring expected;
  for (int i = 0; i < kSelection; ++i) {
    const Text name = NameOf(paths[i]);
    expected += (i == 0 ? L"" : L"\n\n") + std::wstring(name.begin(), name.end()) +
                (i == 3 ? L" has 1 firewall rule:\na rule that could not be read" : L" has no firewall rules.");
  }
  ASSERT_EQ(ended.boxes.size(), 1u);
  EXPECT_EQ(ended.boxes[0].box.title, L"Zelvane - Windows Firewall Rules");
  EXPECT_EQ(ended.boxes[0].box.text, expected);
  for (int i = 0; i < kSelection; ++i) EXPECT_EQ(ended.exitCodes[i], 1u) << "tool " << i;
  EXPECT_EQ(FirewallUsers().size(), 1u);
}

// A limited tool never hands its files to an elevated one, nor the reverse:
// each runs its own, and only the limited one's report offers the retry.
TEST_F(SharedRunTest, AnElevatedAndALimitedToolDoNotShare) {
  const std::vector<Text> paths = SelectedFiles(2);
  HeldLock lock;
  ASSERT_TRUE(lock.held());
  StartSelection(L"Block.exe", {paths[0]}, harness::StartToken::Limited);
  StartSelection(L"Block.exe", {paths[1]});
  WaitUntilAllStarted();
  lock.Release();
  const ToolsEnded ended = AnswerEveryBoxUntilAllEnd(tools_, IDNO, kRunTimeoutMs);

  ASSERT_EQ(ended.boxes.size(), 2u);
  for (const ToolsEnded::Shown& shown : ended.boxes) {
    const bool limited = shown.pid == tools_[0].pid();
    EXPECT_EQ(shown.box.text, limited ? std::wstring(L"0") + kBlocked + L"\n\n" + kRefusedHeadingWithOffer +
                                            L"\napp100.exe\n\n" + kRetryQuestion
                                      : std::wstring(L"1") + kBlocked);
  }
  EXPECT_EQ(ended.exitCodes, (std::vector<std::optional<DWORD>>{1u, 0u}));
  const Firewall after = State();
  EXPECT_TRUE(RulesOf(after, paths[0]).empty());
  EXPECT_EQ(RulesOf(after, paths[1]), KitPair(NameOf(paths[1]), paths[1], testing::kRuleBlock));
}

// A tool that comes while the shared run's report is up runs on its own
// afterwards, without waiting for that report.
TEST_F(SharedRunTest, AToolThatComesAfterTheRunBeganRunsOnItsOwn) {
  const std::vector<Text> paths = SelectedFiles(3);
  HeldLock lock;
  ASSERT_TRUE(lock.held());
  StartSelection(L"Block.exe", {paths[0], paths[1]});
  WaitUntilAllStarted();
  lock.Release();
  const std::optional<ToolsEnded::Shown> first = FirstBox(kRunTimeoutMs);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->box.text, std::wstring(L"2") + kBlocked);

  harness::ChildProcess late = Start(ExplorerLine(L"Block.exe", paths[2]));
  const auto lateBox = harness::WaitForMessageBox(late.pid(), kBoxTimeoutMs);
  ASSERT_TRUE(lateBox) << "it waited for the first report";
  EXPECT_EQ(lateBox->text, std::wstring(L"1") + kBlocked);
  EXPECT_TRUE(harness::PressOk(*lateBox));
  EXPECT_EQ(late.WaitForExit(kExitTimeoutMs), 0u);
  EXPECT_TRUE(harness::PressOk(first->box));
  const ToolsEnded ended = AnswerEveryBoxUntilAllEnd(tools_, IDOK, kRunTimeoutMs);
  EXPECT_TRUE(ended.boxes.empty());
  EXPECT_EQ(ended.exitCodes, (std::vector<std::optional<DWORD>>{0u, 0u}));
}

// What a record says counts only for what Windows says of the process it
// names. A process that is not a tool of the kit, but runs, started when its
// records say and by the tools' parent, puts up a file in records of both
// tables and both token kinds: the shared run does not take it.
TEST_F(SharedRunTest, ARecordOfAProcessThatIsNotAToolIsNotTaken) {
  constexpr char16_t kEvil[] = u"C:\\Evil\\evil.exe";
  const std::vector<Text> paths = SelectedFiles(kSelection);
  const Firewall seeded = SeedWithOldRules(paths, 0);
  HeldLock lock;
  ASSERT_TRUE(lock.held());
  StartSelection(L"Allow.exe", paths);
  WaitUntilAllStarted();
  const auto allow = tools::RunKind(static_cast<std::uint32_t>(tools::FirewallAction::Allow), false);
  RunProbe(L"plant", std::to_wstring(GetCurrentProcessId()) + L" " + std::to_wstring(allow) + L" " +
                         std::wstring(std::begin(kEvil), std::end(kEvil) - 1));
  lock.Release();
  const ToolsEnded ended = AnswerEveryBoxUntilAllEnd(tools_, IDOK, kRunTimeoutMs);

  EXPECT_EQ(CountedInReports(ended, kAllowed), kSelection) << "every file counted once, and nothing else";
  for (int i = 0; i < kSelection; ++i) EXPECT_EQ(ended.exitCodes[i], 0u) << "tool " << i;
  EXPECT_TRUE(RulesOf(State(), kEvil).empty()) << "the planted file got a rule";
  ExpectPairs(seeded, paths, testing::kRuleAllow);
}

// Records marked done (or taken) by a process that is not a tool are the
// tools' own again: no tool ends as though its file had been handled.
TEST_F(SharedRunTest, ADoneOrTakenMarkOfAProcessThatIsNotAToolIsNotBelieved) {
  const std::vector<Text> paths = SelectedFiles(kSelection);
  const Firewall seeded = SeedWithOldRules(paths, 0);
  HeldLock lock;
  ASSERT_TRUE(lock.held());
  StartSelection(L"Allow.exe", paths);
  ASSERT_TRUE(
      harness::WaitUntil([] { return WaitingRecords(tools::win::kElevatedRunTable) == kSelection; }, kRunTimeoutMs))
      << WaitingRecords(tools::win::kElevatedRunTable) << " records wait";
  RunProbe(L"take");
  lock.Release();
  const ToolsEnded ended = AnswerEveryBoxUntilAllEnd(tools_, IDOK, kRunTimeoutMs);

  EXPECT_EQ(CountedInReports(ended, kAllowed), kSelection) << "every file counted once";
  for (int i = 0; i < kSelection; ++i) EXPECT_EQ(ended.exitCodes[i], 0u) << "tool " << i;
  ExpectPairs(seeded, paths, testing::kRuleAllow);
}

// A tool of the selection that never offers (suspended here) keeps the lead
// no longer than its limit, however often the offer signal is raised.
TEST_F(SharedRunTest, ASiblingThatNeverOffersDoesNotKeepTheLeadUnderAStormOfOfferSignals) {
  // Far beyond the limit, and short of the test's own time limit, so that a
  // lead kept waiting fails here.
  constexpr DWORD kStormReportTimeoutMs = 40000;
  std::vector<Text> paths = SelectedFiles(kSelection + 1);
  const Text late = paths.back();
  paths.pop_back();
  const Firewall seeded = SeedWithOldRules(paths, 0);
  HeldLock lock;
  ASSERT_TRUE(lock.held());
  harness::ChildProcess suspended = harness::ChildProcess::Start(ExplorerLine(L"Allow.exe", late), workFolder_,
                                                                 FirewallEnvironment(), harness::StartToken::Own, true);
  StartSelection(L"Allow.exe", paths);
  WaitUntilAllStarted();
  RunProbe(L"storm");
  const DWORD released = GetTickCount();
  lock.Release();
  const std::optional<ToolsEnded::Shown> report = FirstBox(kStormReportTimeoutMs);
  const DWORD took = GetTickCount() - released;
  ASSERT_TRUE(report) << "no report";
  EXPECT_LT(took, 10000u) << "milliseconds from the lock to the report";
  EXPECT_EQ(report->box.text, std::to_wstring(kSelection) + kAllowed);
  ASSERT_TRUE(harness::PressOk(report->box));
  const ToolsEnded ended = AnswerEveryBoxUntilAllEnd(tools_, IDOK, kRunTimeoutMs);
  EXPECT_TRUE(ended.boxes.empty()) << "a second report: " << harness::ToUtf8(ended.boxes[0].box.text);
  for (int i = 0; i < kSelection; ++i) EXPECT_EQ(ended.exitCodes[i], 0u) << "tool " << i;
  ExpectPairs(seeded, paths, testing::kRuleAllow);

  // Let go, it runs its own file.
  suspended.Resume();
  const auto lateBox = harness::WaitForMessageBox(suspended.pid(), kBoxTimeoutMs);
  ASSERT_TRUE(lateBox);
  EXPECT_EQ(lateBox->text, std::wstring(L"1") + kAllowed);
  EXPECT_TRUE(harness::PressOk(*lateBox));
  EXPECT_EQ(suspended.WaitForExit(kExitTimeoutMs), 0u);
}

// The elevated table's names taken first by a process that could not have
// given them the administrators as owner, nor kept everyone else out: an
// elevated tool shares nothing and runs alone, as it would without a table.
TEST_F(SharedRunTest, ElevatedToolsShareNothingThroughATableSquattedWithALooseDescriptor) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:WDD:(A;;GA;;;WD)", SDDL_REVISION_1, &descriptor,
                                                                   nullptr));
  const win::UniqueHlocal descriptorOwner(descriptor);
  SECURITY_ATTRIBUTES loose{sizeof loose, descriptor, FALSE};
  const win::UniqueKernelHandle section(CreateFileMappingW(
      INVALID_HANDLE_VALUE, &loose, PAGE_READWRITE, 0, sizeof(tools::RunTable), tools::win::kElevatedRunTable.section));
  const win::UniqueKernelHandle mutex(CreateMutexW(&loose, FALSE, tools::win::kElevatedRunTable.mutex));
  ASSERT_TRUE(section && mutex);

  const ProgramRun alone = RunWithReport(ExplorerLine(L"Block.exe", u"C:\\Apps\\lone\\lone.exe"));
  ASSERT_TRUE(alone.box);
  EXPECT_EQ(alone.box->text, std::wstring(L"1") + kBlocked);
  EXPECT_EQ(alone.exitCode, 0u);

  const std::vector<Text> paths = SelectedFiles(2);
  HeldLock lock;
  ASSERT_TRUE(lock.held());
  StartSelection(L"Block.exe", paths);
  WaitUntilAllStarted();
  lock.Release();
  const ToolsEnded ended = AnswerEveryBoxUntilAllEnd(tools_, IDOK, kRunTimeoutMs);
  ASSERT_EQ(ended.boxes.size(), 2u) << "they shared a run";
  for (const ToolsEnded::Shown& shown : ended.boxes) EXPECT_EQ(shown.box.text, std::wstring(L"1") + kBlocked);
  EXPECT_EQ(ended.exitCodes, (std::vector<std::optional<DWORD>>{0u, 0u}));
}

// A lone tool waits for no one: it takes no longer than when the table of
// shared runs cannot be had and the tool runs as it would without it (the
// name taken by an object of another kind). Each kind's third fastest of
// nine runs shows what it costs: neither one lucky run nor the machine's busy
// spells decide. The two kinds take turns at going first.
TEST_F(SharedRunTest, ALoneToolTakesNoLongerThanOneThatCannotShare) {
  constexpr int kRounds = 9;
  // Until the report's window is up, looked for every millisecond: the
  // harness's box wait reads the box in steps of its poll, as long as the
  // difference this test looks for.
  const auto timeToBox = [this] {
    const DWORD started = GetTickCount();
    harness::ChildProcess tool = Start(ExplorerLine(L"Block.exe", u"C:\\Apps\\lone\\lone.exe"));
    DWORD took = 0;
    harness::WaitUntil(
        [&] {
          for (const harness::WindowInfo& window : harness::TopLevelWindows(tool.pid())) {
            if (window.visible && window.className == L"#32770") took = GetTickCount() - started;
          }
          return took != 0;
        },
        kBoxTimeoutMs, 1);
    EXPECT_NE(took, 0u) << "no report";
    const auto box = harness::WaitForMessageBox(tool.pid(), kBoxTimeoutMs);
    EXPECT_TRUE(box);
    if (box) {
      EXPECT_EQ(box->text, std::wstring(L"1") + kBlocked) << "its own file only";
      EXPECT_TRUE(harness::PressOk(*box));
    }
    EXPECT_EQ(tool.WaitForExit(kExitTimeoutMs), 0u);
    return took;
  };
  const auto timeWithoutTable = [&] {
    // Under Wine the tools are elevated: theirs is the elevated table.
    win::UniqueKernelHandle squatter(CreateEventW(nullptr, TRUE, FALSE, tools::win::kElevatedRunTable.section));
    EXPECT_TRUE(squatter);
    return timeToBox();
  };
  timeToBox();  // warm
  std::vector<DWORD> sharing, alone;
  for (int round = 0; round < kRounds; ++round) {
    if (round % 2 == 0) sharing.push_back(timeToBox());
    alone.push_back(timeWithoutTable());
    if (round % 2 == 1) sharing.push_back(timeToBox());
  }
  const auto thirdFastest = [](std::vector<DWORD> times) {
    std::sort(times.begin(), times.end());
    return times[2];
  };
  EXPECT_LE(thirdFastest(sharing), thirdFastest(alone) * 1.2)
      << "milliseconds to the report: " << ::testing::PrintToString(sharing) << " with the table, "
      << ::testing::PrintToString(alone) << " without";
}

}  // namespace
}  // namespace zelvane::programs
