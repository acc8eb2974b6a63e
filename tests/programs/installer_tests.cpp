// The installer Verbhook.exe as a user and Explorer meet it: silent switches,
// the window and its two labels (real clicks and keys), against the prefix's
// real HKEY_CLASSES_ROOT; then the entries it wrote start the tools.
#include <windows.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "tests/programs/kit_fixture.h"

namespace zelvane::programs {
namespace {

using harness::Lower;
using standin::AppEntry;
using standin::Firewall;
using standin::Rule;

constexpr wchar_t kCaption[] = L"Zelvane - Right Click Menu Options";
constexpr wchar_t kBoxTitle[] = L"Right Click Menu Options";
// WaitForInstallerWindow finds the two links by these captions alone, so a changed label makes it
// return nothing and the window tests stop there.
constexpr wchar_t kAddLabel[] = L"Add Right Click Menu";
constexpr wchar_t kRemoveLabel[] = L"Remove Right Click Menu";
constexpr wchar_t kGame[] = L"C:\\Games\\game.exe";
// The upper limit for an effect in another process. Waits that poll return as soon as the effect
// is there, so a generous value costs time in failing runs only.
constexpr DWORD kEffectTimeoutMs = 10000;

// The file classes, then the folder class, whose verbs end in "Folder".
constexpr const wchar_t* kClasses[] = {L"exefile", L"comfile", L"Directory"};
constexpr wchar_t kFolderClass[] = L"Directory";
// The kit's verbs under a class's "\Shell": the flat ones and the cascading one.
// The folder class has no fourth.
constexpr const wchar_t* kKitVerbs[] = {L"Cmd1ZelvaneWindowsFirewall", L"Cmd2ZelvaneWindowsFirewall",
                                        L"Cmd3ZelvaneWindowsFirewall", L"Cmd4ZelvaneWindowsFirewall",
                                        L"CmdZelvaneWindowsFirewall"};

// The wstring makes this a comparison of text. Two wchar_t pointers would be compared by address,
// which can differ for equal literals.
bool IsFolderClass(const wchar_t* menuClass) { return std::wstring(menuClass) == kFolderClass; }
// For example, "Cmd1ZelvaneWindowsFirewall" stays as it is under exefile and comfile and becomes
// "Cmd1ZelvaneWindowsFirewallFolder" under Directory. Code that builds a kit key path has to go
// through here, or it looks for a folder verb that does not exist.
std::wstring VerbOf(const wchar_t* menuClass, const wchar_t* verb) {
  return std::wstring(verb) + (IsFolderClass(menuClass) ? L"Folder" : L"");
}
// A verb of the class's own, which the installer must leave alone.
constexpr wchar_t kForeignVerb[] = L"ZelvaneTestForeignVerb";

// Flat puts one verb per tool directly under a class's "\Shell". Cascading puts a single verb
// there, whose own "\Shell" subkey holds one item per tool. One "/set" writes just the layout of
// the reported version, so a test that needs both runs it under two versions.
enum class Layout { Flat, Cascading };

// A tool's entry in the menu; its program and report are the tool's.
struct ToolEntry {
  std::optional<Tool> tool;  // none: Rules.exe, which changes no rule
  const wchar_t* file;
  const wchar_t* entry;
  const wchar_t* folderEntry;  // null: no entry on folders
  // Must also be listed in kKitVerbs: cleaning up and reading back go by that list, so a verb
  // named only here would outlive its test and show up as foreign content.
  const wchar_t* flatVerb;
  // The item's key name below the cascading verb's "\Shell". It gets no "Folder" suffix, not even
  // under Directory; there the suffix is on the verb above it.
  const wchar_t* cascadingItem;
};
constexpr ToolEntry kTools[] = {
    {Tool::Allow, L"Allow.exe", L"Zelvane - Allow In Windows Firewall",
     L"Zelvane - Allow This Folder's Programs In Windows Firewall", L"Cmd1ZelvaneWindowsFirewall", L"Cmd1"},
    {Tool::Block, L"Block.exe", L"Zelvane - Block In Windows Firewall",
     L"Zelvane - Block This Folder's Programs In Windows Firewall", L"Cmd2ZelvaneWindowsFirewall", L"Cmd2"},
    {Tool::Remove, L"Remove.exe", L"Zelvane - Remove From Windows Firewall",
     L"Zelvane - Remove This Folder's Programs From Windows Firewall", L"Cmd3ZelvaneWindowsFirewall", L"Cmd3"},
    {std::nullopt, L"Rules.exe", L"Zelvane - Show Windows Firewall Rules", nullptr, L"Cmd4ZelvaneWindowsFirewall",
     L"Cmd4"},
};

std::wstring ShellOf(const wchar_t* fileClass) { return std::wstring(fileClass) + L"\\Shell"; }

// The key of a tool's entry (its "command" key lies below it).
std::wstring ToolKey(const wchar_t* fileClass, Layout layout, const ToolEntry& tool) {
  // For Allow under exefile, Flat gives "exefile\Shell\Cmd1ZelvaneWindowsFirewall" and Cascading
  // gives "exefile\Shell\CmdZelvaneWindowsFirewall\Shell\Cmd1".
  return layout == Layout::Flat ? ShellOf(fileClass) + L"\\" + VerbOf(fileClass, tool.flatVerb)
                                : ShellOf(fileClass) + L"\\" + VerbOf(fileClass, L"CmdZelvaneWindowsFirewall") +
                                      L"\\Shell\\" + tool.cascadingItem;
}

// Every key of one layout for every class with exactly its values, from the
// installer's layouts, spelled out here; `folder` is ProgramFolder, ending in "\".
RegistryTree ExpectedLayout(Layout layout, const std::wstring& folder) {
  RegistryTree tree;
  for (const wchar_t* fileClass : kClasses) {
    const bool folderClass = IsFolderClass(fileClass);
    if (layout == Layout::Cascading) {
      const std::wstring verb = ShellOf(fileClass) + L"\\" + VerbOf(fileClass, L"CmdZelvaneWindowsFirewall");
      tree[verb] = {{L"", SzValue(L"")},
                    {L"MUIVerb", SzValue(L"Zelvane - Windows Firewall")},
                    {L"icon", SzValue(folder + L"logo.ico")},
                    {L"subcommands", SzValue(L"")}};
      tree[verb + L"\\Shell"] = {{L"", SzValue(L"")}};
    }
    for (const ToolEntry& tool : kTools) {
      if (folderClass && !tool.folderEntry) continue;
      const std::wstring key = ToolKey(fileClass, layout, tool);
      tree[key] = {{L"", SzValue(L"")},
                   {L"MUIVerb", SzValue(folderClass ? tool.folderEntry : tool.entry)},
                   {L"icon", SzValue(folder + tool.file + L",0")}};
      tree[key + L"\\command"] = {
          {L"", SzValue(L"\"" + folder + tool.file + (folderClass ? L"\" /folder \"%1\"" : L"\"\"%1\""))}};
    }
  }
  return tree;
}

std::string Describe(const RegistryValues& values) {
  std::string text = "{";
  for (const auto& [name, value] : values) {
    text += " [" + harness::ToUtf8(name) + "]=" + ::testing::PrintToString(value);
  }
  return text + " }";
}

// Equal trees, or the keys that are missing, extra or differ.
::testing::AssertionResult SameKeys(const RegistryTree& actual, const RegistryTree& expected) {
  // Differences are collected instead of stopping at the first, so one failure shows the whole
  // picture. The first loop finds keys that are missing or have other values, the second only keys
  // the expectation lacks, so no key is reported twice.
  std::string differences;
  for (const auto& [path, values] : expected) {
    const auto found = actual.find(path);
    if (found == actual.end()) {
      differences += "\n  missing " + harness::ToUtf8(path);
    } else if (found->second != values) {
      differences += "\n  differs " + harness::ToUtf8(path) + "\n    has    " + Describe(found->second) +
                     "\n    wanted " + Describe(values);
    }
  }
  for (const auto& [path, values] : actual) {
    if (!expected.count(path)) differences += "\n  extra   " + harness::ToUtf8(path) + " " + Describe(values);
  }
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differences;
}

// Takes `a` by value to extend and return it. insert keeps a's values where both trees have a
// path; the two layouts share none, since their verbs differ, so their union holds the keys of
// both.
RegistryTree Union(RegistryTree a, const RegistryTree& b) {
  a.insert(b.begin(), b.end());
  return a;
}

// Whatever lies under the kit's verb keys of every class.
RegistryTree KitKeys() {
  // Reads 3 classes x 4 verbs, whichever layout is installed. Leftovers of the other layout
  // therefore appear here and make a comparison with a single layout fail.
  RegistryTree tree;
  for (const wchar_t* fileClass : kClasses) {
    for (const wchar_t* verb : kKitVerbs)
      tree.merge(ReadClassesTree(ShellOf(fileClass) + L"\\" + VerbOf(fileClass, verb)));
  }
  return tree;
}

bool IsKitKey(const std::wstring& path) {
  for (const wchar_t* fileClass : kClasses) {
    for (const wchar_t* verb : kKitVerbs) {
      // Registry key names ignore case, so both sides are lowered before comparing.
      const std::wstring key = Lower(ShellOf(fileClass) + L"\\" + VerbOf(fileClass, verb));
      const std::wstring lower = Lower(path);
      // rfind from position 0 is a "starts with" test. The added backslash keeps a neighbour whose
      // name merely begins like a kit verb, such as "Cmd1ZelvaneWindowsFirewallX", from counting
      // as a kit key.
      if (lower == key || lower.rfind(key + L"\\", 0) == 0) return true;
    }
  }
  return false;
}

// Every class's "\Shell" key without the kit's verbs: what must stay untouched.
RegistryTree ClassShellContent() {
  RegistryTree tree;
  // The tree includes the "\Shell" key itself with its default value, so a change of the class's
  // default verb is noticed as well as a change to a foreign verb.
  for (const wchar_t* fileClass : kClasses) tree.merge(ReadClassesTree(ShellOf(fileClass)));
  std::erase_if(tree, [](const auto& entry) { return IsKitKey(entry.first); });
  return tree;
}

std::wstring Verbhook(const std::wstring& folder) { return QuotedProgram(folder, L"Verbhook.exe"); }

// The harness's wait, whose time-out is kEffectTimeoutMs unless told.
using harness::WaitUntil;

// The installer's window and its two link labels, once it shows.
struct InstallerWindow {
  harness::WindowInfo frame;
  harness::WindowInfo add;
  harness::WindowInfo remove;
};

std::optional<InstallerWindow> WaitForInstallerWindow(DWORD pid) {
  const auto frame = WaitForMainWindow(pid);
  if (!frame) return std::nullopt;
  // Both labels start without a window handle. That is how the check after the loop tells a label
  // that was found from one that was not.
  InstallerWindow window{*frame, {}, {}};
  // The children are listed once, with no further waiting, so both labels must exist by the time
  // the frame is found.
  for (const auto& child : harness::ChildWindows(frame->hwnd)) {
    if (child.caption == kAddLabel) window.add = child;
    if (child.caption == kRemoveLabel) window.remove = child;
  }
  if (!window.add.hwnd || !window.remove.hwnd) return std::nullopt;
  return window;
}

// A real mouse click at the middle of a link.
bool ClickLink(const InstallerWindow& window, const harness::WindowInfo& link) {
  // The label's rectangle is in screen coordinates, whereas the click is given relative to the
  // frame's client area. For left 100 and right 300 the x is 200 on screen, and ScreenToClient
  // then takes off the client area's origin.
  POINT centre{(link.windowRect.left + link.windowRect.right) / 2, (link.windowRect.top + link.windowRect.bottom) / 2};
  if (!ScreenToClient(window.frame.hwnd, &centre)) return false;
  return harness::ClickAt(window.frame.hwnd, centre);
}

// The window belongs to another process, and GetFocus would report only the calling thread's own
// queue. GetGUIThreadInfo can ask about the window's thread, but fails unless cbSize is set first.
// A null result means that the query failed or that nothing there has the focus.
HWND FocusOf(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

// Tab until the label has the keyboard focus (a few presses at most).
bool TabTo(const InstallerWindow& window, HWND label) {
  // The focus is tested before each press, so a label that already has it gets no Tab at all.
  for (int press = 0; press < 4; ++press) {
    if (FocusOf(window.frame.hwnd) == label) return true;
    const HWND before = FocusOf(window.frame.hwnd);
    if (!harness::PressKeys(window.frame.hwnd, {VK_TAB})) return false;
    // The other process handles the key in its own time. Without this wait the next round could
    // still read the old focus and send a Tab too many, moving past the label. The result is not
    // needed, because the focus itself is read again afterwards.
    WaitUntil([&] { return FocusOf(window.frame.hwnd) != before; }, 2000);
  }
  return FocusOf(window.frame.hwnd) == label;
}

// These tests change the real classes, so the fixture records each class's "\Shell" key before a
// test and puts it back afterwards. Kit keys are removed on both sides, so each test starts with
// none installed and need not clean up its own.
class InstallerTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    for (const wchar_t* fileClass : kClasses) {
      // No value at all means that the key itself is absent, which is different from a key that
      // exists without values. TearDown treats the two differently.
      const auto values = ReadClassesValues(ShellOf(fileClass));
      shellExisted_.push_back(values.has_value());
      // Stays empty when the key has no default value, as distinct from an empty string. TearDown
      // deletes the value in the first case and writes the string back in the second.
      std::optional<std::wstring> defaultValue;
      if (values && values->count(L"")) defaultValue = values->at(L"").data;
      shellDefault_.push_back(defaultValue);
    }
    RemoveKitKeys();
  }

  void TearDown() override {
    RemoveKitKeys();
    // The second bound keeps the loop to the classes SetUp got to record, in case it ended early.
    for (size_t i = 0; i < std::size(kClasses) && i < shellExisted_.size(); ++i) {
      const std::wstring shell = ShellOf(kClasses[i]);
      // Has to come before the key deletion at the end of the loop: RegDeleteKeyW refuses a key
      // that still has subkeys.
      DeleteClassesTree(shell + L"\\" + kForeignVerb);
      if (shellDefault_[i]) {
        WriteClassesString(shell, L"", *shellDefault_[i]);
      } else {
        DeleteClassesValue(shell, L"");
      }
      // A "\Shell" key that only the installer made goes again (it fails when not empty).
      if (!shellExisted_[i]) RegDeleteKeyW(HKEY_CLASSES_ROOT, shell.c_str());
    }
    std::error_code ignored;
    // Entries may be folders or single files, and remove_all takes both. With the error_code
    // overload a path that is already gone or still in use does not throw, so the remaining steps
    // run.
    for (const std::wstring& path : copies_) std::filesystem::remove_all(path, ignored);
    KitTest::TearDown();
  }

  // Deletes whole trees, foreign subkeys included, which the installer's own "/remove" would leave
  // standing. Tests that loop over versions call it between rounds, so that one round's entries
  // cannot satisfy or spoil the next.
  static void RemoveKitKeys() {
    for (const wchar_t* fileClass : kClasses) {
      for (const wchar_t* verb : kKitVerbs) DeleteClassesTree(ShellOf(fileClass) + L"\\" + VerbOf(fileClass, verb));
    }
  }

  // A verb of the class's own beside the kit's, and "open" as the default verb.
  void SeedClassShells() {
    for (const wchar_t* fileClass : kClasses) {
      const std::wstring shell = ShellOf(fileClass);
      ASSERT_TRUE(WriteClassesString(shell, L"", L"open"));
      ASSERT_TRUE(WriteClassesString(shell + L"\\" + kForeignVerb, L"MUIVerb", L"Someone else's entry"));
      ASSERT_TRUE(
          WriteClassesString(shell + L"\\" + kForeignVerb + L"\\command", L"", L"\"C:\\Other\\tool.exe\" \"%1\""));
    }
  }

  // A copy of the kit, removed again after the test.
  std::wstring CopyKit(const std::wstring& folder) {
    // Noted before copying, so that a copy that fails halfway is removed too.
    copies_.push_back(folder);
    EXPECT_TRUE(CopyKitPrograms(folder));
    return folder;
  }

  // A run that must stay silent: no window and no message ever, then its exit code.
  std::optional<DWORD> RunSilently(const std::wstring& commandLine) {
    harness::ChildProcess process = Start(commandLine);
    // The process is watched first and asked for its exit code afterwards, so a window at any
    // moment of the run counts. A run that was not silent returns nothing, which equals no exit
    // code, so callers comparing with 0 or 1 fail as well.
    const bool silent = harness::NoWindowEver(process, kWindowTimeoutMs);
    EXPECT_TRUE(silent) << "a window or message showed, or it did not end: " << harness::ToUtf8(commandLine);
    return silent ? process.WaitForExit(kEffectTimeoutMs) : std::nullopt;
  }

  // This and shellDefault_ have one element per class, in the order of kClasses; TearDown uses the
  // same index for all three.
  std::vector<bool> shellExisted_;
  std::vector<std::optional<std::wstring>> shellDefault_;
  // TearDown deletes these paths with everything below them, so add only what the test itself
  // created.
  std::vector<std::wstring> copies_;
};

struct VersionCase {
  const wchar_t* version;
  Layout layout;
};
// Tests that need one version per layout take elements 0 and 2. The folder test takes 2 and 3,
// both cascading.
constexpr VersionCase kVersions[] = {
    {L"winxp", Layout::Flat}, {L"vista", Layout::Flat}, {L"win7", Layout::Cascading}, {L"win10", Layout::Cascading}};

TEST_F(InstallerTest, SetWritesTheLayoutOfTheReportedVersionForEveryClass) {
  SeedClassShells();
  const RegistryTree own = ClassShellContent();
  // Makes sure that the seeding worked and was read back. Otherwise the later comparisons with
  // `own` could hold with hardly anything in it.
  ASSERT_EQ(own.at(L"exefile\\Shell").at(L""), SzValue(L"open"));
  const std::wstring kit = KitFolder() + L"\\";
  for (const VersionCase& c : kVersions) {
    SCOPED_TRACE(harness::ToUtf8(c.version));
    // Vista follows XP with the same layout, so without this the keys of the XP round would let
    // the Vista round pass even if nothing had been written. Windows 7 would then find the flat
    // keys as extras.
    RemoveKitKeys();
    SetReportedVersion(c.version);
    EXPECT_EQ(RunSilently(Verbhook(KitFolder()) + L" /set"), 0u);
    const RegistryTree once = KitKeys();
    EXPECT_TRUE(SameKeys(once, ExpectedLayout(c.layout, kit)));
    EXPECT_TRUE(SameKeys(ClassShellContent(), own)) << "the class's default verb and other verbs stay";

    EXPECT_EQ(RunSilently(Verbhook(KitFolder()) + L" /set"), 0u);
    EXPECT_TRUE(SameKeys(KitKeys(), once)) << "twice is once";
    EXPECT_TRUE(SameKeys(ClassShellContent(), own));
  }
}

TEST_F(InstallerTest, AnotherKitFolderRepointsEveryValue) {
  // The space calls for the quotes in the commands, and the mix of Latin, Greek and Japanese
  // letters shows up any character lost in a conversion to a narrow code page.
  const std::wstring other = CopyKit(L"C:\\Kit \u00DCbung\u03A9\u65E5\u672C");  // C:\Kit ÜbungΩ日本
  for (const VersionCase& c : {kVersions[0], kVersions[2]}) {
    SCOPED_TRACE(harness::ToUtf8(c.version));
    RemoveKitKeys();
    SetReportedVersion(c.version);
    ASSERT_EQ(RunSilently(Verbhook(KitFolder()) + L" /set"), 0u);
    ASSERT_TRUE(SameKeys(KitKeys(), ExpectedLayout(c.layout, KitFolder() + L"\\")));
    // The first folder's keys are left in place on purpose: this run must overwrite each value,
    // and one left as it was would still name the old folder.
    EXPECT_EQ(RunSilently(Verbhook(other) + L" /set"), 0u);
    EXPECT_TRUE(SameKeys(KitKeys(), ExpectedLayout(c.layout, other + L"\\")))
        << "every value names the new folder, exactly";
  }
}

TEST_F(InstallerTest, KitAtADriveRootGivesTwoBackslashes) {
  // Only the copied file is noted, not its folder. CopyKit would note "C:\" here, and TearDown
  // would then delete the whole drive.
  copies_.push_back(L"C:\\Verbhook.exe");
  ASSERT_TRUE(CopyKitPrograms(L"C:\\", {L"Verbhook.exe"}));
  for (const VersionCase& c : {kVersions[0], kVersions[2]}) {
    SCOPED_TRACE(harness::ToUtf8(c.version));
    RemoveKitKeys();
    SetReportedVersion(c.version);
    EXPECT_EQ(RunSilently(L"C:\\Verbhook.exe /set"), 0u);
    const RegistryTree keys = KitKeys();
    EXPECT_TRUE(SameKeys(keys, ExpectedLayout(c.layout, L"C:\\\\")));
    EXPECT_EQ(keys.at(ToolKey(L"exefile", c.layout, kTools[0])).at(L"icon"), SzValue(L"C:\\\\Allow.exe,0"));
  }
}

// A folder path of `length` characters: its ProgramFolder has one more.
std::wstring FolderOfLength(size_t length) { return L"C:\\" + std::wstring(length - 3, L'k'); }

// Reads the complete class trees, not just the kit's verbs, so that even a newly created empty
// "\Shell" or a stray value counts as a change.
RegistryTree AllClasses() {
  RegistryTree tree;
  for (const wchar_t* menuClass : kClasses) tree.merge(ReadClassesTree(menuClass));
  return tree;
}

// Explorer would misread commands naming a folder with a % sign, or file
// commands longer than 259 characters: from there an add writes nothing at
// all and ends with 1, and a removal still works.
TEST_F(InstallerTest, SetFromAFolderExplorerWouldMisreadWritesNothing) {
  SetReportedVersion(L"win7");
  const std::wstring refused[] = {L"C:\\Tools 100%", L"C:\\Kit%1", FolderOfLength(243)};
  for (const std::wstring& folder : refused) {
    copies_.push_back(folder);
    ASSERT_TRUE(CopyKitPrograms(folder, {L"Verbhook.exe"})) << harness::ToUtf8(folder);
  }
  for (const bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "over installed entries" : "with none installed");
    if (installed) {
      ASSERT_EQ(RunSilently(Verbhook(KitFolder()) + L" /set"), 0u);
    }
    const RegistryTree before = AllClasses();
    for (const std::wstring& folder : refused) {
      SCOPED_TRACE(harness::ToUtf8(folder));
      EXPECT_EQ(RunSilently(Verbhook(folder) + L" /set"), 1u);
      EXPECT_TRUE(SameKeys(AllClasses(), before)) << "not a key or value written, not even \\Shell";
    }
  }
  EXPECT_EQ(RunSilently(Verbhook(refused[0]) + L" /remove"), 0u);
  EXPECT_TRUE(SameKeys(KitKeys(), {}));

  // At the limit the longest command, Remove.exe's folder entry, is exactly
  // 259 characters.
  const std::wstring longest = CopyKit(FolderOfLength(233));
  EXPECT_EQ(RunSilently(Verbhook(longest) + L" /set"), 0u);
  EXPECT_TRUE(SameKeys(KitKeys(), ExpectedLayout(Layout::Cascading, longest + L"\\")));
  const auto command = ReadClassesValues(ToolKey(kFolderClass, Layout::Cascading, kTools[2]) + L"\\command");
  ASSERT_TRUE(command);
  EXPECT_EQ(command->at(L"").data.size(), 259u);
}

TEST_F(InstallerTest, RemoveDeletesBothLayouts) {
  SeedClassShells();
  const RegistryTree own = ClassShellContent();
  SetReportedVersion(L"winxp");
  ASSERT_EQ(RunSilently(Verbhook(KitFolder()) + L" /set"), 0u);
  SetReportedVersion(L"win7");
  ASSERT_EQ(RunSilently(Verbhook(KitFolder()) + L" /set"), 0u);
  const RegistryTree both =
      Union(ExpectedLayout(Layout::Flat, KitFolder() + L"\\"), ExpectedLayout(Layout::Cascading, KitFolder() + L"\\"));
  ASSERT_EQ(both.size(), 50u);
  ASSERT_TRUE(SameKeys(KitKeys(), both)) << "adding one layout leaves the other";

  EXPECT_EQ(RunSilently(Verbhook(KitFolder()) + L" /remove"), 0u);
  for (const auto& [path, values] : both) EXPECT_FALSE(ClassesKeyExists(path)) << harness::ToUtf8(path);
  EXPECT_TRUE(SameKeys(KitKeys(), {}));
  EXPECT_TRUE(SameKeys(ClassShellContent(), own)) << "the class's own \"\\Shell\" and its verbs stay";

  EXPECT_EQ(RunSilently(Verbhook(KitFolder()) + L" /remove"), 0u) << "nothing left to remove is no failure";
  EXPECT_TRUE(SameKeys(ClassShellContent(), own));
}

TEST_F(InstallerTest, ForeignSubkeyKeepsItsChainAndOnlyIt) {
  // Three depths: the lowest key of a cascading chain, a flat verb, and an item in the middle of
  // the folder class's chain. Below the last two the kit's own "command" key must still go.
  const wchar_t* const holders[] = {L"exefile\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd2\\command",
                                    L"comfile\\Shell\\Cmd3ZelvaneWindowsFirewall",
                                    L"Directory\\Shell\\CmdZelvaneWindowsFirewallFolder\\Shell\\Cmd1"};
  const RegistryTree both =
      Union(ExpectedLayout(Layout::Flat, KitFolder() + L"\\"), ExpectedLayout(Layout::Cascading, KitFolder() + L"\\"));
  for (const std::wstring holder : holders) {
    SCOPED_TRACE(harness::ToUtf8(holder));
    RemoveKitKeys();
    SetReportedVersion(L"winxp");
    ASSERT_EQ(RunSilently(Verbhook(KitFolder()) + L" /set"), 0u);
    SetReportedVersion(L"win7");
    ASSERT_EQ(RunSilently(Verbhook(KitFolder()) + L" /set"), 0u);
    const std::wstring foreign = holder + L"\\Foreign";
    ASSERT_TRUE(WriteClassesString(foreign, L"", L"not the kit's"));

    EXPECT_EQ(RunSilently(Verbhook(KitFolder()) + L" /remove"), 1u) << "a key that could not go is a failure";
    RegistryTree expected;
    for (const auto& [path, values] : both) {
      // Keeps the holder and the kit keys above it, since a key with a subkey cannot go. For the
      // first holder these are the verb, its "\Shell", "Cmd2" and "command", so 4 keys and the
      // foreign one remain. For the flat holder it is 1 and the foreign one. Their values must be
      // unchanged too.
      if (holder == path || holder.rfind(path + L"\\", 0) == 0) expected[path] = values;
    }
    // A holder that matches no key of either layout, for instance after a verb is renamed, would
    // make the test check nothing of the kit's.
    ASSERT_FALSE(expected.empty());
    expected[foreign] = {{L"", SzValue(L"not the kit's")}};
    EXPECT_TRUE(SameKeys(KitKeys(), expected));
  }
}

TEST_F(InstallerTest, SwitchesInAnyCaseWorkSilently) {
  SetReportedVersion(L"win7");
  const RegistryTree layout = ExpectedLayout(Layout::Cascading, KitFolder() + L"\\");
  // Both lead characters, each in lower case and in another case. Each pair ends with no kit keys,
  // so the next add has to write them all itself.
  const std::pair<const wchar_t*, const wchar_t*> pairs[] = {
      {L"/set", L"/remove"}, {L"/SET", L"/REMOVE"}, {L"\\set", L"\\remove"}, {L"\\Set", L"\\Remove"}};
  for (const auto& [add, remove] : pairs) {
    EXPECT_EQ(RunSilently(Verbhook(KitFolder()) + L" " + add), 0u) << harness::ToUtf8(add);
    EXPECT_TRUE(SameKeys(KitKeys(), layout)) << harness::ToUtf8(add);
    EXPECT_EQ(RunSilently(Verbhook(KitFolder()) + L" " + remove), 0u) << harness::ToUtf8(remove);
    EXPECT_TRUE(SameKeys(KitKeys(), {})) << harness::ToUtf8(remove);
  }
}

TEST_F(InstallerTest, OtherTextShowsTheWindowWhoseLabelsWorkWithoutDone) {
  SetReportedVersion(L"win7");
  const RegistryTree layout = ExpectedLayout(Layout::Cascading, KitFolder() + L"\\");
  // The text has to match a switch as a whole: the first and last cases begin with a valid one,
  // and the middle one has the wrong lead character.
  for (const wchar_t* text : {L"/set /remove", L"-set", L"/set x"}) {
    SCOPED_TRACE(harness::ToUtf8(text));
    harness::ChildProcess process = Start(Verbhook(KitFolder()) + L" " + text);
    const auto window = WaitForInstallerWindow(process.pid());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->frame.caption, kCaption);
    EXPECT_TRUE(SameKeys(KitKeys(), {})) << "no switch matched";

    ASSERT_TRUE(ClickLink(*window, window->add));
    // No box announces the end of the work in this mode, so the registry is polled until it has
    // the full layout.
    EXPECT_TRUE(WaitUntil([&] { return KitKeys() == layout; }));
    // An absent box can only be shown by waiting, so a passing run spends the full 1.5 seconds
    // here, and again after the removal.
    EXPECT_FALSE(harness::WaitForMessageBox(process.pid(), 1500)) << "no Done! after a non-empty text";
    ASSERT_TRUE(ClickLink(*window, window->remove));
    EXPECT_TRUE(WaitUntil([] { return KitKeys().empty(); }));
    EXPECT_FALSE(harness::WaitForMessageBox(process.pid(), 1500));

    EXPECT_TRUE(process.Running());
    // Posting returns before the window has handled the message, so the exit has to be waited for.
    PostMessageW(window->frame.hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(process.WaitForExit(kEffectTimeoutMs), 0u);
  }
}

// Presses OK on the one "Done!" box that an action of an interactive run shows.
void ExpectDone(harness::ChildProcess& process) {
  const auto box = harness::WaitForMessageBox(process.pid(), kBoxTimeoutMs);
  // Ends this helper only, not the test that called it. Callers therefore wrap the call in
  // ASSERT_NO_FATAL_FAILURE, or they would go on clicking without the box.
  ASSERT_TRUE(box);
  EXPECT_TRUE(BoxShows(box, kBoxTitle, L"Done!", harness::kIconInformation));
  EXPECT_TRUE(harness::PressOk(*box));
  EXPECT_FALSE(harness::WaitForMessageBox(process.pid(), 500)) << "one box per action";
}

TEST_F(InstallerTest, ClicksInAnInteractiveRunWriteRemoveAndSayDone) {
  SetReportedVersion(L"win7");
  harness::ChildProcess process = Start(Verbhook(KitFolder()));
  const auto window = WaitForInstallerWindow(process.pid());
  ASSERT_TRUE(window);
  EXPECT_EQ(window->frame.caption, kCaption);
  EXPECT_EQ(window->frame.clientSize.cx, 407);
  EXPECT_EQ(window->frame.clientSize.cy, 162);
  EXPECT_EQ(window->frame.style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
  EXPECT_NE(window->frame.style & WS_SYSMENU, 0) << "a close box";
  EXPECT_EQ(window->frame.owner, nullptr) << "not owned: it has a taskbar button";
  // A tool window gets no taskbar button even when it has no owner, so both conditions are needed.
  EXPECT_EQ(window->frame.exStyle & WS_EX_TOOLWINDOW, 0);
  EXPECT_TRUE(SameKeys(KitKeys(), {}));

  // Nothing to remove yet: every deletion finds nothing, and that is done too.
  ASSERT_TRUE(ClickLink(*window, window->remove));
  ASSERT_NO_FATAL_FAILURE(ExpectDone(process));

  // The second round shows that the same window can add again after its own removal, without a
  // restart.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(ClickLink(*window, window->add));
    ASSERT_NO_FATAL_FAILURE(ExpectDone(process));
    // Read once, without polling: when "Done!" shows, the writes must already be complete.
    EXPECT_TRUE(SameKeys(KitKeys(), ExpectedLayout(Layout::Cascading, KitFolder() + L"\\")));
    EXPECT_TRUE(IsWindowVisible(window->frame.hwnd));

    ASSERT_TRUE(ClickLink(*window, window->remove));
    ASSERT_NO_FATAL_FAILURE(ExpectDone(process));
    EXPECT_TRUE(SameKeys(KitKeys(), {}));
    EXPECT_TRUE(IsWindowVisible(window->frame.hwnd)) << "the window stays open";
  }
  EXPECT_TRUE(process.Running());
  PostMessageW(window->frame.hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(process.WaitForExit(kEffectTimeoutMs), 0u);
}

constexpr wchar_t kOtherProgramsKeys[] =
    L"The right click menu could not be changed completely: another program added keys under its entries.";

// A key whose values the registry refuses to change for want of rights (it
// may be read, and its descriptor changed back), as a limited token meets
// the kit's keys.
class WritesRefused {
 public:
  // Of the two WDs, the one in the rights is WRITE_DAC and the last one is the trustee Everyone.
  // KR grants reading. Without WRITE_DAC here, the destructor could be refused when it opens the
  // key to lift the restriction.
  explicit WritesRefused(std::wstring path) : path_(std::move(path)) { Set(L"D:(A;;KRWD;;;WD)"); }
  // Gives Everyone full access instead of restoring the former descriptor, which is enough for a
  // kit key that is deleted after the test. A local object in the test's body is destroyed before
  // TearDown runs, so the deletion there is not refused.
  ~WritesRefused() { Set(L"D:(A;;KA;;;WD)"); }
  // A copy's destructor would lift the restriction while the original still counts on it.
  WritesRefused(const WritesRefused&) = delete;
  WritesRefused& operator=(const WritesRefused&) = delete;

 private:
  // A void function of its own because the ASSERT macros return from where they stand, in a form
  // that constructors and destructors do not allow.
  void Set(const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr));
    // The conversion allocates the descriptor with LocalAlloc. It gets an owner at once, so the
    // early returns of the assertions below do not leak it.
    const win::UniqueHlocal owner(reinterpret_cast<HLOCAL>(descriptor));
    win::UniqueHkey key;
    // Asks for WRITE_DAC and nothing else. The restricted descriptor grants that too, so the same
    // call works in both directions.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, path_.c_str(), 0, WRITE_DAC, key.put()), ERROR_SUCCESS);
    ASSERT_EQ(RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, descriptor), ERROR_SUCCESS);
  }
  std::wstring path_;
};

// A removal the registry could not finish is not "Done!": the user is told
// why, and a later click after the obstacle is gone finishes it. Another
// program's key below a kit entry is no matter of rights: no offer, from an
// elevated run or a limited one.
TEST_F(InstallerTest, AnUnfinishedRemovalWarnsInsteadOfDone) {
  SetReportedVersion(L"win7");
  // At the bottom of the chain, so that the verb, its "\Shell", "Cmd1" and "command" all have to
  // stay while it exists.
  const std::wstring foreign = L"exefile\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd1\\command\\Foreign";
  for (const harness::StartToken token : {harness::StartToken::Own, harness::StartToken::Limited}) {
    SCOPED_TRACE(token == harness::StartToken::Own ? "elevated" : "limited");
    // Run with the test's own rights in both rounds; just the window below is started with the
    // token under test.
    ASSERT_EQ(RunSilently(Verbhook(KitFolder()) + L" /set"), 0u);
    ASSERT_TRUE(WriteClassesString(foreign, L"", L"not the kit's"));

    harness::ChildProcess process = Start(Verbhook(KitFolder()), {}, token);
    const auto window = WaitForInstallerWindow(process.pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(ClickLink(*window, window->remove));
    const auto box = harness::WaitForMessageBox(process.pid(), kBoxTimeoutMs);
    ASSERT_TRUE(box);
    EXPECT_TRUE(BoxShows(box, kBoxTitle, kOtherProgramsKeys, harness::kIconWarning));
    EXPECT_EQ(box->buttons, std::vector<int>{IDOK}) << "no retry could help";
    EXPECT_TRUE(harness::PressOk(*box));
    EXPECT_FALSE(harness::WaitForMessageBox(process.pid(), 500)) << "one box per action";
    EXPECT_TRUE(ClassesKeyExists(foreign));
    // One key that cannot go must not end the removal early: the entries of another class are gone
    // all the same.
    EXPECT_FALSE(ClassesKeyExists(L"comfile\\Shell\\CmdZelvaneWindowsFirewall")) << "the other steps still ran";

    // Takes the obstacle away while the window stays open. The second click then has only the
    // remaining chain to delete and may report success.
    DeleteClassesTree(foreign);
    ASSERT_TRUE(ClickLink(*window, window->remove));
    ASSERT_NO_FATAL_FAILURE(ExpectDone(process));
    EXPECT_TRUE(SameKeys(KitKeys(), {}));
    PostMessageW(window->frame.hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(process.WaitForExit(kEffectTimeoutMs), 0u);
  }
}

// Started by a limited administrator, an add that the registry refused for
// want of rights offers to run "/set" again as administrator. Under Wine
// that run is not elevated either, but it shows that it ran: it writes a kit
// key taken away meanwhile, and is refused the same key again.
TEST_F(InstallerTest, ALimitedAdministratorsRefusedAddOffersToTryAgainAsAdministrator) {
  SetReportedVersion(L"win7");
  ASSERT_EQ(RunSilently(Verbhook(KitFolder()) + L" /set"), 0u);
  const std::wstring refused = L"exefile\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd1";
  const WritesRefused protect(refused);
  const std::wstring offered =
      L"The right click menu could not be changed completely (the registry refused the change).";
  // The retry had an administrator's rights, as far as this window can tell.
  const std::wstring refusedAgain =
      L"The right click menu could not be changed completely (the registry refused the change, also to an "
      L"administrator).";

  harness::ChildProcess process = Start(Verbhook(KitFolder()), {}, harness::StartToken::Limited);
  const auto window = WaitForInstallerWindow(process.pid());
  ASSERT_TRUE(window);
  ASSERT_TRUE(ClickLink(*window, window->add));
  const auto offer = harness::WaitForMessageBox(process.pid(), kBoxTimeoutMs);
  ASSERT_TRUE(offer);
  EXPECT_TRUE(BoxShows(offer, kBoxTitle, offered + L"\n\n" + kRetryQuestion, harness::kIconWarning));
  EXPECT_EQ(offer->buttons, (std::vector<int>{IDYES, IDNO}));

  const std::wstring takenAway = L"comfile\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd3\\command";
  DeleteClassesTree(takenAway);
  ASSERT_TRUE(harness::PressButton(*offer, IDYES));
  const auto after = harness::WaitForMessageBox(process.pid(), kBoxTimeoutMs);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->text, refusedAgain) << "the retry's end, without a second offer";
  EXPECT_EQ(after->buttons, std::vector<int>{IDOK});
  EXPECT_TRUE(ClassesKeyExists(takenAway)) << "the retry wrote";
  EXPECT_TRUE(harness::PressOk(*after));
  EXPECT_FALSE(harness::WaitForMessageBox(process.pid(), 500)) << "one box after the retry";
  EXPECT_TRUE(IsWindowVisible(window->frame.hwnd)) << "the window stays open, as after any click";

  ASSERT_TRUE(ClickLink(*window, window->add));
  const auto declined = harness::WaitForMessageBox(process.pid(), kBoxTimeoutMs);
  ASSERT_TRUE(declined);
  ASSERT_TRUE(harness::PressButton(*declined, IDNO));
  EXPECT_FALSE(harness::WaitForMessageBox(process.pid(), 500)) << "nothing after No";

  PostMessageW(window->frame.hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(process.WaitForExit(kEffectTimeoutMs), 0u);
}

// The window says why nothing was added; its removal still says "Done!".
TEST_F(InstallerTest, AddFromAFolderExplorerWouldMisreadWarnsWhy) {
  SetReportedVersion(L"win7");
  const struct {
    std::wstring folder;
    const wchar_t* warning;
  } cases[] = {
      {L"C:\\Tools 100%",
       L"The right click menu was not added: the path of this program's folder contains a % sign, which Explorer would "
       L"misread in the menu's commands. Move the kit to a folder whose path has no %, then add the menu again."},
      {FolderOfLength(243),
       L"The right click menu was not added: the path of this program's folder is too long for the menu's commands. "
       L"Move the kit to a folder with a shorter path, then add the menu again."},
  };
  // Only the installer is copied, since the tools are never started here. Each case has a cause of
  // its own and a warning that names it: the % sign, or a length at which even the files' commands
  // come to 260 characters.
  for (const auto& c : cases) {
    SCOPED_TRACE(harness::ToUtf8(c.folder));
    copies_.push_back(c.folder);
    ASSERT_TRUE(CopyKitPrograms(c.folder, {L"Verbhook.exe"}));
    const RegistryTree before = AllClasses();
    harness::ChildProcess process = Start(Verbhook(c.folder));
    const auto window = WaitForInstallerWindow(process.pid());
    ASSERT_TRUE(window);

    ASSERT_TRUE(ClickLink(*window, window->add));
    const auto box = harness::WaitForMessageBox(process.pid(), kBoxTimeoutMs);
    ASSERT_TRUE(box);
    EXPECT_TRUE(BoxShows(box, kBoxTitle, c.warning, harness::kIconWarning));
    EXPECT_TRUE(harness::PressOk(*box));
    EXPECT_FALSE(harness::WaitForMessageBox(process.pid(), 500)) << "one box per action";
    EXPECT_TRUE(SameKeys(AllClasses(), before)) << "nothing written";

    // Nothing is installed, so this also shows that the refusal concerns adding alone: a removal
    // with nothing to delete still ends well.
    ASSERT_TRUE(ClickLink(*window, window->remove));
    ASSERT_NO_FATAL_FAILURE(ExpectDone(process));
    EXPECT_TRUE(IsWindowVisible(window->frame.hwnd));
    PostMessageW(window->frame.hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(process.WaitForExit(kEffectTimeoutMs), 0u);
  }
}

RegistryTree FileClassesOnly(RegistryTree tree) {
  std::erase_if(tree, [](const auto& entry) { return Lower(entry.first).rfind(L"directory\\", 0) == 0; });
  return tree;
}

// Commands that fit for the file classes but not, with their folder switch,
// for the folder class: the file classes' entries are written, the folder
// class's are not, and /set ends with 1; the window warns instead of "Done!".
// A removal from there takes the folder entries an earlier add wrote.
TEST_F(InstallerTest, AFolderTooLongOnlyForTheFolderEntriesGetsTheFileEntries) {
  const std::wstring folderEntriesTooLong =
      L"The right click menu for folders could not be added: the kit's folder path is too long.";
  // As ProgramFolder gives them, 235 and 243 characters: the longest file
  // command has 251 and 259, the longest folder command 260 and 268.
  for (const std::wstring& folder : {FolderOfLength(234), FolderOfLength(242)}) {
    SCOPED_TRACE(harness::ToUtf8(folder));
    copies_.push_back(folder);
    ASSERT_TRUE(CopyKitPrograms(folder, {L"Verbhook.exe"}));
    for (const VersionCase& c : {kVersions[0], kVersions[2]}) {
      SCOPED_TRACE(harness::ToUtf8(c.version));
      RemoveKitKeys();
      SetReportedVersion(c.version);
      EXPECT_EQ(RunSilently(Verbhook(folder) + L" /set"), 1u);
      EXPECT_TRUE(SameKeys(KitKeys(), FileClassesOnly(ExpectedLayout(c.layout, folder + L"\\"))));
      for (const ToolEntry& tool : kTools) {
        const auto command = ReadClassesValues(ToolKey(L"comfile", c.layout, tool) + L"\\command");
        ASSERT_TRUE(command) << harness::ToUtf8(tool.file);
        EXPECT_LE(command->at(L"").data.size(), 259u) << harness::ToUtf8(tool.file);
      }
    }

    RemoveKitKeys();
    harness::ChildProcess process = Start(Verbhook(folder));
    const auto window = WaitForInstallerWindow(process.pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(ClickLink(*window, window->add));
    const auto box = harness::WaitForMessageBox(process.pid(), kBoxTimeoutMs);
    ASSERT_TRUE(box);
    EXPECT_TRUE(BoxShows(box, kBoxTitle, folderEntriesTooLong, harness::kIconWarning));
    EXPECT_TRUE(harness::PressOk(*box));
    EXPECT_FALSE(harness::WaitForMessageBox(process.pid(), 500)) << "one box per action";
    EXPECT_TRUE(SameKeys(KitKeys(), FileClassesOnly(ExpectedLayout(Layout::Cascading, folder + L"\\"))));

    ASSERT_EQ(RunSilently(Verbhook(KitFolder()) + L" /set"), 0u);
    ASSERT_TRUE(ClassesKeyExists(L"Directory\\Shell\\CmdZelvaneWindowsFirewallFolder"));
    ASSERT_TRUE(ClickLink(*window, window->remove));
    ASSERT_NO_FATAL_FAILURE(ExpectDone(process));
    EXPECT_TRUE(SameKeys(KitKeys(), {}));
    PostMessageW(window->frame.hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(process.WaitForExit(kEffectTimeoutMs), 0u);

    ASSERT_EQ(RunSilently(Verbhook(KitFolder()) + L" /set"), 0u);
    EXPECT_EQ(RunSilently(Verbhook(folder) + L" /remove"), 0u);
    EXPECT_TRUE(SameKeys(KitKeys(), {}));
  }
}

TEST_F(InstallerTest, TabThenEnterOrSpaceActLikeClicks) {
  SetReportedVersion(L"winxp");
  harness::ChildProcess process = Start(Verbhook(KitFolder()));
  const auto window = WaitForInstallerWindow(process.pid());
  ASSERT_TRUE(window);

  // TabTo reads where the focus is rather than assuming it, so the steps below do not depend on
  // the tab order or on which link starts with the focus.
  ASSERT_TRUE(TabTo(*window, window->add.hwnd));
  ASSERT_TRUE(harness::PressKeys(window->frame.hwnd, {VK_RETURN}));
  ASSERT_NO_FATAL_FAILURE(ExpectDone(process));
  EXPECT_TRUE(SameKeys(KitKeys(), ExpectedLayout(Layout::Flat, KitFolder() + L"\\")));

  ASSERT_TRUE(TabTo(*window, window->remove.hwnd));
  ASSERT_TRUE(harness::PressKeys(window->frame.hwnd, {VK_SPACE}));
  ASSERT_NO_FATAL_FAILURE(ExpectDone(process));
  EXPECT_TRUE(SameKeys(KitKeys(), {}));

  // Enter has been tried on this link already; this round tries Space on it, and goes back from
  // the other link to get there.
  ASSERT_TRUE(TabTo(*window, window->add.hwnd));
  ASSERT_TRUE(harness::PressKeys(window->frame.hwnd, {VK_SPACE}));
  ASSERT_NO_FATAL_FAILURE(ExpectDone(process));
  EXPECT_TRUE(SameKeys(KitKeys(), ExpectedLayout(Layout::Flat, KitFolder() + L"\\")));

  EXPECT_TRUE(IsWindowVisible(window->frame.hwnd));
  PostMessageW(window->frame.hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(process.WaitForExit(kEffectTimeoutMs), 0u);
}

// After a click's box the clicked link has the focus, with its focus mark
// shown, so Space runs it again; Escape closes the window as Alt+F4 does.
TEST_F(InstallerTest, AfterABoxTheClickedLinkHasTheFocusAndEscapeCloses) {
  SetReportedVersion(L"win7");
  harness::ChildProcess process = Start(Verbhook(KitFolder()));
  const auto window = WaitForInstallerWindow(process.pid());
  ASSERT_TRUE(window);
  // The focus rectangle on screen: dots on the link's edge, which is
  // otherwise the window's grey.
  const auto focusMarkShown = [](HWND link) {
    RECT edge{};
    GetWindowRect(link, &edge);
    // Narrows the rectangle to the link's top row of pixels, where the upper edge of a focus
    // rectangle lies and the label's text should not interfere.
    edge.bottom = edge.top + 1;
    Sleep(200);  // drawn
    const auto row = harness::CaptureScreen(edge);
    // A failed capture counts as no mark. One pixel that is not the background grey is enough,
    // because a focus rectangle is dotted and leaves grey in between.
    return row &&
           std::any_of(row->pixels.begin(), row->pixels.end(), [](COLORREF pixel) { return pixel != RGB(64, 64, 64); });
  };
  ASSERT_TRUE(ClickLink(*window, window->add));
  ASSERT_NO_FATAL_FAILURE(ExpectDone(process));
  // The focus comes back only once the box has closed in the other process, so it is waited for.
  // Space sent too early would not reach the link.
  EXPECT_TRUE(WaitUntil([&] { return FocusOf(window->frame.hwnd) == window->add.hwnd; }, 2000));
  EXPECT_TRUE(focusMarkShown(window->add.hwnd));
  // The box that follows is the proof that Space ran the add again; the registry would look the
  // same either way.
  ASSERT_TRUE(harness::PressKeys(window->frame.hwnd, {VK_SPACE}));
  ASSERT_NO_FATAL_FAILURE(ExpectDone(process));

  ASSERT_TRUE(ClickLink(*window, window->remove));
  ASSERT_NO_FATAL_FAILURE(ExpectDone(process));
  EXPECT_TRUE(WaitUntil([&] { return FocusOf(window->frame.hwnd) == window->remove.hwnd; }, 2000));
  EXPECT_TRUE(focusMarkShown(window->remove.hwnd));
  ASSERT_TRUE(harness::PressKeys(window->frame.hwnd, {VK_SPACE}));
  ASSERT_NO_FATAL_FAILURE(ExpectDone(process));
  EXPECT_TRUE(SameKeys(KitKeys(), {})) << "Space ran the removal again";

  ASSERT_TRUE(harness::PressKeys(window->frame.hwnd, {VK_ESCAPE}));
  EXPECT_EQ(process.WaitForExit(kEffectTimeoutMs), 0u);
}

// The program file a started process runs, as Windows names it.
std::wstring ImageOf(const harness::ChildProcess& process) {
  std::wstring path(32768, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(process.handle(), 0, path.data(), &size)) return {};
  path.resize(size);
  return path;
}

// The started process runs the entry's own tool from the kit, which answers
// in a box; what the box says is the tool's own matter.
void ExpectRunsTheToolThatAnswers(harness::ChildProcess& process, const ToolEntry& tool) {
  EXPECT_EQ(Lower(ImageOf(process)), Lower(KitFolder() + L"\\" + tool.file));
  const auto box = harness::WaitForMessageBox(process.pid(), kBoxTimeoutMs);
  ASSERT_TRUE(box) << "the tool ran and answered";
  EXPECT_TRUE(harness::PressOk(*box));
  EXPECT_EQ(process.WaitForExit(kExitTimeoutMs), 0u);
}

// Explorer's part: the command value of the clicked entry with the file's path
// in place of %1, started as it stands.
TEST_F(InstallerTest, RightClickEntriesStartTheToolsOnTheClickedProgram) {
  for (const VersionCase& c : {kVersions[0], kVersions[2]}) {
    SCOPED_TRACE(harness::ToUtf8(c.version));
    RemoveKitKeys();
    Seed(Firewall{});
    SetReportedVersion(c.version);
    ASSERT_EQ(RunSilently(Verbhook(KitFolder()) + L" /set"), 0u);

    for (const ToolEntry& tool : kTools) {
      SCOPED_TRACE(harness::ToUtf8(tool.file));
      const auto command = ReadClassesValues(ToolKey(L"exefile", c.layout, tool) + L"\\command");
      ASSERT_TRUE(command);
      std::wstring commandLine = command->at(L"").data;
      const size_t placeholder = commandLine.find(L"%1");
      ASSERT_NE(placeholder, std::wstring::npos);
      commandLine.replace(placeholder, 2, kGame);
      EXPECT_EQ(SplitArguments(commandLine), std::vector<std::wstring>{kGame});
      if (!tool.tool) {
        harness::ChildProcess process = Start(commandLine);
        ExpectRunsTheToolThatAnswers(process, tool);
        continue;
      }

      const ProgramRun run = RunWithReport(commandLine);
      ASSERT_TRUE(run.box);
      EXPECT_TRUE(BoxShows(run.box, TitleOf(*tool.tool), ReportOf(*tool.tool, 1), harness::kIconInformation));
      EXPECT_EQ(run.exitCode, 0u);

      const Firewall state = State();
      const Text game = AsText(kGame);
      const std::wstring file = tool.file;
      if (c.layout == Layout::Cascading) {
        const std::vector<Rule> expected = file == L"Allow.exe"   ? KitPair(u"game.exe", game, 1)
                                           : file == L"Block.exe" ? KitPair(u"game.exe", game, 0)
                                                                  : std::vector<Rule>{};
        EXPECT_EQ(RulesOf(state, game), expected);
        EXPECT_TRUE(state.apps.empty());
      } else {
        const std::vector<AppEntry> expected =
            file == L"Remove.exe" ? std::vector<AppEntry>{}
                                  : std::vector<AppEntry>{{u"game.exe", game, 2, u"*", 0, file == L"Allow.exe"}};
        EXPECT_EQ(state.apps, expected);
        EXPECT_TRUE(state.rules.empty());
      }
    }
  }
}

// The folder entry's command with the clicked folder in place of %1: Block
// asks about the programs the folder holds, then blocks exactly those.
TEST_F(InstallerTest, FolderEntriesStartTheToolsOnTheClickedFolder) {
  const std::wstring folder = L"C:\\Games\\Foo";
  for (const wchar_t* file : {L"app-1.0.72\\foo.exe", L"app-1.0.72\\foo.dll", L"setup.com"}) {
    const std::filesystem::path path = folder + L"\\" + file;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path).put('x');
  }
  copies_.push_back(folder);
  for (const VersionCase& c : {kVersions[2], kVersions[3]}) {
    SCOPED_TRACE(harness::ToUtf8(c.version));
    RemoveKitKeys();
    Seed(Firewall{});
    SetReportedVersion(c.version);
    ASSERT_EQ(RunSilently(Verbhook(KitFolder()) + L" /set"), 0u);
    const auto command = ReadClassesValues(ToolKey(kFolderClass, c.layout, kTools[1]) + L"\\command");
    ASSERT_TRUE(command);
    std::wstring commandLine = command->at(L"").data;
    commandLine.replace(commandLine.find(L"%1"), 2, folder);

    harness::ChildProcess process = Start(commandLine);
    const auto question = harness::WaitForMessageBox(process.pid(), kBoxTimeoutMs);
    EXPECT_TRUE(BoxShows(question, TitleOf(Tool::Block),
                         L"Block 2 programs in C:\\Games\\Foo and its subfolders?\nRules of programs that are no "
                         L"longer in it are removed too.\n\nfoo.exe\nsetup.com",
                         harness::kIconQuestion));
    ASSERT_TRUE(question);
    ASSERT_TRUE(harness::PressButton(*question, IDYES));
    WaitUntil([&] { return !IsWindow(question->hwnd); }, 5000);
    const auto report = harness::WaitForMessageBox(process.pid(), kBoxTimeoutMs);
    EXPECT_TRUE(BoxShows(report, TitleOf(Tool::Block), ReportOf(Tool::Block, 2), harness::kIconInformation));
    ASSERT_TRUE(report);
    ASSERT_TRUE(harness::PressOk(*report));
    EXPECT_EQ(process.WaitForExit(kEffectTimeoutMs), 0u);
    std::vector<Rule> expected = KitPair(u"foo.exe", u"C:\\Games\\Foo\\app-1.0.72\\foo.exe", 0);
    const std::vector<Rule> setup = KitPair(u"setup.com", u"C:\\Games\\Foo\\setup.com", 0);
    expected.insert(expected.end(), setup.begin(), setup.end());
    EXPECT_EQ(RuleValues(State().rules), expected);
  }
}

}  // namespace
}  // namespace zelvane::programs
