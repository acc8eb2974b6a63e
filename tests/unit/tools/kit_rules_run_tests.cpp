// Remove's run over the kit's own rules, through the tool's whole run on
// the stand-in's Windows 10 rule set with the kit's pairs mixed in.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/fake_run_board.h"
#include "tests/support/firewall_rules.h"
#include "tests/support/tool_run_fakes.h"
#include "tests/testbed/firewall/core_fake.h"
#include "tools/core/run/tool_run.h"
#include "tools/core/sharing/shared_run.h"

namespace zelvane::tools {
namespace {

using standin::FakeFirewall;
using standin::Rule;
using testing::KitPair;
using testing::RuleValues;

constexpr char16_t kGame[] = u"C:\\Games\\game.exe";
// The environment variable stays unexpanded, so the set holds a pair whose path is not a plain
// drive path; the run must still list it as tool.exe.
constexpr char16_t kTool[] = u"%ProgramFiles%\\Tool\\tool.exe";
constexpr char16_t kEditor[] = u"C:\\Apps\\editor.exe";

// The seed's rules, the kit's pairs for three programs (the editor's inbound
// rule left renamed by a run that ended early), and two rules that look like
// the kit's but are another's.
struct KitRulesMachine : testing::ToolRunFakes {
  // The options reach only the fake firewall. The rules are laid out the same way whatever they
  // are, so a test can have one call refused and still rely on the positions and counts below.
  explicit KitRulesMachine(FakeFirewall::Options options = {}) : firewall(std::move(options)) {
    version.major = 10;
    version.minor = 0;
    firewall.model() = standin::Windows10Rules();
    std::vector<Rule> editor = KitPair(u"editor.exe", kEditor, testing::kRuleAllow);
    // Only the first rule of the pair is renamed. Both must still count as one program, and the
    // question must list it as editor.exe, without the braces.
    editor[0].name += u" {6B29FC40-CA47-1067-B31D-00DD010662DA}";
    std::vector<Rule> kits;
    for (const auto& [pair, at] :
         {std::pair{KitPair(u"game.exe", kGame, testing::kRuleBlock), 7},
          std::pair{KitPair(u"tool.exe", kTool, testing::kRuleAllow), 40}, std::pair{editor, 90}}) {
      Mix(pair, at);
      kits.insert(kits.end(), pair.begin(), pair.end());
    }
    // Each lookalike takes a rule of a kit pair and changes one property: here the protocol, to 6
    // (TCP), and below the profiles, to public only. They share program and name with rules that
    // must go, so a removal that went by either alone would take them too.
    Rule onePort = KitPair(u"game.exe", kGame, testing::kRuleAllow)[0];
    onePort.protocol = 6;
    Rule publicOnly = KitPair(u"tool.exe", kTool, testing::kRuleAllow)[1];
    publicOnly.profiles = standin::kProfilePublic;
    // Going in last at index 3, the lookalikes push every pair two places down: game.exe's from 7
    // and 8 to 9 and 10, tool.exe's from 40 and 41 to 42 and 43, editor.exe's from 90 and 91 to 92
    // and 93.
    Mix({onePort, publicOnly}, 3);
    // Taken after the last Mix, so the lookalikes are among the others. The comparison is by
    // value, because Mix stores copies and no pointer would match.
    for (const Rule& rule : RuleValues(firewall.model().rules)) {
      if (std::find(kits.begin(), kits.end(), rule) == kits.end()) others.push_back(rule);
    }
    commandLine.line = u"\"C:\\Kit\\Remove.exe\" /kitrules";
    commandLine.arguments = {u"/kitrules"};
  }
  // The rules put among the others at `at`.
  void Mix(const std::vector<Rule>& rules, std::size_t at) {
    // Rebuilds the whole list from values, so a rule pointer taken before a Mix is no longer the
    // one in the model. The position must not lie past the end of the list as it stands at that
    // call.
    std::vector<Rule> all = RuleValues(firewall.model().rules);
    all.insert(all.begin() + static_cast<std::ptrdiff_t>(at), rules.begin(), rules.end());
    firewall.model().rules.clear();
    for (const Rule& rule : all) firewall.model().AddRule(std::make_shared<Rule>(rule));
  }
  // Shares no arguments with other tools' runs; a test that needs sharing builds its own services.
  // The firewall keeps what a run did to it, so tests that compare several runs make a new machine
  // for each.
  ToolOutcome RunOnce(FirewallAction action = FirewallAction::Remove) {
    ToolServices services = Services(firewall.factory());
    return RunTool(action, services);
  }

  FakeFirewall firewall;
  std::vector<Rule> others;  // every rule that is not the kit's, in order
};

// The machine is kept apart from the fixture so that a test can build more of them, with other
// options or once per case. The leading :: is needed because testing alone names the project's own
// namespace here.
struct KitRulesFixture : ::testing::Test, KitRulesMachine {};

// Six rules are three pairs of two. The programs stand in the order their rules have in the set,
// each once, and the lookalikes add nothing to either count.
constexpr char16_t kQuestion[] =
    u"Remove the 6 firewall rules that this kit made for 3 programs?\n"
    u"Programs the kit blocked will no longer be blocked, and programs it allowed no longer allowed.\n\n"
    u"game.exe\ntool.exe\neditor.exe";

// The answer box counts programs, not rules: six rules go and three are reported. Comparing with
// others checks the order as well as the content of what stays.
TEST_F(KitRulesFixture, AskedFirstThenOnlyTheKitsRulesGo) {
  host.answerYes = true;
  const ToolOutcome outcome = RunOnce();
  EXPECT_EQ(outcome.exitCode, 0);
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.messages[0].text, kQuestion);
  EXPECT_EQ(host.messages[0].icon, MessageIcon::WarningQuestion);
  EXPECT_EQ(host.messages[1].text, u"3 Removed From Windows Firewall.");
  EXPECT_EQ(host.messages[1].icon, MessageIcon::Information);
  EXPECT_EQ(RuleValues(firewall.model().rules), others);
  // Asked before the lock, and every rule removed under a name of its own.
  const auto at = [this](const char* event) {
    return std::find(host.events.begin(), host.events.end(), event) - host.events.begin();
  };
  EXPECT_LT(at("ask"), at("lock"));
  for (const std::string& call : firewall.log()) {
    if (call.find("Rules call Remove") != std::string::npos) {
      // The log writes a space as %20, so this looks for the " {" that starts a suffix. The
      // firewall removes by name alone, and game.exe is the name of both rules of the pair and of
      // the lookalike; without a unique name first, Remove could take the wrong one.
      EXPECT_NE(call.find("%20{"), std::string::npos) << call;
    }
  }
}

// An agreed count holds only while it equals the number of programs found, here 3. With
// /confirmed:3 the run goes ahead unasked; with /confirmed:2 the question comes back, and the
// answer No ends it with exit code 1. The switches may come in either order and in other letter
// case.
TEST_F(KitRulesFixture, NoOrAnotherCountChangesNothingAndTheAgreedCountIsNotAskedAgain) {
  const struct {
    const char* name;
    std::vector<Text> arguments;
    // No in every case, so an exit code of 0 can only come from a run that did not ask.
    bool yes;
    bool asked;
    int exitCode;
  } cases[] = {
      {"No", {u"/kitrules"}, false, true, 1},
      {"agreed to as many", {u"/confirmed:3", u"/kitrules"}, false, false, 0},
      {"agreed to another count", {u"/kitrules", u"/confirmed:2"}, false, true, 1},
      {"the retry", {u"/retried", u"/confirmed:3", u"/KitRules"}, false, false, 0},
  };
  // From the fixture's own machine, which is not run here, so it shows what each case's machine
  // started with.
  const standin::RuleList before = firewall.model().rules;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KitRulesMachine run;
    run.commandLine.arguments = c.arguments;
    run.host.answerYes = c.yes;
    EXPECT_EQ(run.RunOnce().exitCode, c.exitCode);
    EXPECT_EQ(std::count(run.host.events.begin(), run.host.events.end(), "ask"), c.asked ? 1 : 0);
    if (c.exitCode == 0) {
      EXPECT_EQ(RuleValues(run.firewall.model().rules), run.others);
    } else {
      EXPECT_EQ(run.host.messages.size(), 1u) << "the question only";
      EXPECT_EQ(RuleValues(run.firewall.model().rules).size(), RuleValues(before).size());
    }
  }
}

TEST_F(KitRulesFixture, NoneFoundIsToldAndChangesNothing) {
  // Replaces the whole model, which drops the lookalikes along with the pairs.
  firewall.model() = standin::Windows10Rules();
  const std::vector<Rule> seed = RuleValues(firewall.model().rules);
  EXPECT_EQ(RunOnce().exitCode, 0);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, u"No firewall rules made by this kit were found.");
  EXPECT_EQ(host.messages[0].icon, MessageIcon::Information);
  EXPECT_EQ(RuleValues(firewall.model().rules), seed);
  // With nothing to remove the run ends before it takes the lock, so it never waits for another
  // tool.
  EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "lock"), 0);
}

TEST_F(KitRulesFixture, OnlyRemoveKnowsTheSwitchAndOnlyWithNothingAfterIt) {
  const std::size_t rules = firewall.model().rules.size();
  // Allow takes it as an argument that is not a program: counted, skipped.
  EXPECT_EQ(RunOnce(FirewallAction::Allow).exitCode, 0);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, u"1 Allowed/Updated To Windows Firewall.");
  EXPECT_EQ(firewall.model().rules.size(), rules);

  KitRulesMachine withProgram;
  // With a program after it the switch is one more skipped argument, so 2 are counted and no
  // question is asked. This is then an ordinary Remove of game.exe: it takes the lookalike as
  // well, which is why no rule of that path is left, while tool.exe's rules stay.
  withProgram.commandLine.arguments = {u"/kitrules", kGame};
  EXPECT_EQ(withProgram.RunOnce().exitCode, 0);
  ASSERT_EQ(withProgram.host.messages.size(), 1u);
  EXPECT_EQ(withProgram.host.messages[0].text, u"2 Removed From Windows Firewall.");
  EXPECT_TRUE(testing::RulesOf(withProgram.firewall.model(), kGame).empty());
  EXPECT_FALSE(testing::RulesOf(withProgram.firewall.model(), kTool).empty());
}

TEST_F(KitRulesFixture, ALookThatFailsRemovesNothingAndSaysWhy) {
  // The 100th step of the walk is refused. The machine would answer Yes, yet the only box is the
  // error: a list read in part is not offered for removal. 0x80070005 is the access denied code.
  KitRulesMachine run(FakeFirewall::Options{.refusals = "Enum.next.Next@100"});
  run.host.answerYes = true;
  const std::size_t rules = run.firewall.model().rules.size();
  EXPECT_EQ(run.RunOnce().exitCode, 1);
  ASSERT_EQ(run.host.messages.size(), 1u);
  EXPECT_EQ(run.host.messages[0].text,
            u"The firewall rules could not be read (error 0x80070005), so none were removed.");
  EXPECT_EQ(run.firewall.model().rules.size(), rules);
}

// The tool's guarantees: a program of which some rules stayed is listed and not counted.
TEST_F(KitRulesFixture, WhatCouldNotGoIsListedAndOnlyProgramsWhollyDoneCount) {
  // Only the fourth Remove is refused. The first two take game.exe's pair, the third takes one
  // rule of tool.exe, the fourth fails on its other one, and the run still goes on to editor.exe.
  // Two programs are done and tool.exe is changed in part.
  KitRulesMachine run(FakeFirewall::Options{.refusals = "Rules.call.Remove@4"});
  run.host.answerYes = true;
  EXPECT_EQ(run.RunOnce().exitCode, 1);
  ASSERT_EQ(run.host.messages.size(), 2u);
  EXPECT_EQ(run.host.messages[1].text,
            u"2 Removed From Windows Firewall.\n\n"
            u"Changed only in part (check these programs in Windows Firewall):\ntool.exe");
  // The rule that stayed has its own name back.
  const std::vector<Rule> left = testing::RulesOf(run.firewall.model(), kTool);
  // The public-only lookalike comes first, since it was mixed in at the front; the second is the
  // kit's rule whose removal was refused, no longer under its temporary name.
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[1].name, u"tool.exe");
}

TEST_F(KitRulesFixture, AnAccessRefusalOffersTheRetryWithTheAgreedCount) {
  KitRulesMachine run(FakeFirewall::Options{.callerMayChange = false});
  // The offer to retry is tested with a limited token, one that can still be raised. The Yes set
  // below answers both the question and the offer, and the retry's exit code becomes the run's
  // own.
  run.elevation.token = TokenElevation::Limited;
  run.host.answerYes = true;
  run.elevation.retry.exitCode = 0;
  EXPECT_EQ(run.RunOnce().exitCode, 0);
  ASSERT_EQ(run.host.messages.size(), 2u);
  EXPECT_EQ(run.host.messages[1].text,
            u"0 Removed From Windows Firewall.\n\n"
            u"Not changed (the firewall refused the change):\ngame.exe\ntool.exe\neditor.exe\n\n"
            u"Try again as administrator?");
  ASSERT_EQ(run.elevation.retries.size(), 1u);
  // The agreed count travels with the retry, so the raised run does not ask again as long as it
  // finds 3 programs too.
  EXPECT_EQ(run.elevation.retries[0], u"/retried /confirmed:3 /kitrules");
}

// A run that waited for the lock shows its work as Remove's: the programs
// the kit's rules name, each counted once all its rules are done with.
TEST_F(KitRulesFixture, TheProgressWindowCountsTheProgramsOfTheKitsRules) {
  host.answerYes = true;
  // Moves the clock on by 3000 while the run waits for the lock, so that the wait counts as a long
  // one and the progress window is shown.
  lock.whileWaiting = [this] { clock.now += 3000; };
  ASSERT_EQ(RunOnce().exitCode, 0);
  std::vector<std::size_t> done;
  for (const ProgressView& view : progress.shown) {
    // Views without steps carry no count of programs, so they are left out of the check.
    if (view.steps == 0) continue;
    EXPECT_EQ(view.text, WorkingText(FirewallAction::Remove, 3));
    EXPECT_EQ(view.steps, 3u);
    done.push_back(view.done);
  }
  ASSERT_FALSE(done.empty());
  EXPECT_EQ(done.back(), 3u);
  // The count may repeat between views but must not fall, and it ends at 3, the programs, not at
  // 6, the rules.
  EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
  EXPECT_GT(progress.hides, 0);
}

// A Remove started from the menu meanwhile keeps its program: the run over
// the kit's rules takes no other tool's arguments and offers none.
TEST_F(KitRulesFixture, TakesNoArgumentsOfAToolStartedFromTheMenu) {
  constexpr auto kRemove = static_cast<std::uint32_t>(FirewallAction::Remove);
  constexpr auto kLimited = static_cast<std::uint32_t>(TokenElevation::Limited);
  constexpr char16_t kOther[] = u"C:\\a\\one.exe";
  testing::FakeSession session;
  testing::FakeRunBoard menuBoard(session, ToolIdentity{2, 100});
  RunRecords menuRecords(menuBoard, paths);
  const std::optional<std::size_t> menuRecord = menuRecords.Offer(RunKind(kRemove, false), kLimited, {kOther});
  ASSERT_TRUE(menuRecord);
  auto otherRule = std::make_shared<Rule>(KitPair(u"one.exe", kOther, testing::kRuleAllow)[0]);
  // A description other than the name takes the rule out of the kit's shape. The run would then
  // remove it only by taking the menu tool's argument, which is what the test watches for.
  otherRule->description = u"seeded";
  firewall.model().AddRule(otherRule);

  elevation.token = TokenElevation::Limited;
  host.answerYes = true;
  testing::FakeRunBoard board(session, {4, 500});
  // The board must run on the machine's clock, the same one that RunSharing is given.
  board.clock = &clock;
  RunSharing sharing(board, paths, clock);
  const ToolCommandLine read = ReadToolCommandLine(commandLine, files, FirewallAction::Remove);
  const ShareablePart part = ShareableOf(read.run);
  // Nothing to share: the switch is not passed on as a program, so the offer below carries an
  // empty list.
  EXPECT_TRUE(part.arguments.empty());
  sharing.Offer(RunKind(kRemove, part.folders), kLimited, part.arguments);
  ToolServices services = Services(firewall.factory(), nullptr, &sharing);
  // Qualified because the fakes have a RunTool member that would hide this one. It takes the
  // command line already read, the same one the offer was made from.
  const ToolOutcome outcome = tools::RunTool(FirewallAction::Remove, read, services);
  sharing.Finish(outcome.exitCode);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(testing::RulesOf(firewall.model(), kOther).size(), 1u);
  EXPECT_TRUE(menuRecords.Waiting(*menuRecord)) << "not taken";
}

// Below 6.0 the legacy lists of both profiles: the kit's entries go from
// each, whatever their verdict; the others stay.
TEST(KitRulesOnXp, TheKitsEntriesGoFromBothProfiles) {
  FakeFirewall firewall;
  testing::ToolRunFakes fakes;
  fakes.version.major = 5;
  fakes.version.minor = 1;
  fakes.commandLine.line = u"Remove.exe /kitrules";
  fakes.commandLine.arguments = {u"/kitrules"};
  fakes.host.answerYes = true;
  const standin::AppEntry game{u"game.exe", kGame, 2, u"*", 0, true};
  // The last value is the verdict: this entry is switched off and the game's is on, and both must
  // go.
  const standin::AppEntry tool{u"tool.exe", kTool, 2, u"*", 0, false};
  // Not the kit's because of its scope, the local subnet only. The next one is not because its
  // name differs from its file name.
  const standin::AppEntry subnetOnly{u"editor.exe", kEditor, 2, u"LocalSubnet", 1, true};
  const standin::AppEntry named{u"Messenger", u"C:\\Program Files\\Messenger\\msmsgs.exe", 2, u"*", 0, true};
  firewall.model().apps = {game, subnetOnly, named, tool};
  firewall.model().domainApps = {named, game};
  ToolServices services = fakes.Services(firewall.factory());
  EXPECT_EQ(fakes.RunTool(FirewallAction::Remove, services).exitCode, 0);
  ASSERT_EQ(fakes.host.messages.size(), 2u);
  // Only the first line is compared. Three entries are found, game.exe in both lists and tool.exe
  // in one, but they name just two programs.
  EXPECT_EQ(fakes.host.messages[0].text.substr(0, fakes.host.messages[0].text.find(u'\n')),
            u"Remove the 3 firewall rules that this kit made for 2 programs?");
  EXPECT_EQ(fakes.host.messages[1].text, u"2 Removed From Windows Firewall.");
  EXPECT_EQ(firewall.model().apps, (std::vector<standin::AppEntry>{subnetOnly, named}));
  EXPECT_EQ(firewall.model().domainApps, (std::vector<standin::AppEntry>{named}));
}

// A quiet run has been agreed to by its caller: no question, no box, no
// offer, only the exit code.
TEST_F(KitRulesFixture, AQuietRunRemovesWithoutAskingAndTellsOnlyItsExitCode) {
  const struct {
    const char* name;
    FakeFirewall::Options firewall;
    bool kitRulesLeft;
    int exitCode;
  } cases[] = {
      {"removed", {}, false, 0},
      {"refused for want of rights", {.callerMayChange = false}, true, 1},
      {"not looked through", {.refusals = "Enum.next.Next@100"}, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KitRulesMachine run(c.firewall);
    // With a limited token a refusal for want of rights would otherwise bring the offer to retry,
    // so the empty list of retries below shows that quiet suppresses it.
    run.elevation.token = TokenElevation::Limited;
    run.commandLine.arguments = {u"/kitrules", u"/QUIET"};
    const std::size_t before = run.firewall.model().rules.size();
    EXPECT_EQ(run.RunOnce().exitCode, c.exitCode);
    EXPECT_TRUE(run.host.messages.empty());
    EXPECT_TRUE(run.elevation.retries.empty());
    // A refused or unfinished run must leave the full count; a finished one leaves exactly as many
    // rules as are not the kit's.
    EXPECT_EQ(run.firewall.model().rules.size(), c.kitRulesLeft ? before : run.others.size());
  }
  firewall.model() = standin::Windows10Rules();
  commandLine.arguments = {u"/quiet", u"/kitrules"};
  EXPECT_EQ(RunOnce().exitCode, 0) << "none found";
  EXPECT_TRUE(host.messages.empty());
}

}  // namespace
}  // namespace zelvane::tools
