#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "tests/testbed/firewall/model.h"

namespace zelvane::standin {
namespace {

// Texts that a line-based file could mangle: separators, escapes, surrogates.
const Text kAwkwardTexts[] = {
    u"",
    u"plain",
    u"tab\there",
    u"line\nfeed\r\nand return\r",
    u"100% %25 %u0041 already-escaped-looking",
    u"key=value=more",
    Text(u"lone high \xD800 end"),
    Text(u"lone low \xDC00"),
    Text(u"\xDBFF"),
    u"pair \U0001F525 and ü ß 日本",
    u"C:\\Program Files\\Game\\game.exe",
};

TEST(StateFile, EveryUtf16TextRoundTripsInEveryField) {
  Firewall original;
  for (const Text& text : kAwkwardTexts) {
    auto rule = std::make_shared<Rule>();
    rule->name = text;
    rule->description = text + u"!";
    rule->applicationName = text;
    rule->applicationNameSet = true;
    rule->protocol = 6;
    rule->enabled = true;
    rule->profiles = 4;
    rule->action = 0;
    rule->direction = 2;
    rule->edgeTraversal = true;
    original.rules.push_back(rule);
    original.apps.push_back(AppEntry{text, text, 1, text, 1, false});
  }
  original.rules.push_back(std::make_shared<Rule>());  // null ApplicationName
  auto empty = std::make_shared<Rule>();
  empty->applicationNameSet = true;  // empty, which is not null
  original.rules.push_back(empty);

  const std::string written = Serialize(original);
  Firewall read;
  std::string error;
  ASSERT_TRUE(Parse(written, read, error)) << error;
  ASSERT_EQ(read.rules.size(), original.rules.size());
  for (size_t i = 0; i < original.rules.size(); ++i) EXPECT_EQ(*read.rules[i], *original.rules[i]) << i;
  EXPECT_EQ(read.apps, original.apps);
}

TEST(StateFile, WritesTheDocumentedLayoutAndReadsSeeds) {
  Firewall firewall;
  auto rule = std::make_shared<Rule>();
  rule->name = u"a\tb%";
  firewall.rules.push_back(rule);
  firewall.apps.push_back(AppEntry{.name = u"Game", .processImageFileName = u"C:\\g.exe"});
  firewall.apps.back().name += u'\xD800';
  EXPECT_EQ(Serialize(firewall),
            "rule\tName=a%09b%25\tDescription=\tApplicationName\tProtocol=256\tEnabled=0\tProfiles=2147483647"
            "\tAction=1\tDirection=1\tEdgeTraversal=0\n"
            "app\tName=Game%uD800\tProcessImageFileName=C:\\g.exe\tIPVersion=2\tRemoteAddresses=*\tScope=0"
            "\tEnabled=-1\n");

  // A hand-written seed may leave fields out (defaults) and have CRLF ends.
  Firewall seeded;
  std::string error;
  ASSERT_TRUE(Parse("rule\tName=Game\tEnabled=-1\tApplicationName=C:\\g.exe\r\n\r\napp\tProcessImageFileName=x\n",
                    seeded, error))
      << error;
  ASSERT_EQ(seeded.rules.size(), 1u);
  EXPECT_TRUE(seeded.rules[0]->enabled);
  EXPECT_TRUE(seeded.rules[0]->applicationNameSet);
  EXPECT_EQ(seeded.rules[0]->protocol, 256);
  ASSERT_EQ(seeded.apps.size(), 1u);
  EXPECT_EQ(seeded.apps[0].remoteAddresses, u"*");

  for (const char* broken :
       {"rule\tName=x\tProtocol=tcp\n", "rule\tColour=red\n", "firewall\tName=x\n", "app\tName\n"}) {
    EXPECT_FALSE(Parse(broken, seeded, error)) << broken;
  }
}

TEST(StateFile, MissingFileIsAnEmptyFirewallAndSaveLoadAgrees) {
  const std::filesystem::path path = ::testing::TempDir() + "standin-model-state.txt";
  std::filesystem::remove(path);
  Firewall firewall;
  firewall.apps.push_back(AppEntry{.name = u"x"});
  std::string error;
  ASSERT_TRUE(Load(path, firewall, error)) << error;
  EXPECT_TRUE(firewall.apps.empty());

  firewall.rules.push_back(std::make_shared<Rule>(Rule{.name = u"n\xD801"}));
  ASSERT_TRUE(Save(path, firewall));
  Firewall back;
  ASSERT_TRUE(Load(path, back, error)) << error;
  ASSERT_EQ(back.rules.size(), 1u);
  EXPECT_EQ(back.rules[0]->name, u"n\xD801");
  std::filesystem::remove(path);
}

TEST(Store, RemoveDropsOnlyTheFirstRuleOfTheNameIgnoringCase) {
  Firewall firewall;
  const auto make = [&](const char16_t* name) {
    auto rule = std::make_shared<Rule>(Rule{.name = name});
    firewall.rules.push_back(rule);
    return rule;
  };
  const auto first = make(u"Game ÄÖ");
  const auto other = make(u"Other");
  const auto second = make(u"game äö");
  firewall.RemoveRule(u"GAME äÖ");
  EXPECT_EQ(firewall.rules, (std::vector<RulePtr>{other, second}));
  firewall.RemoveRule(u"nothing");
  EXPECT_EQ(firewall.rules, (std::vector<RulePtr>{other, second}));
  EXPECT_FALSE(firewall.Holds(first));
}

TEST(Store, AppsAreCopiesKeyedByImageFileIgnoringCase) {
  Firewall firewall;
  AppEntry entry{.name = u"Game", .processImageFileName = u"C:\\Games\\Game.exe"};
  firewall.AddApp(entry);
  entry.name = u"changed after Add";
  EXPECT_EQ(firewall.apps.at(0).name, u"Game");

  firewall.AddApp(AppEntry{u"Again", u"c:\\games\\GAME.EXE", 2, u"*", 0, false});
  ASSERT_EQ(firewall.apps.size(), 1u);
  EXPECT_EQ(firewall.apps[0].name, u"Again");
  EXPECT_FALSE(firewall.apps[0].enabled);

  EXPECT_EQ(firewall.RemoveApp(u"C:\\Other.exe"), kFileNotFound);
  EXPECT_EQ(firewall.RemoveApp(u"C:\\GAMES\\game.exe"), kOk);
  EXPECT_TRUE(firewall.apps.empty());
}

TEST(Refusals, RefuseEveryOrOnlyTheNthMatchingCall) {
  struct Case {
    const char* refusalList;
    std::vector<bool> refusedPuts;  // consecutive Rule.put.Enabled calls
  };
  const Case cases[] = {
      {"", {false, false, false}},
      {"Rule.put.Enabled", {true, true, true}},
      {"rule.PUT.enabled@2", {false, true, false}},
      {"Rule.put.Name, Rule.put.Enabled@3", {false, false, true}},
      {"Rule.put.*@1", {true, false, false}},
      {"Rule.get.Enabled,Rules.put.Enabled", {false, false, false}},
  };
  for (const Case& test : cases) {
    Refusals refusals(test.refusalList);
    std::vector<bool> refused;
    for (size_t i = 0; i < test.refusedPuts.size(); ++i) refused.push_back(refusals.Refuse("Rule", "put", u"Enabled"));
    EXPECT_EQ(refused, test.refusedPuts) << test.refusalList;
  }
  // ProgIDs carry dots of their own.
  Refusals create("-.create.HNetCfg.FwPolicy2");
  EXPECT_FALSE(create.Refuse("-", "create", u"HNetCfg.FwMgr"));
  EXPECT_TRUE(create.Refuse("-", "create", u"hnetcfg.fwpolicy2"));
}

TEST(CallLog, LinesParseIntoTheirFields) {
  struct Case {
    const char* line;
    LoggedCall expected;
  };
  const Case cases[] = {
      {"#4 Rule put Protocol I2:256 -> ok", {4, "Rule", "put", "Protocol", "I2", u"256", "ok"}},
      {"#2 Rules call Remove BSTR:game.exe -> ok", {2, "Rules", "call", "Remove", "BSTR", u"game.exe", "ok"}},
      {"#0 - create HNetCfg.FWRule -> #5", {0, "-", "create", "HNetCfg.FWRule", "", u"", "#5"}},
      {"#3 Rule get ApplicationName -> BSTR:C:\\x\\a.exe",
       {3, "Rule", "get", "ApplicationName", "", u"", "BSTR:C:\\x\\a.exe"}},
      {"#3 Rule put Name BSTR:C:\\Program%20Files\\a%09b%uD800 -> refused",
       {3, "Rule", "put", "Name", "BSTR", Text(u"C:\\Program Files\\a\tb\xD800"), "refused"}},
      {"#9 Rules call Add DISPATCH:#5 -> ok\r", {9, "Rules", "call", "Add", "DISPATCH", u"#5", "ok"}},
      {"#7 Enum next Next -> end", {7, "Enum", "next", "Next", "", u"", "end"}},
      {"#6 Rule put Description ERROR:0x80020004 -> ok",
       {6, "Rule", "put", "Description", "ERROR", u"0x80020004", "ok"}},
  };
  for (const Case& test : cases) {
    LoggedCall call;
    ASSERT_TRUE(ParseLogLine(test.line, call)) << test.line;
    const LoggedCall& want = test.expected;
    EXPECT_EQ(std::tie(call.objectId, call.className, call.kind, call.member, call.argType, call.argValue, call.result),
              std::tie(want.objectId, want.className, want.kind, want.member, want.argType, want.argValue, want.result))
        << test.line;
  }
  LoggedCall ignored;
  for (const char* notACall :
       {"", "! state file: line 1: bad", "#x Rule get Name -> ok", "#1 Rule get Name ok", "#1 Rule get Name -> a b"}) {
    EXPECT_FALSE(ParseLogLine(notACall, ignored)) << notACall;
  }
}

}  // namespace
}  // namespace zelvane::standin
