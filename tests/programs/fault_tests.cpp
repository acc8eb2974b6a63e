// The tools against a firewall that refuses one member at a time, or is not
// there at all: the real programs, the real IDispatch path, the stand-in's
// refusals. Each row starts one tool once on two programs and checks that it
// survives, reports truthfully, goes on with the second program and loses
// no rule it should not.
#include <algorithm>
#include <cctype>
#include <ostream>

#include "tests/programs/kit_fixture.h"

namespace zelvane::programs {
namespace {

using standin::AppEntry;
using standin::Firewall;
using standin::Rule;

constexpr char16_t kGame[] = u"C:\\Games\\game.exe";
constexpr char16_t kTool[] = u"C:\\Tools\\tool.exe";
constexpr char16_t kOtherGame[] = u"D:\\Other\\game.exe";
constexpr wchar_t kArguments[] = L" C:\\Games\\game.exe C:\\Tools\\tool.exe";

enum class Tool { Allow, Block, Remove };

struct FaultCase {
  Tool tool;
  const wchar_t* version;
  const char* refusals;  // empty: nothing refused
  bool absent;
  // Rule names the report must list, in argument order; empty: every call took.
  std::vector<std::wstring> notChanged;
  // A refused Add after the old rules went cannot be undone: the firewall
  // took the removal and refused the replacement. Only the report can be right.
  bool replacementLost = false;
};

const wchar_t* ProgramOf(Tool tool) {
  switch (tool) {
    case Tool::Allow:
      return L"Allow.exe";
    case Tool::Block:
      return L"Block.exe";
    case Tool::Remove:
      break;
  }
  return L"Remove.exe";
}

std::wstring TitleOf(Tool tool) {
  switch (tool) {
    case Tool::Allow:
      return L"Zelvane - Allow to Windows Firewal";
    case Tool::Block:
      return L"Zelvane - Block to Windows Firewal";
    case Tool::Remove:
      break;
  }
  return L"Remove From Windows Firewall";
}

std::wstring SuffixOf(Tool tool) {
  switch (tool) {
    case Tool::Allow:
      return L" Allowed/Updated To Windows Firewall.";
    case Tool::Block:
      return L" Blocked/Updated To Windows Firewall.";
    case Tool::Remove:
      break;
  }
  return L" Removed From Windows Firewall.";
}

bool IsOf(const Rule& rule, const Text& path) { return ToLower(rule.applicationName) == ToLower(path); }

bool Holds(const std::vector<Rule>& rules, const Rule& wanted) {
  return std::find(rules.begin(), rules.end(), wanted) != rules.end();
}

// The firewall every row starts from. Another program with the same file
// name comes first and shares the rule name, so a removal by plain name
// would take its rule instead of the program's.
struct Seeded {
  std::shared_ptr<Rule> otherGame = SeededRule(u"game.exe", kOtherGame, 1, 0);
  std::shared_ptr<Rule> gameIn = SeededRule(u"game.exe", kGame, 1, 0);
  std::shared_ptr<Rule> port = SeededRule(u"Web server", u"", 1, 0);
  std::shared_ptr<Rule> gameOut = SeededRule(u"Game.exe", u"C:\\GAMES\\GAME.EXE", 2, 0);
  std::shared_ptr<Rule> tool = SeededRule(u"tool.exe", kTool, 1, 0);
  AppEntry gameApp{u"game.exe", kGame, 2, u"*", 0, true};
  AppEntry otherGameApp{u"game.exe", kOtherGame, 2, u"*", 0, true};

  Firewall Make() const {
    Firewall firewall;
    for (const auto& rule : {otherGame, gameIn, port, gameOut, tool}) {
      firewall.rules.push_back(std::make_shared<Rule>(*rule));
    }
    firewall.apps = {otherGameApp, gameApp};
    return firewall;
  }
};

void PrintTo(const FaultCase& row, std::ostream* out) {
  *out << harness::ToUtf8(ProgramOf(row.tool)) << " on " << harness::ToUtf8(row.version) << ", "
       << (row.absent ? "firewall absent" : row.refusals);
}

std::string CaseName(const ::testing::TestParamInfo<FaultCase>& info) {
  const FaultCase& row = info.param;
  std::string name = std::to_string(info.index) + "_" + harness::ToUtf8(ProgramOf(row.tool)).substr(0, 5) + "_" +
                     harness::ToUtf8(row.version) + "_" + (row.absent ? std::string("absent") : row.refusals);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class FaultTest : public KitTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, SurvivesReportsTruthfullyAndLosesNothing) {
  const FaultCase& row = GetParam();
  const Seeded seeded;
  const Firewall before = seeded.Make();
  Seed(before);
  SetReportedVersion(row.version);
  harness::Environment extra;
  if (*row.refusals) extra.push_back({L"ZELVANE_STANDIN_REFUSE", harness::FromUtf8(row.refusals)});
  if (row.absent) extra.push_back({L"ZELVANE_STANDIN_ABSENT", L"1"});

  const ProgramRun run = RunWithReport(QuotedProgram(KitFolder(), ProgramOf(row.tool)) + kArguments, extra);

  ASSERT_TRUE(run.box) << "no report box";
  ASSERT_TRUE(run.exitCode) << "did not end after OK";
  const bool failed = !row.notChanged.empty();
  EXPECT_EQ(*run.exitCode, failed ? 1u : 0u) << "a crash or a wrong outcome";
  EXPECT_EQ(run.box->title, TitleOf(row.tool));
  std::wstring expectedText = L"2" + SuffixOf(row.tool);
  if (failed) {
    expectedText += L"\n\nNot changed (the firewall refused the change; try running as administrator):";
    for (const std::wstring& name : row.notChanged) expectedText += L"\n" + name;
  }
  EXPECT_EQ(run.box->text, expectedText);
  EXPECT_EQ(run.box->iconKind, failed ? harness::kIconWarning : harness::kIconInformation);
  if (*row.refusals) {
    const auto calls = Calls();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const auto& call) { return call.result == "refused"; }))
        << "the refusal never applied: the row proves nothing";
  }

  const Firewall after = State();
  const bool gameFailed = failed && row.notChanged.front() == L"game.exe";
  const bool toolFailed = failed && row.notChanged.back() == L"tool.exe";
  const std::int32_t action = row.tool == Tool::Allow ? 1 : 0;

  std::vector<Rule> others;
  for (const auto& rule : after.rules) {
    EXPECT_EQ(rule->name.find(u" {"), Text::npos) << "a rule kept its temporary name";
    if (!IsOf(*rule, kGame) && !IsOf(*rule, kTool)) others.push_back(*rule);
  }
  EXPECT_EQ(others, (std::vector<Rule>{*seeded.otherGame, *seeded.port})) << "another program's rule changed";
  const AppEntry* otherApp = after.FindApp(kOtherGame);
  ASSERT_TRUE(otherApp) << "another program's entry was lost";
  EXPECT_EQ(*otherApp, seeded.otherGameApp) << "another program's entry changed";

  if (std::wstring(row.version) == L"winxp") {
    std::vector<Rule> rules;
    for (const auto& rule : after.rules) rules.push_back(*rule);
    std::vector<Rule> rulesBefore;
    for (const auto& rule : before.rules) rulesBefore.push_back(*rule);
    EXPECT_EQ(rules, rulesBefore) << "the legacy branch touched the advanced rules";
    const AppEntry* game = after.FindApp(kGame);
    const AppEntry* tool = after.FindApp(kTool);
    if (gameFailed) {
      ASSERT_TRUE(game) << "the program's entry went although the change was refused";
      EXPECT_EQ(*game, seeded.gameApp);
    }
    if (!toolFailed) {
      if (row.tool == Tool::Remove) {
        EXPECT_FALSE(tool);
      } else {
        ASSERT_TRUE(tool) << "the walk did not go on to the second program";
        EXPECT_EQ(*tool, (AppEntry{u"tool.exe", kTool, 2, u"*", 0, row.tool == Tool::Allow}));
      }
    }
    return;
  }

  const std::vector<Rule> game = RulesOf(after, kGame);
  if (!gameFailed) {
    EXPECT_EQ(game, row.tool == Tool::Remove ? std::vector<Rule>{} : KitPair(u"game.exe", kGame, action));
  } else if (row.tool == Tool::Remove) {
    // Not removed, as the report says: what is left of the path is the old rules, as they were.
    EXPECT_FALSE(game.empty()) << "reported as not removed, yet gone";
    for (const Rule& rule : game) {
      EXPECT_TRUE(rule == *seeded.gameIn || rule == *seeded.gameOut) << "a rule of the path was changed";
    }
  } else if (!row.replacementLost) {
    // Either every old rule of the path is still there, or its replacement is.
    const bool oldKept = Holds(game, *seeded.gameIn) && Holds(game, *seeded.gameOut);
    const bool replaced = std::any_of(game.begin(), game.end(), [](const Rule& r) { return r.direction == 1; }) &&
                          std::any_of(game.begin(), game.end(), [](const Rule& r) { return r.direction == 2; });
    EXPECT_TRUE(oldKept || replaced) << "rules of the path lost without replacement";
  }
  const std::vector<Rule> tool = RulesOf(after, kTool);
  if (!toolFailed) {
    EXPECT_EQ(tool, row.tool == Tool::Remove ? std::vector<Rule>{} : KitPair(u"tool.exe", kTool, action))
        << "the walk did not go on to the second program";
  } else {
    EXPECT_EQ(tool, std::vector<Rule>{*seeded.tool}) << "the second program's rule changed although refused";
  }
}

const std::vector<std::wstring> kGameOnly = {L"game.exe"};
const std::vector<std::wstring> kBoth = {L"game.exe", L"tool.exe"};

// Counts from the start of the process: the first program's inbound and
// outbound rules write Name first (@1, @2), so the rename of its first matched
// rule is the third Rule.put.Name; its first matched rule is the second one met.
INSTANTIATE_TEST_SUITE_P(
    EachMember, FaultTest,
    ::testing::Values(FaultCase{Tool::Allow, L"win7", "-.create.HNetCfg.FwPolicy2@1", false, kGameOnly},
                      FaultCase{Tool::Block, L"win7", "FwPolicy2.get.Rules", false, kBoth},
                      FaultCase{Tool::Allow, L"win7", "Rules.get._NewEnum@1", false, kGameOnly},
                      FaultCase{Tool::Allow, L"win10", "Enum.next.Next@2", false, kGameOnly},
                      FaultCase{Tool::Block, L"win7", "Rule.get.ApplicationName@2", false, kGameOnly},
                      FaultCase{Tool::Remove, L"win7", "Rule.get.Name@1", false, kGameOnly},
                      FaultCase{Tool::Allow, L"win7", "Rule.put.Name@3", false, kGameOnly},
                      FaultCase{Tool::Block, L"vista", "Rules.call.Remove@1", false, kGameOnly},
                      FaultCase{Tool::Remove, L"win7", "Rules.call.Remove", false, kBoth},
                      FaultCase{Tool::Allow, L"win7", "-.create.HNetCfg.FWRule@1", false, kGameOnly},
                      FaultCase{Tool::Block, L"win7", "-.create.HNetCfg.FWRule@2", false, kGameOnly},
                      FaultCase{Tool::Allow, L"win7", "Rule.put.Name@1", false, kGameOnly},
                      FaultCase{Tool::Block, L"win7", "Rule.put.Description@1", false, kGameOnly},
                      FaultCase{Tool::Allow, L"win7", "Rule.put.ApplicationName@1", false, kGameOnly},
                      FaultCase{Tool::Block, L"win7", "Rule.put.Protocol@1", false, kGameOnly},
                      FaultCase{Tool::Allow, L"win7", "Rule.put.Enabled@1", false, kGameOnly},
                      FaultCase{Tool::Block, L"win7", "Rule.put.Profiles@1", false, kGameOnly},
                      FaultCase{Tool::Allow, L"win7", "Rule.put.Action@1", false, kGameOnly},
                      FaultCase{Tool::Block, L"win7", "Rule.put.Direction@1", false, kGameOnly},
                      FaultCase{Tool::Allow, L"win7", "Rule.put.EdgeTraversal@1", false, kGameOnly},
                      FaultCase{Tool::Allow, L"win7", "Rules.call.Add@1", false, kGameOnly, true},
                      FaultCase{Tool::Block, L"win7", "Rules.call.Add@2", false, kGameOnly, true},
                      FaultCase{Tool::Allow, L"winxp", "-.create.HNetCfg.FwMgr@1", false, kGameOnly},
                      FaultCase{Tool::Block, L"winxp", "AuthorizedApplications.call.Add@1", false, kGameOnly},
                      FaultCase{Tool::Remove, L"winxp", "AuthorizedApplications.call.Remove@1", false, kGameOnly},
                      FaultCase{Tool::Allow, L"win7", "", true, kBoth},
                      FaultCase{Tool::Remove, L"winxp", "", true, kBoth},
                      // The advanced branch makes the manager but relies on nothing it gives.
                      FaultCase{Tool::Allow, L"win7", "-.create.HNetCfg.FwMgr", false, {}}),
    CaseName);

}  // namespace
}  // namespace zelvane::programs
