#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/counted_objects.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/firewall_refusals.h"
#include "tests/support/firewall_rules.h"
#include "tests/support/intercepted_automation.h"
#include "tests/support/tool_run_fakes.h"
#include "tests/support/tools_core_fakes.h"
#include "tests/testbed/firewall/core_fake.h"
#include "tools/core/arguments/program_arguments.h"
#include "tools/core/firewall/firewall_action.h"
#include "tools/core/run/report.h"
#include "tools/core/run/tool_run.h"

namespace zelvane::tools {
namespace {

using testing::FixedCommandLine;
using testing::FixedVersion;
using testing::RecordingHost;

struct ArgumentCase {
  const char16_t* argument;
  bool accepted;
  const char16_t* ruleName;  // when accepted
};

class ArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentTest, AcceptanceAndRuleName) {
  const ArgumentCase& c = GetParam();
  EXPECT_EQ(IsAccepted(c.argument), c.accepted) << ToUtf8(c.argument);
  // The name is compared for accepted arguments only; the empty names in the rejected rows are
  // never looked at.
  if (c.accepted) {
    EXPECT_EQ(DeriveRuleName(c.argument), Text(c.ruleName)) << ToUtf8(c.argument);
  }
}

// Acceptance goes by the last three characters, without regard to case and without asking for a
// dot, so setupexe and a bare exe pass while game.exe with a blank after it fails. The rule name
// is what follows the last backslash, less leading spaces: "  my game.exe" gives "my game.exe". A
// tab is kept, and a forward slash is no separator, so C:/bin/game.exe stays whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentTest,
    ::testing::Values(
        ArgumentCase{u"C:\\Games\\game.exe", true, u"game.exe"},
        ArgumentCase{u"C:\\Games\\GAME.EXE", true, u"GAME.EXE"},
        ArgumentCase{u"C:\\Games\\Game.Exe", true, u"Game.Exe"}, ArgumentCase{u"C:\\dos\\edit.com", true, u"edit.com"},
        ArgumentCase{u"C:\\x\\driver.ICD", true, u"driver.ICD"}, ArgumentCase{u"C:\\bin\\setupexe", true, u"setupexe"},
        ArgumentCase{u"C:\\bin\\game.exe.bak", false, u""}, ArgumentCase{u"C:\\bin\\game.ex", false, u""},
        ArgumentCase{u"C:\\bin\\notes.txt", false, u""}, ArgumentCase{u"ex", false, u""},
        ArgumentCase{u"e", false, u""}, ArgumentCase{u"", false, u""}, ArgumentCase{u"exe", true, u"exe"},
        ArgumentCase{u"  my game.exe", true, u"my game.exe"}, ArgumentCase{u"C:\\x\\game.exe ", false, u""},
        ArgumentCase{u"C:\\x\\ game.exe", true, u"game.exe"}, ArgumentCase{u"C:\\x\\", false, u""},
        ArgumentCase{u"\\\\\\", false, u""}, ArgumentCase{u"C:\\\\\\x\\\\tool.com", true, u"tool.com"},
        ArgumentCase{u"\\\\server\\share\\tool.com", true, u"tool.com"},
        ArgumentCase{u"C:/bin/game.exe", true, u"C:/bin/game.exe"},
        ArgumentCase{u"C:\\x\\\tgame.exe", true, u"\tgame.exe"}, ArgumentCase{u"C:\\x\\\"q\".exe", true, u"\"q\".exe"},
        ArgumentCase{u"C:\\\xD800.exe", true, u"\xD800.exe"}, ArgumentCase{u"C:\\x\\game.e\xD800", false, u""},
        ArgumentCase{u"C:\\Spiele\\\u00DCBER.EXE", true, u"\u00DCBER.EXE"}));

// The count is passed in and not worked out from the list. It goes straight before the suffix,
// which brings its own leading blank. An empty list gives no heading, and a count of 0 is still
// written out.
TEST(ReportTest, CountAndSuffixWhenEverythingTookEffect) {
  const Report report = ComposeReport(1, u" Allowed/Updated To Windows Firewall.", {}, RefusalAdvice::OfferRetry);
  EXPECT_EQ(report.text, u"1 Allowed/Updated To Windows Firewall.");
  EXPECT_EQ(report.icon, MessageIcon::Information);
  EXPECT_EQ(ComposeReport(0, u" Removed From Windows Firewall.", {}, RefusalAdvice::OfferRetry).text,
            u"0 Removed From Windows Firewall.");
}

// The entries go in unsorted. The report groups them by cause (refused access, not accepted, busy,
// changed in part) and keeps the order of arrival within a group, so a.exe stands before e.exe.
// The advice passed in chooses the words in the heading of the refused access list.
TEST(ReportTest, EachCauseHasItsListInAFixedOrder) {
  const Report report = ComposeReport(5, u" Blocked/Updated To Windows Firewall.",
                                      {{ReportList::ChangedInPart, u"d.exe", u"C:\\d.exe"},
                                       {ReportList::RefusedAccess, u"a.exe", u"C:\\a.exe"},
                                       {ReportList::Busy, u"c.exe", u"C:\\c.exe"},
                                       {ReportList::NotAccepted, u"b.com", u"C:\\b.com"},
                                       {ReportList::RefusedAccess, u"e.exe", u"C:\\e.exe"}},
                                      RefusalAdvice::AdministratorMust);
  EXPECT_EQ(report.text,
            u"5 Blocked/Updated To Windows Firewall.\n\n"
            u"Not changed (the firewall refused the change; an administrator must make it):\n"
            u"a.exe\ne.exe\n\n"
            u"Not changed (the firewall did not accept the change):\nb.com\n\n"
            u"Not changed (another of the kit's tools kept the firewall busy):\nc.exe\n\n"
            u"Changed only in part (check these programs in Windows Firewall):\nd.exe");
  EXPECT_EQ(report.icon, MessageIcon::Warning);
}

// The rules removed for programs gone are told first, and only inform: the
// icon warns for the causes alone, and the names of all lists share the limit.
TEST(ReportTest, TheProgramsGoneAreListedFirstAndOnlyInform) {
  const ListedProgram gone{ReportList::VanishedRemoved, u"old.exe", u"C:\\Foo\\app-0\\old.exe"};
  const Report alone = ComposeReport(2, u" Blocked/Updated To Windows Firewall.", {gone}, RefusalAdvice::OfferRetry);
  EXPECT_EQ(alone.text,
            u"2 Blocked/Updated To Windows Firewall.\n\nRules removed for programs no longer there:\nold.exe");
  EXPECT_EQ(alone.icon, MessageIcon::Information);

  // The vanished program is given second here and still stands first in the text, so its place
  // follows from the kind of list and not from the order of the entries.
  const Report beside =
      ComposeReport(1, u" x", {{ReportList::NotAccepted, u"b.exe", u"C:\\b.exe"}, gone}, RefusalAdvice::OfferRetry);
  EXPECT_EQ(beside.text,
            u"1 x\n\nRules removed for programs no longer there:\nold.exe\n\n"
            u"Not changed (the firewall did not accept the change):\nb.exe");
  EXPECT_EQ(beside.icon, MessageIcon::Warning);

  // Fifteen vanished names take fifteen of the twenty places that the lists share, so p0 to p4
  // fill the rest and p5 to p9 become the "5 more".
  std::vector<ListedProgram> many(15, gone);
  for (int i = 0; i < 10; ++i) many.push_back({ReportList::NotAccepted, u"p" + DecimalText(i) + u".exe", u"C:\\p"});
  const Report cut = ComposeReport(1, u" x", many, RefusalAdvice::OfferRetry);
  EXPECT_TRUE(cut.text.ends_with(u"\np4.exe\n\u2026 and 5 more")) << ToUtf8(cut.text);
}

// However many programs failed, the box stays small enough for the screen.
TEST(ReportTest, LongListsAreCutAndCounted) {
  std::vector<ListedProgram> refused;
  for (int i = 0; i < 300; ++i) {
    refused.push_back({ReportList::RefusedAccess, u"p" + DecimalText(i) + u".exe", u"C:\\x\\p.exe"});
  }
  // This entry belongs under a later heading than the 300 refusals. With the 20 places taken it
  // shows neither its name nor its heading, but it is counted: 301 entries less 20 shown leave
  // 281.
  refused.push_back({ReportList::ChangedInPart, Text(100, u'n') + u".exe", u"C:\\n.exe"});
  const Report report = ComposeReport(301, u" Removed From Windows Firewall.", refused, RefusalAdvice::OfferRetry);
  const Text expectedEnd = u"p19.exe\n\u2026 and 281 more";
  EXPECT_EQ(report.text.substr(report.text.size() - expectedEnd.size()), expectedEnd);
  // Two line breaks after the count, one after the heading, 19 between the 20 names and one before
  // the closing line make 23.
  EXPECT_EQ(std::count(report.text.begin(), report.text.end(), u'\n'), 23) << "count, blank, heading, 20, more";

  // A single long name is cut too: of its 104 characters 63 are kept, and the ellipsis makes 64.
  const Report cut = ComposeReport(1, u" x", {{ReportList::NotAccepted, Text(100, u'n') + u".exe", u"C:\\n.exe"}},
                                   RefusalAdvice::OfferRetry);
  EXPECT_EQ(cut.text.substr(cut.text.rfind(u'\n') + 1), Text(63, u'n') + u"\u2026");
}

// Names are compared without regard to case and across the lists, so game.exe and Game.exe both
// get their folder although they stand under different headings. The folder is the full path less
// its last part.
TEST(ReportTest, FilesOfTheSameNameShowTheirFolder) {
  const Report report = ComposeReport(3, u" x",
                                      {{ReportList::RefusedAccess, u"game.exe", u"C:\\Games\\game.exe"},
                                       {ReportList::NotAccepted, u"Game.exe", u"D:\\Old\\Game.exe"},
                                       {ReportList::NotAccepted, u"tool.exe", u"C:\\tool.exe"}},
                                      RefusalAdvice::OfferRetry);
  EXPECT_NE(report.text.find(u"\ngame.exe (C:\\Games)\n"), Text::npos) << ToUtf8(report.text);
  EXPECT_NE(report.text.find(u"\nGame.exe (D:\\Old)\n"), Text::npos);
  EXPECT_NE(report.text.find(u"\ntool.exe"), Text::npos);
}

// A firewall that is not there at all: every creation fails.
struct NoFirewall final : ObjectFactory {
  // Filled as classes are looked up, and an object cannot be made without the ClassId that the
  // lookup gives. An empty list is therefore how the tests tell that a run left the firewall
  // alone.
  std::vector<Text> created;
  // One result serves both the lookup and the creation. RefusedRetryFixture sets it to
  // kAccessDenied, which moves the programs from the list of changes not accepted to the list of
  // changes refused.
  HResult creation = kClassNotRegistered;
  HResult FindClass(TextView progId, ClassId&) override {
    created.emplace_back(progId);
    return creation;
  }
  HResult CreateObject(const ClassId&, DispatchPtr&) override { return creation; }
  HResult Bind(TextView, DispatchPtr&) override { return kFail; }
};

// GoogleTest builds a new fixture for each test, so counters and events start afresh. The firewall
// is declared before services because services is made from it, and members are initialised in the
// order of their declaration. The tests change the fakes afterwards and expect the run to see it,
// so services has to refer to them and not hold copies.
struct LoadFixture : ::testing::Test, testing::ToolRunFakes {
  NoFirewall firewall;
  ToolServices services = Services(firewall);
};

TEST_F(LoadFixture, DescriptionModeDoesNoWorkAndShowsNothing) {
  // Only blanks follow the program, and that makes it description mode. The mode is told from the
  // raw line, without splitting it into arguments, hence the 0 for splits below.
  commandLine.line = u"\"C:\\Kit\\Block.exe\"   ";
  const ToolOutcome outcome = RunTool(FirewallAction::Block, services);
  EXPECT_TRUE(outcome.descriptionMode);
  EXPECT_EQ(version.calls, 1) << "the probe runs in both modes";
  EXPECT_EQ(commandLine.splits, 0);
  EXPECT_TRUE(firewall.created.empty());
  EXPECT_EQ(host.events, std::vector<std::string>{"process"});
}

TEST_F(LoadFixture, WorkModeCountsTheSkippedArgumentAndListsTheRefusals) {
  commandLine.line = u"\"C:\\Kit\\Block.exe\" a b c";
  // notes.txt is skipped as no program and the other two fail, so the count is 3 - 2 = 1: a
  // skipped argument stays in the count. The two programs not changed make the exit code 1.
  commandLine.arguments = {u"C:\\a\\one.exe", u"C:\\a\\notes.txt", u"C:\\b\\two.com"};
  const ToolOutcome outcome = RunTool(FirewallAction::Block, services);
  EXPECT_FALSE(outcome.descriptionMode);
  EXPECT_EQ(outcome.exitCode, 1);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text,
            u"1 Blocked/Updated To Windows Firewall.\n\n"
            u"Not changed (the firewall did not accept the change):\n"
            u"one.exe\ntwo.com");
  EXPECT_EQ(host.messages[0].icon, MessageIcon::Warning);
  EXPECT_EQ(host.timerMilliseconds, 250u);
  // Hidden before the walk, the timer armed last, after the box.
  EXPECT_EQ(host.events[1], "hide");
  ASSERT_GE(host.events.size(), 3u);
  EXPECT_EQ(host.events[host.events.size() - 1], "timer");
  EXPECT_EQ(host.events[host.events.size() - 2], "process");
  EXPECT_EQ(host.events[host.events.size() - 3], "message");
}

TEST_F(LoadFixture, TextWithoutArgumentsReportsZero) {
  // A pair of quotes is text after the program, so this is work mode, but the argument list stays
  // empty. The run then reports 0 and ends with 0 without going near the firewall.
  commandLine.line = u"Allow.exe \"\"";
  const ToolOutcome outcome = RunTool(FirewallAction::Allow, services);
  EXPECT_EQ(outcome.exitCode, 0);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, u"0 Allowed/Updated To Windows Firewall.");
  EXPECT_TRUE(firewall.created.empty());
}

TEST_F(LoadFixture, EveryArgumentBeyondTheOldLimitIsWalked) {
  commandLine.line = u"Remove.exe many";
  // None of these is a program, and skipped arguments stay in the count, so the 9000 in the box
  // shows that the walk dropped none of them.
  commandLine.arguments.assign(9000, u"skip.txt");
  RunTool(FirewallAction::Remove, services);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, u"9000 Removed From Windows Firewall.");
}

// The lock is held around the firewall work only, never while a box is up.
TEST_F(LoadFixture, TheLockIsGivenBackBeforeTheReport) {
  // The lock writes into the host's own list, so that its events and the box stand in one order
  // and their positions can be compared.
  lock.events = &host.events;
  commandLine.line = u"Allow.exe a";
  commandLine.arguments = {u"C:\\a\\one.exe"};
  RunTool(FirewallAction::Allow, services);
  const auto at = [this](const char* event) {
    return std::find(host.events.begin(), host.events.end(), event) - host.events.begin();
  };
  EXPECT_LT(at("lock"), at("unlock"));
  EXPECT_LT(at("unlock"), at("message"));
  EXPECT_FALSE(firewall.created.empty());
}

// The arguments are still walked without the lock, as both names reach the report; what is left
// out is the firewall work. Both programs count as not changed, so the first line says 2 - 2 = 0.
TEST_F(LoadFixture, AToolThatWaitedTooLongChangesNothingAndSaysWhy) {
  lock.outcome = LockOutcome::TimedOut;
  commandLine.line = u"Block.exe a";
  commandLine.arguments = {u"C:\\a\\one.exe", u"C:\\a\\two.exe"};
  const ToolOutcome outcome = RunTool(FirewallAction::Block, services);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_TRUE(firewall.created.empty()) << "no firewall call without the lock";
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text,
            u"0 Blocked/Updated To Windows Firewall.\n\n"
            u"Not changed (another of the kit's tools kept the firewall busy):\none.exe\ntwo.exe");
}

// What the run does with each answer of the lock: work only with it, and
// otherwise change nothing and say why, or, asked to close while it waited
// or as the lock came, end at once with 1, giving back a lock it took.
TEST_F(LoadFixture, TheLockIsTakenOrNothingChanges) {
  const struct {
    const char* name;
    LockOutcome outcome;
    bool closeWhileWaiting;
    bool closeAsTheLockComes;
    bool lockTaken;
    bool firewallCalled;
    const char16_t* report;  // null: no box
  } cases[] = {
      {"acquired", LockOutcome::Acquired, false, false, true, true,
       u"0 Blocked/Updated To Windows Firewall.\n\nNot changed (the firewall did not accept the change):\n"
       u"one.exe\ntwo.exe"},
      {"timed out", LockOutcome::TimedOut, false, false, false, false,
       u"0 Blocked/Updated To Windows Firewall.\n\n"
       u"Not changed (another of the kit's tools kept the firewall busy):\none.exe\ntwo.exe"},
      {"unavailable", LockOutcome::Unavailable, false, false, false, false,
       u"0 Blocked/Updated To Windows Firewall.\n\nNot changed (the kit's lock could not be taken):\none.exe\ntwo.exe"},
      {"closed while waiting", LockOutcome::Acquired, true, false, false, false, nullptr},
      {"closed as the lock came", LockOutcome::Acquired, false, true, true, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh host drops the events, the boxes and the close request of the case before. A fixture
    // is made once for the whole test, not once for each row, so the loop has to do this itself.
    host = {};
    firewall.created.clear();
    lock.events = &host.events;
    lock.outcome = c.outcome;
    // This sets the request outright, which also clears it for the rows without one. The function
    // below only adds to it, so that a close asked for during the wait is not lost as the wait
    // ends.
    lock.whileWaiting = [this, &c] { host.closeRequested = c.closeWhileWaiting; };
    lock.asTheWaitEnds = [this, &c] { host.closeRequested = host.closeRequested || c.closeAsTheLockComes; };
    commandLine.line = u"Block.exe a";
    commandLine.arguments = {u"C:\\a\\one.exe", u"C:\\a\\two.exe"};
    const ToolOutcome outcome = RunTool(FirewallAction::Block, services);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(!firewall.created.empty(), c.firewallCalled);
    ASSERT_EQ(host.messages.size(), c.report ? 1u : 0u);
    if (c.report) {
      EXPECT_EQ(host.messages[0].text, c.report);
    }
    // A close during the wait finds no lock to give back, while one that comes together with the
    // lock does. Counting to exactly 1 also rules out a second release.
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "unlock"), c.lockTaken ? 1 : 0)
        << "given back when taken";
    EXPECT_EQ(host.events.back(), "timer") << "the window closes in every case";
  }
}

// A limited administrator whose every change the firewall refused for want of rights.
struct RefusedRetryFixture : LoadFixture {
  // The base has already made services, so these settings reach the run through the fakes that
  // services refers to. The line has no blank between the program's closing quote and the first
  // argument, two blanks between the arguments and one at the end, which lets a test see whether
  // the retry gets the text unchanged.
  RefusedRetryFixture() {
    firewall.creation = kAccessDenied;
    elevation.token = TokenElevation::Limited;
    elevation.events = &host.events;
    lock.events = &host.events;
    commandLine.line = u"\"C:\\Kit\\Block.exe\"\"C:\\a\\one.exe\"  \"C:\\b\\two.exe\" ";
    commandLine.arguments = {u"C:\\a\\one.exe", u"C:\\b\\two.exe"};
  }
  static constexpr char16_t kReport[] =
      u"0 Blocked/Updated To Windows Firewall.\n\n"
      u"Not changed (the firewall refused the change):\n"
      u"one.exe\ntwo.exe";
};

TEST_F(RefusedRetryFixture, TheReportOffersTheRetryAsItsLastLine) {
  RunTool(FirewallAction::Block, services);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, Text(kReport) + u"\n\nTry again as administrator?");
  EXPECT_EQ(host.messages[0].icon, MessageIcon::Warning);
  // The question is recorded in messages like a plain box, so the events are what tells the two
  // apart: "ask" for a box with Yes and No, "message" for one with OK.
  EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "ask"), 1);
  EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "message"), 0);
}

TEST_F(RefusedRetryFixture, YesStartsTheSameArgumentsElevatedAndEndsWithTheirExitCode) {
  host.answerYes = true;
  // A run in these tests ends with 0 or 1 of its own accord, so a 7 can only have come from the
  // retry.
  elevation.retry.exitCode = 7;
  const ToolOutcome outcome = RunTool(FirewallAction::Block, services);
  EXPECT_EQ(outcome.exitCode, 7);
  ASSERT_EQ(elevation.retries.size(), 1u);
  EXPECT_EQ(elevation.retries[0], u"/retried \"C:\\a\\one.exe\"  \"C:\\b\\two.exe\" ")
      << "the switch, then exactly as received";
  // Nothing of the firewall is held while the retry runs.
  const auto at = [this](const char* event) {
    return std::find(host.events.begin(), host.events.end(), event) - host.events.begin();
  };
  // The retried tool needs the same lock. Held across the question, it would leave the retry
  // waiting for this run while this run waits for the retry's exit code.
  EXPECT_LT(at("unlock"), at("ask"));
  EXPECT_LT(at("ask"), at("retry"));
  EXPECT_EQ(host.events.back(), "timer");
}

TEST_F(RefusedRetryFixture, NoADeclinedPromptOrARetryThatCouldNotStartEndsWithOne) {
  // A declined prompt is told no further, as the user has just refused it. A start that failed
  // brings a second box with its error number, written in plain digits also when it is as long as
  // 1223000. In all four rows the exit code stays 1, the outcome of the run that asked.
  const struct {
    const char* name;
    bool yes;
    ElevatedRun retry;
    const char16_t* told;  // after the question; null: nothing
  } cases[] = {
      {"No", false, {}, nullptr},
      {"declined prompt", true, {.start = ElevatedRun::Start::Declined}, nullptr},
      {"kit moved",
       true,
       {.start = ElevatedRun::Start::Failed, .error = 2},
       u"The tool could not be started as administrator (error 2)."},
      {"another failure",
       true,
       {.start = ElevatedRun::Start::Failed, .error = 1223000},
       u"The tool could not be started as administrator (error 1223000)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fresh host has to come first, as it would also drop the answer set below. The retries
    // are kept in the elevation fake, which a new host does not touch, so they are cleared on
    // their own.
    host = {};
    elevation.retries.clear();
    host.answerYes = c.yes;
    elevation.retry = c.retry;
    EXPECT_EQ(RunTool(FirewallAction::Block, services).exitCode, 1);
    EXPECT_EQ(elevation.retries.size(), c.yes ? 1u : 0u);
    ASSERT_EQ(host.messages.size(), c.told ? 2u : 1u);
    if (c.told) {
      EXPECT_EQ(host.messages[1].text, c.told);
      EXPECT_EQ(host.messages[1].icon, MessageIcon::Warning);
    }
  }
}

// The retried run, refused again (a token that elevation did not change),
// shows its report with OK: the retries end there.
TEST_F(RefusedRetryFixture, ARetriedRunNeverOffersAndDoesNotCountItsSwitch) {
  // The switch is matched without regard to case and taken off before the arguments are counted: 2
  // programs less 2 not changed give 0, where a counted switch would make it 1.
  for (const Text& retried : {Text(u"/retried"), Text(u"/RETRIED"), Text(u"/Retried")}) {
    SCOPED_TRACE(ToUtf8(retried));
    host = {};
    commandLine.line = u"\"C:\\Kit\\Block.exe\" " + retried + u" \"C:\\a\\one.exe\"  \"C:\\b\\two.exe\" ";
    commandLine.arguments = {retried, u"C:\\a\\one.exe", u"C:\\b\\two.exe"};
    EXPECT_EQ(RunTool(FirewallAction::Block, services).exitCode, 1);
    ASSERT_EQ(host.messages.size(), 1u);
    // Still limited, as no elevation made it otherwise: no offer, and the advice that holds.
    EXPECT_EQ(host.messages[0].text,
              u"0 Blocked/Updated To Windows Firewall.\n\n"
              u"Not changed (the firewall refused the change; an administrator must make it):\none.exe\ntwo.exe");
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "ask"), 0);
    EXPECT_TRUE(elevation.retries.empty());
  }
  // Only at the head is it a switch; further on it is an argument like any other.
  host = {};
  // The raw line still has the switch at its head from the last round of the loop, yet the offer
  // is made, so the first of the split arguments decides. Further on, /retried is no program: it
  // is skipped but counted, 3 - 2 = 1.
  commandLine.arguments = {u"C:\\a\\one.exe", u"/retried", u"C:\\b\\two.exe"};
  RunTool(FirewallAction::Block, services);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text.substr(0, 2), u"1 ") << "three arguments, two not changed";
  EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "ask"), 1);
}

// The retry's command line is its quoted program, a blank, the switch, a
// blank and the tail: at 32,767 characters with its NUL it is offered, one
// more and it is not.
TEST_F(RefusedRetryFixture, TheOfferIsMadeOnlyWhenTheRetrysCommandLineFits) {
  const Text program = elevation.programPath;
  // What the retry's line needs besides the tail, in order: quote, program, quote, blank, the
  // switch with its blank (9 characters) and the closing NUL.
  const std::size_t fixed = 1 + program.size() + 1 + 1 + Text(u"/retried ").size() + 1;
  for (const bool fits : {true, false}) {
    SCOPED_TRACE(fits ? "fits" : "one too long");
    host = {};
    Text tail = u"\"C:\\a\\one.exe\"  \"C:\\b\\two.exe\" ";
    // Blanks fill the tail until fixed plus tail is exactly kLongestCommandLine, or one more for
    // the round that must not fit. Blanks at the end do not change the arguments, but the tail is
    // handed on as received, so they count towards the length.
    tail.append(kLongestCommandLine - fixed - tail.size() + (fits ? 0 : 1), u' ');
    commandLine.line = u"\"C:\\Kit\\Block.exe\" " + tail;
    EXPECT_EQ(RunTool(FirewallAction::Block, services).exitCode, 1);
    ASSERT_EQ(host.messages.size(), 1u);
    if (fits) {
      EXPECT_EQ(host.messages[0].text, Text(kReport) + u"\n\nTry again as administrator?");
      EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "ask"), 1);
    } else {
      // Without the offer the box still names the way out, since the user can start the tool as
      // administrator by hand. The heading stays the same as with the offer; only the last line
      // differs.
      EXPECT_EQ(host.messages[0].text, Text(kReport) + u"\n\nRun the tool as administrator to make this change.");
      EXPECT_EQ(host.messages[0].icon, MessageIcon::Warning);
      EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "message"), 1) << "with OK";
    }
  }
}

// The access heading says what the user can still do in this run: take the
// offer, leave it to an administrator, or nothing, as even an administrator
// was refused. "Elevated" is asked of the token only without the offer.
TEST_F(RefusedRetryFixture, TheAccessHeadingFollowsTheTokenAndTheVersion) {
  constexpr char16_t kOffer[] = u"Not changed (the firewall refused the change):";
  constexpr char16_t kAdministratorMust[] =
      u"Not changed (the firewall refused the change; an administrator must make it):";
  constexpr char16_t kAlsoToAdministrator[] =
      u"Not changed (the firewall refused the change, also to an administrator):";
  // The offer needs both a limited token and a version from 6 on, which is why the limited token
  // at 5.1 gets none. In the other rows the elevated flag picks the heading: set, even an
  // administrator was refused; not set, an administrator must make the change. A token of Default
  // or Unknown appears with either heading.
  const struct {
    const char* name;
    TokenElevation token;
    bool elevated;
    std::uint32_t major, minor;
    const char16_t* heading;
  } cases[] = {
      {"limited administrator, Windows 10", TokenElevation::Limited, false, 10, 0, kOffer},
      {"limited administrator, Vista", TokenElevation::Limited, false, 6, 0, kOffer},
      {"elevated", TokenElevation::Full, true, 10, 0, kAlsoToAdministrator},
      {"standard user", TokenElevation::Default, false, 10, 0, kAdministratorMust},
      {"administrator with UAC off", TokenElevation::Default, true, 6, 1, kAlsoToAdministrator},
      {"token query failed", TokenElevation::Unknown, false, 10, 0, kAdministratorMust},
      {"XP administrator", TokenElevation::Unknown, true, 5, 1, kAlsoToAdministrator},
      {"XP user", TokenElevation::Unknown, false, 5, 1, kAdministratorMust},
      {"XP, a limited token all the same", TokenElevation::Limited, false, 5, 1, kAdministratorMust},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host = {};
    elevation.token = c.token;
    elevation.elevated = c.elevated;
    elevation.elevationQueries.clear();
    version.major = c.major;
    version.minor = c.minor;
    // This compares pointers, not text. The heading of a row is one of the three arrays above, so
    // it equals kOffer exactly when the row was given that array.
    const bool offered = c.heading == kOffer;
    EXPECT_EQ(RunTool(FirewallAction::Block, services).exitCode, 1);
    ASSERT_EQ(host.messages.size(), 1u);
    const Text expected = u"0 Blocked/Updated To Windows Firewall.\n\n" + Text(c.heading) + u"\none.exe\ntwo.exe";
    // Both kinds of box share the same body, and WithRetryOffer adds the question at its end, so a
    // row has to name only its heading.
    EXPECT_EQ(host.messages[0].text, offered ? WithRetryOffer(expected) : expected);
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), offered ? "ask" : "message"), 1);
    EXPECT_EQ(elevation.elevationQueries, std::vector<std::int32_t>{static_cast<std::int32_t>(c.major)})
        << "asked for the probed version";
    EXPECT_TRUE(elevation.retries.empty());
  }
}

// The count says what took effect: each argument received, less each one
// whose program is listed as not changed, however many name it. Programs
// changed in part count; the skipped ones too.
TEST(ReportCount, ArgumentsLessThoseOfTheProgramsNotChanged) {
  // Four arguments but two programs: the first and the third differ only in case and are merged,
  // listed in the later spelling, GAME.EXE. Refusing that file therefore takes off 2 (4 - 2 = 2),
  // refusing tool.exe takes off 1, and refusing both takes off 3 and leaves only notes.txt in the
  // count.
  const std::vector<Text> arguments = {u"C:\\a\\game.exe", u"C:\\a\\notes.txt", u"c:\\A\\GAME.EXE", u"C:\\b\\tool.exe"};
  const struct {
    const char* name;
    std::string refusals;  // the firewall's, as the stand-in lists them
    LockOutcome lock;
    const char16_t* firstLine;
    const char16_t* heading;  // of the first list, when any
  } cases[] = {
      {"everything took effect", "", LockOutcome::Acquired, u"4 Allowed/Updated To Windows Firewall.", nullptr},
      {"both refused", "Rules.call.Add", LockOutcome::Acquired, u"1 Allowed/Updated To Windows Firewall.",
       u"Not changed (the firewall refused the change, also to an administrator):\nGAME.EXE\ntool.exe"},
      {"the file named twice refused", "Rules.call.Add@1", LockOutcome::Acquired,
       u"2 Allowed/Updated To Windows Firewall.",
       u"Not changed (the firewall refused the change, also to an administrator):\nGAME.EXE"},
      {"the other refused", "Rules.call.Add@3", LockOutcome::Acquired, u"3 Allowed/Updated To Windows Firewall.",
       u"Not changed (the firewall refused the change, also to an administrator):\ntool.exe"},
      {"changed in part", "Rules.call.Add@2,Rule.put.Name@1", LockOutcome::Acquired,
       u"4 Allowed/Updated To Windows Firewall.",
       u"Changed only in part (check these programs in Windows Firewall):\nGAME.EXE"},
      {"busy", "", LockOutcome::TimedOut, u"1 Allowed/Updated To Windows Firewall.",
       u"Not changed (another of the kit's tools kept the firewall busy):\nGAME.EXE\ntool.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standin::FakeFirewall firewall;
    // The number after @ picks one call of that kind; without it they are all refused. A program
    // gets two rules, so Add@1 falls on the first program and Add@3 on the second. Add@2 is
    // refused when the first program already has one rule in, which together with the refused Name
    // leaves it changed in part.
    testing::ListedRefusals refusals(c.refusals);
    testing::InterceptedAutomation refusing(firewall.factory(), refusals);
    testing::ToolRunFakes fakes;
    fakes.version.major = 10;
    fakes.version.minor = 0;
    fakes.commandLine.line = u"Allow.exe files";
    fakes.commandLine.arguments = arguments;
    fakes.lock.outcome = c.lock;
    ToolServices services = fakes.Services(refusing.factory());
    fakes.RunTool(FirewallAction::Allow, services);
    const RecordingHost& host = fakes.host;
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, c.heading ? Text(c.firstLine) + u"\n\n" + c.heading : Text(c.firstLine));
  }
}

}  // namespace
}  // namespace zelvane::tools

namespace zelvane::tools {
namespace {

// The work a run asks of the client side, counted: ProgIDs looked up and
// objects made (counted_objects.h), machine-wide variables read, looks at
// the message queue.
struct CountedVariables final : PathFacts {
  testing::FakePaths inner;
  std::map<Text, int> reads;
  Text FoldCase(TextView text) override { return inner.FoldCase(text); }
  std::optional<Text> LongPathName(TextView path) override { return inner.LongPathName(path); }
  std::optional<Text> MachineVariable(TextView name) override {
    // Counted under the lower-case name, so that %SystemRoot% and %SYSTEMROOT% share one count.
    // The answer itself comes from the inner paths unchanged.
    ++reads[ToLower(name)];
    return inner.MachineVariable(name);
  }
};

// 100 programs over a Windows 10 machine's rules, each automation call a
// millisecond of the clock.
TEST(ClientWork, OncePerRunAndMessagesByTheClock) {
  standin::FakeFirewall firewall;
  firewall.model() = standin::Windows10Rules();
  testing::PassEveryCall passEveryCall;
  // The wrappers stack up: the run talks to classes, which counts lookups and objects, and that
  // passes on to timed, which counts the calls, and that to the firewall with its seeded rules.
  testing::InterceptedAutomation timed(firewall.factory(), passEveryCall);
  testing::CountedObjects classes(timed.factory());
  struct CallClock final : Clock {
    testing::InterceptedAutomation& calls;
    explicit CallClock(testing::InterceptedAutomation& calls) : calls(calls) {}
    // Time is 1000 plus the number of automation calls made so far, so it moves only as the run
    // works: after 2500 calls it reads 3500. The interceptor has to be the one that the run's
    // calls go through, or the clock would stand still.
    std::uint32_t Milliseconds() override { return 1000 + static_cast<std::uint32_t>(calls.calls()); }
  } clock(timed);
  CountedVariables paths;
  FixedVersion version;
  version.major = 10;
  version.minor = 0;
  RecordingHost host;
  FixedCommandLine commandLine;
  commandLine.line = u"Block.exe many";
  for (int i = 0; i < 100; ++i)
    commandLine.arguments.push_back(u"C:\\Program Files\\App\\app" + DecimalText(i) + u".exe");
  // A file that rules of the seed name through %SystemRoot%.
  commandLine.arguments.push_back(u"C:\\Windows\\system32\\spoolsv.exe");
  testing::FakeLock lock;
  testing::FakeElevation elevation;
  testing::FakeProgress progress;
  // A running number keeps the suffixes different from each other and the same whenever the test
  // is repeated.
  int suffixes = 0;
  testing::FakeFileSystem files;
  // Put together by hand and not by ToolRunFakes, because this test brings its own clock, paths
  // and object counter. They are declared before it and so outlive the run that uses them.
  ToolServices services{.host = host,
                        .clock = clock,
                        .progress = progress,
                        .processStart = clock.Milliseconds(),
                        .version = version,
                        .files = files,
                        .paths = paths,
                        .sharing = nullptr,
                        .lock = lock,
                        .objects = classes,
                        .uniqueSuffix = [&suffixes] { return u" {" + DecimalText(++suffixes) + u"}"; },
                        .elevation = elevation};
  const std::uint32_t start = clock.Milliseconds();
  ASSERT_EQ(
      RunTool(FirewallAction::Block, ReadToolCommandLine(commandLine, files, FirewallAction::Block), services).exitCode,
      0);
  const std::uint32_t milliseconds = clock.Milliseconds() - start;

  // One lookup for each class serves all 101 programs. A lookup for each new rule would show here
  // as a count that grows with the arguments.
  EXPECT_EQ(classes.lookUps, (std::map<Text, int>{{kFwMgr, 1}, {kFwPolicy2, 1}, {kFwRule, 1}}));
  // Read once, and only for the rules whose file name is an argument's: the
  // seed's %ProgramFiles% rules name other files.
  EXPECT_EQ(paths.reads, (std::map<Text, int>{{u"systemroot", 1}}));
  // Besides the clock's looks, the run's fixed places: after the version
  // probe, before the report and after it.
  constexpr int kFixedLooks = 3;
  const auto looks = std::count(host.events.begin(), host.events.end(), "process");
  // In a short run the two bounds below would lie so low that they said little about the clock, so
  // the length is checked first.
  ASSERT_GT(milliseconds, 1000u);
  // The clock allows one look for each full interval and one at the start, and the fixed places
  // are added to that. If the interval were 50 ms, a run of 2000 ms could look at most 1 + 40 + 3
  // = 44 times, and by the next line would have to look at least 2000 / 100 = 20 times.
  EXPECT_LE(looks, 1 + static_cast<long>(milliseconds / kPumpIntervalMilliseconds) + kFixedLooks);
  EXPECT_GE(looks, static_cast<long>(milliseconds / (2 * kPumpIntervalMilliseconds))) << "the clock is heard";
}

// A class that a run makes many objects of gives its factory once per run,
// held until the run ends; a class that gives none has each object made on
// its own, and the same rules are stored either way. The policy and the
// manager stay one creation each.
TEST(ClientWork, EachRunAsksForAClassFactoryOnceAndMakesEachObjectOnItsOwnWhereThereIsNone) {
  // On version 10 a program gets a pair of rules, at 5.1 a single entry among the authorized
  // applications. Each version is run with a class factory and without one.
  const struct {
    std::uint32_t major, minor;
    const char16_t* manyOf;  // a program's new rule or entry
    int perProgram;
    bool givesFactory;
  } cases[] = {
      {10, 0, kFwRule, 2, true},
      {10, 0, kFwRule, 2, false},
      {5, 1, kFwAuthorizedApplication, 1, true},
      {5, 1, kFwAuthorizedApplication, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.major) + (c.givesFactory ? " with" : " without") + " a factory");
    standin::FakeFirewall firewall;
    testing::CountedObjects objects(firewall.factory());
    if (!c.givesFactory) objects.givesNoFactory = {c.manyOf};
    testing::ToolRunFakes fakes;
    fakes.version.major = c.major;
    fakes.version.minor = c.minor;
    fakes.commandLine.line = u"Tool.exe files";
    fakes.commandLine.arguments = {u"C:\\App\\a.exe", u"C:\\App\\b.exe", u"C:\\App\\c.exe"};
    ToolServices services = fakes.Services(objects);
    const int made = 3 * c.perProgram;
    // Both runs go through the same counter, so the totals below are for two runs. A factory kept
    // over from the first run would show as one request where two are expected.
    for (const FirewallAction action : {FirewallAction::Block, FirewallAction::Allow}) {
      ASSERT_EQ(fakes.RunTool(action, services).exitCode, 0);
      EXPECT_EQ(objects.factoriesHeld, 0) << "let go when the run ends";
    }
    std::map<Text, int> oneByOne{{kFwMgr, 2}};
    std::map<Text, int> lookUps{{kFwMgr, 2}, {c.manyOf, 2}};
    // The policy object comes into play from version 6 on; at 5.1 the manager alone is expected,
    // and a count for the policy would fail the comparison.
    if (c.major >= 6) {
      oneByOne[kFwPolicy2] = 2;
      lookUps[kFwPolicy2] = 2;
    }
    // Without a factory the objects are made singly: 3 programs with 2 rules in 2 runs make 12 on
    // version 10, and 3 programs with 1 entry make 6 at 5.1.
    if (!c.givesFactory) oneByOne[c.manyOf] = 2 * made;
    EXPECT_EQ(objects.lookUps, lookUps);
    // One request for each run, also where the answer is that there is no factory: the refusal is
    // remembered for the rest of the run and not asked for again with each object.
    EXPECT_EQ(objects.factoryRequests, (std::map<Text, int>{{c.manyOf, 2}}));
    const std::map<Text, int> byFactory =
        c.givesFactory ? std::map<Text, int>{{c.manyOf, 2 * made}} : std::map<Text, int>{};
    EXPECT_EQ(objects.madeByFactory, byFactory);
    EXPECT_EQ(objects.madeOneByOne, oneByOne);
    const standin::Firewall& stored = firewall.model();
    // The second run replaces what the first stored, so the store holds one run's worth, 6 rules
    // or 3 entries, although twice as many objects were made.
    EXPECT_EQ(c.major >= 6 ? stored.rules.size() : stored.apps.size(), static_cast<std::size_t>(made));
  }
}

}  // namespace
}  // namespace zelvane::tools

namespace zelvane::tools {
namespace {

// A close request in each phase of a run on the stand-in firewall, accepting
// or refusing everything for want of rights, as a limited administrator
// meets it: the exit code is always the outcome, and only a close while
// waiting for the lock keeps the firewall as it was.
TEST(CloseRequest, EndsTheRunWithItsOutcomeInEveryPhase) {
  enum class Phase { WaitingForTheLock, DuringTheWork, AtTheBox };
  // Closed during the work, the run still finishes its change and ends with 0, or with 1 when
  // refused, but leaves out the box. Closed while waiting, it ends with 1, as nothing was done. In
  // the last two rows the box is already up, so it is counted, and what was stored before it
  // stays.
  const struct {
    const char* name;
    Phase phase;
    bool refusing;
    int exitCode;
    std::size_t boxes;
    bool pairAdded;
  } cases[] = {
      {"waiting, accepting", Phase::WaitingForTheLock, false, 1, 0, false},
      {"waiting, refusing", Phase::WaitingForTheLock, true, 1, 0, false},
      {"working, accepting", Phase::DuringTheWork, false, 0, 0, true},
      {"working, refusing", Phase::DuringTheWork, true, 1, 0, false},
      {"report up, accepting", Phase::AtTheBox, false, 0, 1, true},
      {"question up, refusing", Phase::AtTheBox, true, 1, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standin::FakeFirewall firewall(standin::FakeFirewall::Options{.callerMayChange = !c.refusing});
    testing::ToolRunFakes fakes;
    RecordingHost& host = fakes.host;
    testing::FakeLock& lock = fakes.lock;
    testing::FakeElevation& elevation = fakes.elevation;
    fakes.version.major = 10;
    fakes.version.minor = 0;
    // With Yes as the answer a retry would start if the question were really answered, so the
    // empty list of retries below shows that closing the box decides against it.
    host.answerYes = true;
    fakes.commandLine.line = u"Allow.exe \"C:\\Games\\game.exe\"";
    fakes.commandLine.arguments = {u"C:\\Games\\game.exe"};
    lock.events = &host.events;
    elevation.token = TokenElevation::Limited;
    bool locked = false;
    // Marks the point from which the close for the working phase may come. Looks at the message
    // queue before the wait, such as the one at the version probe, still find locked false and
    // must not set it off.
    lock.whileWaiting = [&] {
      locked = true;
      host.closeRequested = c.phase == Phase::WaitingForTheLock;
    };
    // The first pump of the work, once the lock is held.
    host.onPump = [&] { host.closeRequested = host.closeRequested || (locked && c.phase == Phase::DuringTheWork); };
    host.closeAtBox = c.phase == Phase::AtTheBox;
    ToolServices services = fakes.Services(firewall.factory());
    const ToolOutcome outcome = fakes.RunTool(FirewallAction::Allow, services);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(host.messages.size(), c.boxes);
    EXPECT_TRUE(elevation.retries.empty()) << "a closed question is No";
    EXPECT_EQ(testing::RulesOf(firewall.model(), u"C:\\Games\\game.exe").size(), c.pairAdded ? 2u : 0u);
    EXPECT_EQ(host.events.back(), "timer");
  }
}

// The seconds left are rounded up: 57000 and 56001 both give 57, so a wait that still has some
// time to go never reads 0 s. A single program is written in the singular.
TEST(ProgressTexts, SayWhatIsDoneToHowManyPrograms) {
  EXPECT_EQ(WorkingText(FirewallAction::Allow, 312), u"Allowing 312 programs\u2026");
  EXPECT_EQ(WorkingText(FirewallAction::Block, 1), u"Blocking 1 program\u2026");
  EXPECT_EQ(WorkingText(FirewallAction::Remove, 2), u"Removing the rules of 2 programs\u2026");
  EXPECT_EQ(WaitingText(57000), u"Waiting for another of the kit's tools to finish\u2026 (57 s left)");
  EXPECT_EQ(WaitingText(56001), u"Waiting for another of the kit's tools to finish\u2026 (57 s left)");
  EXPECT_EQ(WaitingText(0), u"Waiting for another of the kit's tools to finish\u2026 (0 s left)");
}

// Nothing before half a second since the process started; then the stage as
// it stands, again only when it changed; nothing after the run's end.
TEST(RunProgress, ShowsOnlyAfterTheDelayAndNotAfterTheEnd) {
  testing::FakeClock clock;
  testing::FakeProgress window;
  RunProgress progress(window, clock, clock.now - 100);
  progress.Tick();
  progress.WaitingForLock(60000);
  EXPECT_EQ(window.wakeMilliseconds, kProgressWakeMilliseconds) << "woken while it waits";
  // The process was 100 ms old at the start, so this makes 499 ms, one short of the delay. The
  // single millisecond added next brings the window up.
  clock.now += 399;
  progress.Tick();
  EXPECT_TRUE(window.shown.empty());
  clock.now += 1;
  progress.Tick();
  progress.Tick();
  ASSERT_EQ(window.shown.size(), 1u);
  // The wait began 400 ms ago, so 59600 ms are left, which reads as 60 s. The second Tick finds
  // the same text and adds no view.
  EXPECT_EQ(window.shown[0].text, WaitingText(60000 - 400));
  EXPECT_EQ(window.shown[0].steps, 0u) << "no bar while waiting";
  clock.now += 3000;
  progress.Tick();
  ASSERT_EQ(window.shown.size(), 2u);
  // By now 3400 ms of the wait are over. The 56600 left are rounded up to 57 s, a new text and so
  // a new view.
  EXPECT_EQ(window.shown[1].text, u"Waiting for another of the kit's tools to finish\u2026 (57 s left)");

  // A change of stage shows at once, without waiting for the next Tick, as the window is up
  // already.
  progress.Working(FirewallAction::Block, 3);
  ASSERT_EQ(window.shown.size(), 3u);
  EXPECT_EQ(window.shown[2].text, u"Blocking 3 programs\u2026");
  EXPECT_EQ(window.shown[2].steps, 3u);
  EXPECT_EQ(window.shown[2].done, 0u);
  // One call more than there are programs; the count has to stop at 3, or the bar would run past
  // its last step.
  for (int i = 0; i < 4; ++i) progress.ProgramDone();
  progress.Tick();
  EXPECT_EQ(window.shown.back().done, 3u) << "never beyond the end";
  EXPECT_EQ(window.hides, 0);
  progress.Finish();
  EXPECT_EQ(window.hides, 1);
  const std::size_t shownBefore = window.shown.size();
  // Finish is final: neither a new stage nor a Tick shows anything after it, so the window cannot
  // come back while the report is up.
  progress.Working(FirewallAction::Block, 3);
  progress.Tick();
  EXPECT_EQ(window.shown.size(), shownBefore);
}

// Once shown, the bar moves at most every kBarStepMilliseconds however fast
// the programs go, and shows its end at once.
TEST(RunProgress, TheBarMovesByTheClockAndShowsItsEndAtOnce) {
  testing::FakeClock clock;
  testing::FakeProgress window;
  // A start 1000 ms back puts the opening delay behind, so Working shows its first view at once
  // and from there on only the bar's own interval is at work.
  RunProgress progress(window, clock, clock.now - 1000);
  progress.Working(FirewallAction::Block, 100);
  ASSERT_EQ(window.shown.size(), 1u);
  for (int i = 0; i < 50; ++i) {
    // Whole-number division keeps the 50 steps together at no more than kBarStepMilliseconds - 1,
    // so the interval has not yet passed when the loop ends.
    clock.now += (kBarStepMilliseconds - 1) / 50;
    progress.ProgramDone();
  }
  EXPECT_EQ(window.shown.size(), 1u) << "not within " << kBarStepMilliseconds << " ms";
  clock.now += kBarStepMilliseconds;
  progress.ProgramDone();
  ASSERT_EQ(window.shown.size(), 2u);
  // The view shows the true count with the 50 held back included: steps in between are skipped and
  // not shown late.
  EXPECT_EQ(window.shown[1].done, 51u);
  // The clock stands still for these 49 programs, so 52 to 99 are held back and the end, 100, adds
  // the one further view.
  for (int i = 51; i < 100; ++i) progress.ProgramDone();
  EXPECT_EQ(window.shown.size(), 3u);
  EXPECT_EQ(window.shown.back().done, 100u) << "the end at once";
}

// A lock that another tool holds for a while, the clock moving as it waits.
struct SlowLock final : FirewallLock {
  // Has to be the clock that the run's progress reads, or the wait would pass without the window
  // noticing.
  testing::FakeClock& clock;
  std::uint32_t holdMilliseconds;
  SlowLock(testing::FakeClock& clock, std::uint32_t holdMilliseconds)
      : clock(clock), holdMilliseconds(holdMilliseconds) {}
  // Waits in steps of 250 ms and moves the clock before each pump, so that whatever the pump shows
  // has the new time. The other two parameters are not used: the lock is got once the hold is
  // over, however long it was. A hold of 3000 pumps 12 times, a hold of 0 not at all.
  LockOutcome Acquire(const PumpMessagesFunction& pumpMessages, const std::function<bool()>&, std::uint32_t) override {
    for (std::uint32_t waited = 0; waited < holdMilliseconds; waited += 250) {
      clock.now += 250;
      pumpMessages();
    }
    return LockOutcome::Acquired;
  }
  void Release() override {}
};

// Only in its turn among the tools started together: told before it shows
// and after it is hidden, hidden as soon as the turn is another's.
TEST(RunProgress, ShowsOnlyInItsTurnAndSaysWhenItIsUp) {
  struct Turn final : WindowTurn {
    // Switched by the test to pass the turn to and fro; the progress asks for it again at each
    // Tick, which is how it learns that the turn is gone.
    bool mine = false;
    // Must point to a list before a window shows, as WindowShown writes through it. Here it is the
    // list of the window itself, so that the order between the two can be read off.
    std::vector<std::string>* events = nullptr;
    bool MayShowWindow() override { return mine; }
    void WindowShown(bool shown) override { events->push_back(shown ? "turn: shown" : "turn: hidden"); }
  };
  std::vector<std::string> events;
  testing::FakeProgress window;
  window.events = &events;
  Turn turn;
  turn.events = &events;
  testing::FakeClock clock;
  // The turn is the last argument. The tests above leave it out, and their windows then show
  // without asking anyone.
  RunProgress progress(window, clock, clock.now - 1000, &turn);
  progress.WaitingForLock(60000);
  EXPECT_TRUE(events.empty()) << "another tool's turn";
  turn.mine = true;
  progress.Tick();
  // The first Tick without the turn hides the window and reports it; the second finds it hidden
  // and must not add the two events again.
  turn.mine = false;
  progress.Tick();
  progress.Tick();
  turn.mine = true;
  clock.now += 1000;
  progress.Tick();
  // Finish hides the window with the same two events, in the same order, as the loss of the turn
  // did.
  progress.Finish();
  EXPECT_EQ(events, (std::vector<std::string>{"turn: shown", "progress", "progress hidden", "turn: hidden",
                                              "turn: shown", "progress", "progress hidden", "turn: hidden"}));
}

// Through the run: the waiting window during a long wait, the bar one step a
// program as the firewall work goes, and gone before the report; none in a
// quick run.
TEST(RunProgress, TheRunShowsItsWaitAndWorkAndHidesBeforeTheReport) {
  for (const FirewallAction action : {FirewallAction::Allow, FirewallAction::Remove}) {
    // Without a hold the run stays below the half second from which the window shows, so nothing
    // may appear; 3000 ms are well beyond it.
    for (const std::uint32_t hold : {0u, 3000u}) {
      SCOPED_TRACE(ToUtf8(WorkingText(action, 0)) + " after " + std::to_string(hold) + " ms");
      standin::FakeFirewall firewall;
      testing::ToolRunFakes fakes;
      RecordingHost& host = fakes.host;
      FixedCommandLine& commandLine = fakes.commandLine;
      fakes.version.major = 10;
      fakes.version.minor = 0;
      commandLine.line = u"Tool.exe files";
      for (int i = 0; i < 5; ++i) {
        const Text path = u"C:\\App\\app" + DecimalText(i) + u".exe";
        commandLine.arguments.push_back(path);
        // An old rule each, for Remove to take.
        auto rule = std::make_shared<standin::Rule>();
        rule->name = u"app" + DecimalText(i) + u".exe";
        rule->applicationName = path;
        rule->applicationNameSet = true;
        firewall.model().rules.push_back(rule);
      }
      // app4.exe comes a second time, so 6 arguments name 5 programs, and the bar has to count
      // programs.
      commandLine.arguments.push_back(u"C:\\App\\app4.exe");
      // Given the clock of the fakes, which is also the one the run reads, so the hold counts as
      // time since the process started.
      SlowLock lock(fakes.clock, hold);
      testing::FakeProgress& progress = fakes.progress;
      progress.events = &host.events;
      ToolServices services = fakes.Services(firewall.factory(), &lock);
      // The work itself takes no time on this clock: only a long wait shows the window.
      fakes.RunTool(action, services);
      ASSERT_EQ(host.messages.size(), 1u);
      if (hold == 0) {
        EXPECT_TRUE(progress.shown.empty());
        continue;
      }
      ASSERT_FALSE(progress.shown.empty());
      // The lock moves on in steps of 250 ms, so the second pump is the first to reach 500 ms, and
      // 59500 ms of the wait are left then.
      EXPECT_EQ(progress.shown.front().text, WaitingText(60000 - 500));
      const auto message = std::find(host.events.begin(), host.events.end(), "message");
      const auto hidden = std::find(host.events.begin(), host.events.end(), "progress hidden");
      EXPECT_LT(hidden, message);
      EXPECT_EQ(std::find(hidden, host.events.end(), "progress"), host.events.end()) << "not shown again";
      // The working window, then once a program, in order, to the end.
      std::vector<std::size_t> done;
      for (const ProgressView& view : progress.shown) {
        // Views of the wait carry no steps; leaving them out keeps the counts below to the working
        // window.
        if (view.steps == 0) continue;
        EXPECT_EQ(view.text, WorkingText(action, 5)) << "duplicates merged";
        EXPECT_EQ(view.steps, 5u);
        done.push_back(view.done);
      }
      EXPECT_EQ(done.front(), 0u);
      EXPECT_EQ(done.back(), 5u);
      // As the clock stands still during the work, steps in between may be held back. The checks
      // therefore ask for the first view, the last one and a rising order, and not for a view of
      // each program.
      EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    }
  }
}

}  // namespace
}  // namespace zelvane::tools
