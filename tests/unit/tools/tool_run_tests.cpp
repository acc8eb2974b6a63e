#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/core_fakes.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/kill_switch.h"
#include "tests/testbed/firewall/core_fake.h"
#include "tools/core/program_arguments.h"
#include "tools/core/report.h"
#include "tools/core/tool_run.h"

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
  if (c.accepted) {
    EXPECT_EQ(DeriveRuleName(c.argument), Text(c.ruleName)) << ToUtf8(c.argument);
  }
}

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

TEST(ReportTest, CountAndSuffixWhenEverythingTookEffect) {
  const Report report = ComposeReport(1, u" Allowed/Updated To Windows Firewall.", {});
  EXPECT_EQ(report.text, u"1 Allowed/Updated To Windows Firewall.");
  EXPECT_EQ(report.icon, MessageIcon::Information);
  EXPECT_EQ(ComposeReport(0, u" Removed From Windows Firewall.", {}).text, u"0 Removed From Windows Firewall.");
}

TEST(ReportTest, EachCauseHasItsListInAFixedOrder) {
  const Report report = ComposeReport(5, u" Blocked/Updated To Windows Firewall.",
                                      {{ReportList::ChangedInPart, u"d.exe", u"C:\\d.exe"},
                                       {ReportList::RefusedAccess, u"a.exe", u"C:\\a.exe"},
                                       {ReportList::Busy, u"c.exe", u"C:\\c.exe"},
                                       {ReportList::NotAccepted, u"b.com", u"C:\\b.com"},
                                       {ReportList::RefusedAccess, u"e.exe", u"C:\\e.exe"}});
  EXPECT_EQ(report.text,
            u"5 Blocked/Updated To Windows Firewall.\n\n"
            u"Not changed (the firewall refused the change; try running as administrator):\n"
            u"a.exe\ne.exe\n\n"
            u"Not changed (the firewall did not accept the change):\nb.com\n\n"
            u"Not changed (another of the kit's tools kept the firewall busy):\nc.exe\n\n"
            u"Changed only in part (check these programs in Windows Firewall):\nd.exe");
  EXPECT_EQ(report.icon, MessageIcon::Warning);
}

// However many programs failed, the box stays small enough for the screen.
TEST(ReportTest, LongListsAreCutAndCounted) {
  std::vector<ListedProgram> refused;
  for (int i = 0; i < 300; ++i) {
    refused.push_back({ReportList::RefusedAccess, u"p" + DecimalText(i) + u".exe", u"C:\\x\\p.exe"});
  }
  refused.push_back({ReportList::ChangedInPart, Text(100, u'n') + u".exe", u"C:\\n.exe"});
  const Report report = ComposeReport(301, u" Removed From Windows Firewall.", refused);
  const Text expectedEnd = u"p19.exe\n\u2026 and 281 more";
  EXPECT_EQ(report.text.substr(report.text.size() - expectedEnd.size()), expectedEnd);
  EXPECT_EQ(std::count(report.text.begin(), report.text.end(), u'\n'), 23) << "count, blank, heading, 20, more";

  const Report cut = ComposeReport(1, u" x", {{ReportList::NotAccepted, Text(100, u'n') + u".exe", u"C:\\n.exe"}});
  EXPECT_EQ(cut.text.substr(cut.text.rfind(u'\n') + 1), Text(63, u'n') + u"\u2026");
}

TEST(ReportTest, FilesOfTheSameNameShowTheirFolder) {
  const Report report = ComposeReport(3, u" x",
                                      {{ReportList::RefusedAccess, u"game.exe", u"C:\\Games\\game.exe"},
                                       {ReportList::NotAccepted, u"Game.exe", u"D:\\Old\\Game.exe"},
                                       {ReportList::NotAccepted, u"tool.exe", u"C:\\tool.exe"}});
  EXPECT_NE(report.text.find(u"\ngame.exe (C:\\Games)\n"), Text::npos) << ToUtf8(report.text);
  EXPECT_NE(report.text.find(u"\nGame.exe (D:\\Old)\n"), Text::npos);
  EXPECT_NE(report.text.find(u"\ntool.exe"), Text::npos);
}

TEST(LastOfEachFile, KeepsTheLastArgumentThatNamesAFile) {
  testing::FakePaths paths;
  paths.longNames[u"c:\\progra~1\\g.exe"] = u"C:\\Program Files\\g.exe";
  const std::vector<ProgramArgument> accepted = {
      {u"C:\\a.exe", u"a.exe"},
      {u"C:\\Program Files\\g.exe", u"g.exe"},
      {u"c:\\A.EXE", u"A.EXE"},
      {u"C:\\PROGRA~1\\g.exe", u"g.exe"},  // its long form names the earlier one
      {u"%ProgramFiles%\\h.exe", u"h.exe"},
      {u"C:\\Program Files\\h.exe", u"h.exe"},  // it would take the earlier one's rules
      {u"C:\\b.exe", u"b.exe"},
  };
  const std::vector<ProgramArgument> kept = LastOfEachFile(accepted, paths);
  std::vector<Text> keptPaths;
  for (const ProgramArgument& argument : kept) keptPaths.push_back(argument.path);
  EXPECT_EQ(keptPaths,
            (std::vector<Text>{u"c:\\A.EXE", u"C:\\PROGRA~1\\g.exe", u"C:\\Program Files\\h.exe", u"C:\\b.exe"}));
}

// A firewall that is not there at all: every creation fails.
struct NoFirewall final : ObjectFactory {
  std::vector<Text> created;
  HResult creation = kClassNotRegistered;
  HResult FindClass(TextView progId, ClassId&) override {
    created.emplace_back(progId);
    return creation;
  }
  HResult CreateObject(const ClassId&, DispatchPtr&) override { return creation; }
  HResult Bind(TextView, DispatchPtr&) override { return kFail; }
};

struct LoadFixture : ::testing::Test {
  FixedVersion version;
  NoFirewall firewall;
  RecordingHost host;
  FixedCommandLine commandLine;
  testing::FakePaths paths;
  testing::FakeClock clock;
  testing::FakeLock lock;
  testing::FakeElevation elevation;
  testing::FakeFileSystem files;
  ToolServices services{
      version, firewall, host, commandLine, paths, clock, lock, elevation, [] { return Text(u" {unique}"); }, files};
};

TEST_F(LoadFixture, DescriptionModeDoesNoWorkAndShowsNothing) {
  commandLine.line = u"\"C:\\Kit\\Block.exe\"   ";
  const ToolOutcome outcome = RunTool(FirewallAction::Block, services);
  EXPECT_TRUE(outcome.descriptionMode);
  EXPECT_EQ(version.calls, 1) << "the probe runs in both modes";
  EXPECT_EQ(commandLine.splits, 0);
  EXPECT_TRUE(firewall.created.empty());
  EXPECT_EQ(host.events, std::vector<std::string>{"process"});
}

TEST_F(LoadFixture, WorkModeCountsEveryArgumentAndReportsRefusals) {
  commandLine.line = u"\"C:\\Kit\\Block.exe\" a b c";
  commandLine.arguments = {u"C:\\a\\one.exe", u"C:\\a\\notes.txt", u"C:\\b\\two.com"};
  const ToolOutcome outcome = RunTool(FirewallAction::Block, services);
  EXPECT_FALSE(outcome.descriptionMode);
  EXPECT_EQ(outcome.exitCode, 1);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text,
            u"3 Blocked/Updated To Windows Firewall.\n\n"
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
  commandLine.line = u"Allow.exe \"\"";
  const ToolOutcome outcome = RunTool(FirewallAction::Allow, services);
  EXPECT_EQ(outcome.exitCode, 0);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, u"0 Allowed/Updated To Windows Firewall.");
  EXPECT_TRUE(firewall.created.empty());
}

TEST_F(LoadFixture, EveryArgumentBeyondTheOldLimitIsWalked) {
  commandLine.line = u"Remove.exe many";
  commandLine.arguments.assign(9000, u"skip.txt");
  RunTool(FirewallAction::Remove, services);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, u"9000 Removed From Windows Firewall.");
}

// The lock is held around the firewall work only, never while a box is up.
TEST_F(LoadFixture, TheLockIsGivenBackBeforeTheReport) {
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

TEST_F(LoadFixture, AToolThatWaitedTooLongChangesNothingAndSaysWhy) {
  lock.outcome = LockOutcome::TimedOut;
  commandLine.line = u"Block.exe a";
  commandLine.arguments = {u"C:\\a\\one.exe", u"C:\\a\\two.exe"};
  const ToolOutcome outcome = RunTool(FirewallAction::Block, services);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_TRUE(firewall.created.empty()) << "no firewall call without the lock";
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text,
            u"2 Blocked/Updated To Windows Firewall.\n\n"
            u"Not changed (another of the kit's tools kept the firewall busy):\none.exe\ntwo.exe");
}

TEST_F(LoadFixture, WithoutTheLockTheWorkGoesOn) {
  lock.outcome = LockOutcome::Unavailable;
  lock.events = &host.events;
  commandLine.line = u"Allow.exe a";
  commandLine.arguments = {u"C:\\a\\one.exe"};
  RunTool(FirewallAction::Allow, services);
  EXPECT_FALSE(firewall.created.empty());
  EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "unlock"), 0) << "nothing to give back";
}

// A limited administrator whose every change the firewall refused for want of rights.
struct RefusedRetryFixture : LoadFixture {
  RefusedRetryFixture() {
    firewall.creation = kAccessDenied;
    elevation.token = TokenElevation::Limited;
    elevation.events = &host.events;
    lock.events = &host.events;
    commandLine.line = u"\"C:\\Kit\\Block.exe\"\"C:\\a\\one.exe\"  \"C:\\b\\two.exe\" ";
    commandLine.arguments = {u"C:\\a\\one.exe", u"C:\\b\\two.exe"};
  }
  static constexpr char16_t kReport[] =
      u"2 Blocked/Updated To Windows Firewall.\n\n"
      u"Not changed (the firewall refused the change; try running as administrator):\n"
      u"one.exe\ntwo.exe";
};

TEST_F(RefusedRetryFixture, TheReportOffersTheRetryAsItsLastLine) {
  RunTool(FirewallAction::Block, services);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, Text(kReport) + u"\n\nTry again as administrator?");
  EXPECT_EQ(host.messages[0].icon, MessageIcon::Warning);
  EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "ask"), 1);
  EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "message"), 0);
}

TEST_F(RefusedRetryFixture, YesStartsTheSameArgumentsElevatedAndEndsWithTheirExitCode) {
  host.answerYes = true;
  elevation.retryExitCode = 7;
  const ToolOutcome outcome = RunTool(FirewallAction::Block, services);
  EXPECT_EQ(outcome.exitCode, 7);
  ASSERT_EQ(elevation.retries.size(), 1u);
  EXPECT_EQ(elevation.retries[0], u"\"C:\\a\\one.exe\"  \"C:\\b\\two.exe\" ") << "exactly as received";
  // Nothing of the firewall is held while the retry runs.
  const auto at = [this](const char* event) {
    return std::find(host.events.begin(), host.events.end(), event) - host.events.begin();
  };
  EXPECT_LT(at("unlock"), at("ask"));
  EXPECT_LT(at("ask"), at("retry"));
  EXPECT_EQ(host.events.back(), "timer");
}

TEST_F(RefusedRetryFixture, NoOrARetryThatDidNotStartEndsWithOne) {
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "declined prompt" : "No");
    host = {};
    elevation.retries.clear();
    host.answerYes = yes;
    elevation.retryExitCode = std::nullopt;
    EXPECT_EQ(RunTool(FirewallAction::Block, services).exitCode, 1);
    EXPECT_EQ(elevation.retries.size(), yes ? 1u : 0u);
    EXPECT_EQ(host.messages.size(), 1u) << "no further box";
  }
}

TEST_F(RefusedRetryFixture, WithoutTheOfferTheReportIsTheSameWithOk) {
  elevation.token = TokenElevation::Full;
  EXPECT_EQ(RunTool(FirewallAction::Block, services).exitCode, 1);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, kReport);
  EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "message"), 1);
  EXPECT_TRUE(elevation.retries.empty());
}

}  // namespace
}  // namespace zelvane::tools

namespace zelvane::tools {
namespace {

// The work a run asks of the client side, counted: ProgIDs looked up,
// machine-wide variables read, looks at the message queue.
struct CountedClasses final : ObjectFactory {
  ObjectFactory& inner;
  std::map<Text, int> lookUps;
  explicit CountedClasses(ObjectFactory& inner) : inner(inner) {}
  HResult FindClass(TextView progId, ClassId& found) override {
    ++lookUps[Text(progId)];
    return inner.FindClass(progId, found);
  }
  HResult CreateObject(const ClassId& type, DispatchPtr& object) override { return inner.CreateObject(type, object); }
  HResult Bind(TextView moniker, DispatchPtr& object) override { return inner.Bind(moniker, object); }
};

struct CountedVariables final : PathFacts {
  testing::FakePaths inner;
  std::map<Text, int> reads;
  Text FoldCase(TextView text) override { return inner.FoldCase(text); }
  std::optional<Text> LongPathName(TextView path) override { return inner.LongPathName(path); }
  std::optional<Text> MachineVariable(TextView name) override {
    ++reads[ToLower(name)];
    return inner.MachineVariable(name);
  }
};

// 100 programs over a Windows 10 machine's rules, each automation call a
// millisecond of the clock.
TEST(ClientWork, OncePerRunAndMessagesByTheClock) {
  standin::FakeFirewall firewall;
  firewall.model() = standin::Windows10Rules();
  testing::KillSwitch timed(firewall.factory(), -1);
  CountedClasses classes(timed.factory());
  struct CallClock final : Clock {
    testing::KillSwitch& calls;
    explicit CallClock(testing::KillSwitch& calls) : calls(calls) {}
    std::uint32_t Milliseconds() override { return 1000 + static_cast<std::uint32_t>(calls.callsMade()); }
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
  testing::FakeLock lock;
  testing::FakeElevation elevation;
  int suffixes = 0;
  testing::FakeFileSystem files;
  ToolServices services{version,     classes,   host,
                        commandLine, paths,     clock,
                        lock,        elevation, [&suffixes] { return u" {" + DecimalText(++suffixes) + u"}"; },
                        files};
  const std::uint32_t start = clock.Milliseconds();
  ASSERT_EQ(RunTool(FirewallAction::Block, services).exitCode, 0);
  const std::uint32_t milliseconds = clock.Milliseconds() - start;

  EXPECT_EQ(classes.lookUps, (std::map<Text, int>{{kFwMgr, 1}, {kFwPolicy2, 1}, {kFwRule, 1}}));
  ASSERT_FALSE(paths.reads.empty()) << "the seed's rules carry variables";
  for (const auto& [name, reads] : paths.reads) EXPECT_EQ(reads, 1) << ToUtf8(name);
  // Besides the clock's looks, the run's fixed places: after the version
  // probe, before the report and after it.
  constexpr int kFixedLooks = 3;
  const auto looks = std::count(host.events.begin(), host.events.end(), "process");
  ASSERT_GT(milliseconds, 1000u);
  EXPECT_LE(looks, 1 + static_cast<long>(milliseconds / kPumpIntervalMilliseconds) + kFixedLooks);
  EXPECT_GE(looks, static_cast<long>(milliseconds / (2 * kPumpIntervalMilliseconds))) << "the clock is heard";
}

}  // namespace
}  // namespace zelvane::tools
