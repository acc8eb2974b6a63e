// Which rules are a program's, on a rule set shaped like a real machine's:
// rules stored with the variables the firewall service expands, in other
// spellings of the same full path, or in 8.3 form, the service rules of
// svchost.exe, and rules and arguments that no path comparison expects.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/programs/kit_fixture.h"

namespace zelvane::programs {
namespace {

using standin::Firewall;
using standin::Rule;
using standin::RulePtr;

RulePtr ServiceRule(const Text& name, const Text& application, const Text& service) {
  RulePtr rule = SeededRule(name, application);
  rule->serviceName = service;
  rule->serviceNameSet = true;
  return rule;
}

// What a run leaves: the seeded rules that are not taken, in their order,
// then the new pair of each program.
std::vector<Rule> Expected(const Firewall& seeded, const std::vector<RulePtr>& taken, const std::vector<Rule>& added) {
  std::vector<Rule> expected;
  for (const auto& rule : seeded.rules) {
    if (std::find(taken.begin(), taken.end(), rule) == taken.end()) expected.push_back(*rule);
  }
  expected.insert(expected.end(), added.begin(), added.end());
  return expected;
}

std::size_t WalksIn(const std::vector<standin::LoggedCall>& calls) {
  return std::count_if(calls.begin(), calls.end(), [](const auto& call) { return call.member == "_NewEnum"; });
}

// ---- A program under %ProgramFiles% ----

constexpr wchar_t kGame[] = L"C:\\Program Files\\Game\\game.exe";

enum class Spelling { AsStored, OtherCase, ShortName };

struct VariableCase {
  Tool tool;
  Spelling spelling;
};

void PrintTo(const VariableCase& row, std::ostream* out) {
  static constexpr const char* kSpellings[] = {"the path as stored", "the path in other case", "the short name"};
  *out << harness::ToUtf8(ProgramOf(row.tool)) << " on " << kSpellings[static_cast<int>(row.spelling)];
}

class StoredWithVariables : public KitTest, public ::testing::WithParamInterface<VariableCase> {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    // The file exists, so that it has a long and a short form.
    std::filesystem::create_directories(std::filesystem::path(kGame).parent_path());
    std::ofstream(std::filesystem::path(kGame)).put('\0');
  }
};

TEST_P(StoredWithVariables, TheProgramsRulesGoHoweverStoredAndNoOtherRuleChanges) {
  const VariableCase& row = GetParam();
  std::wstring argument = kGame;
  if (row.spelling == Spelling::OtherCase) argument = L"c:\\PROGRAM FILES\\game\\Game.EXE";
  if (row.spelling == Spelling::ShortName) {
    wchar_t shortName[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(kGame, shortName, MAX_PATH);
    ASSERT_GT(length, 0u);
    argument.assign(shortName, length);
    if (EqualsIgnoringCase(AsText(argument), AsText(kGame))) GTEST_SKIP() << "this Wine gives no short names";
  }
  const Text path = AsText(argument);
  wchar_t shortBuffer[MAX_PATH] = {};
  const DWORD shortLength = GetShortPathNameW(kGame, shortBuffer, MAX_PATH);
  const Text shortGame = AsText(std::wstring(shortBuffer, shortLength));
  const bool hasShortName = shortLength > 0 && !EqualsIgnoringCase(shortGame, AsText(kGame));

  Firewall seeded = standin::Windows10Rules();
  std::vector<RulePtr> programs = {
      SeededRule(u"Game", u"%ProgramFiles%\\Game\\game.exe", 1),
      SeededRule(u"Game", u"%PROGRAMFILES%\\game\\GAME.EXE", 2),
      SeededRule(u"game.exe", u"%SystemDrive%\\Program Files\\Game\\game.exe", 2, 0),
      SeededRule(u"Game direct", u"c:\\program files\\game\\game.exe", 1, 0),
      // Named directly, so the service it serves does not keep it.
      ServiceRule(u"Game service direct", u"C:\\Program Files\\Game\\game.exe", u"GameSvc"),
      // The same path as Windows spells it in full.
      SeededRule(u"Game", u"C:\\Program Files\\Game\\\\game.exe"),
      SeededRule(u"Game", u"C:/Program Files/Game/game.exe", 2),
      SeededRule(u"Game", u"C:\\Program Files\\Game\\game.exe.", 1, 0),
      SeededRule(u"Game", u"C:\\Program Files\\Game\\.\\game.exe"),
      SeededRule(u"Game", u"\\\\?\\C:\\Program Files\\Game\\game.exe", 2, 0),
  };
  std::vector<RulePtr> kept = {
      // Only through its variable, for one service: the service's own rule.
      ServiceRule(u"Game service", u"%ProgramFiles%\\Game\\game.exe", u"GameSvc"),
      // The same names for other files.
      SeededRule(u"game.exe", u"%ProgramFiles%\\Other\\game.exe"),
      SeededRule(u"Game", u"D:\\Program Files\\Game\\game.exe"),
      SeededRule(u"game.exe", u"%ProgramFiles%\\Game\\game.exe.old"),
      // A user's variable means another folder to the service.
      SeededRule(u"Game", u"%USERPROFILE%\\..\\..\\Program Files\\Game\\game.exe"),
      SeededRule(u"Game", u"%ProgramFiles(x86)%\\Game\\game.exe"),
      // A short name of no existing file is compared as stored.
      SeededRule(u"Game", u"C:\\PROGRA~1\\Gone\\game.exe"),
  };
  if (hasShortName) {
    // Stored in 8.3 form: the program's by its long form, unless it serves a service.
    programs.push_back(SeededRule(u"Game short", shortGame, 1, 0));
    programs.push_back(SeededRule(u"Game short", u"%SystemDrive%" + shortGame.substr(2), 2, 0));
    // Named as the argument spells it, it is the program's whatever it serves.
    const RulePtr service = ServiceRule(u"Game short service", shortGame, u"GameSvc");
    (row.spelling == Spelling::ShortName ? programs : kept).push_back(service);
  }
  // Interleaved with the machine's rules, so the walk meets them apart.
  for (std::size_t i = 0; i < std::max(programs.size(), kept.size()); ++i) {
    if (i < programs.size()) seeded.AddRule(programs[i]);
    if (i < kept.size()) seeded.AddRule(kept[i]);
    seeded.AddRule(SeededRule(u"Tool " + AsText(std::to_wstring(i)), u"%SystemRoot%\\system32\\tool.exe"));
  }
  Seed(seeded);

  const ProgramRun run = RunWithReport(QuotedProgram(KitFolder(), ProgramOf(row.tool)) + L" \"" + argument + L"\"");
  EXPECT_TRUE(BoxShows(run.box, TitleOf(row.tool), ReportOf(row.tool, 1), harness::kIconInformation));
  EXPECT_EQ(run.exitCode, 0u);

  std::vector<Rule> pair;
  if (row.tool != Tool::Remove) {
    pair = KitPair(AsText(argument.substr(argument.rfind(L'\\') + 1)), path, ActionOf(row.tool));
  }
  EXPECT_TRUE(SameRules(RuleValues(State().rules), Expected(seeded, programs, pair)));
  EXPECT_EQ(WalksIn(Calls()), 1u);
}

INSTANTIATE_TEST_SUITE_P(EachTool, StoredWithVariables,
                         ::testing::Values(VariableCase{Tool::Allow, Spelling::AsStored},
                                           VariableCase{Tool::Block, Spelling::OtherCase},
                                           VariableCase{Tool::Remove, Spelling::AsStored},
                                           VariableCase{Tool::Allow, Spelling::ShortName},
                                           VariableCase{Tool::Remove, Spelling::ShortName}));

// ---- svchost.exe ----

class SvchostTest : public KitTest {};

TEST_F(SvchostTest, RemoveLeavesTheServicesRulesAndTakesTheOthers) {
  Firewall seeded = standin::Windows10Rules();
  std::vector<RulePtr> serviceRules;
  for (const auto& rule : seeded.rules) {
    if (rule->serviceNameSet && !rule->serviceName.empty()) serviceRules.push_back(rule);
  }
  ASSERT_GT(serviceRules.size(), 20u) << "the seed has the system's service rules";
  const std::vector<RulePtr> taken = {
      SeededRule(u"svchost", u"%SystemRoot%\\System32\\svchost.exe"),
      SeededRule(u"svchost", u"%windir%\\system32\\SVCHOST.EXE", 2),
      // Named directly: the service does not keep it.
      ServiceRule(u"svchost direct", u"C:\\Windows\\System32\\svchost.exe", u"dnscache"),
      // A service name that names no service.
      ServiceRule(u"svchost unnamed", u"%SystemRoot%\\system32\\svchost.exe", u""),
  };
  for (const auto& rule : taken) seeded.AddRule(rule);
  Seed(seeded);

  const ProgramRun run =
      RunWithReport(QuotedProgram(KitFolder(), L"Remove.exe") + L" C:\\Windows\\System32\\svchost.exe");
  EXPECT_TRUE(BoxShows(run.box, TitleOf(Tool::Remove), ReportOf(Tool::Remove, 1), harness::kIconInformation));
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(SameRules(RuleValues(State().rules), Expected(seeded, taken, {})));
}

// ---- Rules and arguments no comparison expects ----

class OddInputTest : public KitTest, public ::testing::WithParamInterface<Tool> {};

TEST_P(OddInputTest, OddRulesAndTrailingDotsChangeNothingOfAnotherProgram) {
  const Tool tool = GetParam();
  Firewall seeded = standin::Windows10Rules();
  const RulePtr gameIn = SeededRule(u"game.exe", u"C:\\Games\\game.exe");
  const RulePtr gameOut = SeededRule(u"game.exe", u"C:\\Games\\game.exe", 2);
  Text longPlain = u"C:\\";
  while (longPlain.size() < 9996) longPlain += u"long\\";
  longPlain.resize(9996);
  longPlain += u".exe";
  Text longVariables;
  while (longVariables.size() < 10000) longVariables += u"%SystemRoot%\\";
  longVariables.resize(10000);
  const std::vector<RulePtr> odd = {
      SeededRule(u"null", u""),  // ApplicationName never written
      [] {
        RulePtr empty = SeededRule(u"empty", u"");
        empty->applicationNameSet = true;
        return empty;
      }(),
      SeededRule(u"percent", u"%"),
      SeededRule(u"percents", u"%%"),
      SeededRule(u"open variable", u"%ProgramFiles\\Games\\game.exe"),
      SeededRule(u"unknown variable", u"%NoSuchVariable%\\game.exe"),
      SeededRule(u"game.exe", longPlain),
      SeededRule(u"game.exe", longVariables),
      SeededRule(u"game.exe", u"D:\\Other\\game.exe", 2),
  };
  seeded.AddRule(gameIn);
  for (const auto& rule : odd) seeded.AddRule(rule);
  seeded.AddRule(gameOut);
  Seed(seeded);

  // The ones with trailing dots are no .exe the tools take; the last names
  // its folder with one, and the tools take it as given.
  const std::wstring arguments =
      L" C:\\Games\\game.exe C:\\Games\\game.exe. \"C:\\Games\\game.exe. .\" C:\\Games\\game.exe... "
      L"C:\\Games.\\tool.exe";
  const ProgramRun run = RunWithReport(QuotedProgram(KitFolder(), ProgramOf(tool)) + arguments);
  EXPECT_TRUE(BoxShows(run.box, TitleOf(tool), ReportOf(tool, 5), harness::kIconInformation));
  EXPECT_EQ(run.exitCode, 0u);

  std::vector<Rule> pairs;
  if (tool != Tool::Remove) {
    pairs = KitPair(u"game.exe", u"C:\\Games\\game.exe", ActionOf(tool));
    const auto toolPair = KitPair(u"tool.exe", u"C:\\Games.\\tool.exe", ActionOf(tool));
    pairs.insert(pairs.end(), toolPair.begin(), toolPair.end());
  }
  EXPECT_TRUE(SameRules(RuleValues(State().rules), Expected(seeded, {gameIn, gameOut}, pairs)));
}

INSTANTIATE_TEST_SUITE_P(EachTool, OddInputTest, ::testing::Values(Tool::Allow, Tool::Block, Tool::Remove));

}  // namespace
}  // namespace zelvane::programs
