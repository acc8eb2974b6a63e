// Rules' whole run: it reads under the kit's lock, shows one box, changes
// nothing and offers nothing, whatever went wrong.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/firewall_rules.h"
#include "tests/support/tool_run_fakes.h"
#include "tests/testbed/firewall/core_fake.h"
#include "tools/core/run/tool_run.h"

namespace zelvane::tools {
namespace {

using standin::FakeFirewall;

constexpr char16_t kGame[] = u"C:\\Games\\game.exe";

// Windows 10 with the kit's pair for the game; a limited administrator, to
// whom a tool that changes rules would offer the retry.
struct RulesMachine : testing::ToolRunFakes {
  explicit RulesMachine(FakeFirewall::Options options = {}) : firewall(std::move(options)) {
    version.major = 10;
    version.minor = 0;
    firewall.model() = standin::Windows10Rules();
    for (const standin::Rule& rule : testing::KitPair(u"game.exe", kGame, testing::kRuleBlock))
      firewall.model().AddRule(std::make_shared<standin::Rule>(rule));
    elevation.token = TokenElevation::Limited;
    host.answerYes = true;
    lock.events = &host.events;
    files.AddFile(kGame);
    files.AddFile(u"C:\\Games\\Tools\\tool.exe");
    Arguments({kGame});
  }
  void Arguments(const std::vector<Text>& arguments) {
    commandLine.arguments = arguments;
    commandLine.line = u"\"C:\\Kit\\Rules.exe\"";
    for (const Text& argument : arguments) commandLine.line += u" \"" + argument + u"\"";
  }
  ToolOutcome RunOnce() {
    ToolServices services = Services(firewall.factory());
    return RunTool(FirewallAction::Rules, services);
  }
  std::ptrdiff_t At(const char* event) const {
    return std::find(host.events.begin(), host.events.end(), event) - host.events.begin();
  }
  bool Wrote() const {
    const std::vector<standin::LoggedCall> calls = firewall.calls();
    return std::any_of(calls.begin(), calls.end(), [](const standin::LoggedCall& call) {
      return call.kind == "put" || call.member == "Add" || call.member == "Remove";
    });
  }

  FakeFirewall firewall;
};

TEST(RulesRun, ReadsUnderTheLockAndShowsOneBoxAfterIt) {
  RulesMachine machine;
  EXPECT_EQ(machine.RunOnce().exitCode, 0);
  ASSERT_EQ(machine.host.messages.size(), 1u);
  EXPECT_EQ(machine.host.messages[0].text,
            u"game.exe has 2 firewall rules:\nBlock in (as this kit makes it)\nBlock out (as this kit makes it)");
  EXPECT_EQ(machine.host.messages[0].icon, MessageIcon::Information);
  EXPECT_LT(machine.At("lock"), machine.At("unlock"));
  EXPECT_LT(machine.At("unlock"), machine.At("message"));
  EXPECT_FALSE(machine.Wrote());
  EXPECT_TRUE(machine.elevation.retries.empty());
}

// Folders and other files are arguments that are not programs: not listed,
// never asked about; with no program at all there is nothing to lock for.
TEST(RulesRun, OnlyProgramsAreListedAndFoldersAreNeverAsked) {
  RulesMachine machine;
  machine.Arguments({u"C:\\Games\\Tools", kGame, u"C:\\Games\\notes.txt"});
  EXPECT_EQ(machine.RunOnce().exitCode, 0);
  ASSERT_EQ(machine.host.messages.size(), 1u);
  EXPECT_TRUE(machine.host.messages[0].text.starts_with(u"game.exe has 2 firewall rules:\n"));
  EXPECT_EQ(machine.host.messages[0].text.find(u"Tools"), Text::npos);
  EXPECT_EQ(std::count(machine.host.events.begin(), machine.host.events.end(), "ask"), 0);

  RulesMachine none;
  none.Arguments({u"C:\\Games\\Tools", u"C:\\Games\\notes.txt"});
  EXPECT_EQ(none.RunOnce().exitCode, 0);
  EXPECT_EQ(none.host.messages.size(), 1u);
  EXPECT_EQ(none.At("lock"), static_cast<std::ptrdiff_t>(none.host.events.size()));
}

// Nothing read is an exit code of 1 and a warning that says why; a limited
// administrator is never offered the retry, which would read no more.
TEST(RulesRun, WhatCouldNotBeReadEndsInOneAndOffersNothing) {
  const struct {
    const char* name;
    FakeFirewall::Options firewall;
    LockOutcome lock;
    const char16_t* text;
  } cases[] = {
      {"no firewall",
       {.absent = true},
       LockOutcome::Acquired,
       u"Windows Firewall is not available; its service may be stopped."},
      {"the rule set refused",
       {.refusals = "FwPolicy2.get.Rules"},
       LockOutcome::Acquired,
       u"Windows Firewall is not available; its service may be stopped."},
      {"the lock kept",
       {},
       LockOutcome::TimedOut,
       u"The rules were not read: another of the kit's tools kept the firewall busy."},
      {"no lock", {}, LockOutcome::Unavailable, u"The rules were not read: the kit's lock could not be taken."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RulesMachine machine(c.firewall);
    machine.lock.outcome = c.lock;
    EXPECT_EQ(machine.RunOnce().exitCode, 1);
    ASSERT_EQ(machine.host.messages.size(), 1u);
    EXPECT_EQ(machine.host.messages[0].text, c.text);
    EXPECT_EQ(machine.host.messages[0].icon, MessageIcon::Warning);
    EXPECT_EQ(std::count(machine.host.events.begin(), machine.host.events.end(), "ask"), 0);
    EXPECT_TRUE(machine.elevation.retries.empty());
  }
  RulesMachine unread(FakeFirewall::Options{.refusals = "Rule.get.Grouping"});
  EXPECT_EQ(unread.RunOnce().exitCode, 1);
  ASSERT_EQ(unread.host.messages.size(), 1u);
  EXPECT_NE(unread.host.messages[0].text.find(u"a rule that could not be read"), Text::npos);
}

// A caller the firewall lets change nothing reads all the same: Rules needs
// no administrator.
TEST(RulesRun, AStandardUserReadsWithoutAnyPrompt) {
  RulesMachine machine(FakeFirewall::Options{.callerMayChange = false});
  machine.elevation.token = TokenElevation::Default;
  EXPECT_EQ(machine.RunOnce().exitCode, 0);
  ASSERT_EQ(machine.host.messages.size(), 1u);
  EXPECT_TRUE(machine.host.messages[0].text.starts_with(u"game.exe has 2 firewall rules:\n"));
  EXPECT_TRUE(machine.elevation.retries.empty());
}

// After a wait at the lock the progress window says what the run does: it
// reads, program by program.
TEST(RulesRun, TheProgressWindowSaysItReads) {
  RulesMachine machine;
  machine.Arguments({kGame, u"C:\\Games\\Tools\\tool.exe"});
  machine.lock.whileWaiting = [&machine] { machine.clock.now += 3000; };
  ASSERT_EQ(machine.RunOnce().exitCode, 0);
  std::vector<std::size_t> done;
  for (const ProgressView& view : machine.progress.shown) {
    if (view.steps == 0) continue;
    EXPECT_EQ(view.text, u"Reading the rules of 2 programs\u2026");
    done.push_back(view.done);
  }
  ASSERT_FALSE(done.empty());
  EXPECT_EQ(done.back(), 2u);
  EXPECT_GT(machine.progress.hides, 0);
}

// A script's run shows nothing and tells by its exit code alone.
TEST(RulesRun, AQuietRunShowsNothingAndTellsByItsExitCode) {
  for (const bool readable : {true, false}) {
    RulesMachine machine(FakeFirewall::Options{.absent = !readable});
    machine.Arguments({u"/quiet", kGame});
    EXPECT_EQ(machine.RunOnce().exitCode, readable ? 0 : 1);
    EXPECT_TRUE(machine.host.messages.empty());
    EXPECT_TRUE(machine.progress.shown.empty());
  }
}

}  // namespace
}  // namespace zelvane::tools
