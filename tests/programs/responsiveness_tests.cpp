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
constexpr DWORD kWalkTimeoutMs = 120000;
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
  // What went wrong with one question, or null.
  const auto askOnce = [&]() -> const char* {
    if (!allow.Running()) return "the tool ended during the walk";
    wchar_t text[128] = {};
    DWORD_PTR copied = 0;
    const DWORD sent = GetTickCount();
    const LRESULT answered =
        SendMessageTimeoutW(window, WM_GETTEXT, 128, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, &copied);
    answersDuringWalk.push_back(GetTickCount() - sent);
    if (!answered) return "no answer within 5 s";
    EXPECT_EQ(std::wstring(text, copied), kCaption);
    return nullptr;
  };
  const char* failure = nullptr;
  const bool walked = harness::WaitUntil(
      [&] {
        calls.Read();
        if (std::any_of(calls.all().begin(), calls.all().end(), IsWalkEnd)) return true;
        failure = askOnce();
        return failure != nullptr;
      },
      kWalkTimeoutMs, 5);
  ASSERT_TRUE(failure == nullptr) << failure;
  ASSERT_TRUE(walked) << "the walk did not end";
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
