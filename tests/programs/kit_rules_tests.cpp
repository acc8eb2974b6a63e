// Remove's run over the kit's own rules on a rule set shaped like a Windows
// 10 machine's: the pairs the tools wrote go after the question, every
// other rule stays, look-alikes included.
#include <windows.h>

#include <algorithm>

#include "tests/programs/kit_fixture.h"

namespace zelvane::programs {
namespace {

using standin::Firewall;
using standin::Rule;

constexpr wchar_t kGame[] = L"C:\\Games\\game.exe";
constexpr wchar_t kTool[] = L"C:\\Program Files\\Tool\\tool.exe";
constexpr char16_t kViewer[] = u"C:\\Apps\\viewer.exe";

std::wstring KitRulesLine() { return QuotedProgram(KitFolder(), ProgramOf(Tool::Remove)) + L" /kitrules"; }

class KitRulesTest : public KitTest {
 protected:
  // The machine's rules with two that look like the kit's but are another's,
  // then the pairs the tools write for the game (Allow) and the tool (Block).
  void SeedWithTheToolsPairs() {
    Firewall seeded = standin::Windows10Rules();
    Rule onePort = KitPair(u"viewer.exe", kViewer, testing::kRuleAllow)[0];
    onePort.protocol = 6;
    Rule otherDescription = KitPair(u"viewer.exe", kViewer, testing::kRuleBlock)[1];
    otherDescription.description = u"Viewer";
    seeded.rules.push_back(std::make_shared<Rule>(onePort));
    seeded.rules.push_back(std::make_shared<Rule>(otherDescription));
    Seed(seeded);
    others_ = RuleValues(seeded.rules);
    for (const auto& [tool, path] : {std::pair{Tool::Allow, kGame}, std::pair{Tool::Block, kTool}}) {
      const ProgramRun run = RunWithReport(QuotedProgram(KitFolder(), ProgramOf(tool)) + L" \"" + path + L"\"");
      ASSERT_EQ(run.exitCode, 0u);
    }
    ASSERT_EQ(State().rules.size(), others_.size() + 4);
  }
  std::vector<Rule> others_;
};

TEST_F(KitRulesTest, AskedWithNoAsDefaultThenOnlyThePairsTheToolsWroteGo) {
  SetReportedVersion(L"win10");
  SeedWithTheToolsPairs();
  harness::ChildProcess process = Start(KitRulesLine());
  const auto question = harness::WaitForMessageBox(process.pid(), kBoxTimeoutMs);
  ASSERT_TRUE(question);
  EXPECT_TRUE(BoxShows(question, TitleOf(Tool::Remove),
                       L"Remove the 4 firewall rules that this kit made for 2 programs?\n"
                       L"Programs the kit blocked will no longer be blocked, and programs it allowed no longer "
                       L"allowed.\n\ngame.exe\ntool.exe",
                       harness::kIconWarning));
  EXPECT_EQ(question->buttons, (std::vector<int>{IDYES, IDNO}));
  EXPECT_EQ(DefaultButton(*question), IDNO);
  EXPECT_EQ(State().rules.size(), others_.size() + 4) << "nothing before the answer";
  EXPECT_TRUE(YesThenReport(process, *question, Tool::Remove, ReportOf(Tool::Remove, 2)));
  EXPECT_TRUE(SameRules(RuleValues(State().rules), others_));

  // Nothing of the kit's is left: said so, and nothing changes.
  const ProgramRun again = RunWithReport(KitRulesLine());
  EXPECT_TRUE(BoxShows(again.box, TitleOf(Tool::Remove), L"No firewall rules made by this kit were found.",
                       harness::kIconInformation));
  EXPECT_EQ(again.exitCode, 0u);
  EXPECT_TRUE(SameRules(RuleValues(State().rules), others_));
}

TEST_F(KitRulesTest, NoLeavesEveryRule) {
  SetReportedVersion(L"win10");
  SeedWithTheToolsPairs();
  const std::vector<Rule> before = RuleValues(State().rules);
  harness::ChildProcess process = Start(KitRulesLine());
  const auto question = harness::WaitForMessageBox(process.pid(), kBoxTimeoutMs);
  ASSERT_TRUE(question);
  ASSERT_TRUE(harness::PressButton(*question, IDNO));
  EXPECT_EQ(process.WaitForExit(kExitTimeoutMs), 1u);
  EXPECT_TRUE(SameRules(RuleValues(State().rules), before));
}

// On XP the kit's entries of both profiles' lists go; Windows's own stay.
TEST_F(KitTest, OnXpTheKitsEntriesOfBothProfilesGo) {
  SetReportedVersion(L"winxp");
  const standin::AppEntry game{u"game.exe", AsText(kGame), 2, u"*", 0, true};
  const standin::AppEntry messenger = WindowsMessengerEntry();
  Firewall seeded;
  seeded.apps = {messenger, game};
  seeded.domainApps = {game, messenger};
  Seed(seeded);
  harness::ChildProcess process = Start(KitRulesLine());
  const auto question = harness::WaitForMessageBox(process.pid(), kBoxTimeoutMs);
  ASSERT_TRUE(question);
  EXPECT_EQ(question->text.substr(0, question->text.find(L'\n')),
            L"Remove the 2 firewall rules that this kit made for 1 program?");
  EXPECT_TRUE(YesThenReport(process, *question, Tool::Remove, ReportOf(Tool::Remove, 1)));
  EXPECT_EQ(State().apps, std::vector<standin::AppEntry>{messenger});
  EXPECT_EQ(State().domainApps, std::vector<standin::AppEntry>{messenger});
}

}  // namespace
}  // namespace zelvane::programs
