// What a user sees of a selection: Explorer starts one tool per selected
// file, and of those only one shows a window at a time, so that nothing of
// the kit covers the report of their shared run.
#include <windows.h>

#include <algorithm>
#include <set>

#include "tests/programs/kit_fixture.h"

namespace zelvane::programs {
namespace {

constexpr int kSelection = 15;
constexpr std::size_t kOtherRules = 3000;
constexpr DWORD kRunTimeoutMs = 120000;
// How long the test leaves the report up, looking the whole time.
constexpr DWORD kReportUpMs = 3000;

// The visible top-level windows of the given processes, by one look at all
// of the desktop's windows.
struct VisibleWindow {
  DWORD pid = 0;
  std::wstring className;
};

struct WindowLook {
  const std::set<DWORD>* pids;
  std::vector<VisibleWindow> found;
};

BOOL CALLBACK LookAtWindow(HWND window, LPARAM parameter) {
  auto& look = *reinterpret_cast<WindowLook*>(parameter);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (!look.pids->count(pid) || !IsWindowVisible(window)) return TRUE;
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  look.found.push_back({pid, name});
  return TRUE;
}

std::vector<VisibleWindow> VisibleWindowsOf(const std::set<DWORD>& pids) {
  WindowLook look{&pids, {}};
  EnumWindows(LookAtWindow, reinterpret_cast<LPARAM>(&look));
  return look.found;
}

class SelectionWindowTest : public KitTest {
 protected:
  void TearDown() override {
    for (harness::ChildProcess& tool : tools_) tool.Kill();
    tools_.clear();
    KitTest::TearDown();
  }
  std::vector<harness::ChildProcess> tools_;
};

// 15 files selected, Block: the tools all started before the first looks,
// as Explorer starts them, over a rule set large enough that the run shows
// its progress. Looked at every few milliseconds until all have ended, the
// report left up for 3 s: never two windows of the kit's tools at once, and
// none beside the report.
TEST_F(SelectionWindowTest, FifteenBlocksShowOneWindowAtATimeAndNothingOverTheReport) {
  standin::Firewall seeded = standin::Windows10Rules();
  for (const auto& rule : ManyOtherRules(kOtherRules).rules) seeded.AddRule(rule);
  Seed(seeded);
  std::set<DWORD> pids;
  for (int i = 0; i < kSelection; ++i) {
    const std::wstring path = L"C:\\Apps\\app" + std::to_wstring(100 + i) + L".exe";
    tools_.push_back(harness::ChildProcess::Start(QuotedProgram(KitFolder(), L"Block.exe") + L"\"" + path + L"\"",
                                                  workFolder_, FirewallEnvironment(), harness::StartToken::Own, true));
    pids.insert(tools_.back().pid());
  }
  for (harness::ChildProcess& tool : tools_) tool.Resume();

  int samples = 0;
  int samplesWithReport = 0;
  std::vector<std::wstring> reports;
  std::optional<DWORD> reportSince;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < kRunTimeoutMs) {
    const std::vector<VisibleWindow> windows = VisibleWindowsOf(pids);
    ++samples;
    ASSERT_LE(windows.size(), 1u) << "at " << GetTickCount() - start << " ms: " << harness::ToUtf8(windows[0].className)
                                  << " and " << harness::ToUtf8(windows[1].className);
    const auto report = std::find_if(windows.begin(), windows.end(),
                                     [](const VisibleWindow& window) { return window.className == L"#32770"; });
    if (report == windows.end()) {
      reportSince.reset();
    } else {
      ++samplesWithReport;
      if (!reportSince) reportSince = GetTickCount();
      if (GetTickCount() - *reportSince >= kReportUpMs) {
        const auto box = harness::WaitForMessageBox(report->pid, kBoxTimeoutMs);
        ASSERT_TRUE(box);
        reports.push_back(box->text);
        ASSERT_TRUE(harness::PressOk(*box));
        reportSince.reset();
      }
    }
    if (std::all_of(tools_.begin(), tools_.end(), [](harness::ChildProcess& tool) { return tool.WaitForExit(0); })) {
      break;
    }
    Sleep(5);
  }
  ASSERT_EQ(reports.size(), 1u) << "one shared run";
  EXPECT_EQ(reports[0], std::to_wstring(kSelection) + L" Blocked/Updated To Windows Firewall.");
  EXPECT_GT(samplesWithReport, 100) << "looked at often while the report was up (" << samples << " looks in all)";
  for (harness::ChildProcess& tool : tools_) EXPECT_EQ(tool.WaitForExit(kExitTimeoutMs), 0u);
}

}  // namespace
}  // namespace zelvane::programs
