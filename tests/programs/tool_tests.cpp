// The tools as a user meets them: started by Explorer's right-click
// entry, by dropping files, or with nothing; against the stand-in firewall.
#include <algorithm>

#include "shared/core/elevated_retry.h"
#include "tests/programs/kit_fixture.h"

namespace zelvane::programs {
namespace {

using standin::AppEntry;
using standin::Firewall;
using standin::Rule;

class ToolTest : public KitTest {};

TEST_F(ToolTest, ExplorerRightClickAllowsTheClickedProgram) {
  // Explorer's command line: the quoted tool directly followed by the quoted file.
  const ProgramRun run = RunWithReport(QuotedProgram(KitFolder(), L"Allow.exe") + L"\"C:\\Games\\game.exe\"");
  EXPECT_TRUE(BoxShows(run.box, TitleOf(Tool::Allow), ReportOf(Tool::Allow, 1), harness::kIconInformation));
  EXPECT_EQ(run.exitCode, 0u);
  // Looks the rules up by path, so the check covers the whole pair stored for this program and
  // would also catch a leftover third rule.
  EXPECT_EQ(RulesOf(State(), u"C:\\Games\\game.exe"), KitPair(u"game.exe", u"C:\\Games\\game.exe", 1));

  // Both rules filled under the rule name, then added: nothing to rename after.
  std::vector<std::string> writes;
  // Keeps only property writes on rule objects. Adds are method calls and are filtered out, so
  // this list proves the order of the writes, not when each rule was added.
  for (const auto& call : Calls()) {
    if (call.className == "Rule" && call.kind == "put") {
      writes.push_back(call.member + " " + call.argType + ":" +
                       harness::ToUtf8(std::wstring(call.argValue.begin(), call.argValue.end())));
    }
  }
  // The order matters as well as the values, because the comparison below is between whole
  // vectors. The text before the colon is the member and its argument type, so a value passed with
  // another type fails too.
  const std::vector<std::string> inbound = {"Name BSTR:game.exe",
                                            "Description BSTR:game.exe",
                                            "ApplicationName BSTR:C:\\Games\\game.exe",
                                            "Protocol I2:256",
                                            "Enabled BOOL:-1",
                                            "Profiles I4:2147483647",
                                            "Action I2:1",
                                            "Direction I2:1",
                                            "EdgeTraversal BOOL:-1"};
  std::vector<std::string> expected = inbound;
  // The outbound rule repeats the first eight writes and leaves out the ninth, EdgeTraversal,
  // which is set for the inbound rule only.
  expected.insert(expected.end(), inbound.begin(), inbound.end() - 1);
  // The inbound writes fill indexes 0 to 8, so the outbound ones start at 9 and its Direction, the
  // eighth, is at 9 + 7 = 16. Adding a write to the list above moves this index.
  expected[16] = "Direction I2:2";
  EXPECT_EQ(writes, expected);
}

// On Windows each of these calls goes to the firewall service: a new program
// costs its two Adds, replacing a pair two Adds and a rename and a Remove per
// old rule, and a program without rules nothing.
TEST_F(ToolTest, EachToolMakesOnlyTheServiceCallsItNeeds) {
  const Text path = u"C:\\Games\\game.exe";
  const struct {
    Tool tool;
    bool seededPair;
    // Replacing a pair takes 2 Adds plus a rename and a Remove for each of 2 old rules, so 2 + 2 *
    // 2 = 6. Remove over a pair skips the Adds, which leaves 4.
    int calls;
  } cases[] = {
      {Tool::Allow, false, 2}, {Tool::Allow, true, 6},   {Tool::Block, true, 6},
      {Tool::Remove, true, 4}, {Tool::Remove, false, 0},
  };
  for (const auto& c : cases) {
    Firewall seeded = standin::Windows10Rules();
    if (c.seededPair) {
      for (const Rule& rule : KitPair(u"game.exe", path, 1)) seeded.rules.push_back(std::make_shared<Rule>(rule));
    }
    Seed(seeded);
    // Taken after seeding and before the start, so the slice from this position on holds only this
    // run's calls, whatever the log already contained.
    const std::size_t before = Calls().size();
    const ProgramRun run = RunWithReport(QuotedProgram(KitFolder(), ProgramOf(c.tool)) + L" C:\\Games\\game.exe");
    ASSERT_EQ(run.exitCode, 0u) << ::testing::PrintToString(c.tool);
    const std::vector<standin::LoggedCall> calls = Calls();
    EXPECT_EQ(standin::StoreChangingCalls({calls.begin() + before, calls.end()}), c.calls)
        << ::testing::PrintToString(c.tool) << (c.seededPair ? " over a pair" : " on a new program");
    // The expected rules don't depend on seededPair: Allow and Block must end with exactly one
    // pair whether or not an old one was there, and Remove with none.
    const std::vector<Rule> expected =
        c.tool == Tool::Remove ? std::vector<Rule>{} : KitPair(u"game.exe", path, ActionOf(c.tool));
    EXPECT_EQ(RulesOf(State(), path), expected);
  }
}

// Refused at every write, a tool leaves the stored set exactly as it was.
TEST_F(ToolTest, EveryWriteRefusedLeavesTheRuleSetAsItWas) {
  Firewall seeded = standin::Windows10Rules();
  for (const Rule& rule : KitPair(u"game.exe", u"C:\\Games\\game.exe", 1))
    seeded.rules.push_back(std::make_shared<Rule>(rule));
  for (const Tool tool : {Tool::Allow, Tool::Block, Tool::Remove}) {
    // Seeds again for each tool, so a change that slipped through in one round can't distort the
    // next.
    Seed(seeded);
    const ProgramRun run = RunWithReport(QuotedProgram(KitFolder(), ProgramOf(tool)) + L" C:\\Games\\game.exe",
                                         {{L"ZELVANE_STANDIN_REFUSE", L"Rules.call.Add,Rules.call.Remove,Rule.put.*"}});
    EXPECT_EQ(run.exitCode, 1u) << ::testing::PrintToString(tool);
    // Compares the whole rule set, not just the program's rules, so damage to an unrelated rule
    // shows up as well.
    EXPECT_TRUE(SameRules(RuleValues(State().rules), RuleValues(seeded.rules))) << ::testing::PrintToString(tool);
  }
}

TEST_F(ToolTest, ReportClosesTheToolAQuarterSecondAfterOk) {
  const ProgramRun run = RunWithReport(QuotedProgram(KitFolder(), L"Remove.exe") + L" C:\\x\\a.exe");
  ASSERT_TRUE(run.box);
  // exitCode is an optional, so this asks whether the tool ended at all; a code of 0 passes. The
  // timing below means something only if it did.
  ASSERT_TRUE(run.exitCode);
  // The floor is 50 ms below the nominal 250 ms, which leaves room for timer jitter. The ceiling
  // is wide, so a slow machine passes but a tool that lingers does not.
  EXPECT_GE(run.millisecondsFromOkToExit, 200u);
  EXPECT_LT(run.millisecondsFromOkToExit, 5000u);
}

TEST_F(ToolTest, FilesDroppedOnBlockAreCountedAndTheProgramsBlocked) {
  const ProgramRun run = RunWithReport(QuotedProgram(KitFolder(), L"Block.exe") +
                                       L" C:\\a\\one.exe \"C:\\My Files\\notes.txt\" C:\\b\\TWO.COM");
  // The report counts all three files, including the text file that gets no rules.
  EXPECT_TRUE(BoxShows(run.box, TitleOf(Tool::Block), ReportOf(Tool::Block, 3), harness::kIconInformation));
  const Firewall state = State();
  EXPECT_EQ(RulesOf(state, u"C:\\a\\one.exe"), KitPair(u"one.exe", u"C:\\a\\one.exe", 0));
  EXPECT_EQ(RulesOf(state, u"C:\\b\\TWO.COM"), KitPair(u"TWO.COM", u"C:\\b\\TWO.COM", 0));
  // Two programs with a pair each make 4 rules, so a rule for notes.txt would raise the total.
  EXPECT_EQ(state.rules.size(), 4u) << "nothing for the text file";
}

// Rules must be matched by path, ignoring case, and not by name. The Windows firewall removes
// rules by name, so removing "game.exe" directly could take the copy under D:\Old, which comes
// first. That is why an old rule is renamed before its Remove.
TEST_F(ToolTest, RemoveTakesEveryRuleOfTheProgramAndLeavesTheRest) {
  Firewall seeded;
  // Another copy of the program elsewhere shares the rule name and comes first.
  seeded.rules = {SeededRule(u"game.exe", u"D:\\Old\\game.exe"), SeededRule(u"old", u"C:\\GAMES\\GAME.EXE"),
                  SeededRule(u"Web server", u""), SeededRule(u"game.exe", u"c:\\games\\game.exe", 2),
                  SeededRule(u"editor", u"C:\\Tools\\editor.exe")};
  Seed(seeded);
  const ProgramRun run = RunWithReport(QuotedProgram(KitFolder(), L"Remove.exe") + L"\"C:\\Games\\game.exe\"");
  EXPECT_TRUE(BoxShows(run.box, TitleOf(Tool::Remove), ReportOf(Tool::Remove, 1), harness::kIconInformation));
  const Firewall state = State();
  // Entries 1 and 3 hold the program's path in other letter cases and must go. Entries 0, 2 and 4
  // must survive unchanged and in their old order.
  EXPECT_EQ(RuleValues(state.rules), (std::vector<Rule>{*seeded.rules[0], *seeded.rules[2], *seeded.rules[4]}));
}

TEST_F(ToolTest, SamePathTwiceEndsWithOnePair) {
  const ProgramRun run =
      RunWithReport(QuotedProgram(KitFolder(), L"Allow.exe") + L" C:\\Games\\game.exe c:\\GAMES\\Game.exe");
  ASSERT_TRUE(run.box);
  // Both arguments are counted although they name the same file.
  EXPECT_EQ(run.box->text, L"2 Allowed/Updated To Windows Firewall.");
  // The second argument replaces the pair made for the first, so the name and path that remain
  // have the second one's spelling. The lookup uses the first spelling and still finds them.
  EXPECT_EQ(RulesOf(State(), u"C:\\Games\\game.exe"), KitPair(u"Game.exe", u"c:\\GAMES\\Game.exe", 1));
}

// A path and its spelling through a machine-wide variable name one program,
// whichever comes first: one pair, under the later spelling.
TEST_F(ToolTest, APathAndItsVariableSpellingEndWithOnePairInEitherOrder) {
  const std::wstring plain = L"\"C:\\Program Files\\Game\\game.exe\"";
  const std::wstring variable = L"\"%ProgramFiles%\\Game\\game.exe\"";
  const struct {
    std::wstring arguments;
    std::u16string last;
  } orders[] = {{plain + L" " + variable, u"%ProgramFiles%\\Game\\game.exe"},
                {variable + L" " + plain, u"C:\\Program Files\\Game\\game.exe"}};
  for (const auto& order : orders) {
    Seed(Firewall{});
    const ProgramRun run = RunWithReport(QuotedProgram(KitFolder(), L"Allow.exe") + L" " + order.arguments);
    ASSERT_TRUE(run.box);
    EXPECT_EQ(run.box->text, L"2 Allowed/Updated To Windows Firewall.");
    const Firewall state = State();
    ASSERT_EQ(state.rules.size(), 2u) << harness::ToUtf8(order.arguments);
    for (const auto& rule : state.rules) EXPECT_EQ(rule->applicationName, order.last);
  }
}

TEST_F(ToolTest, WindowsXpUsesTheListOfAuthorizedApplications) {
  SetReportedVersion(L"winxp");
  Firewall seeded;
  // An advanced rule for the same program acts as a witness: it must still be there after Block
  // has worked on the application list.
  seeded.rules = {SeededRule(u"game.exe", u"C:\\Games\\game.exe")};
  Seed(seeded);
  const std::wstring game = L"\"C:\\Games\\game.exe\"";

  ASSERT_TRUE(RunWithReport(QuotedProgram(KitFolder(), L"Block.exe") + game).box);
  Firewall state = State();
  ASSERT_EQ(state.apps.size(), 1u);
  EXPECT_EQ(state.apps[0], (AppEntry{u"game.exe", u"C:\\Games\\game.exe", 2, u"*", 0, false}));
  EXPECT_EQ(state.rules.size(), 1u) << "the advanced rules are not touched";

  ASSERT_TRUE(RunWithReport(QuotedProgram(KitFolder(), L"Allow.exe") + game).box);
  // The earlier state is a snapshot, so it has to be read again after each run. There is no new
  // seeding here: Allow must enable the entry Block made, not add a second one.
  state = State();
  ASSERT_EQ(state.apps.size(), 1u);
  EXPECT_TRUE(state.apps[0].enabled);

  const ProgramRun removed = RunWithReport(QuotedProgram(KitFolder(), L"Remove.exe") + game);
  ASSERT_TRUE(removed.box);
  EXPECT_EQ(removed.box->iconKind, harness::kIconInformation);
  EXPECT_TRUE(State().apps.empty());
}

TEST_F(ToolTest, WithoutArgumentsTheToolDescribesItselfAndStays) {
  const struct {
    const wchar_t* program;
    const wchar_t* caption;
    const wchar_t* descriptionStart;
  } cases[] = {
      {L"Block.exe", L"Zelvane - (Right Click) Block To Windows Firewall",
       L"This program will auto remove any old firewall rules and add a new rule to block"},
      {L"Rules.exe", L"Zelvane - (Right Click) Show Windows Firewall Rules",
       L"Shows the Windows Firewall rules of a program. Right-click a program and choose"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(harness::ToUtf8(c.program));
    harness::ChildProcess process = Start(QuotedProgram(KitFolder(), c.program));
    const auto window = WaitForMainWindow(process.pid());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->caption, c.caption);
    EXPECT_EQ(window->clientSize.cx, 408);
    EXPECT_EQ(window->clientSize.cy, 86);
    EXPECT_EQ(window->style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
    EXPECT_NE(window->owner, nullptr) << "an owned window gets no taskbar button";
    const auto children = harness::ChildWindows(window->hwnd);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].className, L"Static");
    EXPECT_EQ(children[0].caption.rfind(c.descriptionStart, 0), 0u);

    Sleep(1000);
    EXPECT_TRUE(process.Running()) << "it stays until closed";
    EXPECT_FALSE(harness::WaitForMessageBox(process.pid(), 100));
    PostMessageW(window->hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(process.WaitForExit(kExitTimeoutMs), 0u);
    EXPECT_TRUE(Calls().empty()) << "no firewall object is made";
  }
}

// Escape closes the description as Alt+F4 does.
TEST_F(ToolTest, EscapeClosesTheDescription) {
  for (const wchar_t* program : {L"Allow.exe", L"Remove.exe", L"Rules.exe"}) {
    harness::ChildProcess process = Start(QuotedProgram(KitFolder(), program));
    const auto window = WaitForMainWindow(process.pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(harness::PressKeys(window->hwnd, {VK_ESCAPE}));
    EXPECT_EQ(process.WaitForExit(kExitTimeoutMs), 0u);
  }
}

TEST_F(ToolTest, RefusedChangesAreNamedWithAWarning) {
  Firewall seeded;
  seeded.rules = {SeededRule(u"old", u"C:\\Games\\game.exe")};
  Seed(seeded);
  const ProgramRun run = RunWithReport(QuotedProgram(KitFolder(), L"Allow.exe") + L" C:\\Games\\game.exe C:\\a\\ok.exe",
                                       {{L"ZELVANE_STANDIN_REFUSE", L"Rules.call.Add@1"}});
  ASSERT_TRUE(run.box);
  EXPECT_EQ(run.box->text,
            L"1 Allowed/Updated To Windows Firewall.\n\n" + std::wstring(kRefusedHeadingElevated) + L"\ngame.exe");
  EXPECT_EQ(run.box->iconKind, harness::kIconWarning);
  EXPECT_EQ(run.exitCode, 1u);
  const Firewall state = State();
  EXPECT_EQ(RulesOf(state, u"C:\\Games\\game.exe"), std::vector<Rule>{*seeded.rules[0]}) << "the old rule stays";
  EXPECT_EQ(RulesOf(state, u"C:\\a\\ok.exe").size(), 2u);
}

TEST_F(ToolTest, MissingFirewallIsReportedTruthfully) {
  for (const wchar_t* version : {L"win7", L"winxp"}) {
    SetReportedVersion(version);
    const ProgramRun run = RunWithReport(QuotedProgram(KitFolder(), L"Block.exe") + L" C:\\Games\\game.exe",
                                         {{L"ZELVANE_STANDIN_ABSENT", L"1"}});
    ASSERT_TRUE(run.box);
    EXPECT_EQ(run.box->iconKind, harness::kIconWarning);
    // The leading newline requires the name to start a line of its own, as in the list of
    // unchanged programs.
    EXPECT_NE(run.box->text.find(L"\ngame.exe"), std::wstring::npos);
    EXPECT_EQ(run.exitCode, 1u);
  }
}

// Every member refused, or the ProgIDs not registered at all: each tool
// still reports, names what it could not change, and closes.
constexpr wchar_t kRefuseEverything[] =
    L"FwMgr.get.*,LocalPolicy.get.*,Profile.get.*,AuthorizedApplications.call.*,AuthorizedApplication.put.*,"
    L"FwPolicy2.get.*,Rules.get.*,Rules.call.*,Rule.get.*,Rule.put.*,Enum.next.*";

TEST_F(ToolTest, AFirewallThatRefusesEveryCallChangesNothing) {
  Firewall seeded;
  seeded.rules = {SeededRule(u"game.exe", u"C:\\Games\\game.exe")};
  // Both stores hold an entry, because the win7 runs work on the rules and the winxp runs on the
  // application list.
  seeded.apps = {AppEntry{u"game.exe", u"C:\\Games\\game.exe", 2, u"*", 0, true}};
  Seed(seeded);
  for (const wchar_t* version : {L"win7", L"winxp"}) {
    SetReportedVersion(version);
    for (const wchar_t* tool : {L"Allow.exe", L"Block.exe", L"Remove.exe"}) {
      const ProgramRun run = RunWithReport(QuotedProgram(KitFolder(), tool) + L"\"C:\\Games\\game.exe\"",
                                           {{L"ZELVANE_STANDIN_REFUSE", kRefuseEverything}});
      ASSERT_TRUE(run.box) << harness::ToUtf8(tool);
      EXPECT_EQ(run.box->iconKind, harness::kIconWarning);
      EXPECT_NE(run.box->text.find(L"\ngame.exe"), std::wstring::npos);
      EXPECT_EQ(run.exitCode, 1u);
    }
  }
  // Read once after all six runs. With no seeding in between, a change made by any of them would
  // still show here.
  const Firewall state = State();
  ASSERT_EQ(state.rules.size(), 1u);
  EXPECT_EQ(*state.rules[0], *seeded.rules[0]);
  EXPECT_EQ(state.apps, seeded.apps);
}

// Takes the stand-in's ProgIDs out of the registry for one test and puts them back.
class UnregisteredProgIds {
 public:
  // Deletes the ProgID keys machine-wide, so the tools started as separate processes miss them
  // too. Results are ignored, since a key that is already gone is just as good.
  UnregisteredProgIds() {
    for (const wchar_t* progId : kProgIds) {
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(L"Software\\Classes\\") + progId).c_str());
    }
  }
  ~UnregisteredProgIds() {
    const HMODULE server = LoadLibraryW(L"C:\\testbed\\standin_firewall.dll");
    if (!server) return;
    if (const auto registerServer = reinterpret_cast<HRESULT(WINAPI*)()>(
            reinterpret_cast<void*>(GetProcAddress(server, "DllRegisterServer")))) {
      registerServer();
    }
    FreeLibrary(server);
  }
  // A copy would run the destructor a second time and could put the registration back while the
  // test still needs it gone.
  UnregisteredProgIds(const UnregisteredProgIds&) = delete;
  UnregisteredProgIds& operator=(const UnregisteredProgIds&) = delete;

 private:
  static constexpr const wchar_t* kProgIds[] = {L"HNetCfg.FwMgr", L"HNetCfg.FwAuthorizedApplication",
                                                L"HNetCfg.FwPolicy2", L"HNetCfg.FWRule"};
};

TEST_F(ToolTest, UnregisteredFirewallIsReportedTruthfully) {
  // Must be a named object: a temporary would restore the keys at the end of this statement. A
  // failed ASSERT returns from the test, which still runs the destructor.
  const UnregisteredProgIds unregistered;
  for (const wchar_t* version : {L"win7", L"winxp"}) {
    SetReportedVersion(version);
    const ProgramRun run = RunWithReport(QuotedProgram(KitFolder(), L"Allow.exe") + L" C:\\Games\\game.exe");
    ASSERT_TRUE(run.box);
    EXPECT_EQ(run.box->iconKind, harness::kIconWarning);
    EXPECT_NE(run.box->text.find(L"\ngame.exe"), std::wstring::npos);
    EXPECT_EQ(run.exitCode, 1u);
  }
  EXPECT_TRUE(Calls().empty()) << "no stand-in object could be made";
}

// Whatever the command line holds, the tool counts what the wide argument
// rules make of it, changes the firewall only for accepted paths, and closes.
TEST_F(ToolTest, OddCommandLinesAreCountedAndSurvived) {
  const std::wstring tool = QuotedProgram(KitFolder(), L"Remove.exe");
  std::wstring manyArguments = tool;
  for (int i = 0; i < 8200; ++i) manyArguments += (i % 10) ? L" y" : L" x.exe";
  ASSERT_LT(manyArguments.size(), kLongestCommandLine);
  std::wstring longest = tool + L" \"C:\\";
  longest += std::wstring(kLongestCommandLine - 1 - longest.size() - 5, L'a') + L".exe\"";
  const std::wstring cases[] = {
      tool + L" \"\"",
      tool + L" \"C:\\x\\game.exe \" C:\\x\\\" q\"\\\"uote.exe",
      tool + L" C:\\x\\tab\there.exe\t\tC:\\y.com",
      tool + L" C:\\x\\\xD800lone.exe \xDC00.com",
      tool + L" noslash.exe \\\\\\ \\\\server\\share\\tool.com",
      manyArguments,
      longest,
  };
  for (const std::wstring& commandLine : cases) {
    const ProgramRun run = RunWithReport(commandLine);
    ASSERT_TRUE(run.box) << harness::ToUtf8(commandLine.substr(0, 200));
    EXPECT_EQ(run.box->text, std::to_wstring(SplitArguments(commandLine).size()) + L" Removed From Windows Firewall.");
    EXPECT_TRUE(run.exitCode);
  }
  EXPECT_TRUE(State().rules.empty());
}

}  // namespace
}  // namespace zelvane::programs
