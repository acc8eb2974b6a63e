// A tool stays responsive while it walks a large rule set: its hidden
// window answers what is sent to it within a few dispatch intervals, as
// Windows expects of a program that is not hung.
#include <windows.h>

#include <algorithm>

#include "tests/programs/kit_fixture.h"

namespace zelvane::programs {
namespace {

// Long enough that a walk without dispatching keeps a message waiting
// several times longer than kLongestAnswerMs.
constexpr std::size_t kRules = 50000;
constexpr DWORD kLongestAnswerMs = 250;
constexpr wchar_t kCaption[] = L"Zelvane - (Right Click) Allow To Windows Firewall";

class ResponsivenessTest : public KitTest {};

TEST_F(ResponsivenessTest, TheHiddenWindowAnswersDuringTheWalk) {
  Seed(ManyOtherRules(kRules));
  harness::ChildProcess allow = Start(QuotedProgram(KitFolder(), L"Allow.exe") + L" C:\\Games\\game.exe");
  const HWND window = FindWindowOfClass(allow.pid(), L"ZelvaneToolWindow", 20000);
  ASSERT_TRUE(window);
  LogFollower calls(logPath_);
  ASSERT_TRUE(calls.WaitFor(IsWalkStep, 60000)) << "the walk never started";

  // Ask for the caption again and again while the walk goes on.
  std::vector<DWORD> answersDuringWalk;
  for (;;) {
    calls.Read();
    if (std::any_of(calls.all().begin(), calls.all().end(), IsWalkEnd)) break;
    ASSERT_TRUE(allow.Running());
    wchar_t text[128] = {};
    DWORD_PTR copied = 0;
    const DWORD sent = GetTickCount();
    const LRESULT answered =
        SendMessageTimeoutW(window, WM_GETTEXT, 128, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, &copied);
    answersDuringWalk.push_back(GetTickCount() - sent);
    ASSERT_NE(answered, 0) << "no answer within 5 s";
    EXPECT_EQ(std::wstring(text, copied), kCaption);
    Sleep(5);
  }
  ASSERT_FALSE(answersDuringWalk.empty()) << "the walk was over before the first message";
  EXPECT_LE(*std::max_element(answersDuringWalk.begin(), answersDuringWalk.end()), kLongestAnswerMs)
      << "the longest of " << answersDuringWalk.size() << " answers";
  EXPECT_GE(answersDuringWalk.size(), 5u) << "the walk was too short to tell";

  const auto box = harness::WaitForMessageBox(allow.pid(), 60000);
  ASSERT_TRUE(box);
  EXPECT_TRUE(harness::PressOk(*box));
  EXPECT_EQ(allow.WaitForExit(10000), 0u);
}

}  // namespace
}  // namespace zelvane::programs
