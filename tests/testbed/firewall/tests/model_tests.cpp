#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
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

TEST(StandinStateFile, EveryUtf16TextRoundTripsInEveryField) {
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
    rule->serviceName = text;
    rule->serviceNameSet = true;
    original.rules.push_back(rule);
    original.apps.push_back(AppEntry{text, text, 1, text, 1, false});
  }
  original.rules.push_back(std::make_shared<Rule>());  // null ApplicationName and ServiceName
  auto empty = std::make_shared<Rule>();
  empty->applicationNameSet = true;  // empty, which is not null
  empty->serviceNameSet = true;
  original.rules.push_back(empty);

  const std::string written = Serialize(original);
  Firewall read;
  std::string error;
  ASSERT_TRUE(Parse(written, read, error)) << error;
  ASSERT_EQ(read.rules.size(), original.rules.size());
  for (size_t i = 0; i < original.rules.size(); ++i) EXPECT_EQ(*read.rules[i], *original.rules[i]) << i;
  EXPECT_EQ(read.apps, original.apps);
}

TEST(StandinStateFile, WritesTheDocumentedLayoutAndReadsSeeds) {
  Firewall firewall;
  auto rule = std::make_shared<Rule>();
  rule->name = u"a\tb%";
  firewall.rules.push_back(rule);
  // ServiceName is written only for a rule that has one, even an empty one.
  firewall.rules.push_back(std::make_shared<Rule>(Rule{.serviceName = u"Dnscache", .serviceNameSet = true}));
  firewall.apps.push_back(AppEntry{.name = u"Game", .processImageFileName = u"C:\\g.exe"});
  firewall.apps.back().name += u'\xD800';
  EXPECT_EQ(Serialize(firewall),
            "rule\tName=a%09b%25\tDescription=\tApplicationName\tProtocol=256\tEnabled=0\tProfiles=2147483647"
            "\tAction=1\tDirection=1\tEdgeTraversal=0\n"
            "rule\tName=\tDescription=\tApplicationName\tProtocol=256\tEnabled=0\tProfiles=2147483647"
            "\tAction=1\tDirection=1\tEdgeTraversal=0\tServiceName=Dnscache\n"
            "app\tName=Game%uD800\tProcessImageFileName=C:\\g.exe\tIPVersion=2\tRemoteAddresses=*\tScope=0"
            "\tEnabled=-1\n");

  // A hand-written seed may leave fields out (defaults) and have CRLF ends.
  Firewall seeded;
  std::string error;
  ASSERT_TRUE(
      Parse("rule\tName=Game\tEnabled=-1\tApplicationName=C:\\g.exe\r\n\r\napp\tProcessImageFileName=x\n"
            "rule\tServiceName\n",
            seeded, error))
      << error;
  ASSERT_EQ(seeded.rules.size(), 2u);
  EXPECT_TRUE(seeded.rules[0]->enabled);
  EXPECT_TRUE(seeded.rules[0]->applicationNameSet);
  EXPECT_EQ(seeded.rules[0]->protocol, 256);
  EXPECT_FALSE(seeded.rules[0]->serviceNameSet);
  EXPECT_FALSE(seeded.rules[1]->serviceNameSet);  // the bare key is null, as for ApplicationName
  ASSERT_EQ(seeded.apps.size(), 1u);
  EXPECT_EQ(seeded.apps[0].remoteAddresses, u"*");

  for (const char* broken :
       {"rule\tName=x\tProtocol=tcp\n", "rule\tColour=red\n", "firewall\tName=x\n", "app\tName\n"}) {
    EXPECT_FALSE(Parse(broken, seeded, error)) << broken;
  }
}

TEST(StandinStateFile, MissingFileIsAnEmptyFirewallAndSaveLoadAgrees) {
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

Firewall OneRule(const Rule& rule) {
  Firewall firewall;
  firewall.AddRule(std::make_shared<Rule>(rule));
  return firewall;
}

// A rule with every property a new rule does not have, awkward texts included.
Rule EveryPropertySet(const Text& text) {
  Rule rule{.name = text};
  rule.localPorts = u"445," + text;
  rule.remotePorts = u"RPC";
  rule.localAddresses = u"LocalSubnet";
  rule.remoteAddresses = text;
  rule.icmpTypesAndCodes = u"8:*";
  rule.interfaces = std::vector<Text>{u"Ethernet, 2", text, u"Wi-Fi"};
  rule.interfaceTypes = u"Wireless,Lan";
  rule.grouping = u"@FirewallAPI.dll,-28502";
  SetEdgeTraversalOptions(rule, 2);
  rule.localAppPackageId = u"S-1-15-2-1";
  rule.localUserOwner = u"S-1-5-21-1-1001";
  rule.localUserAuthorizedList = u"O:LSD:(A;;CC;;;S-1-5-21-1-1001)";
  rule.remoteUserAuthorizedList = u"O:LSD:(A;;CC;;;AU)";
  rule.remoteMachineAuthorizedList = u"O:LSD:(A;;CC;;;WD)";
  rule.secureFlags = 1;
  return rule;
}

TEST(StandinStateFile, PropertiesAddedLaterRoundTripAndAreWrittenOnlyWhereTheyDiffer) {
  Firewall original;
  for (const Text& text : kAwkwardTexts) original.AddRule(std::make_shared<Rule>(EveryPropertySet(text)));
  auto onlyInterfaces = std::make_shared<Rule>();
  onlyInterfaces->interfaces = std::vector<Text>{};  // set, but empty: not the same as never set
  original.AddRule(onlyInterfaces);
  auto edge = std::make_shared<Rule>();
  SetEdgeTraversal(*edge, true);
  original.AddRule(edge);

  Firewall read;
  std::string error;
  ASSERT_TRUE(Parse(Serialize(original), read, error)) << error;
  ASSERT_EQ(read.rules.size(), original.rules.size());
  for (size_t i = 0; i < original.rules.size(); ++i) EXPECT_EQ(*read.rules[i], *original.rules[i]) << i;

  // Every field after EdgeTraversal, each only where it is not a new rule's.
  EXPECT_EQ(Serialize(OneRule(EveryPropertySet(u"x"))),
            "rule\tName=x\tDescription=\tApplicationName\tProtocol=256\tEnabled=0\tProfiles=2147483647\tAction=1"
            "\tDirection=1\tEdgeTraversal=0\tLocalPorts=445,x\tRemotePorts=RPC\tLocalAddresses=LocalSubnet"
            "\tRemoteAddresses=x\tIcmpTypesAndCodes=8:*\tInterfaces=Ethernet%2C 2,x,Wi-Fi"
            "\tInterfaceTypes=Wireless,Lan\tGrouping=@FirewallAPI.dll,-28502\tEdgeTraversalOptions=2"
            "\tLocalAppPackageId=S-1-15-2-1\tLocalUserOwner=S-1-5-21-1-1001"
            "\tLocalUserAuthorizedList=O:LSD:(A;;CC;;;S-1-5-21-1-1001)\tRemoteUserAuthorizedList=O:LSD:(A;;CC;;;AU)"
            "\tRemoteMachineAuthorizedList=O:LSD:(A;;CC;;;WD)\tSecureFlags=1\n");
  // EdgeTraversal on implies its options: nothing more is written for it.
  EXPECT_EQ(Serialize(OneRule(*edge)),
            "rule\tName=\tDescription=\tApplicationName\tProtocol=256\tEnabled=0\tProfiles=2147483647\tAction=1"
            "\tDirection=1\tEdgeTraversal=-1\n");
}

TEST(StandinStateFile, ARecordWrittenBeforeThePropertiesWereAddedReadsANewRulesValues) {
  Firewall read;
  std::string error;
  ASSERT_TRUE(
      Parse("rule\tName=Old\tDescription=\tApplicationName=C:\\a.exe\tProtocol=6\tEnabled=-1"
            "\tProfiles=4\tAction=0\tDirection=2\tEdgeTraversal=-1\n",
            read, error))
      << error;
  ASSERT_EQ(read.rules.size(), 1u);
  const Rule& rule = *read.rules[0];
  const Rule fresh;
  for (const RuleText& text : RuleTexts()) {
    EXPECT_EQ(rule.*text.field, text.fresh) << text.key;
    EXPECT_EQ(fresh.*text.field, text.fresh) << text.key;
  }
  EXPECT_FALSE(rule.interfaces.has_value());
  EXPECT_EQ(rule.secureFlags, 0);
  EXPECT_TRUE(EdgeTraversalOf(rule));
  EXPECT_EQ(EdgeTraversalOptionsOf(rule), 1) << "what EdgeTraversal on reads as on the platform";
}

TEST(StandinRule, EdgeTraversalAndItsOptionsSetEachOther) {
  struct Step {
    const char* change;  // "on", "off" or the options put
    bool edgeTraversal;
    std::int32_t options;
  };
  const Step steps[] = {{"2", false, 2}, {"on", true, 1}, {"3", false, 3}, {"off", false, 0},
                        {"1", true, 1},  {"0", false, 0}, {"2", false, 2}, {"on", true, 1}};
  Rule rule;
  EXPECT_FALSE(EdgeTraversalOf(rule));
  EXPECT_EQ(EdgeTraversalOptionsOf(rule), 0);
  for (const Step& step : steps) {
    const std::string change = step.change;
    if (change == "on" || change == "off") SetEdgeTraversal(rule, change == "on");
    else SetEdgeTraversalOptions(rule, std::stoi(change));
    EXPECT_EQ(EdgeTraversalOf(rule), step.edgeTraversal) << change;
    EXPECT_EQ(EdgeTraversalOptionsOf(rule), step.options) << change;
    // The state file and a put record of either carry the pair whole.
    Firewall back;
    std::string error;
    ASSERT_TRUE(Parse(Serialize(OneRule(rule)), back, error)) << error;
    EXPECT_EQ(*back.rules.at(0), rule) << change;
  }
}

TEST(StandinStateFile, TheDomainProfilesEntriesAreKeptApartAndWrittenOnlyWhenThere) {
  Firewall firewall;
  firewall.AddApp(AppEntry{.name = u"Standard", .processImageFileName = u"C:\\s.exe"});
  const std::string standardOnly = Serialize(firewall);
  EXPECT_EQ(standardOnly.find("domain-app"), std::string::npos);
  firewall.AddApp(AppEntry{.name = u"Domain", .processImageFileName = u"C:\\d.exe"}, LegacyProfile::kDomain);
  firewall.AddApp(AppEntry{.name = u"Both", .processImageFileName = u"C:\\s.exe"}, LegacyProfile::kDomain);
  EXPECT_EQ(firewall.apps.size(), 1u);
  EXPECT_EQ(firewall.apps[0].name, u"Standard") << "the same program in the other profile is another entry";
  EXPECT_EQ(firewall.FindApp(u"c:\\D.exe"), nullptr);
  ASSERT_NE(firewall.FindApp(u"c:\\D.exe", LegacyProfile::kDomain), nullptr);
  EXPECT_EQ(Serialize(firewall),
            standardOnly +
                "domain-app\tName=Domain\tProcessImageFileName=C:\\d.exe\tIPVersion=2\tRemoteAddresses=*\tScope=0"
                "\tEnabled=-1\n"
                "domain-app\tName=Both\tProcessImageFileName=C:\\s.exe\tIPVersion=2\tRemoteAddresses=*\tScope=0"
                "\tEnabled=-1\n");
  Firewall read;
  std::string error;
  ASSERT_TRUE(Parse(Serialize(firewall), read, error)) << error;
  EXPECT_EQ(read.apps, firewall.apps);
  EXPECT_EQ(read.domainApps, firewall.domainApps);

  // Journal records of each list change that list only.
  const std::string state = Serialize(read);
  std::string journal = JournalHeader(IdentityOf(state)) + "\n";
  journal += RemoveAppRecord(u"C:\\s.exe", LegacyProfile::kDomain) + "\n";
  journal += AddAppRecord(AppEntry{.name = u"Late", .processImageFileName = u"C:\\l.exe"}) + "\n";
  const Replay replay = ReplayJournal(journal, true, IdentityOf(state), read);
  EXPECT_EQ(replay.error, "");
  ASSERT_EQ(read.apps.size(), 2u);
  EXPECT_EQ(read.apps[0].name, u"Standard");
  EXPECT_EQ(read.apps[1].name, u"Late");
  ASSERT_EQ(read.domainApps.size(), 1u);
  EXPECT_EQ(read.domainApps[0].name, u"Domain");
  EXPECT_NE(ReplayJournal(JournalHeader(IdentityOf(state)) + "\nremove-domain-app\tProcessImageFileName=C:\\l.exe\n",
                          true, IdentityOf(state), read)
                .error,
            "")
      << "not in the domain profile's list";
}

TEST(StandinStore, RemoveDropsOnlyTheFirstRuleOfTheNameIgnoringCase) {
  Firewall firewall;
  const auto make = [&](const char16_t* name) {
    auto rule = std::make_shared<Rule>(Rule{.name = name});
    firewall.rules.push_back(rule);
    return rule;
  };
  const auto first = make(u"Game ÄÖ");
  const auto other = make(u"Other");
  const auto second = make(u"game äö");
  EXPECT_EQ(firewall.RemoveRule(u"GAME äÖ"), 0u);
  EXPECT_EQ(firewall.rules, (std::vector<RulePtr>{other, second}));
  EXPECT_EQ(firewall.RemoveRule(u"nothing"), RuleList::npos);
  EXPECT_EQ(firewall.rules, (std::vector<RulePtr>{other, second}));
  EXPECT_FALSE(firewall.Holds(first));
  // Every rule behind the removed one moved up a place, and the index knows.
  EXPECT_EQ(firewall.rules.Find(other.get()), 0u);
  EXPECT_EQ(firewall.rules.Find(second.get()), 1u);
  EXPECT_EQ(firewall.rules.Find(first.get()), RuleList::npos);
}

TEST(StandinStore, ARuleObjectIsStoredOnceAndTheIndexFollowsEveryEdit) {
  Firewall firewall;
  std::vector<RulePtr> made;
  for (int i = 0; i < 6; ++i) made.push_back(std::make_shared<Rule>(Rule{.name = DecimalText(i)}));
  firewall.rules = {made[0], made[1], made[2]};
  EXPECT_THROW(firewall.rules.push_back(made[1]), std::invalid_argument);
  EXPECT_THROW(firewall.rules.push_back(nullptr), std::invalid_argument);
  EXPECT_THROW((firewall.rules = {made[3], made[3]}), std::invalid_argument);
  EXPECT_EQ(firewall.rules.size(), 3u) << "a refused assignment keeps the list";
  firewall.rules.push_back(made[3]);
  firewall.rules.erase(firewall.rules.begin() + 1);
  firewall.rules.push_back(made[1]);  // back again, at the end
  const std::vector<RulePtr> expected = {made[0], made[2], made[3], made[1]};
  ASSERT_EQ(firewall.rules, expected);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(firewall.rules.Find(expected[i].get()), i);
  EXPECT_FALSE(firewall.Holds(made[4]));
  const Firewall copy = firewall;  // shares the rule objects, and knows where they are
  EXPECT_EQ(copy.rules.Find(made[1].get()), 3u);
  firewall.rules.clear();
  EXPECT_FALSE(firewall.Holds(made[0]));
  EXPECT_TRUE(copy.Holds(made[0]));
}

TEST(StandinStore, AppsAreCopiesKeyedByImageFileIgnoringCase) {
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

TEST(StandinRefusals, RefuseEveryOrOnlyTheNthMatchingCall) {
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

TEST(StandinCallLog, LinesParseIntoTheirFields) {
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

std::vector<Rule> Values(const Firewall& firewall) {
  std::vector<Rule> values;
  for (const RulePtr& rule : firewall.rules) values.push_back(*rule);
  return values;
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(StandinJournal, RecordsReplayToTheChangesTheyStandFor) {
  Firewall seed;
  for (const char16_t* name : {u"One", u"Two", u"Three"}) seed.AddRule(std::make_shared<Rule>(Rule{.name = name}));
  seed.AddApp(AppEntry{.name = u"Game", .processImageFileName = u"C:\\Games\\game.exe"});
  const std::string state = Serialize(seed);

  // The same changes made directly, each followed by its record.
  std::string error;
  Firewall expected;
  ASSERT_TRUE(Parse(state, expected, error)) << error;
  std::string journal = JournalHeader(IdentityOf(state)) + "\n";
  const auto record = [&](const std::string& line) { journal += line + "\n"; };
  auto added = std::make_shared<Rule>(Rule{.name = u"Added\t%", .applicationName = u"C:\\a b.exe"});
  added->applicationNameSet = true;
  expected.AddRule(added);
  record(AddRuleRecord(*added));
  expected.rules[1]->enabled = true;
  record(PutRuleRecord(1, *expected.rules[1], "Enabled"));
  expected.rules[2]->serviceName = u"Dnscache";
  expected.rules[2]->serviceNameSet = true;
  record(PutRuleRecord(2, *expected.rules[2], "ServiceName"));
  expected.rules[3]->applicationName = u"C:\\late\nline.exe";
  record(PutRuleRecord(3, *expected.rules[3], "ApplicationName"));
  expected.rules.erase(std::size_t{0});
  record(RemoveRuleRecord(0));
  const AppEntry other{.name = u"Other", .processImageFileName = u"C:\\other.exe", .enabled = false};
  expected.AddApp(other);
  record(AddAppRecord(other));
  ASSERT_EQ(expected.RemoveApp(u"c:\\GAMES\\game.exe"), kOk);
  record(RemoveAppRecord(u"c:\\GAMES\\game.exe"));

  Firewall replayed;
  ASSERT_TRUE(Parse(state, replayed, error)) << error;
  const Replay replay = ReplayJournal(journal, true, IdentityOf(state), replayed);
  EXPECT_EQ(replay.error, "");
  EXPECT_FALSE(replay.stale);
  EXPECT_EQ(replay.used, journal.size());
  EXPECT_EQ(Values(replayed), Values(expected));
  EXPECT_EQ(replayed.apps, expected.apps);
  EXPECT_EQ(Serialize(replayed), Serialize(expected));
}

TEST(StandinJournal, LoadReplaysWholeRecordsOfTheStateFileItExtends) {
  const std::filesystem::path path = ::testing::TempDir() + "standin-journal-state.txt";
  const std::string state = "rule\tName=Seeded\n";
  const std::string header = JournalHeader(IdentityOf(state)) + "\n";
  struct Case {
    const char* what;
    std::string journal;
    std::vector<Text> names;  // after Load; empty with an error
  };
  const Case cases[] = {
      {"no journal", "", {u"Seeded"}},
      {"records", header + "rule\tName=A\nput\tAt=0\tName=First\n", {u"First", u"A"}},
      {"a writer died in the last record", header + "rule\tName=A\nrule\tName=B\tDescr", {u"Seeded", u"A"}},
      {"a writer died in the header", header.substr(0, 10), {u"Seeded"}},
      {"left over from a rewrite: extends another state file",
       JournalHeader(IdentityOf("rule\tName=Older\n")) + "\nrule\tName=A\n",
       {u"Seeded"}},
      {"a record that does not apply", header + "remove\tAt=5\n", {}},
      {"an unknown record", header + "rename\tAt=0\n", {}},
  };
  for (const Case& test : cases) {
    WriteText(path, state);
    std::filesystem::remove(JournalPath(path));
    if (!test.journal.empty()) WriteText(JournalPath(path), test.journal);
    Firewall loaded;
    std::string error;
    const bool ok = Load(path, loaded, error);
    EXPECT_EQ(ok, !test.names.empty()) << test.what << ": " << error;
    if (!ok) continue;
    std::vector<Text> names;
    for (const RulePtr& rule : loaded.rules) names.push_back(rule->name);
    EXPECT_EQ(names, test.names) << test.what;
  }
  std::filesystem::remove(path);
  std::filesystem::remove(JournalPath(path));
}

TEST(StandinJournal, SaveReplacesTheFileWholeAndDropsTheJournal) {
  const std::filesystem::path path = ::testing::TempDir() + "standin-save-state.txt";
  WriteText(path, "rule\tName=Old\n");
  WriteText(JournalPath(path), JournalHeader(IdentityOf("rule\tName=Old\n")) + "\nrule\tName=Journalled\n");
  Firewall firewall;
  firewall.AddRule(std::make_shared<Rule>(Rule{.name = u"New"}));
  ASSERT_TRUE(Save(path, firewall));
  EXPECT_EQ(ReadWhole(path), Serialize(firewall));
  EXPECT_FALSE(std::filesystem::exists(JournalPath(path))) << "the new file has everything";
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
  std::filesystem::remove(path);
}

TEST(StandinSeed, Windows10RulesLookLikeARealMachinesRuleSet) {
  const Firewall firewall = Windows10Rules();
  ASSERT_GE(firewall.rules.size(), 250u);
  ASSERT_LE(firewall.rules.size(), 600u);
  EXPECT_EQ(Serialize(Windows10Rules()), Serialize(firewall)) << "the same every time";

  std::size_t systemRoot = 0, programFiles = 0, systemDrive = 0, absolute = 0, noProgram = 0, serviceRules = 0;
  std::set<Text> services, profileSets, names, sharedNames;
  std::set<std::int32_t> profiles, directions, actions, protocols;
  bool someDisabled = false, someEdge = false;
  for (const RulePtr& rule : firewall.rules) {
    const Text& program = rule->applicationName;
    if (!rule->applicationNameSet) ++noProgram;
    else if (program.rfind(u"%SystemRoot%\\system32\\", 0) == 0 || program.rfind(u"%systemroot%\\", 0) == 0) {
      ++systemRoot;
    } else if (program.rfind(u"%ProgramFiles", 0) == 0) ++programFiles;
    else if (program.rfind(u"%SystemDrive%\\", 0) == 0) ++systemDrive;
    else if (program.size() > 3 && program[1] == u':') ++absolute;
    if (rule->serviceNameSet) {
      EXPECT_EQ(program, u"%SystemRoot%\\system32\\svchost.exe") << ToUtf8(rule->name);
      ++serviceRules;
      services.insert(ToLower(rule->serviceName));
    }
    if (!names.insert(rule->name).second) sharedNames.insert(rule->name);
    profiles.insert(rule->profiles);
    directions.insert(rule->direction);
    actions.insert(rule->action);
    protocols.insert(rule->protocol);
    someDisabled |= !rule->enabled;
    someEdge |= rule->edgeTraversal;
  }
  EXPECT_GE(systemRoot, 60u);
  EXPECT_GE(programFiles, 10u);
  EXPECT_GE(systemDrive, 3u);
  EXPECT_GE(absolute, 20u);
  EXPECT_GE(noProgram, 40u);
  EXPECT_GE(serviceRules, 50u);
  EXPECT_GE(services.size(), 15u);
  EXPECT_GE(sharedNames.size(), 50u);
  EXPECT_EQ(directions, (std::set<std::int32_t>{1, 2}));
  EXPECT_EQ(actions, (std::set<std::int32_t>{0, 1}));
  EXPECT_EQ(profiles, (std::set<std::int32_t>{kProfileDomain, kProfilePrivate, kProfilePublic,
                                              kProfilePrivate | kProfilePublic, kProfileAll}));
  EXPECT_GE(protocols.size(), 6u);
  EXPECT_TRUE(someDisabled);
  EXPECT_TRUE(someEdge);

  Firewall back;
  std::string error;
  ASSERT_TRUE(Parse(Serialize(firewall), back, error)) << error;
  EXPECT_EQ(Values(back), Values(firewall));
}

// Spot checks of what the platform's own rules have beyond the kit's
// properties, and what holds for all of them.
TEST(StandinSeed, Windows10RulesHaveThePlatformsOtherPropertiesToo) {
  const Firewall firewall = Windows10Rules();
  const auto find = [&](TextView name, std::int32_t profiles) -> const Rule* {
    for (const RulePtr& rule : firewall.rules) {
      if (rule->name == name && rule->profiles == profiles) return rule.get();
    }
    return nullptr;
  };
  const auto textOf = [](const Rule& rule, std::string_view key) {
    if (key == "EdgeTraversalOptions") return DecimalText(EdgeTraversalOptionsOf(rule));
    for (const RuleText& text : RuleTexts()) {
      if (text.key == key) return rule.*text.field;
    }
    return Text(u"?");
  };
  const std::int32_t kPrivatePublic = kProfilePrivate | kProfilePublic;
  const struct {
    const char16_t* name;
    std::int32_t profiles;
    std::string_view key;
    Text value;
  } checks[] = {
      {u"File and Printer Sharing (SMB-In)", kPrivatePublic, "LocalPorts", u"445"},
      {u"File and Printer Sharing (SMB-In)", kPrivatePublic, "RemoteAddresses", u"LocalSubnet"},
      {u"File and Printer Sharing (SMB-In)", kPrivatePublic, "Grouping", u"@FirewallAPI.dll,-28502"},
      {u"File and Printer Sharing (SMB-In)", kProfileDomain, "RemoteAddresses", u"*"},
      {u"File and Printer Sharing (SMB-Out)", kProfileDomain, "RemotePorts", u"445"},
      {u"Core Networking - DNS (UDP-Out)", kProfileAll, "RemotePorts", u"53"},
      {u"Core Networking - Dynamic Host Configuration Protocol (DHCP-In)", kProfileAll, "LocalPorts", u"68"},
      {u"Core Networking - Dynamic Host Configuration Protocol (DHCP-In)", kProfileAll, "RemotePorts", u"67"},
      {u"Core Networking - Packet Too Big (ICMPv6-In)", kProfileAll, "IcmpTypesAndCodes", u"2:*"},
      {u"Core Networking - Teredo (UDP-In)", kProfileAll, "EdgeTraversalOptions", u"1"},
      {u"Core Networking - Teredo (UDP-In)", kProfileAll, "LocalPorts", u"Teredo"},
      {u"Xbox Game Bar", kProfileAll, "EdgeTraversalOptions", u"2"},
      {u"Xbox Game Bar", kProfileAll, "LocalUserOwner", u"S-1-5-21-2702878673-795188819-444038987-1001"},
      {u"Windows Security", kProfileAll, "LocalUserOwner", u""},
      {u"Wi-Fi Direct Network Discovery (In)", kProfilePublic, "InterfaceTypes", u"Wireless"},
      {u"Steam", kProfilePrivate, "Grouping", u""},
  };
  for (const auto& check : checks) {
    const Rule* rule = find(check.name, check.profiles);
    ASSERT_NE(rule, nullptr) << ToUtf8(check.name);
    EXPECT_EQ(textOf(*rule, check.key), check.value) << ToUtf8(check.name) << " " << check.key;
  }

  std::size_t grouped = 0, ported = 0, packaged = 0, deferred = 0, plain = 0;
  for (const RulePtr& rule : firewall.rules) {
    const bool tcpOrUdp = rule->protocol == 6 || rule->protocol == 17;
    const bool icmp = rule->protocol == 1 || rule->protocol == 58;
    EXPECT_TRUE(tcpOrUdp || (rule->localPorts.empty() && rule->remotePorts.empty())) << ToUtf8(rule->name);
    EXPECT_TRUE(icmp || rule->icmpTypesAndCodes.empty()) << ToUtf8(rule->name);
    EXPECT_EQ(EdgeTraversalOf(*rule), EdgeTraversalOptionsOf(*rule) == 1) << ToUtf8(rule->name);
    EXPECT_TRUE(rule->localAppPackageId.empty() || rule->localAppPackageId.starts_with(u"S-1-15-2-"));
    grouped += !rule->grouping.empty();
    ported += !rule->localPorts.empty() || !rule->remotePorts.empty();
    packaged += !rule->localAppPackageId.empty();
    deferred += EdgeTraversalOptionsOf(*rule) >= 2;
    Rule asNew = *rule;
    for (const RuleText& text : RuleTexts()) asNew.*text.field = Text(text.fresh);
    SetEdgeTraversalOptions(asNew, EdgeTraversalOptionsOf(*rule) == 1 ? 1 : 0);
    plain += asNew == *rule;
  }
  EXPECT_GE(grouped, 250u);
  EXPECT_GE(ported, 120u);
  EXPECT_GE(packaged, 20u);
  EXPECT_GE(deferred, 4u);
  EXPECT_GE(plain, 40u) << "the programs the user was asked about have only the kit's properties";
}

}  // namespace
}  // namespace zelvane::standin
