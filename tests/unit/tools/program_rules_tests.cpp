// The rules view's reading, on the stand-in's Windows 10 rule set with one
// program's rules in every form a machine holds them.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/firewall_rules.h"
#include "tests/support/firewall_run.h"
#include "tests/testbed/firewall/core_fake.h"
#include "tools/core/firewall/program_rules.h"

namespace zelvane::tools {
namespace {

using standin::FakeFirewall;
using standin::Rule;

// Both programs lie in one folder, so a match by folder alone would mix their rules: the editor's
// single rule has to stay out of the game's nine.
constexpr char16_t kGame[] = u"C:\\Program Files\\Game\\game.exe";
constexpr char16_t kEditor[] = u"C:\\Program Files\\Game\\editor.exe";

// Sets the name, the path and the enabled state. Action, direction, protocol, ports and profiles
// keep the defaults of Rule, so the tests compare them with the seeded rule itself instead of with
// literals.
Rule GameRule(const Text& name, const Text& path) {
  Rule rule;
  rule.name = name;
  rule.description = u"Game";
  rule.applicationName = path;
  rule.applicationNameSet = true;
  rule.enabled = true;
  return rule;
}

// The game's rules, mixed into the seed in this order, with what the view
// says of each.
struct SeededRule {
  // The flags below are the expected values of the ShownRule members of the same names. They
  // default to false, so a seeded rule names only what sets it apart.
  Rule rule;
  bool kitShape = false;
  bool otherSpelling = false;
  bool duplicate = false;
  bool serviceOnly = false;
};

// The order of this list is the order expected in the view. The kit's two rules go first and last,
// so the pair is recognised although other rules stand between.
std::vector<SeededRule> GameRules() {
  const std::vector<Rule> pair = testing::KitPair(u"game.exe", kGame, testing::kRuleAllow);
  Rule server = GameRule(u"Game server", kGame);
  server.protocol = 6;
  server.localPorts = u"27015";
  // The copy differs from the server rule in its name alone and comes later, so a duplicate is
  // judged without the name, and the first of the two stays unmarked.
  Rule copy = server;
  copy.name = u"Game server (2)";
  Rule off = GameRule(u"Game (off)", kGame);
  off.enabled = false;
  off.action = testing::kRuleBlock;
  off.direction = 2;
  Rule service = GameRule(u"Game service", u"%ProgramFiles%\\Game\\game.exe");
  service.serviceName = u"GameSvc";
  service.serviceNameSet = true;
  // The rules by variable, by 8.3 name and in capitals differ from one another just in name and
  // path, yet none is a duplicate: the stored spelling counts there. Capitals alone are not
  // another spelling, while a variable or a short name is.
  return {{.rule = pair[0], .kitShape = true},
          {.rule = server},
          {.rule = GameRule(u"Game by variable", u"%ProgramFiles%\\Game\\game.exe"), .otherSpelling = true},
          {.rule = off},
          {.rule = GameRule(u"Game by 8.3 name", u"C:\\PROGRA~1\\Game\\game.exe"), .otherSpelling = true},
          {.rule = copy, .duplicate = true},
          {.rule = GameRule(u"Game in capitals", u"c:\\program files\\game\\GAME.EXE")},
          {.rule = service, .otherSpelling = true, .serviceOnly = true},
          {.rule = pair[1], .kitShape = true}};
}

struct GameMachine {
  // Seed also writes to run.paths. That works here because all members are constructed before the
  // constructor's body runs, although run is declared after firewall.
  explicit GameMachine(FakeFirewall::Options options = {}) : firewall(std::move(options)) { Seed(firewall); }

  // Takes the firewall as a parameter so that a test can fill a second one with the same rules.
  // The short name goes to run.paths, which both then share.
  void Seed(FakeFirewall& into) {
    into.model() = standin::Windows10Rules();
    // Works on a list of values, because the seeded rules go into the middle while AddRule takes
    // them one at a time. The model is then emptied and refilled with new Rule objects in the
    // final order.
    std::vector<Rule> all = testing::RuleValues(into.model().rules);
    // The nine rules land at 5, 42, 79 and so on up to 301. Each goes in behind the one before, so
    // none is shifted afterwards and their order holds. The last insertion finds eight rules
    // already added, so the Windows 10 set needs at least 293 rules, or the iterator would pass
    // the end.
    std::size_t at = 5;
    for (const SeededRule& seeded : GameRules()) {
      all.insert(all.begin() + static_cast<std::ptrdiff_t>(at), seeded.rule);
      at += 37;
    }
    all.push_back(GameRule(u"Editor", kEditor));
    into.model().rules.clear();
    for (const Rule& rule : all) into.model().AddRule(std::make_shared<Rule>(rule));
    // Without this entry the rule stored as C:\PROGRA~1 has no long form and would not be matched
    // to the game. The key is in lower case, the value is the full spelling.
    run.paths.longNames[u"c:\\progra~1\\game\\game.exe"] = kGame;
  }

  // The major version chooses the source: 10 reads the rule set, 5 the two profiles' lists of
  // allowed programs.
  RulesView Read(const std::vector<ProgramArgument>& programs, std::int32_t major = 10) {
    return run.ReadRules(firewall.factory(), programs, major);
  }

  FakeFirewall firewall;
  testing::FirewallRun run;
  const ProgramArgument game{kGame, u"game.exe"};
};

struct ProgramRulesFixture : ::testing::Test, GameMachine {};

TEST_F(ProgramRulesFixture, EachRuleOfTheProgramIsShownWithWhatSetsItApart) {
  const RulesView view = Read({game});
  ASSERT_TRUE(view.Whole());
  ASSERT_EQ(view.programs.size(), 1u);
  const std::vector<ShownRule>& shown = view.programs[0].rules;
  // GameRules builds its list anew with the same content, so index i here is the rule that Seed
  // inserted as number i. The sizes are asserted equal first, which keeps shown[i] in range.
  const std::vector<SeededRule> seeded = GameRules();
  ASSERT_EQ(shown.size(), seeded.size());
  for (std::size_t i = 0; i < seeded.size(); ++i) {
    SCOPED_TRACE(ToUtf8(seeded[i].rule.name));
    const Rule& rule = seeded[i].rule;
    EXPECT_TRUE(shown[i].read);
    EXPECT_EQ(shown[i].name, rule.name);
    // The path is shown as stored, with its variable or short name, not in the form that matched
    // it.
    EXPECT_EQ(shown[i].application, rule.applicationName);
    EXPECT_EQ(shown[i].allows, rule.action == testing::kRuleAllow);
    EXPECT_EQ(shown[i].inbound, rule.direction == 1);
    EXPECT_EQ(shown[i].enabled, rule.enabled);
    EXPECT_EQ(shown[i].protocol, rule.protocol);
    EXPECT_EQ(shown[i].localPorts, rule.localPorts);
    EXPECT_EQ(shown[i].serviceName, rule.serviceName);
    EXPECT_EQ(shown[i].profiles, rule.profiles);
    EXPECT_EQ(shown[i].remoteAddresses, u"*");
    EXPECT_EQ(shown[i].kitShape, seeded[i].kitShape);
    EXPECT_EQ(shown[i].otherSpelling, seeded[i].otherSpelling);
    EXPECT_EQ(shown[i].duplicate, seeded[i].duplicate);
    EXPECT_EQ(shown[i].serviceOnly, seeded[i].serviceOnly);
  }
}

// What the view lists, but for the service's rule, is what Remove takes;
// and the view itself changes nothing.
TEST_F(ProgramRulesFixture, ShowsExactlyWhatRemoveTakesAndWritesNothing) {
  const RulesView view = Read({game});
  // Checked before the second firewall exists, so the log holds the seeding and the read alone.
  // Neither a property write nor an Add or Remove may appear in it.
  for (const standin::LoggedCall& call : firewall.calls()) {
    EXPECT_NE(call.kind, "put") << call.className << "." << call.member;
    EXPECT_TRUE(call.member != "Add" && call.member != "Remove") << call.className << "." << call.member;
  }
  std::vector<Text> shown;
  for (const ShownRule& rule : view.programs[0].rules) {
    if (!rule.serviceOnly) shown.push_back(rule.name);
  }

  // Remove runs on a second firewall seeded alike, which leaves the one that was read as it was.
  FakeFirewall removing;
  Seed(removing);
  const std::vector<Rule> before = testing::RuleValues(removing.model().rules);
  ASSERT_EQ(run.Apply(removing.factory(), FirewallAction::Remove, {game}, 10),
            std::vector<ArgumentOutcome>{ArgumentOutcome::Changed});
  const std::vector<Rule> after = testing::RuleValues(removing.model().rules);
  std::vector<Text> taken;
  // A rule counts as taken when no equal value is left afterwards. Walking the earlier list keeps
  // its order, so the names can be compared with the view's as whole lists.
  for (const Rule& rule : before) {
    if (std::find(after.begin(), after.end(), rule) == after.end()) taken.push_back(rule.name);
  }
  EXPECT_EQ(shown, taken);
}

TEST_F(ProgramRulesFixture, OneWalkServesEveryProgramAndOtherFilesShowNone) {
  // The third program has no rule but still gets its entry, so results keep the positions of the
  // arguments.
  const RulesView view = Read({game, {kEditor, u"editor.exe"}, {u"C:\\Other\\none.exe", u"none.exe"}});
  ASSERT_EQ(view.programs.size(), 3u);
  EXPECT_EQ(view.programs[0].rules.size(), GameRules().size());
  ASSERT_EQ(view.programs[1].rules.size(), 1u);
  EXPECT_EQ(view.programs[1].rules[0].name, u"Editor");
  EXPECT_TRUE(view.programs[2].rules.empty());
  // Kept in a variable so that begin and end below belong to one container. Asking for the
  // enumerator once means that the rules were walked once for all three programs.
  const auto calls = firewall.calls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const standin::LoggedCall& call) { return call.member == "_NewEnum"; }),
            1);
}

// A rule of the program that cannot be read is shown as such; one whose
// path cannot be read may be any program's; no rule set, no view.
TEST(ProgramRulesUnread, WhatCouldNotBeReadIsSaidAndNeverCountsAsWhole) {
  struct Case {
    const char* refusals;
    bool opened;
    std::size_t unreadRules;
  };
  // A refused Grouping hits each of the game's nine rules, and they are listed as unread. The next
  // two cases strike elsewhere in the walk: the game's list has no unread rule, but its own read
  // fails. The last two never reach the rules.
  const Case cases[] = {{"Rule.get.Grouping", true, GameRules().size()},
                        {"Rule.get.ApplicationName@40", true, 0},
                        {"Enum.next.Next@100", true, 0},
                        {"-.create.HNetCfg.FwPolicy2", false, 0},
                        {"FwPolicy2.get.Rules", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusals);
    GameMachine machine(FakeFirewall::Options{.refusals = c.refusals});
    const RulesView view = machine.Read({machine.game});
    EXPECT_FALSE(view.Whole());
    EXPECT_EQ(Succeeded(view.opened), c.opened);
    // With nothing opened there are no rules to count, and programs[0] is not touched.
    if (!c.opened) continue;
    // Only what may be any program's is unknown to the program itself.
    EXPECT_EQ(Succeeded(view.programs[0].read), c.unreadRules > 0);
    const auto& rules = view.programs[0].rules;
    EXPECT_EQ(static_cast<std::size_t>(
                  std::count_if(rules.begin(), rules.end(), [](const ShownRule& rule) { return !rule.read; })),
              c.unreadRules);
  }
}

// Below 6.0 each program's entry in both profiles' lists, by its path.
TEST_F(ProgramRulesFixture, BelowVistaBothProfilesListsAreLookedUp) {
  const Text listed = u"C:\\Games\\listed.exe";
  const Text domainOnly = u"C:\\Games\\domain.exe";
  // Without a profile the entry goes into the standard list. The same program is then added to the
  // domain list as disabled, so the two lists must give different answers.
  firewall.model().AddApp({.name = u"listed.exe", .processImageFileName = listed, .enabled = true});
  firewall.model().AddApp({.name = u"listed.exe", .processImageFileName = listed, .enabled = false},
                          standin::LegacyProfile::kDomain);
  firewall.model().AddApp({.name = u"domain.exe", .processImageFileName = domainOnly, .enabled = true},
                          standin::LegacyProfile::kDomain);
  const RulesView view = Read({{listed, u"listed.exe"}, {domainOnly, u"domain.exe"}, game}, 5);
  ASSERT_TRUE(view.Whole());
  EXPECT_TRUE(view.legacy);
  ASSERT_EQ(view.programs.size(), 3u);
  EXPECT_EQ(view.programs[0].standard, ListedEntry::Allowed);
  EXPECT_EQ(view.programs[0].domain, ListedEntry::NotAllowed);
  EXPECT_EQ(view.programs[1].standard, ListedEntry::NotListed);
  EXPECT_EQ(view.programs[1].domain, ListedEntry::Allowed);
  // The game has rules in the seeded rule set but is in neither list, so the rules do not count at
  // this version.
  EXPECT_EQ(view.programs[2].standard, ListedEntry::NotListed);
  EXPECT_EQ(view.programs[2].domain, ListedEntry::NotListed);
  for (const standin::LoggedCall& call : firewall.calls()) EXPECT_NE(call.kind, "put") << call.member;

  // An entry that could not be looked up is said of that profile alone.
  GameMachine refused(FakeFirewall::Options{.refusals = "AuthorizedApplications.call.Item@2"});
  // The standard list is asked first, so the refusal of the second Item call falls on the domain
  // list. The program's read still succeeds; it is the Unread entry that keeps the view from being
  // whole.
  const RulesView partly = refused.Read({game}, 5);
  EXPECT_FALSE(partly.Whole());
  EXPECT_TRUE(Succeeded(partly.programs[0].read));
  EXPECT_EQ(partly.programs[0].standard, ListedEntry::NotListed);
  EXPECT_EQ(partly.programs[0].domain, ListedEntry::Unread);
}

}  // namespace
}  // namespace zelvane::tools
