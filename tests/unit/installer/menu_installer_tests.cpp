// The installer's switches, layout choice and folder, and what start-up and
// the link clicks do with the window, the registry and the user.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "installer/core/command_switch.h"
#include "installer/core/menu_installer.h"
#include "installer/core/menu_layouts.h"
#include "installer/core/program_folder.h"
#include "tests/support/fake_elevation.h"
#include "tests/support/fake_registry.h"
#include "tests/support/installer_fakes.h"

namespace zelvane::installer {
namespace {

using testing::FakeRegistry;
using testing::FixedLocation;
using testing::NoObjects;
using testing::RegistryCall;

// Checks the installer's decisions with gtest, from the parsed command-line switch to the message
// a click leaves on screen. The first tests run the functions for switch, layout and folder over
// tables; the rest drive a MenuInstaller wired to fakes. InstallerUnderTest joins those fakes, and
// the host, the version call and the registry all write into one Recorder, so a test can compare
// the order of events as a list of strings. DeniedClick builds on it for the retry as
// administrator. A test that plants registry entries and then compares the log clears the log in
// between.
TEST(CommandSwitch, ParseSwitchComparesTheWholeLowerCasedText) {
  // Both "/" and "\" lead a switch, case does not matter and nothing is trimmed, so "/set " with a
  // trailing blank is no switch. Text that matches nothing falls back to RunMode::Window, so a
  // mistyped switch leaves the decision to the user.
  const struct {
    Text text;
    RunMode mode;
  } cases[] = {
      {u"/set", RunMode::SilentAdd},
      {u"/SET", RunMode::SilentAdd},
      {u"\\set", RunMode::SilentAdd},
      {u"\\Set", RunMode::SilentAdd},
      {u"/remove", RunMode::SilentRemove},
      {u"/Remove", RunMode::SilentRemove},
      {u"\\REMOVE", RunMode::SilentRemove},
      {u"", RunMode::Window},
      {u"   ", RunMode::Window},
      {u"\t", RunMode::Window},
      {u"/set /remove", RunMode::Window},
      {u"/set x", RunMode::Window},
      {u"/set ", RunMode::Window},
      {u"-set", RunMode::Window},
      {u"set", RunMode::Window},
      {u"/se", RunMode::Window},
      {u"\"/set\"", RunMode::Window},
      {u"\uFF0Fset", RunMode::Window},  // fullwidth solidus
      {u"/s\u0130t", RunMode::Window},
      {Text(100000, u'/'), RunMode::Window},
  };
  for (const auto& c : cases) {
    // Cuts the text to 40 units because one row is 100000 slashes long and would flood the failure
    // message; substr from 0 is valid for the empty row too.
    EXPECT_EQ(ParseSwitch(c.text), c.mode) << ToUtf8(c.text.substr(0, 40));
  }
}

TEST(MenuLayouts, ChooseLayoutGivesFlatOnlyFor5xAnd60) {
  // The rule is not "older than 6.1": 4.0 and 0.0 lie below 5.0 and still get Cascading. A plain
  // comparison such as major < 6 would turn those two rows to Flat.
  const struct {
    std::int32_t major, minor;
    MenuLayout layout;
  } cases[] = {
      {5, 0, MenuLayout::Flat},      {5, 1, MenuLayout::Flat},      {5, 2, MenuLayout::Flat},
      {6, 0, MenuLayout::Flat},      {6, 1, MenuLayout::Cascading}, {6, 2, MenuLayout::Cascading},
      {6, 3, MenuLayout::Cascading}, {4, 0, MenuLayout::Cascading}, {10, 0, MenuLayout::Cascading},
      {0, 0, MenuLayout::Cascading},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseLayout({c.major, c.minor}), c.layout) << c.major << "." << c.minor;
  }
}

TEST(ProgramFolder, ProgramFolderAppendsABackslashToTheFolderText) {
  // The folder of a program in a drive root already ends with a backslash, so appending one gives
  // two: "C:\Verbhook.exe" becomes "C:\\". The double backslash is the expected result here and
  // must not be tidied away.
  const struct {
    Text modulePath, folder;
  } cases[] = {
      {uR"(C:\Kit\Verbhook.exe)", uR"(C:\Kit\)"},
      {uR"(C:\Verbhook.exe)", uR"(C:\\)"},
      {uR"(C:\Program Files\Zelvane Kit\Verbhook.exe)", uR"(C:\Program Files\Zelvane Kit\)"},
      {u"D:\\\u00DCbung \u65E5\u672C\\Verbhook.exe", u"D:\\\u00DCbung \u65E5\u672C\\"},
      {uR"(\\server\share\Verbhook.exe)", uR"(\\server\share\)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgramFolder(c.modulePath), c.folder);
  }
}

// A folder as ProgramFolder gives it, `length` UTF-16 units long with its
// closing "\", the rest made of `unit`.
Text FolderOfLength(std::size_t length, char16_t unit = u'k') { return u"C:\\" + Text(length - 4, unit) + u"\\"; }

// Remove.exe's entries have the longest commands (Rules.exe's are one unit
// shorter): a quote, the folder, "Remove.exe" and the 5 characters of `""%1"`
// make 1 + 243 + 10 + 5 = 259 at the longest folder for the file classes; the
// 14 characters of `" /folder "%1"` make 1 + 234 + 10 + 14 = 259 for the
// folder class.
TEST(ProgramFolder, CheckProgramFolderRefusesAPercentSignAndCommandsOver259Characters) {
  const struct {
    Text folder;
    FolderProblem problem;
  } cases[] = {
      {uR"(C:\Tools 100%\)", FolderProblem::Percent},
      {uR"(C:\Kit%1\)", FolderProblem::Percent},
      {uR"(C:\%TEMP%\Kit\)", FolderProblem::Percent},
      {u"%\\", FolderProblem::Percent},
      {FolderOfLength(234) + u"%", FolderProblem::Percent},
      {FolderOfLength(240) + u"%", FolderProblem::Percent},
      {FolderOfLength(256), FolderProblem::TooLong},
      {FolderOfLength(234), FolderProblem::None},
      {FolderOfLength(235), FolderProblem::TooLongForFolderEntries},
      {FolderOfLength(243), FolderProblem::TooLongForFolderEntries},
      {FolderOfLength(244), FolderProblem::TooLong},
      {FolderOfLength(234, u'\u65E5'), FolderProblem::None},
      {FolderOfLength(235, u'\u00DC'), FolderProblem::TooLongForFolderEntries},
      {FolderOfLength(243, u'\u65E5'), FolderProblem::TooLongForFolderEntries},
      {FolderOfLength(244, u'\u00DC'), FolderProblem::TooLong},
      {uR"(C:\\)", FolderProblem::None},
      {uR"(C:\Program Files\Zelvane\)", FolderProblem::None},
      {u"D:\\Zelvane \u00DCbung \u65E5\u672C \u2713\\", FolderProblem::None},
      {uR"(\\server\share\)", FolderProblem::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckProgramFolder(c.folder), c.problem) << ToUtf8(c.folder) << " (" << c.folder.size() << " units)";
  }
  EXPECT_EQ(FolderToolCommand(FolderOfLength(234), u"Remove.exe").size(), 259u);
  EXPECT_EQ(ToolCommand(FolderOfLength(243), u"Remove.exe").size(), 259u);
}

// One log for the window, the version call and the registry, so that the
// order between them shows; a run of registry calls is one "registry" entry.
class Recorder {
 public:
  void Add(const std::string& event) {
    // Merges neighbouring registry calls, so the log tells when the registry was used but not how
    // often; registry.calls has the number. Another event in between starts a new entry, and the
    // check for an empty log keeps back() valid after a test has cleared it.
    if (event == "registry" && !events.empty() && events.back() == event) return;
    events.push_back(event);
  }
  std::vector<std::string> events;
};

// Answers for the window: nothing is shown, and each call leaves its mark in the shared log. It
// keeps a reference to the Recorder, which therefore has to outlive it.
class FakeHost final : public InstallerHost {
 public:
  explicit FakeHost(Recorder& log) : log_(log) {}
  void PumpMessages() override { log_.Add("process"); }
  void Hide() override { log_.Add("hide"); }
  void ShowMessage(TextView text, MessageIcon icon) override {
    // The icon goes into the prefix, so one string comparison checks both the wording and the
    // icon. AskYesNo has prefixes of its own, which lets a test tell a question from a plain
    // message.
    log_.Add((icon == MessageIcon::Information ? "info: " : "warning: ") + ToUtf8(text));
  }
  bool AskYesNo(TextView text, MessageIcon icon) override {
    log_.Add((icon == MessageIcon::Information ? "ask info: " : "ask warning: ") + ToUtf8(text));
    return answerYes;
  }
  // No is the default answer, so a test that leaves this alone sees the offer but starts no retry.
  bool answerYes = false;
  void Close() override { log_.Add("close"); }

 private:
  Recorder& log_;
};

// Reports the version the test chose and logs "probe", which shows when the installer asks for it.
class FakeVersionApi final : public VersionApi {
 public:
  FakeVersionApi(Recorder& log, OsVersion version) : log_(log), version_(version) {}
  std::int32_t CallGetVersionEx(std::uint32_t& major, std::uint32_t& minor) override {
    log_.Add("probe");
    major = version_.OsMajorVersion;
    minor = version_.OsMinorVersion;
    // Nonzero is how GetVersionEx reports success; the failing call is not covered by this fake.
    return 1;
  }

 private:
  Recorder& log_;
  OsVersion version_;
};

const std::string kDone = "info: Done!";
// A step refused for another reason than rights: running as administrator would not help.
const std::string kFailed =
    "warning: The right click menu could not be changed completely: another program added keys under its entries.";
// Two endings for a change refused for want of rights: this one for a user without them, who can
// still ask an administrator, and the next for a request that was already made with them.
const std::string kAdministratorMust =
    "warning: The right click menu could not be changed completely (the registry refused the change; an "
    "administrator must make it).";
const std::string kAlsoToAdministrator =
    "warning: The right click menu could not be changed completely (the registry refused the change, also to an "
    "administrator).";

// One key from each layout serves as its marker, since the two layouts use different key names.
// With one present and the other absent, a test knows which layout was written. They come from
// different file classes, so both classes get looked at.
constexpr TextView kFlatVerb = uR"(exefile\Shell\Cmd1ZelvaneWindowsFirewall)";
constexpr TextView kCascadingVerb = uR"(comfile\Shell\CmdZelvaneWindowsFirewall)";

// Members are built in the order they are declared, whatever the initializer list says. The log
// comes first because the host and the version fake refer to it, and the menu comes last because
// its constructor is given all the others; moving it up would hand it objects not yet built.
struct InstallerUnderTest {
  // The default version 6.1 selects the cascading layout, so tests that name no version look for
  // kCascadingVerb.
  explicit InstallerUnderTest(Text commandText, OsVersion version = {6, 1})
      : host(log),
        versionApi(log, version),
        menu(host, registry, location, versionApi, objects, elevation, std::move(commandText)) {
    // The callback keeps this object's address and the host keeps a reference to its log, so a
    // copy of the struct would go on writing to the first one's log. Use it in place or by
    // reference.
    registry.onCall = [this] { log.Add("registry"); };
  }
  bool Start() { return menu.Start(); }
  // Sets the refusal that is not about rights: the fake then reports Refused. denyAccess is the
  // separate switch for AccessDenied, and only that one can lead to the offer to retry as
  // administrator.
  void RefuseEverything() {
    registry.refuse = [](const RegistryCall&) { return true; };
  }

  Recorder log;
  FakeHost host;
  FakeVersionApi versionApi;
  NoObjects objects;
  zelvane::testing::FakeElevation elevation;
  FakeRegistry registry;
  FixedLocation location;
  MenuInstaller menu;
};

TEST(MenuInstaller, SwitchRunsWorkHiddenSilentlyAndClose) {
  // The version decides the layout and the spelling of the switch does not: "\SET" on 5.1 writes
  // the flat layout, "/set" on 6.1 the cascading one, and 0.0 counts as cascading.
  const struct {
    Text text;
    OsVersion version;
    TextView presentKey;
    TextView absentKey;
  } cases[] = {
      {u"/set", {6, 1}, kCascadingVerb, kFlatVerb},
      {u"\\SET", {5, 1}, kFlatVerb, kCascadingVerb},
      {u"/Set", {6, 0}, kFlatVerb, kCascadingVerb},
      {u"\\set", {0, 0}, kCascadingVerb, kFlatVerb},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    InstallerUnderTest installer(c.text, c.version);
    // False tells the caller that the run is over and no window is wanted; true, as in the window
    // tests below, means the window stays.
    EXPECT_FALSE(installer.Start());
    // The window is hidden before the first registry call and closed after the last, with messages
    // pumped on both sides. No "info:" or "warning:" entry may appear, as a silent run has nobody
    // to read it.
    EXPECT_EQ(installer.log.events,
              (std::vector<std::string>{"probe", "process", "hide", "registry", "process", "close"}));
    EXPECT_TRUE(installer.registry.keys.contains(Text(c.presentKey)));
    // Uses contains() and not [], because [] would add the missing key and so change the registry
    // under test.
    EXPECT_FALSE(installer.registry.keys.contains(Text(c.absentKey)));
    EXPECT_EQ(installer.menu.ExitCode(), 0);
  }

  // Both layouts are planted although version 6.1 would add just the cascading one: removal does
  // not go by the version, so entries made under another Windows version go as well.
  InstallerUnderTest remover(u"\\Remove");
  AddMenu(remover.registry, MenuLayout::Flat, u"C:\\Kit\\");
  AddMenu(remover.registry, MenuLayout::Cascading, u"C:\\Kit\\");
  // Planting the entries went through the same fake and left a "registry" entry, which would
  // otherwise stand before "probe".
  remover.log.events.clear();
  EXPECT_FALSE(remover.Start());
  EXPECT_EQ(remover.log.events, (std::vector<std::string>{"probe", "process", "hide", "registry", "process", "close"}));
  EXPECT_FALSE(remover.registry.keys.contains(Text(kFlatVerb)));
  EXPECT_FALSE(remover.registry.keys.contains(Text(kCascadingVerb)));
  EXPECT_EQ(remover.menu.ExitCode(), 0);
}

TEST(MenuInstaller, AddUsesTheProgramFolder) {
  InstallerUnderTest installer(u"/set");
  installer.Start();
  // A key that was not written comes back from [] as an empty one, so the comparison fails instead
  // of crashing. The drive and folder in the values come from the path in FixedLocation, with the
  // program's file name cut off.
  EXPECT_EQ(installer.registry.keys[Text(kCascadingVerb)][u"icon"], uR"(C:\Kit\logo.ico)");
  EXPECT_EQ(installer.registry.keys[Text(kCascadingVerb) + uR"(\Shell\Cmd2\command)"][u""],
            uR"("C:\Kit\Block.exe""%1")");
}

TEST(MenuInstaller, SilentRunEndsWithOneWhenAStepFailed) {
  // The three ways a silent run can end: a refused write and a key that cannot be deleted give 1,
  // while a removal that finds nothing gives 0, as a missing key counts as deleted.
  InstallerUnderTest refusedAdd(u"/set");
  refusedAdd.RefuseEverything();
  InstallerUnderTest foreignSubkey(u"/remove");
  AddMenu(foreignSubkey.registry, MenuLayout::Cascading, u"C:\\Kit\\");
  // A key the kit does not know of keeps its parent Cmd1 from being deleted, and with it the keys
  // above.
  foreignSubkey.registry.MakeKey(Text(kCascadingVerb) + uR"(\Shell\Cmd1\Foreign)");
  InstallerUnderTest nothingToRemove(u"/REMOVE");

  const struct {
    const char* name;
    InstallerUnderTest& installer;
    int exitCode;
  } cases[] = {
      {"refused add", refusedAdd, 1}, {"foreign subkey", foreignSubkey, 1}, {"nothing there", nothingToRemove, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The version is asked for in Start and not in the constructor: "probe" is still expected
    // although the log is emptied after construction. All three rows share one event list, so a
    // failure shows in the exit code alone.
    c.installer.log.events.clear();
    EXPECT_FALSE(c.installer.Start());
    EXPECT_EQ(c.installer.log.events,
              (std::vector<std::string>{"probe", "process", "hide", "registry", "process", "close"}));
    EXPECT_EQ(c.installer.menu.ExitCode(), c.exitCode);
  }
}

const std::string kPercentWarning =
    "warning: The right click menu was not added: the path of this program's folder contains a % sign, which "
    "Explorer would misread in the menu's commands. Move the kit to a folder whose path has no %, then add the menu "
    "again.";
const std::string kTooLongWarning =
    "warning: The right click menu was not added: the path of this program's folder is too long for the menu's "
    "commands. Move the kit to a folder with a shorter path, then add the menu again.";

// From a folder Explorer would misread, an add writes nothing at all, says why
// in an interactive run and ends with 1 in a silent one; removal still works.
TEST(MenuInstaller, AddFromAFolderExplorerWouldMisreadWritesNothing) {
  // The second folder has 244 units, so its path is 244 + 12 = 256 and still fits the classic
  // limit of 260, but its longest command would need 1 + 244 + 10 + 14 = 269 characters. A program
  // can thus run from a folder that its menu cannot use.
  const struct {
    Text modulePath;
    std::string warning;
  } folders[] = {
      {uR"(C:\Tools 100%\Verbhook.exe)", kPercentWarning},
      {FolderOfLength(244) + u"Verbhook.exe", kTooLongWarning},
  };
  for (const auto& folder : folders) {
    SCOPED_TRACE(ToUtf8(folder.modulePath));
    InstallerUnderTest silent(u"/set");
    silent.location.path = folder.modulePath;
    EXPECT_FALSE(silent.Start());
    // Same order as a normal silent run, but without "registry" between "hide" and "process": the
    // folder is checked before the first write, so no half-made menu is left behind.
    EXPECT_EQ(silent.log.events, (std::vector<std::string>{"probe", "process", "hide", "process", "close"}));
    EXPECT_TRUE(silent.registry.calls.empty());
    EXPECT_EQ(silent.menu.ExitCode(), 1);

    // Both texts open the window, but messages appear just for the empty one; "/set x" is no
    // switch and still keeps the clicks quiet.
    for (const auto& [text, told] : {std::pair{Text(), true}, std::pair{Text(u"/set x"), false}}) {
      SCOPED_TRACE(ToUtf8(text));
      InstallerUnderTest window(text);
      window.location.path = folder.modulePath;
      ASSERT_TRUE(window.Start());
      window.log.events.clear();
      // Clicked twice to show that the refusal leaves no state behind: the second click gives the
      // same answer as the first.
      window.menu.OnAddClicked();
      window.menu.OnAddClicked();
      std::vector<std::string> expected{"process", "process"};
      if (told) expected = {folder.warning, "process", folder.warning, "process"};
      EXPECT_EQ(window.log.events, expected);
      EXPECT_TRUE(window.registry.calls.empty());

      // Writes the entries straight into the fake from a usable folder, as if the kit had been
      // moved after its menu was added.
      AddMenu(window.registry, MenuLayout::Cascading, u"C:\\Kit\\");
      window.log.events.clear();
      window.menu.OnRemoveClicked();
      // A click on remove pumps no messages afterwards, unlike a click on add, so "process" is
      // missing from this list.
      expected = {"registry"};
      if (told) expected.push_back(kDone);
      EXPECT_EQ(window.log.events, expected);
      EXPECT_FALSE(window.registry.keys.contains(Text(kCascadingVerb)));
      EXPECT_EQ(window.menu.ExitCode(), 0);
    }

    // Deleting needs no command text, so the folder check does not apply to the removal switch and
    // the run ends with 0.
    InstallerUnderTest remover(u"/remove");
    remover.location.path = folder.modulePath;
    AddMenu(remover.registry, MenuLayout::Flat, u"C:\\Kit\\");
    EXPECT_FALSE(remover.Start());
    EXPECT_FALSE(remover.registry.keys.contains(Text(kFlatVerb)));
    EXPECT_EQ(remover.menu.ExitCode(), 0);
  }
}

const std::string kFolderEntriesTooLong =
    "warning: The right click menu for folders could not be added: the kit's folder path is too long.";

bool HasFolderClassKey(const FakeRegistry& registry) {
  return std::any_of(registry.keys.begin(), registry.keys.end(),
                     [](const auto& key) { return key.first.starts_with(u"Directory\\Shell\\"); });
}

// A kit folder short enough for the file classes' commands but not for the
// folder class's: the file classes' entries are written, the folder's are
// not, and the request counts as not accepted completely.
TEST(MenuInstaller, AFolderTooLongOnlyForTheFolderEntriesStillGetsTheFileEntries) {
  const struct {
    std::size_t folderLength;
    OsVersion version;
    TextView removeCommandKey;
    TextView rulesCommandKey;
  } cases[] = {
      {235,
       {6, 1},
       uR"(comfile\Shell\CmdZelvaneWindowsFirewall\Shell\Cmd3\command)",
       uR"(comfile\Shell\CmdZelvaneWindowsFirewall\Shell\Cmd4\command)"},
      {243,
       {6, 1},
       uR"(comfile\Shell\CmdZelvaneWindowsFirewall\Shell\Cmd3\command)",
       uR"(comfile\Shell\CmdZelvaneWindowsFirewall\Shell\Cmd4\command)"},
      {243,
       {5, 1},
       uR"(exefile\Shell\Cmd3ZelvaneWindowsFirewall\command)",
       uR"(exefile\Shell\Cmd4ZelvaneWindowsFirewall\command)"},
  };
  for (const auto& c : cases) {
    const Text folder = FolderOfLength(c.folderLength);
    const Text modulePath = folder + u"Verbhook.exe";
    SCOPED_TRACE(std::to_string(c.folderLength) + " units on " + std::to_string(c.version.OsMajorVersion));
    const auto expectFileEntriesOnly = [&](FakeRegistry& registry) {
      EXPECT_EQ(registry.keys[Text(c.removeCommandKey)][u""], ToolCommand(folder, u"Remove.exe"));
      EXPECT_EQ(registry.keys[Text(c.rulesCommandKey)][u""], ToolCommand(folder, u"Rules.exe"));
      EXPECT_FALSE(HasFolderClassKey(registry));
    };

    InstallerUnderTest silent(u"/set", c.version);
    silent.location.path = modulePath;
    EXPECT_FALSE(silent.Start());
    EXPECT_EQ(silent.log.events,
              (std::vector<std::string>{"probe", "process", "hide", "registry", "process", "close"}));
    expectFileEntriesOnly(silent.registry);
    EXPECT_EQ(silent.menu.ExitCode(), 1);

    // The warning stands in for "Done!"; a refusal of the file entries' steps
    // is told after it. Other text stays silent.
    const struct {
      Text text;
      bool refuse;
      std::vector<std::string> events;
    } clicks[] = {
        {u"", false, {"registry", kFolderEntriesTooLong, "process"}},
        {u"", true, {"registry", kFolderEntriesTooLong, kFailed, "process"}},
        {u"/set x", false, {"registry", "process"}},
    };
    for (const auto& click : clicks) {
      SCOPED_TRACE(ToUtf8(click.text) + (click.refuse ? " refused" : " accepted"));
      InstallerUnderTest window(click.text, c.version);
      window.location.path = modulePath;
      ASSERT_TRUE(window.Start());
      if (click.refuse) window.RefuseEverything();
      window.log.events.clear();
      window.menu.OnAddClicked();
      EXPECT_EQ(window.log.events, click.events);
      if (!click.refuse) expectFileEntriesOnly(window.registry);
      EXPECT_EQ(window.menu.ExitCode(), 0);
    }

    // Whatever folder entries an earlier add wrote, removal takes them.
    InstallerUnderTest remover(u"/remove", c.version);
    remover.location.path = modulePath;
    AddMenu(remover.registry, MenuLayout::Flat, u"C:\\Kit\\");
    AddMenu(remover.registry, MenuLayout::Cascading, u"C:\\Kit\\");
    ASSERT_TRUE(HasFolderClassKey(remover.registry));
    EXPECT_FALSE(remover.Start());
    EXPECT_TRUE(std::none_of(remover.registry.keys.begin(), remover.registry.keys.end(),
                             [](const auto& key) { return key.first.find(u"Zelvane") != Text::npos; }));
    EXPECT_EQ(remover.menu.ExitCode(), 0);
  }
}

TEST(MenuInstaller, AnyOtherTextShowsTheWindowWithoutTouchingTheRegistry) {
  for (const Text& text : {Text(), Text(u"/set /remove"), Text(u"-set"), Text(u"/remove x"), Text(u"\u65E5\"\t")}) {
    SCOPED_TRACE(ToUtf8(text));
    InstallerUnderTest installer(text);
    EXPECT_TRUE(installer.Start());
    // Neither "hide" nor "close" may appear, and the version is asked for even when no change is
    // made yet.
    EXPECT_EQ(installer.log.events, (std::vector<std::string>{"probe", "process"}));
    EXPECT_TRUE(installer.registry.calls.empty());
    EXPECT_EQ(installer.menu.ExitCode(), 0);
  }
}

// "Done!" only for an empty command-line text and a request the registry
// accepted completely; the warning for an empty text otherwise; silence else.
TEST(MenuInstaller, ClicksReportCompletionOnlyForAnEmptyCommandText) {
  const struct {
    Text text;
    bool refuse;
    std::string message;  // empty: none
  } cases[] = {
      {u"", false, kDone},
      {u"", true, kFailed},
      {u"/set x", false, ""},
      {u"/set x", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text) + (c.refuse ? " refused" : " accepted"));
    InstallerUnderTest installer(c.text);
    ASSERT_TRUE(installer.Start());
    if (c.refuse) installer.RefuseEverything();
    // Puts the message right after "registry", which is before "process" for an add and at the end
    // for a removal. The list passed in needs at least one entry, or begin() + 1 would run past
    // its end.
    auto withMessage = [&](std::vector<std::string> events) {
      if (!c.message.empty()) events.insert(events.begin() + 1, c.message);
      return events;
    };

    installer.log.events.clear();
    installer.menu.OnAddClicked();
    EXPECT_EQ(installer.log.events, withMessage({"registry", "process"}));
    // The key must be there when the registry accepted and absent when it refused, hence the
    // comparison for being unequal to refuse.
    EXPECT_NE(installer.registry.keys.contains(Text(kCascadingVerb)), c.refuse);

    installer.log.events.clear();
    installer.menu.OnRemoveClicked();
    EXPECT_EQ(installer.log.events, withMessage({"registry"}));
    // Holds in both kinds of row: an accepted removal deleted the key, and a refused add had never
    // written it.
    EXPECT_FALSE(installer.registry.keys.contains(Text(kCascadingVerb)));
    EXPECT_EQ(installer.menu.ExitCode(), 0) << "an interactive run ends with 0";
  }
}

const std::string kOffer =
    "ask warning: The right click menu could not be changed completely (the registry refused the change)."
    "\n\nTry again as administrator?";

// A limited administrator's click that the registry refused with
// ERROR_ACCESS_DENIED: the warning offers the same request elevated.
struct DeniedClick {
  explicit DeniedClick(OsVersion version = {10, 0}) : installer(u"", version) {
    // Start runs before the refusals are set up and the log is emptied last, so the events begin
    // with the click. A limited token together with denied access is what brings the offer.
    installer.Start();
    installer.elevation.token = TokenElevation::Limited;
    installer.registry.denyAccess = [](const RegistryCall&) { return true; };
    installer.log.events.clear();
  }
  InstallerUnderTest installer;
};

TEST(MenuInstaller, ADeniedClickOffersTheSwitchAsAdministratorAndReportsItsEnd) {
  // The retry runs the matching silent switch, so the elevated run reports back through its exit
  // code: 0 leads to "Done!", 1 to the warning that even an administrator was refused.
  const struct {
    const char* name;
    void (MenuInstaller::*click)();
    const char16_t* retrySwitch;
  } clicks[] = {{"add", &MenuInstaller::OnAddClicked, u"/set"},
                {"remove", &MenuInstaller::OnRemoveClicked, u"/remove"}};
  for (const auto& click : clicks) {
    // Refused again, with an administrator's rights.
    for (const auto& [exitCode, told] : {std::pair{0u, kDone}, std::pair{1u, kAlsoToAdministrator}}) {
      SCOPED_TRACE(std::string(click.name) + " ending with " + std::to_string(exitCode));
      DeniedClick denied;
      InstallerUnderTest& installer = denied.installer;
      installer.host.answerYes = true;
      installer.elevation.retry.exitCode = exitCode;
      (installer.menu.*click.click)();
      ASSERT_EQ(installer.elevation.retries, std::vector<Text>{click.retrySwitch});
      // Stops the test before the two index lookups below could read past the end. Entry 0 is the
      // refused registry work, 1 the offer and 2 the result.
      ASSERT_GE(installer.log.events.size(), 3u);
      EXPECT_EQ(installer.log.events[1], kOffer);
      EXPECT_EQ(installer.log.events[2], told);
      EXPECT_EQ(installer.menu.ExitCode(), 0) << "the window stays, as after any click";
    }
  }
}

TEST(MenuInstaller, ClicksWhileTheRetryRunsDoNothing) {
  DeniedClick denied;
  InstallerUnderTest& installer = denied.installer;
  installer.host.answerYes = true;
  // Plays the user who clicks again while the elevated run is still going. The offer stands
  // between the events, so a registry call made by such a click would show as a second "registry"
  // entry.
  installer.elevation.whileWaiting = [&installer] {
    installer.menu.OnAddClicked();
    installer.menu.OnRemoveClicked();
  };
  installer.menu.OnRemoveClicked();
  EXPECT_EQ(installer.elevation.retries.size(), 1u);
  EXPECT_EQ(installer.log.events, (std::vector<std::string>{"registry", kOffer, kDone}));
}

TEST(MenuInstaller, NoOrADeclinedPromptShowsNothingMore) {
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "declined prompt" : "No");
    DeniedClick denied;
    InstallerUnderTest& installer = denied.installer;
    installer.host.answerYes = yes;
    // Has an effect only in the pass that answers Yes: the run is then requested once, but the
    // user turns down the system's prompt. Both passes end without a further warning, as the user
    // has just decided it.
    installer.elevation.retry.start = ElevatedRun::Start::Declined;
    installer.menu.OnRemoveClicked();
    EXPECT_EQ(installer.log.events, (std::vector<std::string>{"registry", kOffer}));
    EXPECT_EQ(installer.elevation.retries.size(), yes ? 1u : 0u);
  }
}

// Without the offer, the warning says what the user can still do: leave it
// to an administrator, or nothing, as even an administrator was refused or
// rights are not what is missing.
TEST(MenuInstaller, WithoutTheOfferTheWarningSaysWhoCanMakeTheChange) {
  // The offer needs a limited token, a Windows version with UAC and a refusal for want of rights.
  // "xp user" has the token but version 5.1, and "other refusal" has token and version but no
  // denied access, so both get a plain warning. In the other rows, elevated picks between the two
  // administrator texts.
  const struct {
    const char* name;
    TokenElevation token;
    bool elevated;
    OsVersion version;
    bool accessDenied;
    std::string warning;
  } cases[] = {
      {"elevated", TokenElevation::Full, true, {10, 0}, true, kAlsoToAdministrator},
      {"administrator with UAC off", TokenElevation::Default, true, {10, 0}, true, kAlsoToAdministrator},
      {"standard user", TokenElevation::Default, false, {10, 0}, true, kAdministratorMust},
      {"token query failed", TokenElevation::Unknown, false, {6, 1}, true, kAdministratorMust},
      {"xp administrator", TokenElevation::Unknown, true, {5, 1}, true, kAlsoToAdministrator},
      {"xp user", TokenElevation::Limited, false, {5, 1}, true, kAdministratorMust},
      {"other refusal", TokenElevation::Limited, false, {10, 0}, false, kFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeniedClick denied(c.version);
    InstallerUnderTest& installer = denied.installer;
    installer.elevation.token = c.token;
    installer.elevation.elevated = c.elevated;
    // Swaps the denial that DeniedClick set up for a refusal of the other kind; with denyAccess
    // still on, the row would test the wrong one.
    if (!c.accessDenied) {
      installer.registry.denyAccess = [](const RegistryCall&) { return false; };
      installer.RefuseEverything();
    }
    installer.menu.OnAddClicked();
    EXPECT_EQ(installer.log.events, (std::vector<std::string>{"registry", c.warning, "process"}));
    EXPECT_TRUE(installer.elevation.retries.empty());
    if (c.accessDenied) {
      // Exactly one query is expected, made with the major version, since what counts as elevated
      // depends on whether Windows has UAC.
      EXPECT_EQ(installer.elevation.elevationQueries, std::vector<std::int32_t>{c.version.OsMajorVersion});
    }
  }
}

const std::string kOtherProgramsKeys =
    "warning: The right click menu could not be changed completely: another program added keys under its entries.";

// RegDeleteKey answers ERROR_ACCESS_DENIED for a key that still has subkeys:
// where another program's keys are what is left, no rights would help, and
// the warning says whose keys they are. A real refusal still offers.
TEST(MenuInstaller, AnotherProgramsKeysUnderTheEntriesAreNoRefusal) {
  const Text cmd1 = Text(kCascadingVerb) + uR"(\Shell\Cmd1)";
  const struct {
    const char* name;
    std::vector<Text> foreignKeys;
    std::vector<Text> deniedDeletions;  // refused for want of rights
    std::string told;
    std::vector<Text> refusedDeletions = {};  // refused otherwise
  } cases[] = {
      {"foreign key under a kit key", {cmd1 + uR"(\Foreign)"}, {}, kOtherProgramsKeys},
      {"foreign key under the deepest kit key", {cmd1 + uR"(\command\Foreign)"}, {}, kOtherProgramsKeys},
      {"foreign keys in both classes",
       {cmd1 + uR"(\Foreign)", uR"(exefile\Shell\CmdZelvaneWindowsFirewall\Other)"},
       {},
       kOtherProgramsKeys},
      {"a kit key refused, its parent kept by it", {}, {cmd1 + uR"(\command)"}, kOffer},
      {"a kit key refused beside a foreign key",
       {cmd1 + uR"(\Foreign)"},
       {Text(kCascadingVerb) + uR"(\Shell\Cmd2)"},
       kOffer},
      {"a kit key refused otherwise, its parent kept by it", {}, {}, kFailed, {cmd1 + uR"(\command)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeniedClick denied;
    InstallerUnderTest& installer = denied.installer;
    AddMenu(installer.registry, MenuLayout::Cascading, u"C:\\Kit\\");
    for (const Text& key : c.foreignKeys) installer.registry.MakeKey(key);
    // Builds a predicate that matches deletions of the listed keys and lets other calls through.
    // It holds its own copy of the list, so it stays valid when it is copied to the second
    // registry below.
    const auto deletionOf = [](std::vector<Text> keys) {
      return [keys](const RegistryCall& call) {
        return call.kind == RegistryCall::Kind::DeleteKey &&
               std::find(keys.begin(), keys.end(), call.path) != keys.end();
      };
    };
    // Replaces the predicate from DeniedClick that denied all calls; an empty list now denies
    // nothing.
    installer.registry.denyAccess = deletionOf(c.deniedDeletions);
    installer.registry.refuse = deletionOf(c.refusedDeletions);
    installer.log.events.clear();
    installer.menu.OnRemoveClicked();
    EXPECT_EQ(installer.log.events, (std::vector<std::string>{"registry", c.told}));
    EXPECT_TRUE(installer.elevation.retries.empty()) << "answered No";
    for (const Text& key : c.foreignKeys) EXPECT_TRUE(installer.registry.keys.contains(key));

    InstallerUnderTest silent(u"/remove");
    // Gives a silent run the keys the click left behind and the same refusals. With nobody to ask,
    // the outcome has to show in the exit code.
    silent.registry.keys = installer.registry.keys;
    silent.registry.denyAccess = installer.registry.denyAccess;
    silent.registry.refuse = installer.registry.refuse;
    EXPECT_FALSE(silent.Start());
    EXPECT_EQ(silent.menu.ExitCode(), 1);
  }
}

TEST(MenuInstaller, SilentRunsAndTheRefusedFolderNeverOffer) {
  InstallerUnderTest silent(u"/remove");
  silent.elevation.token = TokenElevation::Limited;
  silent.registry.denyAccess = [](const RegistryCall&) { return true; };
  EXPECT_FALSE(silent.Start());
  EXPECT_EQ(silent.menu.ExitCode(), 1);
  EXPECT_TRUE(silent.elevation.retries.empty());

  DeniedClick denied;
  // Changed after Start has already run, and the click still sees it: the folder is read at the
  // click. Its check comes before the registry, so despite the limited token there is no denial
  // and no offer, just the warning about the path.
  denied.installer.location.path = uR"(C:\Tools 100%\Verbhook.exe)";
  denied.installer.menu.OnAddClicked();
  EXPECT_EQ(denied.installer.log.events, (std::vector<std::string>{kPercentWarning, "process"}));
}

}  // namespace
}  // namespace zelvane::installer
