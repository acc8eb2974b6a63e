// The tools against a firewall that refuses one member at a time, rejects one
// value of a new rule, or is not there at all: the real programs, the real
// IDispatch path, the stand-in's refusals. Each row starts one tool once on
// two programs and checks that it survives, that its report says exactly
// what became of each program, that the firewall holds what the report says,
// and that no other program's rule changes.
#include <algorithm>
#include <ostream>

#include "tests/programs/kit_fixture.h"
#include "tests/support/test_names.h"

namespace zelvane::programs {
namespace {

using standin::AppEntry;
using standin::Firewall;
using standin::Rule;

constexpr char16_t kGame[] = u"C:\\Games\\game.exe";
constexpr char16_t kTool[] = u"C:\\Tools\\tool.exe";
constexpr char16_t kOtherGame[] = u"D:\\Other\\game.exe";
constexpr wchar_t kArguments[] = L" C:\\Games\\game.exe C:\\Tools\\tool.exe";

// What became of a program, as the report lists it.
enum class Fate { Changed, Refused, NotAccepted, InPart };

struct FaultCase {
  Tool tool;
  const wchar_t* version;
  const char* refusals;  // access refusals; empty: none
  const char* invalid;   // values a new rule rejects; empty: none
  bool absent;
  Fate gameFate;  // C:\Games\game.exe
  Fate toolFate;  // C:\Tools\tool.exe
};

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
       << (row.absent ? "firewall absent" : std::string(row.refusals) + " " + row.invalid);
}

std::string CaseName(const ::testing::TestParamInfo<FaultCase>& info) {
  const FaultCase& row = info.param;
  return testing::AsTestName(std::to_string(info.index) + "_" + harness::ToUtf8(ProgramOf(row.tool)).substr(0, 5) +
                             "_" + harness::ToUtf8(row.version) + "_" +
                             (row.absent ? std::string("absent") : std::string(row.refusals) + row.invalid));
}

// The report's lists, in their order, and the programs each holds.
std::wstring ExpectedReport(const FaultCase& row) {
  std::wstring text = ReportOf(row.tool, 2);
  const std::pair<Fate, const wchar_t*> lists[] = {
      {Fate::Refused, L"Not changed (the firewall refused the change; try running as administrator):"},
      {Fate::NotAccepted, L"Not changed (the firewall did not accept the change):"},
      {Fate::InPart, L"Changed only in part (check these programs in Windows Firewall):"}};
  for (const auto& [fate, heading] : lists) {
    if (row.gameFate != fate && row.toolFate != fate) continue;
    text += L"\n\n" + std::wstring(heading);
    if (row.gameFate == fate) text += L"\ngame.exe";
    if (row.toolFate == fate) text += L"\ntool.exe";
  }
  return text;
}

class FaultTest : public KitTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, ReportsWhatBecameOfEachProgramAndTheFirewallAgrees) {
  const FaultCase& row = GetParam();
  const Seeded seeded;
  const Firewall before = seeded.Make();
  Seed(before);
  SetReportedVersion(row.version);
  harness::Environment extra;
  if (*row.refusals) extra.push_back({L"ZELVANE_STANDIN_REFUSE", harness::FromUtf8(row.refusals)});
  if (*row.invalid) extra.push_back({L"ZELVANE_STANDIN_INVALID", harness::FromUtf8(row.invalid)});
  if (row.absent) extra.push_back({L"ZELVANE_STANDIN_ABSENT", L"1"});

  const ProgramRun run = RunWithReport(QuotedProgram(KitFolder(), ProgramOf(row.tool)) + kArguments, extra);

  ASSERT_TRUE(run.box) << "no report box";
  ASSERT_TRUE(run.exitCode) << "did not end after OK";
  const bool failed = row.gameFate != Fate::Changed || row.toolFate != Fate::Changed;
  EXPECT_EQ(*run.exitCode, failed ? 1u : 0u) << "a crash or a wrong outcome";
  EXPECT_EQ(run.box->title, TitleOf(row.tool));
  EXPECT_EQ(run.box->text, ExpectedReport(row));
  EXPECT_EQ(run.box->iconKind, failed ? harness::kIconWarning : harness::kIconInformation);
  if (*row.refusals || *row.invalid) {
    const auto calls = Calls();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const auto& call) {
      return call.result == "refused" || call.result == "0x80070057";
    })) << "the refusal never applied: the row proves nothing";
  }

  const Firewall after = State();
  const std::int32_t action = ActionOf(row.tool);
  const bool anyInPart = row.gameFate == Fate::InPart || row.toolFate == Fate::InPart;

  for (const auto& rule : after.rules) {
    if (!anyInPart) EXPECT_EQ(rule->name.find(u" {"), Text::npos) << "a rule kept its temporary name";
  }
  EXPECT_EQ(RulesNotOf(RulesNotOf(RuleValues(after.rules), kGame), kTool),
            (std::vector<Rule>{*seeded.otherGame, *seeded.port}))
      << "another program's rule changed";
  const AppEntry* otherApp = after.FindApp(kOtherGame);
  ASSERT_TRUE(otherApp) << "another program's entry was lost";
  EXPECT_EQ(*otherApp, seeded.otherGameApp) << "another program's entry changed";

  if (std::wstring(row.version) == L"winxp") {
    EXPECT_EQ(RuleValues(after.rules), RuleValues(before.rules)) << "the legacy branch touched the advanced rules";
    const AppEntry* game = after.FindApp(kGame);
    const AppEntry* tool = after.FindApp(kTool);
    if (row.gameFate != Fate::Changed) {
      ASSERT_TRUE(game) << "the program's entry went although not changed";
      EXPECT_EQ(*game, seeded.gameApp);
    }
    if (row.toolFate != Fate::Changed || row.tool == Tool::Remove) {
      EXPECT_FALSE(tool) << "the second program was not listed before";
    } else {
      ASSERT_TRUE(tool) << "the second program's entry is missing";
      EXPECT_EQ(*tool, (AppEntry{u"tool.exe", kTool, 2, u"*", 0, row.tool == Tool::Allow}));
    }
    return;
  }

  // What the report says of each program is what the rule set holds.
  const auto check = [&](Fate fate, const Text& path, const Text& name, const std::vector<Rule>& seededRules) {
    const std::vector<Rule> now = RulesOf(after, path);
    switch (fate) {
      case Fate::Changed:
        EXPECT_EQ(now, row.tool == Tool::Remove ? std::vector<Rule>{} : KitPair(name, path, action)) << ToUtf8(path);
        break;
      case Fate::Refused:
      case Fate::NotAccepted:
        EXPECT_EQ(now, seededRules) << ToUtf8(path) << " reported as not changed";
        break;
      case Fate::InPart:
        EXPECT_NE(now, seededRules) << ToUtf8(path) << " reported as changed in part";
        break;
    }
    if (row.tool != Tool::Remove) {
      const bool in = std::any_of(now.begin(), now.end(), [](const Rule& r) { return r.direction == 1; });
      const bool out = std::any_of(now.begin(), now.end(), [](const Rule& r) { return r.direction == 2; });
      const bool outBefore =
          std::any_of(seededRules.begin(), seededRules.end(), [](const Rule& r) { return r.direction == 2; });
      EXPECT_TRUE(in && (out || !outBefore)) << ToUtf8(path) << ": a direction lost its rule";
    }
  };
  check(row.gameFate, kGame, u"game.exe", {*seeded.gameIn, *seeded.gameOut});
  check(row.toolFate, kTool, u"tool.exe", {*seeded.tool});
}

constexpr Fate kOk = Fate::Changed;
constexpr Fate kRefused = Fate::Refused;
constexpr Fate kRejected = Fate::NotAccepted;
constexpr Fate kInPart = Fate::InPart;

// Refusals count from the start of the process. One walk serves both
// programs: the new pairs are added first, then the walk meets gameIn
// (the first rule whose Name is read and which is renamed and removed),
// gameOut, tool, and the new pairs.
INSTANTIATE_TEST_SUITE_P(
    EachMember, FaultTest,
    ::testing::Values(FaultCase{Tool::Allow, L"win7", "-.create.HNetCfg.FwPolicy2@1", "", false, kRefused, kRefused},
                      FaultCase{Tool::Block, L"win7", "FwPolicy2.get.Rules", "", false, kRefused, kRefused},
                      FaultCase{Tool::Allow, L"win7", "Rules.get._NewEnum@1", "", false, kRefused, kRefused},
                      FaultCase{Tool::Allow, L"win10", "Enum.next.Next@2", "", false, kRefused, kRefused},
                      // An unreadable rule may be anybody's; the walk goes on and takes what it can.
                      FaultCase{Tool::Block, L"win7", "Rule.get.ApplicationName@2", "", false, kInPart, kInPart},
                      FaultCase{Tool::Remove, L"win7", "Rule.get.Name@1", "", false, kInPart, kOk},
                      FaultCase{Tool::Allow, L"win7", "Rule.put.Name@3", "", false, kOk, kRefused},
                      FaultCase{Tool::Block, L"vista", "Rules.call.Remove@1", "", false, kInPart, kOk},
                      FaultCase{Tool::Remove, L"win7", "Rules.call.Remove", "", false, kRefused, kRefused},
                      FaultCase{Tool::Allow, L"win7", "-.create.HNetCfg.FWRule@1", "", false, kRefused, kOk},
                      FaultCase{Tool::Block, L"win7", "-.create.HNetCfg.FWRule@2", "", false, kRefused, kOk},
                      FaultCase{Tool::Allow, L"win7", "", "Rule.put.Name@1", false, kRejected, kOk},
                      FaultCase{Tool::Block, L"win7", "", "Rule.put.Description@1", false, kRejected, kOk},
                      FaultCase{Tool::Allow, L"win7", "", "Rule.put.ApplicationName@1", false, kRejected, kOk},
                      FaultCase{Tool::Block, L"win7", "", "Rule.put.Protocol@1", false, kRejected, kOk},
                      FaultCase{Tool::Allow, L"win7", "", "Rule.put.Enabled@1", false, kRejected, kOk},
                      FaultCase{Tool::Block, L"win7", "", "Rule.put.Profiles@1", false, kRejected, kOk},
                      // Where the firewall's own defaults differ from what Block wants.
                      FaultCase{Tool::Block, L"win7", "", "Rule.put.Action", false, kRejected, kRejected},
                      FaultCase{Tool::Block, L"win7", "", "Rule.put.Direction@2", false, kRejected, kOk},
                      FaultCase{Tool::Allow, L"win7", "", "Rule.put.EdgeTraversal@1", false, kRejected, kOk},
                      FaultCase{Tool::Allow, L"win7", "Rules.call.Add@1", "", false, kRefused, kOk},
                      FaultCase{Tool::Block, L"win7", "Rules.call.Add@2", "", false, kRefused, kOk},
                      FaultCase{Tool::Allow, L"winxp", "-.create.HNetCfg.FwMgr@1", "", false, kRefused, kRefused},
                      FaultCase{Tool::Block, L"winxp", "AuthorizedApplications.call.Add@1", "", false, kRefused, kOk},
                      FaultCase{Tool::Block, L"winxp", "AuthorizedApplication.put.Enabled@1", "", false, kRefused, kOk},
                      FaultCase{Tool::Remove, L"winxp", "AuthorizedApplications.call.Remove@1", "", false, kRefused,
                                kOk},
                      FaultCase{Tool::Allow, L"win7", "", "", true, kRejected, kRejected},
                      FaultCase{Tool::Remove, L"winxp", "", "", true, kRejected, kRejected},
                      // The advanced branch makes the manager but relies on nothing it gives.
                      FaultCase{Tool::Allow, L"win7", "-.create.HNetCfg.FwMgr", "", false, kOk, kOk}),
    CaseName);

}  // namespace
}  // namespace zelvane::programs
