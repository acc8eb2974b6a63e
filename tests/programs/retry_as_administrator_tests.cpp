// A tool started with an administrator's limited token, as Explorer starts
// it under UAC: the firewall refuses every change, and the report offers to
// try again as administrator. Under Wine "runas" does not elevate, so the
// retried tool is refused again; marked as the retry, it offers no other.
#include <windows.h>

#include <algorithm>
#include <cwchar>

#include "shared/core/elevated_retry.h"
#include "tests/programs/kit_fixture.h"

namespace zelvane::programs {
namespace {

constexpr wchar_t kGame[] = L"C:\\Spiele \u00DCbung\\\u65E5\u672C \u0161\\game.exe";
// Refused, nothing took effect; the heading says what can be done in this run.
std::wstring RefusedReport(const wchar_t* heading) {
  return L"0 Allowed/Updated To Windows Firewall.\n\n" + std::wstring(heading) + L"\ngame.exe";
}
const std::wstring kRefusedReport = RefusedReport(kRefusedHeadingWithOffer);
// The same from the retry, which offers nothing more: under Wine it is as
// limited as the run that started it.
const std::wstring kRefusedRetryReport = RefusedReport(kRefusedHeadingNotElevated);
const std::wstring kRefusedElevatedReport = RefusedReport(kRefusedHeadingElevated);
const std::wstring kRefusedNotElevatedReport = RefusedReport(kRefusedHeadingNotElevated);
const std::wstring kOfferLine = std::wstring(L"\n\n") + kRetryQuestion;
// What the retry finds before the tail it was given.
constexpr wchar_t kRetriedSwitch[] = L"/retried ";

// What follows the program name and its blanks, as the kit reads it back.
std::wstring ArgumentsOf(const std::wstring& commandLine) {
  size_t end = 0;
  if (!commandLine.empty() && commandLine[0] == L'"') {
    end = commandLine.find(L'"', 1);
    end = end == std::wstring::npos ? commandLine.size() : end + 1;
  } else {
    end = std::min(commandLine.find_first_of(L" \t"), commandLine.size());
  }
  const size_t first = commandLine.find_first_not_of(L" \t", end);
  return first == std::wstring::npos ? std::wstring() : commandLine.substr(first);
}

// The box of the one retry that the first tool started, and its process.
struct Retry {
  DWORD pid = 0;
  harness::MessageBoxInfo box;
};
std::optional<Retry> WaitForTheRetrysBox(DWORD firstPid) {
  std::optional<Retry> retry;
  // More than one retry is a failure of its own: the wait ends without a box.
  harness::WaitUntil(
      [&] {
        const std::vector<DWORD> children = ChildrenOf(firstPid);
        if (children.size() != 1) return children.size() > 1;
        if (const auto box = harness::WaitForMessageBox(children[0], 200)) retry = Retry{children[0], *box};
        return retry.has_value();
      },
      kBoxTimeoutMs, 0);
  return retry;
}

// Ends what a failed test left running.
void Terminate(DWORD pid) {
  win::UniqueKernelHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
  if (process) TerminateProcess(process.get(), 99);
}

class RetryAsAdministratorTest : public KitTest {
 protected:
  void TearDown() override {
    for (const DWORD pid : started_) {
      for (const DWORD child : ChildrenOf(pid)) Terminate(child);
    }
    KitTest::TearDown();
  }

  // Started as Explorer would start the tool on the right-clicked file.
  harness::ChildProcess StartLimited(const std::wstring& commandLine) {
    harness::ChildProcess process = Start(commandLine, {}, harness::StartToken::Limited);
    started_.push_back(process.pid());
    return process;
  }

  std::vector<DWORD> started_;
};

// Whether the limited token the tests start programs with holds
// BUILTIN\Administrators, as CheckTokenMembership finds.
bool LimitedTokenHoldsAdministrators() {
  win::UniqueKernelHandle own;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, own.put())) return false;
  TOKEN_LINKED_TOKEN linked{};
  DWORD size = 0;
  if (!GetTokenInformation(own.get(), TokenLinkedToken, &linked, sizeof linked, &size)) return false;
  const win::UniqueKernelHandle limited(linked.LinkedToken);
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof sid;
  BOOL member = FALSE;
  return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &sidSize) &&
         CheckTokenMembership(limited.get(), sid, &member) && member;
}

std::wstring ExplorerLine(const std::wstring& folder) {
  return QuotedProgram(folder, L"Allow.exe") + L"\"" + kGame + L"\"";
}

TEST_F(RetryAsAdministratorTest, YesStartsTheToolOnceMoreWithTheSameArgumentsAndEndsWithItsExitCode) {
  // The tool itself lives in a folder with blanks and characters outside the ANSI code page.
  const std::wstring kit = workFolder_ + L"\\Zelvane Kit \u00C4\u65E5\u0161";
  ASSERT_TRUE(CopyKitPrograms(kit, {L"Allow.exe"}));
  const std::wstring commandLine = ExplorerLine(kit);
  harness::ChildProcess first = StartLimited(commandLine);
  const auto offer = harness::WaitForMessageBox(first.pid(), kBoxTimeoutMs);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->text, std::wstring(kRefusedReport) + kOfferLine);
  EXPECT_EQ(offer->iconKind, harness::kIconWarning);
  EXPECT_EQ(offer->buttons, (std::vector<int>{IDYES, IDNO}));
  ASSERT_TRUE(harness::PressButton(*offer, IDYES));

  // The retry shows its own box, the report with OK: it offers no retry of
  // its own. Meanwhile the first one waits for it.
  const std::optional<Retry> retry = WaitForTheRetrysBox(first.pid());
  ASSERT_TRUE(retry) << ChildrenOf(first.pid()).size() << " children";
  EXPECT_EQ(retry->box.text, kRefusedRetryReport) << "refused again, as Wine does not elevate";
  EXPECT_EQ(retry->box.buttons, std::vector<int>{IDOK});
  EXPECT_FALSE(first.WaitForExit(1500)) << "the first tool waits as long as the retry runs";
  EXPECT_EQ(ChildrenOf(first.pid()).size(), 1u);

  const auto users = FirewallUsers();
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].pid, first.pid());
  EXPECT_EQ(users[0].commandLine, commandLine);
  EXPECT_EQ(users[1].pid, retry->pid);
  EXPECT_FALSE(users[1].elevated);
  EXPECT_EQ(ArgumentsOf(users[1].commandLine), kRetriedSwitch + ArgumentsOf(commandLine))
      << harness::ToUtf8(users[1].commandLine);
  EXPECT_NE(users[1].commandLine.find(kit + L"\\Allow.exe"), std::wstring::npos) << "the same program";

  ASSERT_TRUE(harness::PressOk(retry->box));
  EXPECT_EQ(first.WaitForExit(kExitTimeoutMs), 1u) << "the retry's exit code";
  EXPECT_TRUE(ChildrenOf(retry->pid).empty()) << "the retry started none of its own";
  EXPECT_TRUE(State().rules.empty());
}

// A right-click on Windows 10 with a limited token that the firewall
// refuses: nothing took effect, whichever argument names the program, and the
// heading leaves the advice to the question.
TEST_F(RetryAsAdministratorTest, ARefusedLimitedRunCountsNothingAndAsksOnlyOnce) {
  SetReportedVersion(L"win10");
  harness::ChildProcess block =
      StartLimited(QuotedProgram(KitFolder(), L"Block.exe") + L" \"" + kGame + L"\" \"" + kGame + L"\"");
  const auto offer = harness::WaitForMessageBox(block.pid(), kBoxTimeoutMs);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->text, L"0 Blocked/Updated To Windows Firewall.\n\n" + std::wstring(kRefusedHeadingWithOffer) +
                             L"\ngame.exe\n\n" + kRetryQuestion)
      << "the refused program given twice counts for neither";
  EXPECT_EQ(offer->buttons, (std::vector<int>{IDYES, IDNO}));
  ASSERT_TRUE(harness::PressButton(*offer, IDNO));
  EXPECT_EQ(block.WaitForExit(kExitTimeoutMs), 1u);
}

TEST_F(RetryAsAdministratorTest, NoEndsWithOneAndStartsNothing) {
  harness::ChildProcess first = StartLimited(ExplorerLine(KitFolder()));
  const auto offer = harness::WaitForMessageBox(first.pid(), kBoxTimeoutMs);
  ASSERT_TRUE(offer);
  ASSERT_TRUE(harness::PressButton(*offer, IDNO));
  EXPECT_EQ(first.WaitForExit(kExitTimeoutMs), 1u);
  EXPECT_EQ(FirewallUsers().size(), 1u) << "no retry";
}

// Filler arguments that the tools skip, then blanks as they came: a command
// tail of exactly `length` characters after one refused program.
std::wstring LongTail(size_t length) {
  std::wstring tail = L"\"C:\\a\\one.exe\"   ";
  while (tail.size() + 11 <= length) tail += L"pad\\x.txt ";
  tail.append(length - tail.size(), L' ');
  return tail;
}

// The longest command line Windows starts, its NUL left out.
constexpr size_t kLongestCommandLineLength = kLongestCommandLine - 1;

// The retry's line is the first's with the switch put before its tail: the
// longest tail that leaves room for it is passed on exactly; one character
// more, and the report says to run the tool as administrator instead.
TEST_F(RetryAsAdministratorTest, TheLongestTailThatFitsIsPassedOnExactly) {
  const std::wstring program = QuotedProgram(KitFolder(), L"Allow.exe") + L" ";
  const std::wstring tail = LongTail(kLongestCommandLineLength - program.size() - std::wcslen(kRetriedSwitch));
  harness::ChildProcess first = StartLimited(program + tail);
  const auto offer = harness::WaitForMessageBox(first.pid(), kBoxTimeoutMs);
  ASSERT_TRUE(offer);
  ASSERT_TRUE(harness::PressButton(*offer, IDYES));
  const std::optional<Retry> retry = WaitForTheRetrysBox(first.pid());
  ASSERT_TRUE(retry);
  const auto users = FirewallUsers();
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[1].commandLine.size(), kLongestCommandLineLength);
  EXPECT_TRUE(ArgumentsOf(users[1].commandLine) == kRetriedSwitch + tail)
      << "the tail as received, its blanks included";
  ASSERT_TRUE(harness::PressOk(retry->box));
  EXPECT_EQ(first.WaitForExit(kExitTimeoutMs), 1u);

  harness::ChildProcess tooLong = StartLimited(program + tail + L" ");
  const auto box = harness::WaitForMessageBox(tooLong.pid(), kBoxTimeoutMs);
  ASSERT_TRUE(box);
  const std::wstring end =
      std::wstring(kRefusedHeadingWithOffer) + L"\none.exe\n\nRun the tool as administrator to make this change.";
  EXPECT_EQ(box->text.substr(box->text.size() - std::min(end.size(), box->text.size())), end);
  EXPECT_EQ(box->iconKind, harness::kIconWarning);
  EXPECT_EQ(box->buttons, std::vector<int>{IDOK});
  ASSERT_TRUE(harness::PressOk(*box));
  EXPECT_EQ(tooLong.WaitForExit(kExitTimeoutMs), 1u);
  EXPECT_TRUE(ChildrenOf(tooLong.pid()).empty());
}

// Started with the switch, in any letter case, a refused run shows its
// report with OK: a retry is never retried.
TEST_F(RetryAsAdministratorTest, ARetriedRunNeverOffersAgain) {
  for (const wchar_t* retried : {L"/retried", L"/RETRIED"}) {
    SCOPED_TRACE(harness::ToUtf8(retried));
    harness::ChildProcess run =
        StartLimited(QuotedProgram(KitFolder(), L"Allow.exe") + L" " + retried + L" \"" + kGame + L"\"");
    const auto box = harness::WaitForMessageBox(run.pid(), kBoxTimeoutMs);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, kRefusedRetryReport) << "the switch is not counted";
    EXPECT_EQ(box->buttons, std::vector<int>{IDOK});
    ASSERT_TRUE(harness::PressOk(*box));
    EXPECT_EQ(run.WaitForExit(kExitTimeoutMs), 1u);
    EXPECT_TRUE(ChildrenOf(run.pid()).empty());
  }
}

// The kit moved away while the report was up: the retry cannot start, and
// the tool says so.
TEST_F(RetryAsAdministratorTest, ARetryThatCannotStartSaysSoAndEndsWithOne) {
  const std::wstring kit = workFolder_ + L"\\kit";
  ASSERT_TRUE(CopyKitPrograms(kit, {L"Allow.exe"}));
  harness::ChildProcess first = StartLimited(ExplorerLine(kit));
  const auto offer = harness::WaitForMessageBox(first.pid(), kBoxTimeoutMs);
  ASSERT_TRUE(offer);
  ASSERT_TRUE(MoveFileExW(kit.c_str(), (kit + L" moved").c_str(), 0)) << GetLastError();
  ASSERT_TRUE(harness::PressButton(*offer, IDYES));
  const auto box = harness::WaitForMessageBox(first.pid(), kBoxTimeoutMs);
  ASSERT_TRUE(box);
  // Wine answers ERROR_PATH_NOT_FOUND for the folder that is gone.
  EXPECT_EQ(box->text, L"The tool could not be started as administrator (error 3).");
  EXPECT_EQ(box->iconKind, harness::kIconWarning);
  EXPECT_EQ(box->buttons, std::vector<int>{IDOK});
  ASSERT_TRUE(harness::PressOk(*box));
  EXPECT_EQ(first.WaitForExit(kExitTimeoutMs), 1u);
  EXPECT_TRUE(ChildrenOf(first.pid()).empty());
  EXPECT_EQ(FirewallUsers().size(), 1u);
}

// Already elevated, or refused for another reason: the report is the one
// without the offer, with OK.
TEST_F(RetryAsAdministratorTest, WithoutALimitedTokenOrAnAccessRefusalThereIsNoOffer) {
  const ProgramRun elevated =
      RunWithReport(ExplorerLine(KitFolder()), {{L"ZELVANE_STANDIN_REFUSE", L"Rules.call.Add"}});
  ASSERT_TRUE(elevated.box);
  EXPECT_EQ(elevated.box->text, kRefusedElevatedReport);
  EXPECT_EQ(elevated.box->buttons, std::vector<int>{IDOK});
  EXPECT_EQ(elevated.exitCode, 1u);

  harness::ChildProcess limited =
      Start(ExplorerLine(KitFolder()), {{L"ZELVANE_STANDIN_ABSENT", L"1"}}, harness::StartToken::Limited);
  const auto box = harness::WaitForMessageBox(limited.pid(), kBoxTimeoutMs);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text,
            L"0 Allowed/Updated To Windows Firewall.\n\n" + std::wstring(kNotAcceptedHeading) + L"\ngame.exe");
  EXPECT_EQ(box->buttons, std::vector<int>{IDOK});
  ASSERT_TRUE(harness::PressOk(*box));
  EXPECT_EQ(limited.WaitForExit(kExitTimeoutMs), 1u);

  // XP has no UAC to ask: its list of authorized applications refuses the
  // limited token, which holds no administrator's group.
  SetReportedVersion(L"winxp");
  harness::ChildProcess onXp = StartLimited(ExplorerLine(KitFolder()));
  const auto xpBox = harness::WaitForMessageBox(onXp.pid(), kBoxTimeoutMs);
  ASSERT_TRUE(xpBox);
  // Below 6.0 the group decides what the heading says; Wine's limited token may hold it.
  EXPECT_EQ(xpBox->text, LimitedTokenHoldsAdministrators() ? kRefusedElevatedReport : kRefusedNotElevatedReport);
  EXPECT_EQ(xpBox->buttons, std::vector<int>{IDOK});
  ASSERT_TRUE(harness::PressOk(*xpBox));
  EXPECT_EQ(onXp.WaitForExit(kExitTimeoutMs), 1u);
  EXPECT_TRUE(State().apps.empty());
}

}  // namespace
}  // namespace zelvane::programs
