// Rules.exe, the tool that shows programs' firewall rules and changes none:
// on a rule set shaped like a Windows 10 machine's, its box lists exactly the
// rules Remove takes for each program (plus the services' rules Remove leaves
// alone), says what each is, and the firewall hears no write; below 6.0 it
// shows where each program stands in both profiles' lists.
// With ZELVANE_SCREENSHOT_DIR set, the box of the first test is saved there
// as rules.bmp.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/programs/kit_fixture.h"

namespace zelvane::programs {
namespace {

using standin::Firewall;
using standin::Rule;
using standin::RulePtr;

constexpr wchar_t kRulesTitle[] = L"Zelvane - Windows Firewall Rules";
constexpr wchar_t kRulesCaption[] = L"Zelvane - (Right Click) Show Windows Firewall Rules";
constexpr wchar_t kUnavailable[] = L"Windows Firewall is not available; its service may be stopped.";
constexpr wchar_t kUnreadRule[] = L"a rule that could not be read";
constexpr wchar_t kProgressClass[] = L"ZelvaneProgressWindow";
constexpr wchar_t kWaitingBefore[] = L"Waiting for another of the kit's tools to finish\u2026 (";
// Long names in both folders, so that the file has an 8.3 form that differs.
constexpr wchar_t kGame[] = L"C:\\Program Files\\Game Server\\game.exe";
constexpr wchar_t kTool[] = L"C:\\Tools\\tool.exe";

std::wstring RulesLine(const std::wstring& arguments) {
  return QuotedProgram(KitFolder(), L"Rules.exe") + L" " + arguments;
}

// A rule as a program's installer or a user would store it: any protocol,
// enabled, every profile.
RulePtr StoredRule(const Text& name, const Text& application, std::int32_t direction, std::int32_t action) {
  RulePtr rule = SeededRule(name, application, direction, action);
  rule->protocol = 256;
  return rule;
}

// The calls that would change the firewall: every put, and every call but Item
// and the profile's choice, which only read.
std::vector<std::string> Writes(const std::vector<standin::LoggedCall>& calls) {
  std::vector<std::string> writes;
  for (const standin::LoggedCall& call : calls) {
    const bool reads = call.member == "Item" || call.member == "GetProfileByType";
    if (call.kind == "put" || (call.kind == "call" && !reads))
      writes.push_back(call.className + " " + call.kind + " " + call.member);
  }
  return writes;
}

std::wstring ShortForm(const std::wstring& path) {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : path;
}

void MaybeSaveScreenshot(HWND window, const wchar_t* name) {
  const wchar_t* folder = _wgetenv(L"ZELVANE_SCREENSHOT_DIR");
  if (!folder || !*folder) return;
  const std::wstring windowsFolder = folder[0] == L'/' ? harness::FromUnixPath(folder) : std::wstring(folder);
  EXPECT_TRUE(harness::SaveScreenshot(window, windowsFolder + L"\\" + name + L".bmp")) << harness::ToUtf8(name);
}

std::wstring Joined(const std::vector<std::wstring>& lines, const wchar_t* between = L"\n") {
  std::wstring text;
  for (const std::wstring& line : lines) text += (text.empty() ? L"" : between) + line;
  return text;
}

class RulesViewTest : public KitTest {
 protected:
  // Shows the box until it is read (and saved as a screenshot when asked),
  // presses OK and waits for the end.
  ProgramRun Show(const std::wstring& arguments, const harness::Environment& extra = {},
                  const wchar_t* screenshot = nullptr) {
    ProgramRun run;
    harness::ChildProcess process = Start(RulesLine(arguments), extra);
    run.box = harness::WaitForMessageBox(process.pid(), kBoxTimeoutMs);
    if (!run.box) return run;
    if (screenshot) MaybeSaveScreenshot(run.box->hwnd, screenshot);
    EXPECT_EQ(run.box->buttons, std::vector<int>{IDOK}) << "no retry, no question";
    EXPECT_TRUE(harness::PressOk(*run.box));
    run.exitCode = process.WaitForExit(kExitTimeoutMs);
    return run;
  }
  // Starts with an empty call log, so that it holds the next run's calls only.
  void ClearCalls() {
    std::error_code ignored;
    std::filesystem::remove(logPath_, ignored);
  }
};

// One rule of the program and the line the box shows for it; whether Remove takes it.
struct Listed {
  RulePtr rule;
  std::wstring line;
  bool removed = true;
};

TEST_F(RulesViewTest, ListsExactlyWhatRemoveTakesPlusTheServicesRuleAndWritesNothing) {
  SetReportedVersion(L"win10");
  // The file exists, so that its 8.3 form has a long form to be matched by.
  std::filesystem::create_directories(std::filesystem::path(kGame).parent_path());
  std::ofstream(std::filesystem::path(kGame)).put('\0');
  const std::wstring shortGame = ShortForm(kGame);
  ASSERT_NE(harness::Lower(shortGame), harness::Lower(kGame)) << "this Wine gives no short names";

  // The kit's pair, as the real Allow writes it.
  Seed(standin::Windows10Rules());
  const ProgramRun allow = RunWithReport(QuotedProgram(KitFolder(), ProgramOf(Tool::Allow)) + L" \"" + kGame + L"\"");
  ASSERT_EQ(allow.exitCode, 0u);
  Firewall seeded = State();
  ASSERT_EQ(RulesOf(seeded, AsText(kGame)).size(), 2u);
  std::vector<Listed> listed = {{seeded.rules[seeded.rules.size() - 2], L"Allow in (as this kit makes it)"},
                                {seeded.rules.back(), L"Allow out (as this kit makes it)"}};

  const auto add = [&](const RulePtr& rule, const std::wstring& line, bool removed = true) {
    listed.push_back({rule, line, removed});
    seeded.AddRule(rule);
  };
  add(StoredRule(u"Game through a variable", u"%ProgramFiles%\\Game Server\\game.exe", 2, 1),
      L"Allow out \"Game through a variable\", path %ProgramFiles%\\Game Server\\game.exe");
  // The same file name in another folder, and the same folder on another drive.
  seeded.AddRule(StoredRule(u"game.exe", u"%ProgramFiles%\\Other\\game.exe", 1, 1));
  seeded.AddRule(StoredRule(u"Game Server", u"D:\\Program Files\\Game Server\\game.exe", 1, 1));
  add(StoredRule(u"Game by its short name", AsText(shortGame), 1, 1),
      L"Allow in \"Game by its short name\", path " + shortGame);
  RulePtr service = StoredRule(u"Game service", u"%SystemDrive%\\Program Files\\Game Server\\game.exe", 1, 1);
  service->serviceName = u"GameSvc";
  service->serviceNameSet = true;
  add(service,
      L"Allow in \"Game service\", service GameSvc, path %SystemDrive%\\Program Files\\Game Server\\game.exe "
      L"(a service's rule: the kit leaves it alone)",
      false);
  RulePtr off = StoredRule(u"Game (off)", AsText(kGame), 2, 0);
  off->enabled = false;
  add(off, L"Block out (off) \"Game (off)\"");
  RulePtr server = StoredRule(u"Game server", AsText(kGame), 1, 0);
  server->protocol = 6;
  server->localPorts = u"27015";
  server->profiles = standin::kProfilePrivate | standin::kProfilePublic;
  server->remoteAddresses = u"LocalSubnet";
  server->grouping = u"Games";
  add(server,
      L"Block in \"Game server\", TCP local port 27015, private and public profiles, "
      L"remote addresses LocalSubnet, group \"Games\"");
  RulePtr copy = std::make_shared<Rule>(*server);
  copy->name = u"Game server copy";
  add(copy,
      L"Block in \"Game server copy\", TCP local port 27015, private and public profiles, "
      L"remote addresses LocalSubnet, group \"Games\" (a duplicate)");
  Seed(seeded);
  const std::vector<Rule> before = RuleValues(seeded.rules);

  ClearCalls();
  std::vector<std::wstring> lines = {L"game.exe has " + std::to_wstring(listed.size()) + L" firewall rules:"};
  for (const Listed& rule : listed) lines.push_back(rule.line);
  const ProgramRun run = Show(L"\"" + std::wstring(kGame) + L"\" C:\\Docs\\notes.txt " + kTool, {}, L"rules");
  EXPECT_TRUE(BoxShows(run.box, kRulesTitle, Joined(lines) + L"\n\ntool.exe has no firewall rules.",
                       harness::kIconInformation));
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(Writes(Calls()), std::vector<std::string>{});
  EXPECT_TRUE(SameRules(RuleValues(State().rules), before));

  // Remove, on the same program over the same rule set, takes every rule
  // listed but the service's.
  Seed(seeded);
  const ProgramRun remove = RunWithReport(QuotedProgram(KitFolder(), ProgramOf(Tool::Remove)) + L" \"" + kGame + L"\"");
  EXPECT_TRUE(BoxShows(remove.box, TitleOf(Tool::Remove), ReportOf(Tool::Remove, 1), harness::kIconInformation));
  std::vector<Rule> left;
  for (const RulePtr& rule : seeded.rules) {
    const auto found = std::find_if(listed.begin(), listed.end(), [&](const Listed& one) { return one.rule == rule; });
    if (found == listed.end() || !found->removed) left.push_back(*rule);
  }
  EXPECT_TRUE(SameRules(RuleValues(State().rules), left));
}

TEST_F(RulesViewTest, OnXpShowsWhereEachProgramStandsInBothProfilesLists) {
  SetReportedVersion(L"winxp");
  const standin::AppEntry game{u"game.exe", u"C:\\Games\\game.exe", 2, u"*", 0, true};
  const standin::AppEntry tool{u"tool.exe", AsText(kTool), 2, u"*", 0, false};
  const standin::AppEntry messenger = WindowsMessengerEntry();
  Firewall seeded;
  seeded.apps = {messenger, game};
  seeded.domainApps = {tool, messenger};
  Seed(seeded);

  const ProgramRun run = Show(L"C:\\GAMES\\GAME.EXE C:\\Tools\\tool.exe C:\\Apps\\viewer.exe");
  EXPECT_TRUE(BoxShows(run.box, kRulesTitle,
                       L"GAME.EXE is allowed in the standard profile.\n\n"
                       L"tool.exe is listed in the domain profile but not allowed.\n\n"
                       L"viewer.exe is not in the firewall's lists.",
                       harness::kIconInformation));
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(Writes(Calls()), std::vector<std::string>{});
  const Firewall after = State();
  EXPECT_EQ(after.apps, seeded.apps);
  EXPECT_EQ(after.domainApps, seeded.domainApps);
}

TEST_F(RulesViewTest, TwentyFiveProgramsDroppedAtOnceFitOneBoxOfTwentyLines) {
  SetReportedVersion(L"win10");
  Seed(standin::Windows10Rules());
  std::wstring arguments;
  std::vector<std::wstring> headings;
  for (int i = 100; i < 125; ++i) {
    const std::wstring name = L"app" + std::to_wstring(i) + L".exe";
    arguments += L" C:\\Apps\\" + name;
    if (headings.size() < 20) headings.push_back(name + L" has no firewall rules.");
  }
  const ProgramRun run = Show(arguments);
  EXPECT_TRUE(BoxShows(run.box, kRulesTitle, Joined(headings, L"\n\n") + L"\n\u2026 and 5 more programs",
                       harness::kIconInformation));
  EXPECT_EQ(run.exitCode, 0u);
  const auto calls = Calls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto& call) { return call.member == "_NewEnum"; }), 1)
      << "one walk for all programs";
}

// No firewall, on either kind of firewall: the warning alone, exit code 1.
TEST_F(RulesViewTest, WithoutAFirewallWarnsAndEndsWithOne) {
  for (const wchar_t* version : {L"win10", L"winxp"}) {
    SCOPED_TRACE(harness::ToUtf8(version));
    SetReportedVersion(version);
    const ProgramRun run = Show(L"C:\\Games\\game.exe", {{L"ZELVANE_STANDIN_ABSENT", L"1"}});
    EXPECT_TRUE(BoxShows(run.box, kRulesTitle, kUnavailable, harness::kIconWarning));
    EXPECT_EQ(run.exitCode, 1u);
  }
}

// The game's first rule cannot be read: it is still one of its rules, said so,
// and the run ends with 1.
TEST_F(RulesViewTest, ARuleThatCannotBeReadIsSaidSoAndEndsWithOne) {
  SetReportedVersion(L"win10");
  Firewall seeded = standin::Windows10Rules();
  seeded.AddRule(StoredRule(u"Game in", u"C:\\Games\\game.exe", 1, 1));
  seeded.AddRule(StoredRule(u"Game out", u"C:\\Games\\game.exe", 2, 1));
  Seed(seeded);
  // A program's rules are the first whose Name is read.
  const ProgramRun run = Show(L"C:\\Games\\game.exe", {{L"ZELVANE_STANDIN_REFUSE", L"Rule.get.Name@1"}});
  EXPECT_TRUE(BoxShows(run.box, kRulesTitle,
                       L"game.exe has 2 firewall rules:\n" + std::wstring(kUnreadRule) + L"\nAllow out \"Game out\"",
                       harness::kIconInformation));
  EXPECT_EQ(run.exitCode, 1u);
}

// Queued behind another tool, Rules shows the waiting window and reads the
// firewall only once the lock is its own.
TEST_F(RulesViewTest, WaitsForTheLockInTheWaitingWindow) {
  SetReportedVersion(L"win10");
  Seed(standin::Windows10Rules());
  HeldLock lock;
  ASSERT_TRUE(lock.held());
  harness::ChildProcess rules = Start(RulesLine(L"C:\\Games\\game.exe"));
  const auto window = harness::WaitForWindow(
      rules.pid(), [](const harness::WindowInfo& w) { return w.visible && w.className == kProgressClass; }, 5000);
  ASSERT_TRUE(window) << "no waiting window";
  EXPECT_EQ(window->caption, kRulesCaption);
  std::wstring text;
  for (const harness::WindowInfo& child : harness::ChildWindows(window->hwnd)) {
    if (child.className == L"Static") text = child.caption;
  }
  EXPECT_EQ(text.rfind(kWaitingBefore, 0), 0u) << harness::ToUtf8(text);
  EXPECT_FALSE(harness::WaitForMessageBox(rules.pid(), 1500)) << "a box while another tool holds the lock";
  EXPECT_TRUE(Calls().empty()) << "the firewall was read before the lock was taken";

  lock.Release();
  const auto box = harness::WaitForMessageBox(rules.pid(), kBoxTimeoutMs);
  EXPECT_TRUE(BoxShows(box, kRulesTitle, L"game.exe has no firewall rules.", harness::kIconInformation));
  ASSERT_TRUE(box);
  EXPECT_TRUE(harness::PressOk(*box));
  EXPECT_EQ(rules.WaitForExit(kExitTimeoutMs), 0u);
}

}  // namespace
}  // namespace zelvane::programs
