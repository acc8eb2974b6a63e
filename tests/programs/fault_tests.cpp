// The tools against a firewall that refuses one member at a time, rejects one
// value of a new rule, or is not there at all: the real programs, the real
// IDispatch path, the stand-in's refusals. Each row of fault_table.txt starts
// one tool once on two programs and checks that it survives, that its report
// says exactly what became of each program, that the firewall holds what the
// report says, and that no other program's rule changes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "tests/programs/kit_fixture.h"
#include "tests/support/outcome_agreement.h"
#include "tests/support/test_names.h"
#include "tools/core/firewall/firewall_action.h"

namespace zelvane::programs {
namespace {

using standin::AppEntry;
using standin::Firewall;
using tools::ArgumentOutcome;

constexpr char16_t kGame[] = u"C:\\Games\\game.exe";
constexpr char16_t kTool[] = u"C:\\Tools\\tool.exe";
constexpr char16_t kOtherGame[] = u"D:\\Other\\game.exe";
constexpr wchar_t kArguments[] = L" C:\\Games\\game.exe C:\\Tools\\tool.exe";

// A row of fault_table.txt: what became of each program is the outcome the
// report lists it under.
struct FaultCase {
  Tool tool = Tool::Allow;
  std::string version;
  std::string refusals;  // access refusals; empty: none
  std::string invalid;   // values a new rule rejects; empty: none
  bool absent = false;
  ArgumentOutcome gameFate = ArgumentOutcome::Changed;  // C:\Games\game.exe
  ArgumentOutcome toolFate = ArgumentOutcome::Changed;  // C:\Tools\tool.exe
};

// Stops the test program: a table or seed it cannot read must not pass as
// no rows or an empty firewall.
[[noreturn]] void Unreadable(const char* file, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", file, why.c_str());
  std::abort();
}
[[noreturn]] void Unreadable(const std::string& why) { Unreadable("fault_table.txt", why); }

// The table as the behaviour comparison reads it too.
std::vector<FaultCase> FaultTable() {
  std::ifstream file(std::filesystem::path(harness::FromUnixPath(ZELVANE_FAULT_TABLE_UNIX)));
  if (!file) Unreadable("cannot be opened");
  const std::pair<const char*, Tool> tools[] = {
      {"Allow", Tool::Allow}, {"Block", Tool::Block}, {"Remove", Tool::Remove}};
  const std::pair<const char*, ArgumentOutcome> fates[] = {{"changed", ArgumentOutcome::Changed},
                                                           {"refused", ArgumentOutcome::RefusedAccess},
                                                           {"rejected", ArgumentOutcome::NotAccepted},
                                                           {"in-part", ArgumentOutcome::ChangedInPart}};
  const auto lookUp = [](const auto& names, const std::string& word, const std::string& line) {
    for (const auto& [name, value] : names) {
      if (word == name) return value;
    }
    Unreadable("no such word \"" + word + "\" in: " + line);
  };
  std::vector<FaultCase> rows;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::string tool, fault, game, second, extra;
    if (!(fields >> tool) || tool.front() == '#') continue;  // a blank line or a comment
    FaultCase row;
    if (!(fields >> row.version >> fault >> game >> second) || (fields >> extra)) {
      Unreadable("not five columns: " + line);
    }
    row.tool = lookUp(tools, tool, line);
    row.gameFate = lookUp(fates, game, line);
    row.toolFate = lookUp(fates, second, line);
    if (fault.rfind("refuse=", 0) == 0) {
      row.refusals = fault.substr(7);
    } else if (fault.rfind("invalid=", 0) == 0) {
      row.invalid = fault.substr(8);
    } else if (fault == "absent") {
      row.absent = true;
    } else {
      Unreadable("no such fault \"" + fault + "\" in: " + line);
    }
    rows.push_back(row);
  }
  if (rows.empty()) Unreadable("no rows");
  return rows;
}

// The firewall every row starts from, as fault_seed.txt holds it (the
// behaviour comparison seeds the same file): the other game's rule first,
// sharing the name, then the game's pair, the tool's rule and a port rule.
Firewall FaultSeed() {
  std::ifstream file(std::filesystem::path(harness::FromUnixPath(ZELVANE_FAULT_SEED_UNIX)));
  if (!file) Unreadable("fault_seed.txt", "cannot be opened");
  std::string state, line;
  while (std::getline(file, line)) {
    if (line.rfind('#', 0) != 0) state += line + "\n";
  }
  Firewall seeded;
  std::string error;
  if (!standin::Parse(state, seeded, error)) Unreadable("fault_seed.txt", error);
  return seeded;
}

void PrintTo(const FaultCase& row, std::ostream* out) {
  *out << harness::ToUtf8(ProgramOf(row.tool)) << " on " << row.version << ", "
       << (row.absent ? "firewall absent" : row.refusals + " " + row.invalid);
}

std::string CaseName(const ::testing::TestParamInfo<FaultCase>& info) {
  const FaultCase& row = info.param;
  return testing::AsTestName(std::to_string(info.index) + "_" + harness::ToUtf8(ProgramOf(row.tool)).substr(0, 5) +
                             "_" + row.version + "_" +
                             (row.absent ? std::string("absent") : row.refusals + row.invalid));
}

// The report's lists, in their order, and the programs each holds.
std::wstring ExpectedReport(const FaultCase& row) {
  // The count leaves out the programs not changed; the tests' own token is an elevated one.
  const auto unchanged = [](ArgumentOutcome fate) {
    return fate == ArgumentOutcome::RefusedAccess || fate == ArgumentOutcome::NotAccepted;
  };
  std::wstring text = ReportOf(row.tool, 2 - unchanged(row.gameFate) - unchanged(row.toolFate));
  const std::pair<ArgumentOutcome, const wchar_t*> lists[] = {{ArgumentOutcome::RefusedAccess, kRefusedHeadingElevated},
                                                              {ArgumentOutcome::NotAccepted, kNotAcceptedHeading},
                                                              {ArgumentOutcome::ChangedInPart, kChangedInPartHeading}};
  for (const auto& [fate, heading] : lists) {
    if (row.gameFate != fate && row.toolFate != fate) continue;
    text += L"\n\n" + std::wstring(heading);
    if (row.gameFate == fate) text += L"\ngame.exe";
    if (row.toolFate == fate) text += L"\ntool.exe";
  }
  return text;
}

tools::FirewallAction FirewallActionOf(Tool tool) {
  switch (tool) {
    case Tool::Allow:
      return tools::FirewallAction::Allow;
    case Tool::Block:
      return tools::FirewallAction::Block;
    case Tool::Remove:
      break;
  }
  return tools::FirewallAction::Remove;
}

class FaultTest : public KitTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, ReportsWhatBecameOfEachProgramAndTheFirewallAgrees) {
  const FaultCase& row = GetParam();
  const Firewall before = FaultSeed();
  // What the rows rely on: a removal by plain name would meet the other game first.
  ASSERT_FALSE(before.rules.empty());
  ASSERT_EQ(before.rules[0]->applicationName, kOtherGame);
  ASSERT_EQ(before.rules[0]->name, u"game.exe");
  ASSERT_EQ(RulesOf(before, kGame).size(), 2u) << "the game's inbound and outbound rules";
  ASSERT_EQ(RulesOf(before, kTool).size(), 1u);
  const AppEntry* gameApp = before.FindApp(kGame);
  const AppEntry* otherGameApp = before.FindApp(kOtherGame);
  ASSERT_TRUE(gameApp && otherGameApp);
  Seed(before);
  SetReportedVersion(harness::FromUtf8(row.version).c_str());
  harness::Environment extra;
  if (!row.refusals.empty()) extra.push_back({L"ZELVANE_STANDIN_REFUSE", harness::FromUtf8(row.refusals)});
  if (!row.invalid.empty()) extra.push_back({L"ZELVANE_STANDIN_INVALID", harness::FromUtf8(row.invalid)});
  if (row.absent) extra.push_back({L"ZELVANE_STANDIN_ABSENT", L"1"});

  const ProgramRun run = RunWithReport(QuotedProgram(KitFolder(), ProgramOf(row.tool)) + kArguments, extra);

  ASSERT_TRUE(run.box) << "no report box";
  ASSERT_TRUE(run.exitCode) << "did not end after OK";
  const bool failed = row.gameFate != ArgumentOutcome::Changed || row.toolFate != ArgumentOutcome::Changed;
  EXPECT_EQ(*run.exitCode, failed ? 1u : 0u) << "a crash or a wrong outcome";
  EXPECT_TRUE(BoxShows(run.box, TitleOf(row.tool), ExpectedReport(row),
                       failed ? harness::kIconWarning : harness::kIconInformation));
  if (!row.refusals.empty() || !row.invalid.empty()) {
    const auto calls = Calls();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const auto& call) {
      return call.result == "refused" || call.result == "0x80070057";
    })) << "the refusal never applied: the row proves nothing";
  }

  const Firewall after = State();
  const tools::FirewallAction action = FirewallActionOf(row.tool);
  const bool anyInPart =
      row.gameFate == ArgumentOutcome::ChangedInPart || row.toolFate == ArgumentOutcome::ChangedInPart;

  for (const auto& rule : after.rules) {
    if (!anyInPart) {
      EXPECT_EQ(rule->name.find(u" {"), Text::npos) << "a rule kept its temporary name";
    }
  }
  EXPECT_EQ(RulesNotOf(RulesNotOf(RuleValues(after.rules), kGame), kTool),
            RulesNotOf(RulesNotOf(RuleValues(before.rules), kGame), kTool))
      << "another program's rule changed";
  const AppEntry* otherApp = after.FindApp(kOtherGame);
  ASSERT_TRUE(otherApp) << "another program's entry was lost";
  EXPECT_EQ(*otherApp, *otherGameApp) << "another program's entry changed";

  // What the report says of each program is what the firewall holds.
  if (row.version == "winxp") {
    EXPECT_EQ(RuleValues(after.rules), RuleValues(before.rules)) << "the legacy branch touched the advanced rules";
    EXPECT_EQ(testing::EntriesDisagreement(row.gameFate, action, u"game.exe", kGame, {*gameApp},
                                           testing::EntriesOf(after, kGame)),
              "")
        << "game.exe";
    EXPECT_EQ(
        testing::EntriesDisagreement(row.toolFate, action, u"tool.exe", kTool, {}, testing::EntriesOf(after, kTool)),
        "")
        << "tool.exe";
    return;
  }
  EXPECT_EQ(testing::RulesDisagreement(row.gameFate, action, u"game.exe", kGame, RulesOf(before, kGame),
                                       RulesOf(after, kGame)),
            "")
      << "game.exe";
  EXPECT_EQ(testing::RulesDisagreement(row.toolFate, action, u"tool.exe", kTool, RulesOf(before, kTool),
                                       RulesOf(after, kTool)),
            "")
      << "tool.exe";
}

INSTANTIATE_TEST_SUITE_P(EachMember, FaultTest, ::testing::ValuesIn(FaultTable()), CaseName);

}  // namespace
}  // namespace zelvane::programs
