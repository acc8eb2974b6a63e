#include <gtest/gtest.h>

#include "tests/support/core_fakes.h"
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

TEST(ReportTest, FailedRuleNamesFollowABlankLineWithAWarning) {
  const Report report = ComposeReport(3, u" Blocked/Updated To Windows Firewall.", {u"a.exe", u"b.com", u"a.exe"});
  EXPECT_EQ(report.text,
            u"3 Blocked/Updated To Windows Firewall.\n\n"
            u"Not changed (the firewall refused the change; try running as administrator):\n"
            u"a.exe\nb.com");
  EXPECT_EQ(report.icon, MessageIcon::Warning);
}

// A firewall that is not there at all: every creation fails.
struct NoFirewall final : ObjectFactory {
  std::vector<Text> created;
  HResult Create(TextView progId, DispatchPtr&) override {
    created.emplace_back(progId);
    return kClassNotRegistered;
  }
  HResult Bind(TextView, DispatchPtr&) override { return kFail; }
};

struct LoadFixture : ::testing::Test {
  FixedVersion version;
  NoFirewall firewall;
  RecordingHost host;
  FixedCommandLine commandLine;
  ToolServices services{version, firewall, host, commandLine, [] { return Text(u" {unique}"); }};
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
            u"Not changed (the firewall refused the change; try running as administrator):\n"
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

}  // namespace
}  // namespace zelvane::tools
