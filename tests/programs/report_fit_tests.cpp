// A report about hundreds of programs still fits the screen: it names the
// first twenty, each cut to 64 characters, and counts the rest.
#include <windows.h>

#include "shared/core/elevated_retry.h"
#include "tests/programs/kit_fixture.h"

namespace zelvane::programs {
namespace {

constexpr int kPrograms = 300;
constexpr int kNamesShown = 20;
constexpr std::size_t kLongestName = 64;

struct FitCase {
  const wchar_t* program;
  const wchar_t* suffix;
  // The folder and file of the i-th program.
  std::wstring (*folder)(int);
  std::wstring (*file)(int);
};

void PrintTo(const FitCase& row, std::ostream* out) { *out << harness::ToUtf8(row.program); }

// Pads to three digits by dropping the leading 1: 7 gives 1007, then 007. Names stay distinct only
// for i below 1000.
std::wstring Numbered(int i) { return std::to_wstring(1000 + i).substr(1); }

const FitCase kCases[] = {
    // Every program its own name.
    {L"Allow.exe", L" Allowed/Updated To Windows Firewall.", [](int i) { return L"C:\\Apps\\a" + Numbered(i); },
     [](int i) { return L"program" + Numbered(i) + L".exe"; }},
    // All called setup.exe: each is shown with its long folder, and cut.
    {L"Block.exe", L" Blocked/Updated To Windows Firewall.",
     [](int i) { return L"C:\\Downloads\\copy " + Numbered(i) + L" of the installer that came with the sound card"; },
     [](int) { return std::wstring(L"setup.exe"); }},
};

// The ellipsis counts towards the limit: 64 characters stay whole, 65 become 63 plus the ellipsis.
std::wstring Shown(const std::wstring& name) {
  return name.size() <= kLongestName ? name : name.substr(0, kLongestName - 1) + L"\u2026";
}

class ReportFitTest : public KitTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(ReportFitTest, ThreeHundredRefusedProgramsFitTheScreen) {
  const FitCase& row = GetParam();
  std::wstring commandLine = QuotedProgram(KitFolder(), row.program);
  // Every program refused, to an elevated process: none took effect.
  std::wstring expected = L"0" + std::wstring(row.suffix) + L"\n\n" + kRefusedHeadingElevated;
  const bool sharedName = row.file(0) == row.file(1);
  for (int i = 0; i < kPrograms; ++i) {
    commandLine += L" \"" + row.folder(i) + L"\\" + row.file(i) + L"\"";
    if (i < kNamesShown) {
      expected += L"\n" + Shown(sharedName ? row.file(i) + L" (" + row.folder(i) + L")" : row.file(i));
    }
  }
  expected += L"\n\u2026 and " + std::to_wstring(kPrograms - kNamesShown) + L" more";
  ASSERT_LT(commandLine.size(), kLongestCommandLine);

  harness::ChildProcess tool = Start(commandLine, {{L"ZELVANE_STANDIN_REFUSE", L"Rules.call.Add"}});
  const auto box = harness::WaitForMessageBox(tool.pid(), 60000);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text, expected);
  EXPECT_EQ(box->iconKind, harness::kIconWarning);

  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  ASSERT_EQ(screen.right, 1024);
  ASSERT_EQ(screen.bottom, 768);
  const auto inside = [&screen](const RECT& r) {
    return r.left >= screen.left && r.top >= screen.top && r.right <= screen.right && r.bottom <= screen.bottom;
  };
  const harness::WindowInfo shown = harness::DescribeWindow(box->hwnd);
  EXPECT_TRUE(inside(shown.windowRect)) << "box at " << shown.windowRect.left << "," << shown.windowRect.top << " to "
                                        << shown.windowRect.right << "," << shown.windowRect.bottom;
  bool foundOk = false;
  for (const harness::WindowInfo& child : harness::ChildWindows(box->hwnd)) {
    if (child.controlId != IDOK) continue;
    foundOk = true;
    EXPECT_TRUE(child.visible);
    EXPECT_TRUE(inside(child.windowRect)) << "OK at " << child.windowRect.left << "," << child.windowRect.top;
  }
  EXPECT_TRUE(foundOk);

  EXPECT_TRUE(harness::PressOk(*box));
  EXPECT_EQ(tool.WaitForExit(10000), 1u);
  EXPECT_TRUE(State().rules.empty()) << "a refused Add stored something";
}

INSTANTIATE_TEST_SUITE_P(EachNaming, ReportFitTest, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace zelvane::programs
