#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "tests/support/core_fakes.h"
#include "tests/support/firewall_rules.h"
#include "tests/testbed/firewall/core_fake.h"
#include "tools/core/firewall_action.h"

namespace zelvane::tools {
namespace {

using standin::FakeFirewall;
using standin::LoggedCall;
using standin::Rule;
using testing::KitPair;
using testing::RecordingHost;
using testing::RulesOf;

constexpr char16_t kPath[] = u"C:\\Games\\game.exe";
constexpr char16_t kName[] = u"game.exe";

std::shared_ptr<Rule> MakeRule(Text name, Text application, std::int32_t direction = 1, std::int32_t action = 1) {
  auto rule = std::make_shared<Rule>();
  rule->name = std::move(name);
  rule->description = u"seeded";
  rule->applicationName = std::move(application);
  rule->applicationNameSet = !rule->applicationName.empty();
  rule->direction = direction;
  rule->action = action;
  rule->enabled = true;
  return rule;
}

struct FirewallFixture : ::testing::Test {
  RecordingHost host;
  int suffixes = 0;

  bool Apply(FakeFirewall& firewall, FirewallAction action, std::int32_t major = 6, const Text& name = kName,
             const Text& path = kPath) {
    const FirewallContext context{firewall.factory(), host.Breathe(), major, action,
                                  [this] { return u" {unique-" + DecimalText(++suffixes) + u"}"; }};
    return ApplyFirewallAction(context, name, path);
  }
};

TEST_F(FirewallFixture, AllowWritesBothRulesWithTheirTypesInOrder) {
  FakeFirewall firewall;
  ASSERT_TRUE(Apply(firewall, FirewallAction::Allow));
  EXPECT_EQ(RulesOf(firewall.model(), kPath), KitPair(kName, kPath, 1));

  std::vector<std::string> puts;
  for (const LoggedCall& call : firewall.calls()) {
    if (call.className == "Rule" && call.kind == "put") puts.push_back(call.member + " " + call.argType);
  }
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
  rules = {otherSameName, MakeRule(u"old in", u"c:\\games\\GAME.EXE"), portRule, MakeRule(u"game.exe", kPath, 2, 0),
           otherProgram,  MakeRule(u"Game (user)", kPath, 1, 1)};
  const std::vector<Rule> untouched = {*otherSameName, *portRule, *otherProgram};

  ASSERT_TRUE(Apply(firewall, FirewallAction::Block));

  EXPECT_EQ(RulesOf(firewall.model(), kPath), KitPair(kName, kPath, 0));
  std::vector<Rule> others;
  for (const auto& rule : rules) {
    if (!EqualsIgnoringCase(rule->applicationName, kPath)) others.push_back(*rule);
  }
  EXPECT_EQ(others, untouched);
}

TEST_F(FirewallFixture, RepeatedAndFollowingActionsLeaveOnePair) {
  FakeFirewall firewall;
  ASSERT_TRUE(Apply(firewall, FirewallAction::Allow));
  ASSERT_TRUE(Apply(firewall, FirewallAction::Allow));
  EXPECT_EQ(RulesOf(firewall.model(), kPath), KitPair(kName, kPath, 1));
  ASSERT_TRUE(Apply(firewall, FirewallAction::Block, 10, u"GAME.EXE", u"C:\\GAMES\\GAME.EXE"));
  EXPECT_EQ(RulesOf(firewall.model(), kPath), KitPair(u"GAME.EXE", u"C:\\GAMES\\GAME.EXE", 0));
  ASSERT_TRUE(Apply(firewall, FirewallAction::Remove));
  EXPECT_TRUE(firewall.model().rules.empty());
  // Remove of a program without rules is a success that changes nothing.
  EXPECT_TRUE(Apply(firewall, FirewallAction::Remove));
}

TEST_F(FirewallFixture, OtherFormsOfThePathAreNotMatched) {
  FakeFirewall firewall;
  const Text forms[] = {u"C:\\GAMES~1\\game.exe", u"%SystemDrive%\\Games\\game.exe",
                        u"C:/Games/game.exe",     u"\\\\?\\C:\\Games\\game.exe",
                        u"Games\\game.exe",       u"\"C:\\Games\\game.exe\"",
                        u" C:\\Games\\game.exe",  u"C:\\Games\\game.exe "};
  for (const Text& form : forms) firewall.model().rules.push_back(MakeRule(kName, form));
  ASSERT_TRUE(Apply(firewall, FirewallAction::Remove));
  EXPECT_EQ(firewall.model().rules.size(), std::size(forms));
}

TEST_F(FirewallFixture, LegacyListBelowVersionSix) {
  for (const std::int32_t major : {5, 0, -1}) {
    FakeFirewall firewall;
    firewall.model().rules.push_back(MakeRule(kName, kPath));
    ASSERT_TRUE(Apply(firewall, FirewallAction::Block, major));
    ASSERT_EQ(firewall.model().apps.size(), 1u);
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
  const auto calls = firewall.calls();
  const auto remove = std::find_if(calls.begin(), calls.end(), [](const LoggedCall& call) {
    return call.className == "AuthorizedApplications" && call.member == "Remove";
  });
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

struct Refusal {
  const char* refusals;
  std::int32_t major;
  FirewallAction action;
  // An Add refused after the old rules went cannot be undone: the firewall
  // took the removal and refused the replacement. The report still says so.
  bool keepsPair = true;
};

std::string RefusalName(const ::testing::TestParamInfo<Refusal>& info) {
  std::string name = std::to_string(info.index) + "_" + info.param.refusals;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class FirewallRefusalTest : public FirewallFixture, public ::testing::WithParamInterface<Refusal> {};

// Whatever the firewall refuses, the call says so, other programs keep their
// rules, and the program never ends up with fewer rules than a full pair
// unless the action was Remove.
TEST_P(FirewallRefusalTest, ReportsFailureAndLosesNothing) {
  const Refusal& refusal = GetParam();
  FakeFirewall firewall(FakeFirewall::Options{.refusals = refusal.refusals});
  auto& rules = firewall.model().rules;
  const auto other = MakeRule(kName, u"D:\\Other\\game.exe", 1, 0);
  rules = {other, MakeRule(u"old", kPath), MakeRule(u"old out", u"C:\\GAMES\\game.exe", 2)};
  firewall.model().apps.push_back({kName, kPath, 2, u"*", 0, true});

  EXPECT_FALSE(Apply(firewall, refusal.action, refusal.major)) << refusal.refusals;

  ASSERT_FALSE(rules.empty());
  EXPECT_EQ(*rules.front(), *other) << "another program's rule is untouched";
  for (const auto& rule : rules) {
    EXPECT_EQ(rule->name.find(u"{unique"), Text::npos) << "a rule kept its temporary name";
  }
  if (refusal.action != FirewallAction::Remove && refusal.keepsPair) {
    EXPECT_GE(RulesOf(firewall.model(), kPath).size(), 2u) << "rules lost without their replacement";
  }
}

INSTANTIATE_TEST_SUITE_P(EachMember, FirewallRefusalTest,
                         ::testing::Values(Refusal{"-.create.HNetCfg.FwPolicy2", 6, FirewallAction::Allow},
                                           Refusal{"FwPolicy2.get.Rules", 6, FirewallAction::Block},
                                           Refusal{"Rules.get._NewEnum", 6, FirewallAction::Allow},
                                           Refusal{"Enum.next.Next@2", 6, FirewallAction::Allow},
                                           Refusal{"Rule.get.ApplicationName@2", 6, FirewallAction::Block},
                                           Refusal{"Rule.get.Name", 6, FirewallAction::Allow},
                                           Refusal{"Rule.put.Name@3", 6, FirewallAction::Allow},
                                           Refusal{"Rules.call.Remove", 6, FirewallAction::Block},
                                           Refusal{"Rules.call.Remove", 6, FirewallAction::Remove},
                                           Refusal{"-.create.HNetCfg.FWRule@2", 6, FirewallAction::Allow},
                                           Refusal{"Rule.put.ApplicationName@1", 6, FirewallAction::Allow},
                                           Refusal{"Rule.put.Protocol@2", 6, FirewallAction::Block},
                                           Refusal{"Rules.call.Add@1", 6, FirewallAction::Allow, false},
                                           Refusal{"-.create.HNetCfg.FwMgr", 5, FirewallAction::Allow},
                                           Refusal{"-.create.HNetCfg.FwAuthorizedApplication", 5,
                                                   FirewallAction::Block},
                                           Refusal{"AuthorizedApplication.put.Enabled", 5, FirewallAction::Allow},
                                           Refusal{"AuthorizedApplications.call.Add", 5, FirewallAction::Allow},
                                           Refusal{"AuthorizedApplications.call.Remove", 5, FirewallAction::Remove}),
                         RefusalName);

TEST_F(FirewallFixture, RefusedRemovalGivesTheRuleItsNameBack) {
  FakeFirewall firewall(FakeFirewall::Options{.refusals = "Rules.call.Remove"});
  firewall.model().rules = {MakeRule(u"mine", kPath)};
  EXPECT_FALSE(Apply(firewall, FirewallAction::Remove));
  ASSERT_EQ(firewall.model().rules.size(), 1u);
  EXPECT_EQ(firewall.model().rules[0]->name, u"mine");
}

TEST_F(FirewallFixture, AbsentFirewallFailsQuietly) {
  FakeFirewall firewall(FakeFirewall::Options{.absent = true});
  for (const std::int32_t major : {5, 6}) {
    for (const FirewallAction action : {FirewallAction::Remove, FirewallAction::Block, FirewallAction::Allow}) {
      EXPECT_FALSE(Apply(firewall, action, major));
    }
  }
}

}  // namespace
}  // namespace zelvane::tools
