// The tools on whole folders, as the folder entries and drops start them:
// the programs the tree holds now, links skipped, the question first, the
// refused folders and folders that lead into them, the rules of programs
// gone cleared (by Remove whatever the disk holds, by Allow and Block once
// their files are missing), and the retry as administrator that is not
// asked again while the folders hold the programs agreed to.
#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "tests/programs/kit_fixture.h"

namespace zelvane::programs {
namespace {

using standin::AppEntry;
using standin::Firewall;
using standin::Rule;

// The tool's folder entry command with the folder in place of %1.
std::wstring FolderLine(Tool tool, const std::wstring& folder) {
  return QuotedProgram(KitFolder(), ProgramOf(tool)) + L" /folder \"" + folder + L"\"";
}

using harness::WaitUntil;

// Allow's and Block's question line after the question sentence.
const std::wstring kGoneToo = L"\nRules of programs that are no longer in it are removed too.";

// A name as the report and the question list it: cut to 64 characters.
std::wstring Shown(const std::wstring& name) { return name.size() <= 64 ? name : name.substr(0, 63) + L"\u2026"; }

// The Unix path of an existing Windows path, as Wine maps it; empty when it has none.
std::wstring UnixPath(const std::wstring& path) {
  using UnixFileName = char*(CDECL*)(const wchar_t*);
  const auto unixFileName = reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char* const unix = unixFileName ? unixFileName(path.c_str()) : nullptr;
  if (!unix) return {};
  const std::wstring text = harness::FromUtf8(unix);
  HeapFree(GetProcessHeap(), 0, unix);
  return text;
}

// Starts a Unix program, which Wine runs when named by its Windows path, in
// `folder`, and waits until `done` holds: Wine gives no exit of its own.
bool RunUnix(const std::wstring& program, std::wstring commandLine, const std::wstring& folder,
             const std::function<bool()>& done) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW((L"Z:" + program).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, &started))
    return false;
  win::UniqueKernelHandle process(started.hProcess), thread(started.hThread);
  return WaitUntil(done);
}

class FolderTest : public KitTest {
 protected:
  void TearDown() override {
    // Links into the Windows folder go before anything could walk through them.
    for (const auto& [unix, windows] : unixLinks_) {
      RunUnix(L"/bin/rm", L"/bin/rm -f \"" + unix + L"\"", workFolder_,
              [&] { return GetFileAttributesW(windows.c_str()) == INVALID_FILE_ATTRIBUTES; });
    }
    for (const DWORD pid : limited_) {
      for (const DWORD child : ChildrenOf(pid)) {
        win::UniqueKernelHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, child));
        if (process) TerminateProcess(process.get(), 99);
      }
    }
    KitTest::TearDown();
  }

  // The tool's question box: its title, the question icon, Yes and No with No the default.
  std::optional<harness::MessageBoxInfo> ExpectQuestion(harness::ChildProcess& process, Tool tool,
                                                        const std::wstring& text) {
    auto box = harness::WaitForMessageBox(process.pid(), kBoxTimeoutMs);
    EXPECT_TRUE(BoxShows(box, TitleOf(tool), text, harness::kIconQuestion));
    if (!box) return box;
    EXPECT_EQ(box->buttons, (std::vector<int>{IDYES, IDNO}));
    EXPECT_EQ(DefaultButton(*box), IDNO);
    return box;
  }

  // A refused run: its one warning box, exit code 1, no firewall call.
  void ExpectRefused(const std::wstring& commandLine, Tool tool, const std::wstring& sentences) {
    SCOPED_TRACE(harness::ToUtf8(commandLine));
    const std::size_t usersBefore = FirewallUsers().size();
    const ProgramRun run = RunWithReport(commandLine);
    EXPECT_TRUE(BoxShows(run.box, TitleOf(tool), L"Nothing was changed.\n\n" + sentences, harness::kIconWarning));
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(FirewallUsers().size(), usersBefore) << "no firewall call";
  }

  // A Unix symbolic link at `unixLink` to the Unix path `target`, seen from
  // Windows as `windowsPath`; taken away at the end of the test.
  bool UnixLink(const std::wstring& target, const std::wstring& unixLink, const std::wstring& windowsPath) {
    unixLinks_.emplace_back(unixLink, windowsPath);
    return RunUnix(L"/bin/ln", L"/bin/ln -sfn \"" + target + L"\" \"" + unixLink + L"\"", workFolder_,
                   [&] { return GetFileAttributesW(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES; });
  }

  // A link in C:\testbed\links, outside the work folder, whose clearing at
  // the start of a test would walk through it.
  std::wstring LinkInDriveC(const std::wstring& name, const std::wstring& target) {
    const std::wstring folder = L"C:\\testbed\\links";
    std::filesystem::create_directories(folder);
    const std::wstring link = folder + L"\\" + name;
    EXPECT_TRUE(UnixLink(UnixPath(target), UnixPath(folder) + L"/" + name, link)) << harness::ToUtf8(link);
    return link;
  }

  harness::ChildProcess StartLimited(const std::wstring& commandLine) {
    harness::ChildProcess process = Start(commandLine, {}, harness::StartToken::Limited);
    limited_.push_back(process.pid());
    return process;
  }

  std::vector<DWORD> limited_;
  std::vector<std::pair<std::wstring, std::wstring>> unixLinks_;  // Unix path, Windows path
};

// Every kind of file in nested version folders, hidden and system files
// among them: a block pair for exactly each program, nothing else changed.
TEST_F(FolderTest, BlockAnsweredYesBlocksExactlyEachProgramOfTheTree) {
  const std::wstring root = Tree(L"Foo", {L"app-1.0.72\\Foo.exe", L"app-1.0.72\\helper.com", L"app-1.0.72\\driver.icd",
                                          L"app-1.0.72\\core.dll", L"app-1.0.72\\notes.txt", L"app-1.1.0\\Foo.exe",
                                          L"app-1.1.0\\Hidden.exe", L"Update.exe", L"readme.txt"});
  ASSERT_TRUE(
      SetFileAttributesW((root + L"\\app-1.1.0\\Hidden.exe").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  Firewall seeded;
  seeded.rules.push_back(SeededRule(u"Other", u"C:\\Other\\other.exe"));
  seeded.rules.push_back(SeededRule(u"Foo.exe", AsText(root + L"\\app-1.0.72\\Foo.exe"), 1, 1));
  Seed(seeded);

  harness::ChildProcess process = Start(FolderLine(Tool::Block, root));
  const auto question = ExpectQuestion(process, Tool::Block,
                                       L"Block 6 programs in " + root + L" and its subfolders?" + kGoneToo +
                                           L"\n\n"
                                           L"driver.icd\n" +
                                           Shown(L"Foo.exe (" + root + L"\\app-1.0.72)") + L"\nhelper.com\n" +
                                           Shown(L"Foo.exe (" + root + L"\\app-1.1.0)") + L"\nHidden.exe\nUpdate.exe");
  ASSERT_TRUE(question);
  EXPECT_TRUE(Calls().empty()) << "nothing before the answer";
  EXPECT_TRUE(YesThenReport(process, *question, Tool::Block, ReportOf(Tool::Block, 6)));

  std::vector<Rule> expected = RuleValues(seeded.rules);
  expected.erase(expected.begin() + 1);
  for (const wchar_t* program : {L"app-1.0.72\\driver.icd", L"app-1.0.72\\Foo.exe", L"app-1.0.72\\helper.com",
                                 L"app-1.1.0\\Foo.exe", L"app-1.1.0\\Hidden.exe", L"Update.exe"}) {
    const std::wstring path = root + L"\\" + program;
    const std::vector<Rule> pair = KitPair(AsText(std::filesystem::path(path).filename().wstring()), AsText(path), 0);
    expected.insert(expected.end(), pair.begin(), pair.end());
  }
  EXPECT_TRUE(SameRules(RuleValues(State().rules), expected));
}

// A unix symbolic link back to a parent, as Wine reports it (a folder that
// is a reparse point with no tag), is skipped: each program once, no hang.
TEST_F(FolderTest, ALinkLoopIsSkippedAndEachProgramCountedOnce) {
  const std::wstring root = Tree(L"Loop", {L"a.exe", L"sub\\b.exe"});
  const std::wstring sub = root + L"\\sub";
  ASSERT_TRUE(RunUnix(L"/bin/ln", L"/bin/ln -s .. up", sub,
                      [&] { return GetFileAttributesW((sub + L"\\up").c_str()) != INVALID_FILE_ATTRIBUTES; }));
  ASSERT_TRUE(WaitUntil([&] { return GetFileAttributesW((sub + L"\\up\\a.exe").c_str()) != INVALID_FILE_ATTRIBUTES; }))
      << "the link leads back";

  harness::ChildProcess process = Start(FolderLine(Tool::Allow, root));
  const auto question = ExpectQuestion(
      process, Tool::Allow, L"Allow 2 programs in " + root + L" and its subfolders?" + kGoneToo + L"\n\na.exe\nb.exe");
  ASSERT_TRUE(question);
  EXPECT_TRUE(YesThenReport(process, *question, Tool::Allow, ReportOf(Tool::Allow, 2)));
  EXPECT_EQ(State().rules.size(), 4u);
}

TEST_F(FolderTest, MoreThanAThousandProgramsAreRefused) {
  std::vector<std::wstring> files;
  for (int i = 0; i < 1001; ++i)
    files.push_back(L"v" + std::to_wstring(i % 10) + L"\\p" + std::to_wstring(i) + L".exe");
  const std::wstring root = Tree(L"Big", files);
  ExpectRefused(FolderLine(Tool::Block, root), Tool::Block,
                root + L" brings the run to more than 1,000 programs: choose a smaller folder.");
}

TEST_F(FolderTest, EachRefusedKindOfFolderGetsItsSentence) {
  const std::wstring text = Tree(L"Text", {L"notes.txt", L"sub\\core.dll"});
  const std::wstring windows = LongForm(L"C:\\windows\\system32");
  const std::wstring programFiles = LongForm(L"C:\\Program Files");
  const std::wstring profiles = LongForm(L"C:\\users");
  const std::wstring kit = QuotedProgram(KitFolder(), L"Remove.exe");
  const struct {
    std::wstring commandLine;
    std::wstring sentence;
  } cases[] = {
      {kit + L" /folder \"C:\\\"", L"C:\\ is a whole drive: choose one of its folders."},
      {kit + L" \"Z:\\\"", L"Z:\\ is a whole drive: choose one of its folders."},
      {kit + L" /FOLDER \\\\server\\share\\Games",
       L"\\\\server\\share\\Games is on the network: choose a folder on this computer."},
      {kit + L" /folder " + windows, windows + L" belongs to Windows, whose programs the kit leaves alone."},
      {kit + L" /folder \"" + programFiles + L"\"",
       programFiles + L" holds every installed program: choose one of its folders."},
      {kit + L" /folder " + profiles, profiles + L" holds every user's profile: choose one of its folders."},
      {kit + L" /folder " + workFolder_ + L"\\Nowhere", workFolder_ + L"\\Nowhere is not an existing folder."},
      {kit + L" /folder " + text + L"\\notes.txt", text + L"\\notes.txt is not an existing folder."},
      {kit + L" /folder " + text, text + L" holds no programs."},
  };
  for (const auto& c : cases) ExpectRefused(c.commandLine, Tool::Remove, c.sentence);
  // Every refused folder of a run has its sentence.
  ExpectRefused(kit + L" /folder " + text + L" C:\\Games\\..\\", Tool::Remove,
                text + L" holds no programs.\n\nC:\\ is a whole drive: choose one of its folders.");
}

// A Unix link into the Windows folder and a drive letter mapped onto it lead
// there whatever their spelling: refused, and the firewall left as it was.
TEST_F(FolderTest, ALinkOrADriveLeadingIntoWindowsIsRefused) {
  const std::wstring system32 = LongForm(L"C:\\windows\\system32");
  const std::wstring windows = LongForm(L"C:\\windows");
  const std::wstring linked = LinkInDriveC(L"winlink", system32);
  // A drive letter no one uses, mapped as Wine maps drives: a link in dosdevices.
  wchar_t letter = L'Y';
  while (letter > L'D' && (GetLogicalDrives() & (1u << (letter - L'A')))) --letter;
  const std::wstring drive = std::wstring(1, letter) + L":";
  std::wstring dosdevices = UnixPath(L"C:\\");
  dosdevices.resize(dosdevices.rfind(L"/c:"));
  ASSERT_TRUE(
      UnixLink(UnixPath(windows), dosdevices + L"/" + std::wstring(1, towlower(letter)) + L":", drive + L"\\system32"));
  const std::wstring mapped = LongForm(drive + L"\\system32");
  Firewall seeded;
  seeded.rules.push_back(SeededRule(u"Other", u"C:\\Other\\other.exe"));
  Seed(seeded);
  for (const std::wstring& folder : {linked, mapped}) {
    ExpectRefused(FolderLine(Tool::Block, folder), Tool::Block,
                  folder + L" belongs to Windows, whose programs the kit leaves alone.");
    EXPECT_TRUE(SameRules(RuleValues(State().rules), RuleValues(seeded.rules)));
  }
}

// A link to a folder the tools may list is listed under its own path.
TEST_F(FolderTest, ALinkToAnAllowedFolderIsListedUnderItsOwnPath) {
  const std::wstring root = Tree(L"Target", {L"a.exe", L"sub\\b.exe"});
  const std::wstring link = LinkInDriveC(L"mine", root);
  harness::ChildProcess process = Start(FolderLine(Tool::Block, link));
  const auto question = ExpectQuestion(
      process, Tool::Block, L"Block 2 programs in " + link + L" and its subfolders?" + kGoneToo + L"\n\na.exe\nb.exe");
  ASSERT_TRUE(question);
  EXPECT_TRUE(YesThenReport(process, *question, Tool::Block, ReportOf(Tool::Block, 2)));
  std::vector<Rule> expected;
  for (const std::wstring& program : {link + L"\\a.exe", link + L"\\sub\\b.exe"}) {
    const std::vector<Rule> pair =
        KitPair(AsText(std::filesystem::path(program).filename().wstring()), AsText(program), 0);
    expected.insert(expected.end(), pair.begin(), pair.end());
  }
  EXPECT_TRUE(SameRules(RuleValues(State().rules), expected));
}

TEST_F(FolderTest, NoChangesNothing) {
  const std::wstring root = Tree(L"Foo", {L"foo.exe"});
  harness::ChildProcess process = Start(FolderLine(Tool::Allow, root));
  const auto question = ExpectQuestion(
      process, Tool::Allow, L"Allow 1 program in " + root + L" and its subfolders?" + kGoneToo + L"\n\nfoo.exe");
  ASSERT_TRUE(question);
  ASSERT_TRUE(harness::PressButton(*question, IDNO));
  EXPECT_EQ(process.WaitForExit(kExitTimeoutMs), 1u);
  EXPECT_FALSE(harness::WaitForMessageBox(process.pid(), 300));
  EXPECT_TRUE(FirewallUsers().empty());
  EXPECT_TRUE(State().rules.empty());
}

// Folders dropped on a tool, with a file beside them, share one question.
TEST_F(FolderTest, TwoFoldersDroppedTogetherShareOneQuestion) {
  const std::wstring one = Tree(L"One", {L"a.exe", L"deep\\b.com"});
  const std::wstring two = Tree(L"Two", {L"c.exe"});
  harness::ChildProcess process =
      Start(QuotedProgram(KitFolder(), L"Allow.exe") + L" \"" + one + L"\" \"" + two + L"\" \"" + one + L"\\a.exe\"");
  const auto question =
      ExpectQuestion(process, Tool::Allow,
                     L"Allow 3 programs in 2 folders and their subfolders?" + kGoneToo + L"\n\na.exe\nb.com\nc.exe");
  ASSERT_TRUE(question);
  ASSERT_TRUE(harness::PressButton(*question, IDYES));
  const auto report = NextBox(process.pid(), *question);
  EXPECT_TRUE(BoxShows(report, TitleOf(Tool::Allow), ReportOf(Tool::Allow, 3), harness::kIconInformation))
      << "a.exe, named twice, counts once";
  ASSERT_TRUE(report);
  ASSERT_TRUE(harness::PressOk(*report));
  EXPECT_EQ(process.WaitForExit(kExitTimeoutMs), 0u);
  EXPECT_EQ(State().rules.size(), 6u);
}

// Folders selected together in Explorer, one tool each: one question for
// all of them, one report, and both tools end with its exit code.
TEST_F(FolderTest, FoldersSelectedTogetherShareOneQuestionAndOneReport) {
  const std::wstring one = Tree(L"One", {L"a.exe", L"deep\\b.com"});
  const std::wstring two = Tree(L"Two", {L"c.exe"});
  // Made first and let go together, so that the first does not finish
  // before the second exists, as a slow machine could make it.
  std::vector<harness::ChildProcess> tools;
  for (const std::wstring& folder : {one, two}) {
    tools.push_back(harness::ChildProcess::Start(FolderLine(Tool::Block, folder), workFolder_, FirewallEnvironment(),
                                                 harness::StartToken::Own, true));
  }
  for (harness::ChildProcess& tool : tools) tool.Resume();
  const ToolsEnded ended = AnswerEveryBoxUntilAllEnd(tools, IDYES, 60000);
  ASSERT_EQ(ended.boxes.size(), 2u) << "one question and one report";
  EXPECT_TRUE(BoxShows(ended.boxes[0].box, TitleOf(Tool::Block),
                       L"Block 3 programs in 2 folders and their subfolders?" + kGoneToo + L"\n\na.exe\nb.com\nc.exe",
                       harness::kIconQuestion));
  EXPECT_EQ(ended.boxes[1].pid, ended.boxes[0].pid);
  EXPECT_EQ(ended.boxes[1].box.text, ReportOf(Tool::Block, 3));
  EXPECT_EQ(ended.exitCodes, (std::vector<std::optional<DWORD>>{0u, 0u}));
  const Firewall after = State();
  EXPECT_EQ(after.rules.size(), 6u);
  for (const auto& rule : after.rules) EXPECT_EQ(rule->action, testing::kRuleBlock) << ToUtf8(rule->name);
}

// Remove on a folder takes the rules of a program deleted since, and not
// those of a sibling folder whose name starts the same.
TEST_F(FolderTest, RemoveClearsTheRulesOfAProgramDeletedSince) {
  const std::wstring root = Tree(L"Foo", {L"app-2\\foo.exe"});
  const std::wstring sibling = Tree(L"Foobar", {L"bar.exe"});
  for (const wchar_t* version : {L"win10", L"winxp"}) {
    SCOPED_TRACE(harness::ToUtf8(version));
    SetReportedVersion(version);
    const Text gone = AsText(root + L"\\app-1\\foo.exe");
    const Text found = AsText(root + L"\\app-2\\foo.exe");
    const Text bar = AsText(sibling + L"\\bar.exe");
    Firewall seeded;
    if (std::wstring(version) == L"winxp") {
      seeded.apps = {AppEntry{u"foo.exe", gone}, AppEntry{u"foo.exe", found}, AppEntry{u"bar.exe", bar}};
    } else {
      seeded.rules = {SeededRule(u"foo.exe", gone), SeededRule(u"foo.exe", gone, 2), SeededRule(u"foo.exe", found),
                      SeededRule(u"bar.exe", bar)};
    }
    Seed(seeded);
    harness::ChildProcess process = Start(FolderLine(Tool::Remove, root));
    const auto question =
        ExpectQuestion(process, Tool::Remove,
                       L"Remove the firewall rules of 1 program in " + root + L" and its subfolders?\n\nfoo.exe");
    ASSERT_TRUE(question);
    EXPECT_TRUE(YesThenReport(process, *question, Tool::Remove, ReportOf(Tool::Remove, 2)));
    const Firewall state = State();
    if (std::wstring(version) == L"winxp") {
      EXPECT_EQ(state.apps, (std::vector<AppEntry>{AppEntry{u"bar.exe", bar}}));
    } else {
      ASSERT_EQ(state.rules.size(), 1u);
      EXPECT_EQ(state.rules[0]->applicationName, bar);
    }
  }
}

// Block on a program's folder after it updated into a new version folder:
// exactly one pair for the new version and none left for the old one, which
// the report names under its own heading without a warning.
TEST_F(FolderTest, BlockOnAFolderFollowsAnUpdateIntoANewVersionFolder) {
  const std::wstring root = Tree(L"App", {L"app-1.0.72\\app.exe"});
  const Text old = AsText(root + L"\\app-1.0.71\\app.exe");
  const Text current = AsText(root + L"\\app-1.0.72\\app.exe");
  Firewall seeded;
  seeded.rules = {SeededRule(u"app.exe", old, 1), SeededRule(u"app.exe", old, 2)};
  Seed(seeded);
  harness::ChildProcess process = Start(FolderLine(Tool::Block, root));
  const auto question = ExpectQuestion(
      process, Tool::Block, L"Block 1 program in " + root + L" and its subfolders?" + kGoneToo + L"\n\napp.exe");
  ASSERT_TRUE(question);
  ASSERT_TRUE(harness::PressButton(*question, IDYES));
  const auto report = NextBox(process.pid(), *question);
  EXPECT_TRUE(BoxShows(report, TitleOf(Tool::Block),
                       ReportOf(Tool::Block, 1) + L"\n\nRules removed for programs no longer there:\napp.exe",
                       harness::kIconInformation));
  ASSERT_TRUE(report);
  ASSERT_TRUE(harness::PressOk(*report));
  EXPECT_EQ(process.WaitForExit(kExitTimeoutMs), 0u);
  EXPECT_EQ(RuleValues(State().rules), KitPair(u"app.exe", current, testing::kRuleBlock));
}

// "/confirmed:2:" and the digest of the programs, 16 lower-case hexadecimal
// digits, at `at` of the command line; the switch when it is there.
std::wstring ConfirmedSwitchAt(const std::wstring& commandLine, std::size_t at) {
  const std::wstring prefix = L"/confirmed:2:";
  if (commandLine.compare(at, prefix.size(), prefix) != 0) return {};
  const std::wstring digest = commandLine.substr(at + prefix.size(), 16);
  const bool hex = digest.size() == 16 && digest.find_first_not_of(L"0123456789abcdef") == std::wstring::npos;
  return hex ? prefix + digest : std::wstring();
}

// The retry as administrator of a folder run tells the elevated run which
// programs the user agreed to, so that it does not ask again.
TEST_F(FolderTest, TheRetryAsAdministratorCarriesWhatWasAgreedTo) {
  const std::wstring root = Tree(L"Foo", {L"a.exe", L"b.exe"});
  const std::wstring tail = L"/folder \"" + root + L"\"";
  harness::ChildProcess first = StartLimited(QuotedProgram(KitFolder(), L"Block.exe") + L" " + tail);
  const auto question = ExpectQuestion(
      first, Tool::Block, L"Block 2 programs in " + root + L" and its subfolders?" + kGoneToo + L"\n\na.exe\nb.exe");
  ASSERT_TRUE(question);
  ASSERT_TRUE(harness::PressButton(*question, IDYES));
  // Nothing took effect; the retry, limited again under Wine, offers nothing more.
  const std::wstring refused =
      L"0 Blocked/Updated To Windows Firewall.\n\n" + std::wstring(kRefusedHeadingWithOffer) + L"\na.exe\nb.exe";
  const std::wstring refusedAgain =
      L"0 Blocked/Updated To Windows Firewall.\n\n" + std::wstring(kRefusedHeadingNotElevated) + L"\na.exe\nb.exe";
  const auto offer = NextBox(first.pid(), *question);
  EXPECT_TRUE(BoxShows(offer, TitleOf(Tool::Block), refused + L"\n\n" + kRetryQuestion, harness::kIconWarning));
  ASSERT_TRUE(offer);
  ASSERT_TRUE(harness::PressButton(*offer, IDYES));

  // Under Wine the retry is refused again; its first box is its report, not the question.
  DWORD retry = 0;
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<DWORD> children = ChildrenOf(first.pid());
    if (children.size() == 1) retry = children[0];
    return retry != 0;
  }));
  const auto retryBox = harness::WaitForMessageBox(retry, kBoxTimeoutMs);
  EXPECT_TRUE(BoxShows(retryBox, TitleOf(Tool::Block), refusedAgain, harness::kIconWarning));
  const auto users = FirewallUsers();
  ASSERT_EQ(users.size(), 2u);
  const std::wstring retried = users[1].commandLine;
  const std::size_t at = retried.find(L" /retried /confirmed:");
  const std::wstring confirmed = at == std::wstring::npos ? L"" : ConfirmedSwitchAt(retried, at + 10);
  ASSERT_FALSE(confirmed.empty()) << harness::ToUtf8(retried);
  EXPECT_TRUE(retried.ends_with(L" /retried " + confirmed + L" " + tail)) << harness::ToUtf8(retried);
  ASSERT_TRUE(retryBox);
  ASSERT_TRUE(harness::PressOk(*retryBox));
  EXPECT_EQ(first.WaitForExit(kExitTimeoutMs), 1u);
}

// A folder run of a.exe and b.exe answered Yes, limited and refused, whose
// retry was accepted: the command line the retry was started with.
class AgreedRetryTest : public FolderTest {
 protected:
  std::wstring RetryOfAgreedRun(const std::wstring& root) {
    harness::ChildProcess first = StartLimited(FolderLine(Tool::Allow, root));
    const auto question = ExpectQuestion(
        first, Tool::Allow, L"Allow 2 programs in " + root + L" and its subfolders?" + kGoneToo + L"\n\na.exe\nb.exe");
    if (!question || !harness::PressButton(*question, IDYES)) return {};
    const auto offer = NextBox(first.pid(), *question);
    if (!offer || !harness::PressButton(*offer, IDYES)) return {};
    DWORD retry = 0;
    WaitUntil([&] {
      const std::vector<DWORD> children = ChildrenOf(first.pid());
      if (children.size() == 1) retry = children[0];
      return retry != 0;
    });
    // Limited again under Wine, the retry shows its report at once.
    const auto retryBox = harness::WaitForMessageBox(retry, kBoxTimeoutMs);
    if (!retryBox) return {};
    const std::vector<FirewallUser> users = FirewallUsers();
    harness::PressOk(*retryBox);
    EXPECT_EQ(first.WaitForExit(kExitTimeoutMs), 1u);
    return users.size() == 2 ? users[1].commandLine : std::wstring();
  }
};

TEST_F(AgreedRetryTest, TheRetryOfAnUnchangedFolderAsksNothing) {
  const std::wstring root = Tree(L"Foo", {L"a.exe", L"b.exe"});
  const std::wstring retried = RetryOfAgreedRun(root);
  ASSERT_FALSE(retried.empty());
  // Started again with full rights, the retry's first box is its report.
  const ProgramRun run = RunWithReport(retried);
  EXPECT_TRUE(BoxShows(run.box, TitleOf(Tool::Allow), ReportOf(Tool::Allow, 2), harness::kIconInformation));
  EXPECT_EQ(run.exitCode, 0u);
  const Firewall state = State();
  for (const wchar_t* program : {L"a.exe", L"b.exe"}) {
    EXPECT_FALSE(RulesOf(state, AsText(root + L"\\" + program)).empty()) << harness::ToUtf8(program);
  }
}

// Another program of the user swaps the folder's programs for as many others
// between the question and the retry: the retry asks about the new ones, and
// No leaves them alone.
TEST_F(AgreedRetryTest, TheRetryAsksAgainWhenTheFolderHoldsOtherProgramsByThen) {
  const std::wstring root = Tree(L"Foo", {L"a.exe", L"b.exe"});
  const std::wstring retried = RetryOfAgreedRun(root);
  ASSERT_FALSE(retried.empty());
  for (const wchar_t* program : {L"a.exe", L"b.exe"}) ASSERT_TRUE(DeleteFileW((root + L"\\" + program).c_str()));
  Tree(L"Foo", {L"evil1.exe", L"evil2.exe"});

  harness::ChildProcess process = Start(retried);
  const auto question =
      ExpectQuestion(process, Tool::Allow,
                     L"Allow 2 programs in " + root + L" and its subfolders?" + kGoneToo + L"\n\nevil1.exe\nevil2.exe");
  ASSERT_TRUE(question);
  ASSERT_TRUE(harness::PressButton(*question, IDNO));
  EXPECT_EQ(process.WaitForExit(kExitTimeoutMs), 1u);
  const Firewall state = State();
  for (const wchar_t* program : {L"evil1.exe", L"evil2.exe"}) {
    EXPECT_TRUE(RulesOf(state, AsText(root + L"\\" + program)).empty()) << harness::ToUtf8(program);
  }
  EXPECT_TRUE(state.rules.empty());
}

}  // namespace
}  // namespace zelvane::programs
