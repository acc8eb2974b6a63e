// What a user sees of a selection: Explorer starts one tool per selected
// file, and of those only one shows a window at a time, so that nothing of
// the kit covers the report of their shared run.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "tests/programs/kit_fixture.h"

namespace zelvane::programs {
namespace {

constexpr int kSelection = 15;
constexpr std::size_t kOtherRules = 3000;
constexpr DWORD kRunTimeoutMs = 120000;
// How long the test leaves the report up, looking the whole time.
constexpr DWORD kReportUpMs = 3000;

// What the looks saw while a selection ran.
struct SelectionSeen {
  std::vector<std::wstring> reports;
  int waitingWindowLooks = 0;  // while the test held the lock
  int reportLooks = 0;
};

class SelectionWindowTest : public KitTest {
 protected:
  void TearDown() override {
    for (harness::ChildProcess& tool : tools_) tool.Kill();
    tools_.clear();
    KitTest::TearDown();
  }
  // Looks until every tool has ended, answering each report once it has
  // been up kReportUpMs; `holding` says, at each look, whether the test
  // still holds the lock.
  SelectionSeen LookUntilAllEnd(const std::vector<DWORD>& pids, const std::function<bool()>& holding);

  std::vector<harness::ChildProcess> tools_;
};

SelectionSeen SelectionWindowTest::LookUntilAllEnd(const std::vector<DWORD>& pids,
                                                   const std::function<bool()>& holding) {
  SelectionSeen seen;
  std::optional<DWORD> reportSince;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < kRunTimeoutMs) {
    const bool held = holding();
    const std::vector<harness::VisibleWindow> windows = harness::VisibleTopLevelWindows(pids);
    EXPECT_LE(windows.size(), 1u) << "at " << GetTickCount() - start << " ms: " << harness::ToUtf8(windows[0].className)
                                  << " and " << harness::ToUtf8(windows[1].className);
    if (windows.size() > 1) return seen;
    const bool report = !windows.empty() && windows[0].className == L"#32770";
    if (held && !windows.empty()) ++seen.waitingWindowLooks;
    if (!report) reportSince.reset();
    if (report && !reportSince) reportSince = GetTickCount();
    if (report && ++seen.reportLooks && GetTickCount() - *reportSince >= kReportUpMs) {
      const auto box = harness::WaitForMessageBox(windows[0].pid, kBoxTimeoutMs);
      EXPECT_TRUE(box);
      if (!box) return seen;
      seen.reports.push_back(box->text);
      EXPECT_TRUE(harness::PressOk(*box));
      reportSince.reset();
    }
    if (std::all_of(tools_.begin(), tools_.end(), [](harness::ChildProcess& tool) { return tool.WaitForExit(0); })) {
      break;
    }
    Sleep(5);
  }
  return seen;
}

// 15 files selected, Block: the tools all started before the first looks,
// as Explorer starts them, over a rule set large enough that the run shows
// its progress. Looked at every few milliseconds until all have ended, the
// report left up for 3 s: never two windows of the kit's tools at once, and
// none beside the report. Kept waiting first by another tool's run, the
// earliest of them shows the waiting window, alone, and hides it before the
// run's own window shows.
TEST_F(SelectionWindowTest, FifteenBlocksShowOneWindowAtATimeAndNothingOverTheReport) {
  standin::Firewall seeded = standin::Windows10Rules();
  for (const auto& rule : ManyOtherRules(kOtherRules).rules) seeded.AddRule(rule);
  for (const DWORD holdMs : {0u, 1500u}) {
    SCOPED_TRACE("the lock held " + std::to_string(holdMs) + " ms");
    Seed(seeded);
    tools_.clear();
    HeldLock lock;
    ASSERT_TRUE(lock.held());
    std::vector<DWORD> pids;
    for (int i = 0; i < kSelection; ++i) {
      const Text path = u"C:\\Apps\\app" + DecimalText(100 + i) + u".exe";
      tools_.push_back(harness::ChildProcess::Start(ExplorerLine(L"Block.exe", path), workFolder_,
                                                    FirewallEnvironment(), harness::StartToken::Own, true));
      pids.push_back(tools_.back().pid());
    }
    for (harness::ChildProcess& tool : tools_) tool.Resume();
    const DWORD start = GetTickCount();
    if (holdMs == 0) lock.Release();
    SelectionSeen seen = LookUntilAllEnd(pids, [&] {
      if (lock.held() && GetTickCount() - start >= holdMs) lock.Release();
      return lock.held();
    });
    ASSERT_EQ(seen.reports.size(), 1u) << "one shared run";
    EXPECT_EQ(seen.reports[0], std::to_wstring(kSelection) + L" Blocked/Updated To Windows Firewall.");
    EXPECT_GT(seen.reportLooks, 100) << "looked at often while the report was up";
    if (holdMs > 0) EXPECT_GT(seen.waitingWindowLooks, 0) << "the earliest tool's waiting window";
    for (harness::ChildProcess& tool : tools_) EXPECT_EQ(tool.WaitForExit(kExitTimeoutMs), 0u);
  }
}

}  // namespace
}  // namespace zelvane::programs
