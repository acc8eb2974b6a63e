#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/firewall_refusals.h"
#include "tests/support/firewall_rules.h"
#include "tests/support/firewall_run.h"
#include "tests/support/intercepted_automation.h"
#include "tests/support/outcome_agreement.h"
#include "tests/support/test_names.h"
#include "tests/testbed/firewall/core_fake.h"
#include "tools/core/firewall/firewall_action.h"

namespace zelvane::tools {
namespace {

using standin::FakeFirewall;
using standin::LoggedCall;
using standin::Rule;
using testing::KitPair;
using testing::RulesNotOf;
using testing::RulesOf;
using testing::RuleValues;

// The program that Apply and Outcome act on by default. Its rule name is the bare file name, so a
// rule of D:\Other\game.exe can bear the same name, and tests use that to show that matching goes
// by path.
constexpr char16_t kPath[] = u"C:\\Games\\game.exe";
constexpr char16_t kName[] = u"game.exe";

// Builds a seeded rule the fake can store. Direction is 1 for in and 2 for out, action 1 for allow
// and 0 for block, so the defaults give an inbound allow rule.
std::shared_ptr<Rule> MakeRule(Text name, Text application, std::int32_t direction = 1, std::int32_t action = 1) {
  auto rule = std::make_shared<Rule>();
  rule->name = std::move(name);
  rule->description = u"seeded";
  rule->applicationName = std::move(application);
  // Read from the rule, not from the parameter, which was moved from on the line above. An empty
  // path leaves the flag false, which is how a port rule without a program is seeded.
  rule->applicationNameSet = !rule->applicationName.empty();
  rule->direction = direction;
  rule->action = action;
  rule->enabled = true;
  return rule;
}

struct FirewallFixture : ::testing::Test {
  testing::FirewallRun run;

  // Outcomes come back in the order of the arguments, which is why callers with one argument read
  // at(0) and the test with two programs compares a list of two.
  std::vector<ArgumentOutcome> ApplyAll(ObjectFactory& objects, FirewallAction action,
                                        const std::vector<ProgramArgument>& arguments, std::int32_t major = 6) {
    return run.Apply(objects, action, arguments, major);
  }
  // True when the program now stands as the action says.
  bool Apply(FakeFirewall& firewall, FirewallAction action, std::int32_t major = 6, const Text& name = kName,
             const Text& path = kPath) {
    // Refused, not accepted and changed in part all give false. A Remove that finds nothing to
    // take still counts as Changed and so gives true.
    return Outcome(firewall, action, major, name, path) == ArgumentOutcome::Changed;
  }
  // Wraps one program into a list for ApplyAll. The at() call throws on an empty result, so a
  // missing outcome fails the test instead of reading past the end.
  ArgumentOutcome Outcome(FakeFirewall& firewall, FirewallAction action, std::int32_t major = 6,
                          const Text& name = kName, const Text& path = kPath) {
    return ApplyAll(firewall.factory(), action, {{path, name}}, major).at(0);
  }
};

// Matches suffixes of the form " {unique-1}" anywhere in the name, so the rest of the temporary
// name does not matter.
bool HasTemporaryName(const Rule& rule) { return rule.name.find(u"{unique") != Text::npos; }

// The walk comes first; both rules are complete, under their rule name,
// before either is added.
TEST_F(FirewallFixture, AllowWalksFirstThenFillsBothRulesBeforeAddingThem) {
  FakeFirewall firewall;
  ASSERT_TRUE(Apply(firewall, FirewallAction::Allow));
  EXPECT_EQ(RulesOf(firewall.model(), kPath), KitPair(kName, kPath, 1));

  // Two views of one log: puts records each rule property written with its argument type, while
  // order keeps just the enumeration, the name puts and the adds, to show how they interleave.
  std::vector<std::string> puts;
  std::vector<std::string> order;
  for (const LoggedCall& call : firewall.calls()) {
    if (call.className == "Rule" && call.kind == "put") puts.push_back(call.member + " " + call.argType);
    if (call.className == "Rule" && call.kind == "put" && call.member == "Name") {
      // A new rule given a temporary name before its real one would show up here as "other name"
      // and break the expected order.
      order.push_back(call.argValue == kName ? "name" : "other name");
    }
    if (call.member == "Add" || call.member == "_NewEnum") order.push_back(call.member);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"_NewEnum", "name", "name", "Add", "Add"}));
  // Nine puts for the first rule and eight for the second: EdgeTraversal is written once, on the
  // first rule, as it is a property of inbound rules. The types count as well, so sending Action
  // as I4 instead of I2 fails the comparison.
  const std::vector<std::string> expected = {"Name BSTR",   "Description BSTR", "ApplicationName BSTR",
                                             "Protocol I2", "Enabled BOOL",     "Profiles I4",
                                             "Action I2",   "Direction I2",     "EdgeTraversal BOOL",
                                             "Name BSTR",   "Description BSTR", "ApplicationName BSTR",
                                             "Protocol I2", "Enabled BOOL",     "Profiles I4",
                                             "Action I2",   "Direction I2"};
  EXPECT_EQ(puts, expected);
}

TEST_F(FirewallFixture, ReplacesEveryRuleOfThePathAndNothingElse) {
  FakeFirewall firewall;
  auto& rules = firewall.model().rules;
  // Another program's rule of the same name comes first: removal by that name
  // alone would take it instead of the matched one.
  const auto otherSameName = MakeRule(kName, u"D:\\Other\\game.exe", 1, 0);
  const auto portRule = MakeRule(u"Web server", u"");
  const auto otherProgram = MakeRule(u"editor", u"C:\\Tools\\editor.exe");
  // Three of the six belong to the program: one spelt in other case, one outbound under the name
  // the new pair will get, and one with a name of its own. Matching by rule name or by exact text
  // would miss at least one of them.
  rules = {otherSameName, MakeRule(u"old in", u"c:\\games\\GAME.EXE"), portRule, MakeRule(u"game.exe", kPath, 2, 0),
           otherProgram,  MakeRule(u"Game (user)", kPath, 1, 1)};
  // Copies of the values, not of the pointers: the model holds these same objects, so a changed
  // rule would otherwise be compared with itself.
  const std::vector<Rule> untouched = {*otherSameName, *portRule, *otherProgram};

  ASSERT_TRUE(Apply(firewall, FirewallAction::Block));

  EXPECT_EQ(RulesOf(firewall.model(), kPath), KitPair(kName, kPath, 0));
  EXPECT_EQ(RulesNotOf(RuleValues(rules), kPath), untouched);
}

TEST_F(FirewallFixture, RepeatedAndFollowingActionsLeaveOnePair) {
  FakeFirewall firewall;
  ASSERT_TRUE(Apply(firewall, FirewallAction::Allow));
  ASSERT_TRUE(Apply(firewall, FirewallAction::Allow));
  EXPECT_EQ(RulesOf(firewall.model(), kPath), KitPair(kName, kPath, 1));
  // Version 10 takes the same branch as 6. The capitals show two things: the old pair is found
  // without regard to case, while the new one takes name and path as given this time.
  ASSERT_TRUE(Apply(firewall, FirewallAction::Block, 10, u"GAME.EXE", u"C:\\GAMES\\GAME.EXE"));
  EXPECT_EQ(RulesOf(firewall.model(), kPath), KitPair(u"GAME.EXE", u"C:\\GAMES\\GAME.EXE", 0));
  ASSERT_TRUE(Apply(firewall, FirewallAction::Remove));
  EXPECT_TRUE(firewall.model().rules.empty());
  // Remove of a program without rules is a success that changes nothing.
  EXPECT_TRUE(Apply(firewall, FirewallAction::Remove));
}

// A rule names the program's file by its path as it stands, or, when it
// serves no single service, with the machine-wide variables expanded.
TEST_F(FirewallFixture, RulesNamingTheSameFileAreTheProgramsRules) {
  const Text path = u"C:\\Program Files\\Game\\game.exe";
  // In each row, removed tells whether Remove treats the stored path as the program's.
  // %ProgramFiles%\Game\game.exe expands to the path and goes, but stays once it is tied to
  // GameService; the literal path goes even with a service. %USERPROFILE% differs from user to
  // user, so it is not expanded and its row is kept.
  const struct {
    const char16_t* application;
    const char16_t* service;
    bool removed;
  } cases[] = {
      {u"C:\\Program Files\\Game\\game.exe", u"", true},
      {u"c:\\PROGRAM FILES\\game\\GAME.EXE", u"SomeService", true},  // as it stands: whatever it carries
      {u"%ProgramFiles%\\Game\\game.exe", u"", true},
      {u"%programfiles%\\game\\GAME.exe", u"", true},
      {u"%SystemDrive%\\Program Files\\Game\\game.exe", u"", true},
      {u"%ProgramFiles%\\Game\\game.exe", u"GameService", false},  // scoped to a service
      {u"%USERPROFILE%\\..\\..\\Program Files\\Game\\game.exe", u"", false},
      {u"%ProgramFiles\\Game\\game.exe", u"", false},
      {u"%%\\Game\\game.exe", u"", false},
      {u"%", u"", false},
      {u"%NoSuchVariable%\\Game\\game.exe", u"", false},
      // Windows' canonical spelling of the same path, whatever the rule carries.
      {u"C:/Program Files/Game/game.exe", u"SomeService", true},
      {u"\\\\?\\C:\\Program Files\\Game\\game.exe", u"", true},
      {u"C:\\Program Files\\\\Game\\game.exe", u"", true},
      {u"C:\\Program Files\\Game\\.\\game.exe", u"", true},
      {u"C:\\Program Files\\Other\\..\\Game\\game.exe", u"", true},
      {u"C:\\Program Files\\Game\\game.exe. .", u"", true},
      {u"%ProgramFiles%/Game//game.exe", u"", true},
      {u"%ProgramFiles%/Game//game.exe", u"GameService", false},
      {u"C:\\Program Files\\Game\\game.exe\\", u"", false},
      {u"C:\\Program Files\\Game\\game .exe", u"", false},
      {u"C:Program Files\\Game\\game.exe", u"", false},
      {u"\"C:\\Program Files\\Game\\game.exe\"", u"", false},
      {u" C:\\Program Files\\Game\\game.exe", u"", false},
      {u"C:\\PROGRA~1\\Game\\game.exe", u"", false},  // no such file: compared as stored
  };
  for (const auto& c : cases) {
    FakeFirewall firewall;
    auto rule = MakeRule(u"old", c.application);
    rule->serviceName = c.service;
    // Set even for the empty name, so those rows hold a rule with an explicitly empty service,
    // which must count as no service.
    rule->serviceNameSet = true;
    firewall.model().rules = {rule};
    // True in the rows that keep the rule too: finding nothing to remove is a success, so it is
    // the rule set below that tells the rows apart.
    EXPECT_TRUE(Apply(firewall, FirewallAction::Remove, 6, u"game.exe", path)) << ToUtf8(c.application);
    EXPECT_EQ(firewall.model().rules.empty(), c.removed) << ToUtf8(c.application);
  }
}

TEST_F(FirewallFixture, AnArgumentNamesItsFileByItsLongFormToo) {
  run.paths.longNames[u"c:\\progra~1\\game\\game.exe"] = u"C:\\Program Files\\Game\\game.exe";
  FakeFirewall firewall;
  // Both are blocked, one under the long form and one under the short. The pair checked below is
  // allowed, so a leftover could not pass for a new rule.
  firewall.model().rules = {MakeRule(u"old", u"C:\\Program Files\\Game\\game.exe", 1, 0),
                            MakeRule(u"short", u"c:\\PROGRA~1\\Game\\game.exe", 2, 0)};
  ASSERT_TRUE(Apply(firewall, FirewallAction::Allow, 6, u"game.exe", u"C:\\PROGRA~1\\Game\\game.exe"));
  // Both old rules went; the new pair carries the argument exactly as given.
  EXPECT_EQ(firewall.model().rules.size(), 2u);
  EXPECT_EQ(RulesOf(firewall.model(), u"C:\\PROGRA~1\\Game\\game.exe"),
            KitPair(u"game.exe", u"C:\\PROGRA~1\\Game\\game.exe", 1));
}

// Odd program paths in the rule set: nothing crashes, nothing else changes.
TEST_F(FirewallFixture, OddStoredPathsNeverMatchByAccident) {
  FakeFirewall firewall;
  // Parentheses, not braces, so this is 10,000 percent signs: variable markers that enclose no
  // name.
  const Text huge(10000, u'%');
  Text longVariables;
  // %ProgramFiles% has 14 characters and C:\Program Files has 16, so 42,000 stored characters
  // become 48,000, well beyond the 32,767 that a Windows path can hold.
  for (int i = 0; i < 3000; ++i) longVariables += u"%ProgramFiles%";
  firewall.model().rules = {MakeRule(u"null", u""), MakeRule(u"percent", u"%"), MakeRule(u"huge", huge),
                            MakeRule(u"too long once expanded", longVariables + u"\\game.exe")};
  firewall.model().rules[0]->applicationNameSet = false;
  const std::vector<Rule> before = RuleValues(firewall.model().rules);
  ASSERT_TRUE(Apply(firewall, FirewallAction::Block));
  std::vector<Rule> others;
  for (const auto& rule : firewall.model().rules) {
    // Exact comparison is enough here, because the new pair carries kPath as passed. The remaining
    // rules must equal the copies in order as well as in value.
    if (rule->applicationName != kPath) others.push_back(*rule);
  }
  EXPECT_EQ(others, before);
}

TEST_F(FirewallFixture, LegacyListBelowVersionSix) {
  for (const std::int32_t major : {5, 0, -1}) {
    FakeFirewall firewall;
    // Bait in the other generation: a rule of the same program that the legacy branch has to leave
    // alone.
    firewall.model().rules.push_back(MakeRule(kName, kPath));
    ASSERT_TRUE(Apply(firewall, FirewallAction::Block, major));
    ASSERT_EQ(firewall.model().apps.size(), 1u);
    // Block is not the absence of an entry but one whose last field, enabled, is false; Allow
    // below replaces it with an enabled one.
    EXPECT_EQ(firewall.model().apps[0], (standin::AppEntry{kName, kPath, 2, u"*", 0, false}));
    ASSERT_TRUE(Apply(firewall, FirewallAction::Allow, major, u"GAME.EXE", u"c:\\games\\GAME.exe"));
    ASSERT_EQ(firewall.model().apps.size(), 1u) << "the list replaces the entry of the same path";
    EXPECT_TRUE(firewall.model().apps[0].enabled);
    EXPECT_EQ(firewall.model().rules.size(), 1u) << "the advanced rules are not touched";

    ASSERT_TRUE(Apply(firewall, FirewallAction::Remove, major));
    EXPECT_TRUE(firewall.model().apps.empty());
    EXPECT_TRUE(Apply(firewall, FirewallAction::Remove, major)) << "not listed is where Remove wants it";
  }
}

TEST_F(FirewallFixture, LegacyRemovePassesThePathAsText) {
  FakeFirewall firewall;
  Apply(firewall, FirewallAction::Remove, 5);
  // Held in a local so that the iterators below belong to one container that outlives them.
  const auto calls = firewall.calls();
  const auto remove = std::find_if(calls.begin(), calls.end(), [](const LoggedCall& call) {
    return call.className == "AuthorizedApplications" && call.member == "Remove";
  });
  // Must be an ASSERT, as the lines below dereference the iterator.
  ASSERT_NE(remove, calls.end());
  EXPECT_EQ(remove->argType, "BSTR");
  EXPECT_EQ(remove->argValue, kPath);
}

TEST_F(FirewallFixture, AdvancedBranchNeverTouchesTheLegacyList) {
  FakeFirewall firewall;
  firewall.model().apps.push_back({kName, kPath, 2, u"*", 0, true});
  ASSERT_TRUE(Apply(firewall, FirewallAction::Remove, 6));
  EXPECT_EQ(firewall.model().apps.size(), 1u);
}

// One way the firewall can refuse, and the outcome expected for it. An entry reads class, kind and
// member, with @2 for the second such call, and commas join several entries. A dash stands for the
// class when an object is created.
struct Refusal {
  const char* refusals;  // access refusals; new, unstored rules take only...
  const char* invalid;   // ...validation refusals
  std::int32_t major;
  FirewallAction action;
  ArgumentOutcome outcome;
};

// The index keeps names unique, which GoogleTest demands: Rules.call.Remove occurs for Block and
// again for Remove. AsTestName is needed because dots, commas and @ are not allowed in a test
// name.
std::string RefusalName(const ::testing::TestParamInfo<Refusal>& info) {
  return testing::AsTestName(std::to_string(info.index) + "_" + info.param.refusals + info.param.invalid);
}

// WithParamInterface adds the parameter without a second Test base, which TestWithParam would
// bring in beside the fixture's own.
class FirewallRefusalTest : public FirewallFixture, public ::testing::WithParamInterface<Refusal> {};

// Whatever the firewall refuses, the outcome says what is left: unchanged
// means exactly as before, changed the kit's own rules or entry, in part
// something else; other programs keep their rules; no rule keeps a
// temporary name unless the outcome says the change was partial; and Allow
// and Block never leave the program without a rule in each direction.
TEST_P(FirewallRefusalTest, OutcomeTellsTheTruthAndNothingIsLost) {
  const Refusal& refusal = GetParam();
  // Two layers of refusal: the fake itself rejects the values listed as invalid, while the
  // interceptor in front of it refuses access to the listed calls.
  FakeFirewall firewall(FakeFirewall::Options{.invalid = refusal.invalid});
  testing::ListedRefusals refusals(refusal.refusals);
  testing::InterceptedAutomation refusing(firewall.factory(), refusals);
  auto& rules = firewall.model().rules;
  // Shares the program's rule name and stands first, so a removal by plain name would hit it
  // before the program's rules.
  const auto other = MakeRule(kName, u"D:\\Other\\game.exe", 1, 0);
  rules = {other, MakeRule(u"old", kPath), MakeRule(u"old out", u"C:\\GAMES\\game.exe", 2)};
  firewall.model().apps.push_back({kName, kPath, 2, u"*", 0, true});
  const std::vector<Rule> before = RulesOf(firewall.model(), kPath);
  const auto appsBefore = firewall.model().apps;

  const ArgumentOutcome outcome = ApplyAll(refusing.factory(), refusal.action, {{kPath, kName}}, refusal.major).at(0);
  EXPECT_EQ(outcome, refusal.outcome) << refusal.refusals;

  ASSERT_FALSE(rules.empty());
  EXPECT_EQ(*rules.front(), *other) << "another program's rule is untouched";
  if (refusal.major >= 6) {
    // The helper returns a text that says where outcome and rules disagree; an empty one means
    // they agree. The other generation is compared on its own and must be exactly as seeded.
    EXPECT_EQ(
        testing::RulesDisagreement(outcome, refusal.action, kName, kPath, before, RulesOf(firewall.model(), kPath)),
        "");
    EXPECT_EQ(firewall.model().apps, appsBefore) << "the advanced branch touched the legacy list";
  } else {
    EXPECT_EQ(testing::EntriesDisagreement(outcome, refusal.action, kName, kPath, appsBefore,
                                           testing::EntriesOf(firewall.model(), kPath)),
              "");
    EXPECT_EQ(RulesOf(firewall.model(), kPath), before) << "the legacy branch touched the advanced rules";
  }
  // These two outcomes promise that nothing changed. After a partial change a temporary name may
  // be left, since giving the old name back can be the very step that was refused.
  const bool unchanged = outcome == ArgumentOutcome::RefusedAccess || outcome == ArgumentOutcome::NotAccepted;
  for (const auto& rule : rules) {
    EXPECT_FALSE(HasTemporaryName(*rule) && unchanged) << "a rule kept its temporary name";
  }
}

constexpr ArgumentOutcome kRefused = ArgumentOutcome::RefusedAccess;
constexpr ArgumentOutcome kPartly = ArgumentOutcome::ChangedInPart;
constexpr ArgumentOutcome kNotAccepted = ArgumentOutcome::NotAccepted;
constexpr ArgumentOutcome kChangedOk = ArgumentOutcome::Changed;

// How far the run got decides the outcome. Remove refused at the first removal has changed
// nothing, so it is refused; at @2 one old rule is already gone, so the change is partial. Block
// refused at that same first removal is partial, because its new pair was added before. A refused
// second Add is a plain refusal as the first new rule is taken back, unless that fails as well.
// Refusing Item does not hinder Remove, which still ends as Changed.
INSTANTIATE_TEST_SUITE_P(
    EachMember, FirewallRefusalTest,
    ::testing::Values(Refusal{"-.create.HNetCfg.FwPolicy2", "", 6, FirewallAction::Allow, kRefused},
                      Refusal{"FwPolicy2.get.Rules", "", 6, FirewallAction::Block, kRefused},
                      Refusal{"Rules.get._NewEnum", "", 6, FirewallAction::Allow, kRefused},
                      Refusal{"Enum.next.Next@2", "", 6, FirewallAction::Allow, kRefused},
                      // A walk that is not whole may have missed a rule of the program: nothing changes.
                      Refusal{"Enum.next.Next@3", "", 6, FirewallAction::Allow, kRefused},
                      Refusal{"Rule.get.ApplicationName@1", "", 6, FirewallAction::Block, kRefused},
                      Refusal{"Rule.get.Name", "", 6, FirewallAction::Allow, kRefused},
                      Refusal{"Rule.put.Name@1", "", 6, FirewallAction::Allow, kPartly},
                      Refusal{"Rule.put.Name@2", "", 6, FirewallAction::Allow, kPartly},
                      Refusal{"Rules.call.Remove", "", 6, FirewallAction::Block, kPartly},
                      Refusal{"Rules.call.Remove@2", "", 6, FirewallAction::Block, kPartly},
                      Refusal{"Rules.call.Remove", "", 6, FirewallAction::Remove, kRefused},
                      Refusal{"Rules.call.Remove@2", "", 6, FirewallAction::Remove, kPartly},
                      Refusal{"Rules.call.Item", "", 6, FirewallAction::Remove, kChangedOk},
                      Refusal{"-.create.HNetCfg.FWRule@2", "", 6, FirewallAction::Allow, kRefused},
                      Refusal{"", "Rule.put.Name@2", 6, FirewallAction::Allow, kNotAccepted},
                      Refusal{"", "Rule.put.ApplicationName@1", 6, FirewallAction::Allow, kNotAccepted},
                      Refusal{"", "Rule.put.Protocol@2", 6, FirewallAction::Block, kNotAccepted},
                      // The firewall's defaults differ from what Block wants here.
                      Refusal{"", "Rule.put.Action", 6, FirewallAction::Block, kNotAccepted},
                      Refusal{"", "Rule.put.Direction@2", 6, FirewallAction::Block, kNotAccepted},
                      Refusal{"Rules.call.Add@1", "", 6, FirewallAction::Allow, kRefused},
                      Refusal{"Rules.call.Add@2", "", 6, FirewallAction::Allow, kRefused},
                      // The first new rule, found again to be taken back, keeps the name it shares.
                      Refusal{"Rules.call.Add@2,Rule.put.Name@1", "", 6, FirewallAction::Allow, kPartly},
                      Refusal{"-.create.HNetCfg.FwMgr", "", 5, FirewallAction::Allow, kRefused},
                      Refusal{"Profile.get.AuthorizedApplications", "", 5, FirewallAction::Remove, kRefused},
                      Refusal{"-.create.HNetCfg.FwAuthorizedApplication", "", 5, FirewallAction::Block, kRefused},
                      Refusal{"AuthorizedApplication.put.Enabled", "", 5, FirewallAction::Block, kRefused},
                      Refusal{"AuthorizedApplications.call.Add", "", 5, FirewallAction::Allow, kRefused},
                      Refusal{"AuthorizedApplications.call.Remove", "", 5, FirewallAction::Remove, kRefused}),
    RefusalName);

// One old rule can be two programs' at once: the program's path as typed
// with a variable, and the file that variable names. Once it is gone, both
// have lost a rule, so a later refusal for either one leaves it changed in
// part, never as it was (and Allow or Block keep its new pair).
TEST_F(FirewallFixture, AnOldRuleOfTwoProgramsIsLostToBoth) {
  const Text expanded = u"C:\\Program Files\\Game\\game.exe";
  const Text typed = u"%ProgramFiles%\\Game\\game.exe";
  for (const FirewallAction action : {FirewallAction::Remove, FirewallAction::Block, FirewallAction::Allow}) {
    // The second removal is the second program's own rule.
    FakeFirewall firewall(FakeFirewall::Options{.refusals = "Rules.call.Remove@2"});
    // Equal to the typed path but for case, so it belongs to that program as it stands. Its
    // service keeps the expansion from counting, so the expanded path's program has no claim to
    // it.
    auto ownRule = MakeRule(u"own", u"%programfiles%\\game\\GAME.EXE");
    ownRule->serviceName = u"GameService";  // a service's: not the expanded path's
    ownRule->serviceNameSet = true;
    firewall.model().rules = {MakeRule(u"shared", typed), ownRule};
    const std::vector<Rule> expandedBefore = RulesOf(firewall.model(), expanded);
    const std::vector<Rule> typedBefore = RulesOf(firewall.model(), typed);

    // Two programs in one run: the first removal takes the shared rule from both, and the second,
    // refused one was meant for the rule named own. So the first program ends as Changed, while
    // the second keeps an old rule after losing another.
    const auto outcomes = ApplyAll(firewall.factory(), action, {{expanded, kName}, {typed, kName}});

    const int at = static_cast<int>(action);
    EXPECT_EQ(outcomes, (std::vector<ArgumentOutcome>{ArgumentOutcome::Changed, ArgumentOutcome::ChangedInPart})) << at;
    EXPECT_EQ(testing::RulesDisagreement(outcomes.at(0), action, kName, expanded, expandedBefore,
                                         RulesOf(firewall.model(), expanded)),
              "")
        << at;
    EXPECT_EQ(
        testing::RulesDisagreement(outcomes.at(1), action, kName, typed, typedBefore, RulesOf(firewall.model(), typed)),
        "")
        << at;
  }
}

// Remove on a folder takes the rules and entries of programs gone from it,
// by where their stored paths lie once spelt canonically, in either
// generation.
TEST_F(FirewallFixture, VanishedProgramsLieInTheFolderByTheirCanonicalSpelling) {
  const Text gone = u"C:\\Games\\Bar\\..\\Foo\\gone.exe";
  for (const std::int32_t major : {5, 6}) {
    FakeFirewall firewall;
    for (const Text& path : {Text(u"C:\\Games\\Foo\\..\\Foobar\\y.exe"), gone, Text(u"C:\\Games\\Foobar\\z.exe")}) {
      firewall.model().rules.push_back(MakeRule(path, path));
      firewall.model().apps.push_back({path, path});
    }
    ObjectMaker maker(firewall.factory());
    MessagePump messagePump(run.host.Pump(), run.clock);
    int suffixes = 0;
    // Built by hand, not through the fixture, to be able to pass the vanished programs. The lambda
    // holds suffixes by reference, so the counter must live as long as the context is used; the
    // first suffix is " {unique-1}".
    const FirewallContext context{maker, messagePump, run.paths, major, FirewallAction::Remove, [&suffixes] {
                                    return u" {unique-" + DecimalText(++suffixes) + u"}";
                                  }};
    VanishedPrograms vanished;
    vanished.folders = {FolderKey(u"C:\\Games\\Foo", run.paths)};

    // No arguments, so no outcomes in the return value; the vanished programs report theirs in the
    // structure passed in.
    EXPECT_TRUE(ApplyFirewallAction(context, {}, &vanished).empty());

    ASSERT_EQ(vanished.found.size(), 1u) << major;
    // The path is kept as the rule stored it, not in its canonical spelling.
    EXPECT_EQ(vanished.found[0].path, gone);
    EXPECT_EQ(vanished.outcomes, std::vector<ArgumentOutcome>{ArgumentOutcome::Changed});
    std::vector<Text> left;
    if (major < 6) {
      for (const standin::AppEntry& entry : firewall.model().apps) left.push_back(entry.processImageFileName);
    } else {
      for (const auto& rule : firewall.model().rules) left.push_back(rule->applicationName);
    }
    EXPECT_EQ(left, (std::vector<Text>{u"C:\\Games\\Foo\\..\\Foobar\\y.exe", u"C:\\Games\\Foobar\\z.exe"})) << major;
  }
}

// Removal goes by name, which several rules can share, so a rule gets a unique temporary name
// first. When the removal is then refused, the old name has to come back, or the user would find a
// renamed rule.
TEST_F(FirewallFixture, RefusedRemovalGivesTheRuleItsNameBack) {
  FakeFirewall firewall;
  testing::ListedRefusals refusals("Rules.call.Remove");
  testing::InterceptedAutomation refusing(firewall.factory(), refusals);
  firewall.model().rules = {MakeRule(u"mine", kPath)};
  EXPECT_NE(ApplyAll(refusing.factory(), FirewallAction::Remove, {{kPath, kName}}).at(0), ArgumentOutcome::Changed);
  ASSERT_EQ(firewall.model().rules.size(), 1u);
  EXPECT_EQ(firewall.model().rules[0]->name, u"mine");
}

TEST_F(FirewallFixture, AbsentFirewallFailsQuietly) {
  FakeFirewall firewall(FakeFirewall::Options{.absent = true});
  for (const std::int32_t major : {5, 6}) {
    for (const FirewallAction action : {FirewallAction::Remove, FirewallAction::Block, FirewallAction::Allow}) {
      // Covers Remove too: having no firewall to ask must not pass for having no rules.
      EXPECT_FALSE(Apply(firewall, action, major));
    }
  }
}

// However many programs, the rule set is walked once, each rule met once, and
// every program ends with exactly its own pair.
TEST_F(FirewallFixture, ManyProgramsShareOneWalk) {
  FakeFirewall firewall;
  std::vector<ProgramArgument> arguments;
  for (int i = 0; i < 50; ++i) {
    const Text path = u"C:\\Apps\\app" + DecimalText(i) + u".exe";
    arguments.push_back({path, u"app" + DecimalText(i) + u".exe"});
    // Alternates the old rules: program 0 gets an inbound block rule, program 1 an outbound allow
    // rule, and so on.
    firewall.model().rules.push_back(MakeRule(u"old", path, 1 + i % 2, i % 2));
    firewall.model().rules.push_back(MakeRule(u"unrelated", u"C:\\Other\\x" + DecimalText(i) + u".exe"));
  }
  const auto outcomes = ApplyAll(firewall.factory(), FirewallAction::Block, arguments);
  EXPECT_EQ(outcomes, std::vector<ArgumentOutcome>(50, ArgumentOutcome::Changed));
  for (const ProgramArgument& argument : arguments) {
    EXPECT_EQ(RulesOf(firewall.model(), argument.path), KitPair(argument.ruleName, argument.path, 0));
  }
  EXPECT_EQ(firewall.model().rules.size(), 150u);
  int walks = 0, steps = 0;
  for (const LoggedCall& call : firewall.calls()) {
    walks += call.member == "_NewEnum";
    steps += call.kind == "next";
  }
  EXPECT_EQ(walks, 1);
  // 100 seeded rules plus the step that reports the end. The new pairs are added after the walk
  // and so do not show up in it.
  EXPECT_EQ(steps, 100 + 1) << "the seeded rules and the end";
}

// In a long walk messages are pumped by the clock: never more than the
// interval of clock time without a look at the queue.
TEST_F(FirewallFixture, TheWalkPumpsMessagesByTheClock) {
  FakeFirewall firewall;
  for (int i = 0; i < 2000; ++i) firewall.model().rules.push_back(MakeRule(u"r", u"C:\\x" + DecimalText(i)));
  // Every automation call takes a millisecond of the clock.
  testing::PassEveryCall passEveryCall;
  testing::InterceptedAutomation counter(firewall.factory(), passEveryCall);
  // Time here is the number of calls plus 1,000, so reading the clock does not advance it and the
  // measured gaps are the same on any machine.
  struct CallClock final : Clock {
    testing::InterceptedAutomation& counter;
    explicit CallClock(testing::InterceptedAutomation& counter) : counter(counter) {}
    std::uint32_t Milliseconds() override { return 1000 + static_cast<std::uint32_t>(counter.calls()); }
  } callClock(counter);
  // Starts with the time before the run, and the time after it is added below, so a long stretch
  // without a look at either end counts as well.
  std::vector<std::uint32_t> looks{callClock.Milliseconds()};
  MessagePump byCalls([&] { looks.push_back(callClock.Milliseconds()); }, callClock);
  ASSERT_EQ(run.Apply(counter.factory(), byCalls, FirewallAction::Allow, {{kPath, kName}}, 6).at(0),
            ArgumentOutcome::Changed);
  const long calls = counter.calls();
  // More than two calls for each of the 2,000 rules: without this check a short walk could meet
  // the limits below without testing them.
  ASSERT_GT(calls, 4000);
  looks.push_back(callClock.Milliseconds());
  std::uint32_t longestGap = 0;
  for (std::size_t i = 1; i < looks.size(); ++i) longestGap = std::max(longestGap, looks[i] - looks[i - 1]);
  // A look is due after the interval; the call in progress may add one more.
  EXPECT_LE(longestGap, kPumpIntervalMilliseconds + 2);
  // Pumping is bounded from the other side too: with 4,800 calls, fewer than 600 looks are
  // allowed.
  EXPECT_LT(looks.size(), static_cast<std::size_t>(calls / 8)) << "not a look per rule";
}

// A kill before any automation call: Allow and Block leave the program a rule
// in each direction, old or new, and other programs' rules as they were.
TEST_F(FirewallFixture, AKillAtAnyPointLeavesTheProgramARuleEachWay) {
  for (const FirewallAction action : {FirewallAction::Allow, FirewallAction::Block}) {
    // Has no limit of its own: kill grows until a run needs fewer calls than that, so each call of
    // a full run has been the point of the kill once.
    for (long kill = 0;; ++kill) {
      FakeFirewall firewall;
      firewall.model().rules = {MakeRule(u"old in", kPath, 1, 0), MakeRule(u"other", u"C:\\x.exe"),
                                MakeRule(u"old out", kPath, 2, 0), MakeRule(kName, u"D:\\game.exe")};
      const std::vector<Rule> before = RulesOf(firewall.model(), kPath);
      testing::KillAfter killAfter(kill);
      testing::InterceptedAutomation killSwitch(firewall.factory(), killAfter);
      ApplyAll(killSwitch.factory(), action, {{kPath, kName}});
      EXPECT_TRUE(testing::KeepsARuleEachWay(before, RulesOf(firewall.model(), kPath)))
          << "killed before call " << kill;
      // Whatever is not the program's must be the two other rules, one of which has its rule name.
      EXPECT_EQ(firewall.model().rules.size() - RulesOf(firewall.model(), kPath).size(), 2u);
      if (killSwitch.calls() < kill) break;  // the run ended before the kill
    }
  }
}

}  // namespace
}  // namespace zelvane::tools
