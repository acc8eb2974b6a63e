// Folders as arguments over a disk in memory: the switches, the listing with
// its reparse rules and order, the refusals, the question, and a whole run
// with its count, its retry and Remove's rules of vanished programs.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/fake_file_system.h"
#include "tests/support/firewall_rules.h"
#include "tests/support/tool_run_fakes.h"
#include "tests/support/tools_core_fakes.h"
#include "tests/testbed/firewall/core_fake.h"
#include "tools/core/arguments/program_arguments.h"
#include "tools/core/folders/folder_listing.h"
#include "tools/core/run/tool_run.h"

namespace zelvane::tools {
namespace {

using testing::FakeFileSystem;
using testing::KitPair;
using testing::RulesOf;

// Reparse tags. Windows sets bit 0x20000000 in tags that stand for another named object: it is set
// in the junction and the symbolic link and clear in the other three. The bit alone does not
// decide what is listed, as the execution alias has it clear and is still left out.
constexpr std::uint32_t kJunction = 0xA0000003;
constexpr std::uint32_t kSymbolicLink = 0xA000000C;
constexpr std::uint32_t kAppExecutionAlias = 0x8000001B;
constexpr std::uint32_t kDedup = 0x80000013;
constexpr std::uint32_t kCloudFlavour = 0x9000701A;

TEST(FolderSwitches, LeadingSwitchesInAnyCaseAndOrderAreNeverArguments) {
  FakeFileSystem files;
  files.AddFile(u"C:\\Games\\Foo\\foo.exe");
  files.AddFile(u"C:\\Games\\x.exe\\inner.exe");  // a folder that ends like a program
  // Switches are read from the front up to the first argument that is none. Behind /folder,
  // C:\nowhere.exe is taken as a folder though the disk has none; without the switch, an existing
  // folder is one and the rest are files. Of two confirmations the first wins, so /CONFIRMED:0
  // before /confirmed:5 gives 0. The digest is folded to lower case, and the count may go up to
  // 4294967295, one less than the rejected 4294967296.
  const struct {
    std::vector<Text> arguments;
    bool folderSwitch;
    std::optional<Confirmation> confirmed;
    bool retried;
    std::vector<Text> files;
    std::vector<Text> folders;
  } cases[] = {
      {{u"/FOLDER", u"C:\\Games\\Foo"}, true, {}, false, {}, {u"C:\\Games\\Foo"}},
      {{u"/Retried", u"/confirmed:37", u"/folder", u"C:\\nowhere.exe"},
       true,
       Confirmation{37, {}},
       true,
       {},
       {u"C:\\nowhere.exe"}},
      {{u"/CONFIRMED:0", u"/confirmed:5", u"a.exe"}, false, Confirmation{0, {}}, false, {u"a.exe"}, {}},
      {{u"/confirmed:2:0123456789abcdef", u"/folder", u"x"},
       true,
       Confirmation{2, u"0123456789abcdef"},
       false,
       {},
       {u"x"}},
      {{u"/Confirmed:4294967295:FEDCBA9876543210"},
       false,
       Confirmation{4294967295, u"fedcba9876543210"},
       false,
       {},
       {}},
      // A digest that is not exactly 16 hexadecimal digits: no switch, no confirmation.
      {{u"/confirmed:2:0123456789abcde"}, false, {}, false, {u"/confirmed:2:0123456789abcde"}, {}},
      {{u"/confirmed:2:0123456789abcdef0"}, false, {}, false, {u"/confirmed:2:0123456789abcdef0"}, {}},
      {{u"/confirmed:2:0123456789abcdeg"}, false, {}, false, {u"/confirmed:2:0123456789abcdeg"}, {}},
      {{u"/confirmed:2:"}, false, {}, false, {u"/confirmed:2:"}, {}},
      {{u"/confirmed::0123456789abcdef"}, false, {}, false, {u"/confirmed::0123456789abcdef"}, {}},
      {{u"/confirmed:2:0123456789abcdef:"}, false, {}, false, {u"/confirmed:2:0123456789abcdef:"}, {}},
      {{u"/confirmed:2:01234567 9abcdef"}, false, {}, false, {u"/confirmed:2:01234567 9abcdef"}, {}},
      {{u"/confirmed:2:\uFF10123456789abcdef"}, false, {}, false, {u"/confirmed:2:\uFF10123456789abcdef"}, {}},
      {{u"C:\\Games\\Foo", u"a.exe", u"C:\\Games\\x.exe", u"notes.txt"},
       false,
       {},
       false,
       {u"a.exe", u"C:\\Games\\x.exe", u"notes.txt"},
       {u"C:\\Games\\Foo"}},
      {{u"a.exe", u"/folder", u"C:\\Games\\Foo"}, false, {}, false, {u"a.exe", u"/folder"}, {u"C:\\Games\\Foo"}},
      {{u"/confirmed:-1", u"C:\""}, false, {}, false, {u"/confirmed:-1"}, {u"C:\""}},
      {{u"/confirmed:+3"}, false, {}, false, {u"/confirmed:+3"}, {}},
      {{u"/confirmed:4294967296"}, false, {}, false, {u"/confirmed:4294967296"}, {}},
      {{u"/confirmed:"}, false, {}, false, {u"/confirmed:"}, {}},
      {{u"/folders", u"x"}, false, {}, false, {u"/folders", u"x"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.arguments.front()));
    // The row with the full-width zero has 16 characters that look like digits, yet is no switch:
    // only ASCII digits count. The argument C:" is what the command line makes of a quoted C:\,
    // whose last backslash escapes the closing quote.
    const RunArguments run = ReadRunArguments(c.arguments, files);
    EXPECT_EQ(run.folderSwitch, c.folderSwitch);
    EXPECT_EQ(run.confirmed, c.confirmed);
    EXPECT_EQ(run.retried, c.retried);
    EXPECT_EQ(run.files, c.files);
    EXPECT_EQ(run.folders, c.folders);
  }
  // The folder switch with nothing to act on shows the description, also behind another switch;
  // /retried alone does not.
  EXPECT_TRUE(ReadRunArguments({u"/folder"}, files).ShowsDescription());
  EXPECT_TRUE(ReadRunArguments({u"/retried", u"/Folder"}, files).ShowsDescription());
  EXPECT_FALSE(ReadRunArguments({u"/retried"}, files).ShowsDescription());
}

// Only Remove knows the switch for the kit's own rules, and only when
// nothing follows the switches: otherwise it is an argument as any other.
TEST(RunArgumentsTest, TheKitRulesSwitchIsARunOfItsOwn) {
  FakeFileSystem files;
  // Other switches may stand on either side, as in /Retried /KITRULES /confirmed:3. A second
  // /kitrules already counts as something that follows, so both become plain arguments.
  const struct {
    std::vector<Text> arguments;
    bool takesKitRules;
    bool kitRules;
    std::vector<Text> files;
  } cases[] = {
      {{u"/kitrules"}, true, true, {}},
      {{u"/Retried", u"/KITRULES", u"/confirmed:3"}, true, true, {}},
      {{u"/kitrules", u"/kitrules"}, true, false, {u"/kitrules", u"/kitrules"}},
      {{u"/kitrules", u"a.exe"}, true, false, {u"/kitrules", u"a.exe"}},
      {{u"a.exe", u"/kitrules"}, true, false, {u"a.exe", u"/kitrules"}},
      {{u"/kitrules"}, false, false, {u"/kitrules"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.arguments.back()));
    // The option stands for the tool that runs: with it off, as in the last row, the same word is
    // a file argument.
    const RunArguments run = ReadRunArguments(c.arguments, files, {.kitRules = c.takesKitRules});
    EXPECT_EQ(run.kitRules, c.kitRules);
    EXPECT_EQ(run.files, c.files);
  }
  // Something is given behind the folder switch, so this is not the bare /folder that shows the
  // description.
  EXPECT_FALSE(ReadRunArguments({u"/folder", u"/kitrules"}, files, {.kitRules = true}).ShowsDescription());
}

// Nested version folders with every kind of file, and links of every kind.
struct ListingFixture : ::testing::Test {
  FakeFileSystem files;
  testing::FakePaths paths;
  ListingFixture() {
    // core.dll and notes.txt are in the tree to be left out, while .icd and .COM count as
    // programs. The folder empty.exe must not be taken for a program by its name, nor Foobar for a
    // part of Foo.
    for (const TextView file : {u"C:\\Games\\Foo\\app-1.0.72\\Foo.exe", u"C:\\Games\\Foo\\app-1.0.72\\helper.COM",
                                u"C:\\Games\\Foo\\app-1.0.72\\driver.icd", u"C:\\Games\\Foo\\app-1.0.72\\core.dll",
                                u"C:\\Games\\Foo\\app-1.0.72\\notes.txt", u"C:\\Games\\Foo\\app-1.1.0\\Foo.exe",
                                u"C:\\Games\\Foo\\Update.exe", u"C:\\Games\\Foo\\b\\a.exe", u"C:\\Games\\Foo\\B.exe",
                                u"C:\\Games\\Foo\\empty.exe\\inside.txt", u"C:\\Games\\Foobar\\bar.exe",
                                u"C:\\Games\\Other\\other.exe", u"C:\\Games\\Dedup\\kept.exe"})
      files.AddFile(Text(file));
    // With tag 0 this link cannot be told by a reparse tag, and as it leads to its own parent,
    // following it would never end.
    files.AddLink(u"C:\\Games\\Foo\\loop", u"C:\\Games\\Foo", 0);  // Wine's unix link
    files.AddLink(u"C:\\Games\\Foo\\junction", u"C:\\Games\\Other", kJunction);
    files.AddLink(u"C:\\Games\\Foo\\link", u"C:\\Games\\Other", kSymbolicLink);
    files.AddFile(u"C:\\Games\\Foo\\alias.exe", true, kAppExecutionAlias);
    files.AddFile(u"C:\\Games\\Foo\\cloud.exe", true, kCloudFlavour);
    // Unlike the links above, this one is entered: the listing shows kept.exe under the path of
    // deduped.
    files.AddLink(u"C:\\Games\\Foo\\deduped", u"C:\\Games\\Dedup", kDedup);
  }
};

TEST_F(ListingFixture, ProgramsOfTheTreeInFoldedOrderWithOnlyTheFollowedReparsePoints) {
  const FolderListing listing = ListFolders({u"C:\\Games\\Foo"}, files, paths);
  EXPECT_TRUE(listing.refusals.empty());
  EXPECT_EQ(listing.folders, std::vector<Text>{u"C:\\Games\\Foo"});
  // The order is that of the whole folded paths. B.exe comes before b\a.exe because the dot (0x2E)
  // sorts before the backslash (0x5C); comparing names level by level would put the folder b
  // first. alias.exe is left out, while cloud.exe, which has a reparse tag as well, is listed.
  EXPECT_EQ(listing.programs, (std::vector<Text>{
                                  u"C:\\Games\\Foo\\app-1.0.72\\driver.icd",
                                  u"C:\\Games\\Foo\\app-1.0.72\\Foo.exe",
                                  u"C:\\Games\\Foo\\app-1.0.72\\helper.COM",
                                  u"C:\\Games\\Foo\\app-1.1.0\\Foo.exe",
                                  u"C:\\Games\\Foo\\B.exe",
                                  u"C:\\Games\\Foo\\b\\a.exe",
                                  u"C:\\Games\\Foo\\cloud.exe",
                                  u"C:\\Games\\Foo\\deduped\\kept.exe",
                                  u"C:\\Games\\Foo\\Update.exe",
                              }));
  // The result cannot show a folder that was entered in vain, so the folders the fake was asked to
  // list are checked too.
  for (const Text& listed : files.listed) {
    EXPECT_EQ(listed.find(u"loop"), Text::npos) << "a link is never entered: " << ToUtf8(listed);
    EXPECT_EQ(listed.find(u"junction"), Text::npos);
  }
}

// A folder named on the command line is listed even when it is a link; a
// program named by two folders, or by a folder and a folder inside it, is
// listed once, in the first folder's place.
TEST_F(ListingFixture, FoldersInArgumentOrderEachProgramOnce) {
  // The second and fourth arguments name one folder in different spellings, so a.exe appears once.
  // Duplicates go by path and not by the file behind it: other.exe is listed under junction and
  // again under Other, though the junction leads there.
  const FolderListing listing = ListFolders(
      {u"C:\\Games\\Foo\\junction", u"c:\\games\\foo\\B\\", u"C:\\Games\\Other", u"C:\\Games\\Foo\\b"}, files, paths);
  EXPECT_TRUE(listing.refusals.empty());
  EXPECT_EQ(listing.programs, (std::vector<Text>{u"C:\\Games\\Foo\\junction\\other.exe", u"C:\\Games\\Foo\\b\\a.exe",
                                                 u"C:\\Games\\Other\\other.exe"}));
  // A folder is kept for each argument, even when it adds no program.
  EXPECT_EQ(listing.folders.size(), 4u);
  EXPECT_EQ(listing.folders[1], u"C:\\Games\\Foo\\b") << "the long form as the disk spells it";
}

TEST_F(ListingFixture, PathsBeyondMaxPathGoThroughTheLongFormAndComeBackWithout) {
  // The folders down to this one have 7, 128, 249 and 290 characters, so the third level is the
  // first to cross the limit of 248 that Windows sets for plain folder paths.
  const Text deep = u"C:\\Deep\\" + Text(120, u'a') + u"\\" + Text(120, u'b') + u"\\" + Text(40, u'c');
  files.AddFile(deep + u"\\far.exe");
  files.AddFile(u"C:\\Deep\\near.exe");
  const FolderListing listing = ListFolders({u"C:\\Deep"}, files, paths);
  // The prefix is for the disk alone: the path of far.exe, 298 characters long, is given without
  // it.
  EXPECT_EQ(listing.programs, (std::vector<Text>{deep + u"\\far.exe", u"C:\\Deep\\near.exe"}));
  for (const Text& listed : files.listed) {
    // Must hold both ways: a long path without the prefix fails, and so does a short one with it.
    // The measured size includes the four characters of the prefix.
    EXPECT_EQ(listed.size() >= 248, listed.starts_with(u"\\\\?\\")) << ToUtf8(listed);
  }
}

TEST(FolderRefusals, EachRefusedFolderGetsItsSentence) {
  FakeFileSystem files;
  testing::FakePaths paths;
  files.AddFile(u"C:\\Windows\\System32\\cmd.exe");
  files.AddFile(u"C:\\Program Files\\App\\app.exe");
  files.AddFile(u"C:\\Program Files (x86)\\App\\app.exe");
  files.AddFile(u"C:\\Users\\someone\\tool.exe");
  files.AddFile(u"C:\\Games\\Foo\\foo.exe");
  files.AddFile(u"C:\\Games\\Foo\\readme.txt");
  files.AddFile(u"C:\\Games\\Text\\readme.txt");
  files.AddFile(u"C:\\WindowsApps\\x.exe");
  files.AddFile(u"Z:\\Share\\tool.exe");
  // Makes WINDOW~1 resolve to C:\Windows, so the row with the short form must give the sentence of
  // the long one.
  files.AddShortForm(u"C:\\WINDOW~1", u"C:\\Windows");
  files.remoteDrives.insert(u"z:\\");
  const struct {
    Text folder;
    Text sentence;  // empty: accepted
  } cases[] = {
      {u"C:\\", u"C:\\ is a whole drive: choose one of its folders."},
      {u"C:\"", u"C:\\ is a whole drive: choose one of its folders."},
      {u"c:", u"c:\\ is a whole drive: choose one of its folders."},
      {u"\\\\?\\C:\\", u"C:\\ is a whole drive: choose one of its folders."},
      {u"\\\\server\\share\\Games", u"\\\\server\\share\\Games is on the network: choose a folder on this computer."},
      {u"\\\\?\\UNC\\server\\share", u"\\\\server\\share is on the network: choose a folder on this computer."},
      {u"Z:\\Share", u"Z:\\Share is on the network: choose a folder on this computer."},
      {u"C:\\Windows", u"C:\\Windows belongs to Windows, whose programs the kit leaves alone."},
      {u"c:\\windows\\system32\\", u"C:\\Windows\\System32 belongs to Windows, whose programs the kit leaves alone."},
      {u"C:\\WINDOW~1", u"C:\\Windows belongs to Windows, whose programs the kit leaves alone."},
      {u"C:\\WindowsApps", u""},
      {u"C:\\Program Files", u"C:\\Program Files holds every installed program: choose one of its folders."},
      {u"C:\\Program Files (x86)\\",
       u"C:\\Program Files (x86) holds every installed program: choose one of its folders."},
      {u"C:\\Program Files\\App", u""},
      {u"C:\\Users", u"C:\\Users holds every user's profile: choose one of its folders."},
      {u"C:\\Users\\someone", u""},
      {u"C:\\Games\\Nowhere", u"C:\\Games\\Nowhere is not an existing folder."},
      {u"C:\\Games\\Foo\\foo.exe", u"C:\\Games\\Foo\\foo.exe is not an existing folder."},
      {u"C:\\Games\\Text", u"C:\\Games\\Text holds no programs."},
      {u"C:\\Games\\Foo", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.folder));
    files.listed.clear();
    const FolderListing listing = ListFolders({c.folder}, files, paths);
    // A missing or empty folder is a note, which refuses a run with nothing else to do.
    const std::vector<Text>& sentences = listing.sentences;
    // Each sentence belongs to either a refusal or a note, so the two counts add up.
    EXPECT_EQ(listing.refusals.size() + listing.notes.size(), sentences.size());
    if (c.sentence.empty()) {
      // GoogleTest evaluates the streamed message on failure alone, so front() is not called on
      // the empty list.
      EXPECT_TRUE(sentences.empty()) << ToUtf8(sentences.front());
      EXPECT_FALSE(listing.programs.empty());
    } else {
      EXPECT_EQ(sentences, std::vector<Text>{c.sentence});
      EXPECT_TRUE(listing.programs.empty());
    }
  }
  // Every refused folder has its sentence, in argument order.
  const FolderListing several = ListFolders({u"C:\\Games\\Foo", u"C:\\", u"C:\\Games\\Nowhere"}, files, paths);
  // The accepted folder Foo adds no sentence, yet the text says that nothing was changed: one
  // refusal stops the whole run.
  EXPECT_EQ(RefusalText(several.sentences),
            u"Nothing was changed.\n\nC:\\ is a whole drive: choose one of its folders.\n\n"
            u"C:\\Games\\Nowhere is not an existing folder.");
}

// Where a folder leads through links and substituted drives is refused as
// its spelling would be; a link to an allowed folder is listed under its own
// path.
TEST(FolderRefusals, TheFolderALinkOrADriveLeadsToIsWhatIsChecked) {
  FakeFileSystem files;
  testing::FakePaths paths;
  files.AddFile(u"C:\\Windows\\System32\\drivers\\sys.exe");
  files.AddFile(u"C:\\Program Files\\App\\app.exe");
  files.AddFile(u"D:\\Apps\\App\\moved.exe");
  files.AddFile(u"C:\\Users\\someone\\tool.exe");
  files.AddLink(u"C:\\Games\\winlink", u"C:\\Windows\\System32", kSymbolicLink);
  files.AddLink(u"C:\\Games\\windows", u"C:\\Windows", kJunction);
  files.AddLink(u"C:\\Games\\programs", u"C:\\Program Files", kJunction);
  // The target ends in a backslash, which must not keep it from matching C:\Users.
  files.AddLink(u"C:\\Games\\profiles", u"C:\\Users\\", kJunction);
  files.AddLink(u"C:\\Games\\drive", u"D:\\", kJunction);
  files.AddLink(u"C:\\Games\\share", u"\\\\server\\share", kSymbolicLink);
  files.AddLink(u"C:\\Games\\remote", u"Z:\\Tools", kSymbolicLink);
  files.AddLink(u"C:\\Games\\app", u"C:\\Program Files\\App", kJunction);
  files.AddLink(u"C:\\Games\\lost", u"C:\\Program Files\\App", kJunction);
  // The target itself would be accepted, as the row for app shows. That it cannot be resolved is
  // enough to refuse it.
  files.MakeUncheckable(u"C:\\Games\\lost");
  // Folders the disk shows below a link, and under a drive letter
  // substituted onto the Windows folder.
  files.AddFolder(u"C:\\Games\\winlink\\drivers");
  files.AddFolder(u"S:\\System32");
  // S: stands for C:\Windows, so S:\System32 is C:\Windows\System32, while its own spelling gives
  // no sign of it.
  files.LeadTo(u"S:", u"C:\\Windows");
  // Program Files moved to another drive by a junction: the folder it leads
  // to is as guarded as its own name.
  files.AddLink(u"C:\\Program Files (x86)", u"D:\\Apps", kJunction);
  files.remoteDrives.insert(u"z:\\");
  const Text windows = u" belongs to Windows, whose programs the kit leaves alone.";
  // The sentence uses the path as given, while the check uses the place it leads to. D:\Apps is
  // refused because Program Files (x86) leads there, whereas D:\Apps\App is the folder of one
  // installed program and is accepted.
  const struct {
    Text folder;
    Text sentence;  // empty: accepted
  } cases[] = {
      {u"C:\\Games\\winlink", u"C:\\Games\\winlink" + windows},
      {u"C:\\Games\\winlink\\drivers", u"C:\\Games\\winlink\\drivers" + windows},
      {u"C:\\Games\\windows", u"C:\\Games\\windows" + windows},
      {u"S:\\System32", u"S:\\System32" + windows},
      {u"C:\\Games\\programs", u"C:\\Games\\programs holds every installed program: choose one of its folders."},
      {u"D:\\Apps", u"D:\\Apps holds every installed program: choose one of its folders."},
      {u"D:\\Apps\\App", u""},
      {u"C:\\Games\\profiles", u"C:\\Games\\profiles holds every user's profile: choose one of its folders."},
      {u"C:\\Games\\drive", u"C:\\Games\\drive is a whole drive: choose one of its folders."},
      {u"C:\\Games\\share", u"C:\\Games\\share is on the network: choose a folder on this computer."},
      {u"C:\\Games\\remote", u"C:\\Games\\remote is on the network: choose a folder on this computer."},
      {u"C:\\Games\\lost", u"C:\\Games\\lost could not be checked: choose another folder."},
      {u"C:\\Games\\app", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.folder));
    const FolderListing listing = ListFolders({c.folder}, files, paths);
    // Compares refusals and not sentences, so a mere note, such as the one for an empty folder,
    // would fail here.
    EXPECT_EQ(listing.refusals, c.sentence.empty() ? std::vector<Text>{} : std::vector<Text>{c.sentence});
    EXPECT_EQ(listing.programs.empty(), !c.sentence.empty());
  }
  // The listing has to keep the path the user chose, so neither the folder nor its program may be
  // replaced by the link's target.
  const FolderListing linked = ListFolders({u"C:\\Games\\app"}, files, paths);
  EXPECT_EQ(linked.folders, std::vector<Text>{u"C:\\Games\\app"});
  EXPECT_EQ(linked.programs, std::vector<Text>{u"C:\\Games\\app\\app.exe"}) << "under the path clicked";
}

TEST(FolderRefusals, MoreThanAThousandProgramsStopTheListing) {
  FakeFileSystem files;
  testing::FakePaths paths;
  // Gives p0.exe to p999.exe, exactly the limit; the single file in More makes it 1,001.
  for (int i = 0; i < 1000; ++i) files.AddFile(u"C:\\Big\\p" + DecimalText(i) + u".exe");
  files.AddFile(u"C:\\More\\p0.exe");
  EXPECT_TRUE(ListFolders({u"C:\\Big"}, files, paths).refusals.empty()) << "1,000 is the most";
  EXPECT_TRUE(ListFolders({u"C:\\Big", u"C:\\Big"}, files, paths).refusals.empty()) << "counted once";
  const FolderListing over = ListFolders({u"C:\\Big", u"C:\\More"}, files, paths);
  // Names the folder that crossed the limit, not the larger one before it. The programs already
  // collected are dropped, so a caller cannot go on with a part of them.
  EXPECT_EQ(over.refusals,
            std::vector<Text>{u"C:\\More brings the run to more than 1,000 programs: choose a smaller folder."});
  EXPECT_TRUE(over.programs.empty());
}

TEST(FolderQuestion, CountsTheProgramsAndListsTheirNames) {
  FolderListing one;
  one.folders = {u"C:\\Games\\Foo"};
  one.programs = {u"C:\\Games\\Foo\\foo.exe"};
  EXPECT_EQ(QuestionText(FirewallAction::Allow, one, one.programs),
            u"Allow 1 program in C:\\Games\\Foo and its subfolders?\nRules of programs that are no longer in it are "
            u"removed too.\n\nfoo.exe");
  FolderListing many;
  many.folders = {u"C:\\A", u"C:\\B", u"C:\\C"};
  for (int i = 0; i < 37; ++i) many.programs.push_back(u"C:\\A\\p" + DecimalText(i) + u".exe");
  // Has the same file name as the first program, so both are shown with their folder in brackets;
  // p3.exe, which is unique, gets none.
  many.programs[1] = u"C:\\B\\p0.exe";
  // 74 characters with the extension, too long for a line of the question: the name is cut to 63
  // and an ellipsis, 64 in all.
  many.programs[2] = u"C:\\C\\" + Text(70, u'n') + u".exe";
  const Text block = QuestionText(FirewallAction::Block, many, many.programs);
  EXPECT_TRUE(
      block.starts_with(u"Block 37 programs in 3 folders and their subfolders?\nRules of programs that are no longer "
                        u"in it are removed too.\n\np0.exe (C:\\A)\n"
                        u"p0.exe (C:\\B)\n" +
                        Text(63, u'n') + u"\u2026\np3.exe\n"))
      << ToUtf8(block);
  // Twenty names are shown, p19.exe being the twentieth, and 37 - 20 leaves 17.
  EXPECT_TRUE(block.ends_with(u"\np19.exe\n\u2026 and 17 more")) << ToUtf8(block);
  one.programs.push_back(u"C:\\Games\\Foo\\bar.exe");
  // Lacks the line on vanished programs that Allow and Block have. The names stay in the order of
  // the list passed in, foo.exe before bar.exe.
  EXPECT_EQ(QuestionText(FirewallAction::Remove, one, one.programs),
            u"Remove the firewall rules of 2 programs in C:\\Games\\Foo and its subfolders?\n\nfoo.exe\nbar.exe");
}

// A whole run with folders, against the firewall's stand-in.
struct FolderRunFixture : ::testing::Test, testing::ToolRunFakes {
  standin::FakeFirewall firewall;
  // Uses the firewall's factory and so must be declared after it: members are initialised in the
  // order of declaration.
  ToolServices services = Services(firewall.factory());

  FolderRunFixture() {
    // Lock and host write into one list, so their order can be compared. The pointer stays good
    // after host = {}, which tests use to clear the boxes, the events and the answer, because that
    // assigns into the same object.
    lock.events = &host.events;
    files.AddFile(u"C:\\Games\\Foo\\app-1\\foo.exe");
    files.AddFile(u"C:\\Games\\Foo\\setup.exe");
    // A sibling whose name starts with Foo, to catch a comparison of plain prefixes.
    files.AddFile(u"C:\\Games\\Foobar\\bar.exe");
  }
  // The command line as Explorer builds it from the folder entry's command.
  void Start(std::vector<Text> arguments) {
    commandLine.arguments = std::move(arguments);
    // Each argument is quoted and followed by a blank. The retry test compares this text to the
    // last character, since a run hands the tail of its line on.
    commandLine.line = u"\"C:\\Kit\\Tool.exe\" ";
    for (const Text& argument : commandLine.arguments) commandLine.line += u"\"" + argument + u"\" ";
  }
  static std::shared_ptr<standin::Rule> Rule(Text name, Text path, Text service = {}) {
    auto rule = std::make_shared<standin::Rule>();
    rule->name = std::move(name);
    rule->applicationName = std::move(path);
    rule->applicationNameSet = true;
    rule->serviceName = std::move(service);
    // An empty service leaves the flag false: the rule then serves no single service, and its path
    // may be matched through variables.
    rule->serviceNameSet = !rule->serviceName.empty();
    rule->enabled = true;
    return rule;
  }
};

TEST_F(FolderRunFixture, YesBlocksEachProgramOfTheTreeAndCountsThem) {
  // Without this the host answers No, which the next test relies on.
  host.answerYes = true;
  // A folder dropped with files: it is a folder by being one.
  Start({u"C:\\Games\\Foo", u"C:\\Games\\Foo\\setup.exe", u"C:\\other.txt"});
  const ToolOutcome outcome = RunTool(FirewallAction::Block, services);
  EXPECT_EQ(outcome.exitCode, 0);
  ASSERT_EQ(host.messages.size(), 2u) << ToUtf8(host.messages.front().text);
  EXPECT_EQ(host.messages[0].text,
            u"Block 2 programs in C:\\Games\\Foo and its subfolders?\nRules of programs that are no longer in it are "
            u"removed too.\n\nfoo.exe\nsetup.exe");
  EXPECT_EQ(host.messages[0].icon, MessageIcon::Question);
  // Gives the place of an event in the shared list, so that two events can be put in order.
  const auto at = [this](const char* event) {
    return std::find(host.events.begin(), host.events.end(), event) - host.events.begin();
  };
  EXPECT_LT(at("ask"), at("lock")) << "asked before the lock";
  // The folder's setup.exe is also an argument: counted once. The .txt
  // argument counts, as any argument does.
  EXPECT_EQ(host.messages[1].text, u"3 Blocked/Updated To Windows Firewall.");
  for (const TextView program : {u"C:\\Games\\Foo\\app-1\\foo.exe", u"C:\\Games\\Foo\\setup.exe"}) {
    EXPECT_EQ(RulesOf(firewall.model(), Text(program)), KitPair(DeriveRuleName(program), Text(program), 0));
  }
  // Two pairs. other.txt is part of the count of 3 but gets no rule, as it is no program.
  EXPECT_EQ(firewall.model().rules.size(), 4u) << "nothing else";
}

TEST_F(FolderRunFixture, NoOrARefusalChangesNothing) {
  // The answer is left at No. One box and no logged firewall call show that the question comes
  // before the firewall is touched.
  Start({u"/folder", u"C:\\Games\\Foo"});
  EXPECT_EQ(RunTool(FirewallAction::Allow, services).exitCode, 1);
  EXPECT_EQ(host.messages.size(), 1u) << "No ends the run";
  EXPECT_TRUE(firewall.calls().empty());
  EXPECT_EQ(host.events.back(), "timer");

  // Clears the box and the events of the first run, so that the counts below are those of the
  // second alone.
  host = {};
  Start({u"/folder", u"C:\\Games\\Foo", u"C:\\"});
  EXPECT_EQ(RunTool(FirewallAction::Allow, services).exitCode, 1);
  ASSERT_EQ(host.messages.size(), 1u) << "refused before any question";
  EXPECT_EQ(host.messages[0].text, u"Nothing was changed.\n\nC:\\ is a whole drive: choose one of its folders.");
  EXPECT_EQ(host.messages[0].icon, MessageIcon::Warning);
  EXPECT_TRUE(firewall.calls().empty());
  // The refusal comes before the lock is even asked for.
  EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "lock"), 0);
}

TEST_F(FolderRunFixture, TheFolderSwitchAloneShowsTheDescription) {
  Start({u"/FOLDER"});
  EXPECT_TRUE(RunTool(FirewallAction::Block, services).descriptionMode);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "hide"), 0);
  EXPECT_TRUE(firewall.calls().empty());
}

TEST_F(FolderRunFixture, AConfirmedRunAsksOnlyWhenItFindsAnotherNumber) {
  // The folder holds foo.exe and setup.exe, so the confirmed 2 matches and no question is asked. A
  // count without a digest is compared as a number alone.
  Start({u"/confirmed:2", u"/retried", u"/folder", u"C:\\Games\\Foo"});
  EXPECT_EQ(RunTool(FirewallAction::Allow, services).exitCode, 0);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, u"2 Allowed/Updated To Windows Firewall.") << "switches are never counted";

  host = {};
  // Now there are three programs. The command line is still that of the first run and the answer
  // is No, so the run asks and ends with 1.
  files.AddFile(u"C:\\Games\\Foo\\new.exe");
  EXPECT_EQ(RunTool(FirewallAction::Allow, services).exitCode, 1);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_TRUE(host.messages[0].text.starts_with(u"Allow 3 programs in ")) << ToUtf8(host.messages[0].text);
}

// The retry names the programs agreed to by their digest (see
// AgreedDigest's tests for foo.exe and setup.exe's).
TEST_F(FolderRunFixture, TheRetryOfAFolderRunCarriesWhatWasAgreedTo) {
  // A firewall that refuses this caller's changes, together with a limited token, is what makes
  // the run start itself again with more rights.
  standin::FakeFirewall refusing(standin::FakeFirewall::Options{.callerMayChange = false});
  ToolServices limited = Services(refusing.factory());
  elevation.token = TokenElevation::Limited;
  host.answerYes = true;
  // The second start is not carried out: the fake answers that it ran and ended with 0, and the
  // first run passes that code on.
  elevation.retry = {.start = ElevatedRun::Start::Ran, .exitCode = 0};
  Start({u"/folder", u"C:\\Games\\Foo"});
  EXPECT_EQ(RunTool(FirewallAction::Block, limited).exitCode, 0);
  ASSERT_EQ(elevation.retries.size(), 1u);
  // The number of programs and their digest go in front of the original arguments, so the elevated
  // run can tell whether the folder still holds what the user agreed to.
  EXPECT_EQ(elevation.retries[0], u"/retried /confirmed:2:a371e822a5c7a2fc \"/folder\" \"C:\\Games\\Foo\" ");

  // Retries pile up in the fake, so they are cleared before the second run.
  elevation.retries.clear();
  Start({u"C:\\Games\\Foo\\setup.exe"});
  RunTool(FirewallAction::Block, limited);
  ASSERT_EQ(elevation.retries.size(), 1u);
  EXPECT_EQ(elevation.retries[0], u"/retried \"C:\\Games\\Foo\\setup.exe\" ") << "a run without folders keeps its tail";
}

// The arguments of a retry's tail as the kit writes them: blank-separated,
// each maybe in quotes (these hold no blank).
std::vector<Text> ArgumentsOfTail(TextView tail) {
  std::vector<Text> arguments;
  for (std::size_t at = 0; at < tail.size();) {
    // At the last argument find may give npos, which min turns into the end of the text. For
    // /retried "/folder" with a closing blank, the first piece ends at 8, the next runs from 9 to
    // 18, and at becomes 19, the size, which ends the loop.
    const std::size_t end = std::min(tail.find(u' ', at), tail.size());
    Text argument(tail.substr(at, end - at));
    // The size is checked first, as a lone quote would make size() - 2 wrap around.
    if (argument.size() >= 2 && argument.front() == u'"') argument = argument.substr(1, argument.size() - 2);
    // Blanks in a row give empty pieces, which are dropped.
    if (!argument.empty()) arguments.push_back(std::move(argument));
    at = end + 1;
  }
  return arguments;
}

// A folder run whose retry the user accepted, limited and refused: the
// arguments the retry was started with.
struct AgreedRetryFixture : FolderRunFixture {
  // Plays the first half of the story: a limited run that is agreed to, refused and started again.
  // It works on a firewall of its own, so the fixture's firewall is still untouched when the retry
  // is played.
  std::vector<Text> RetryOfAgreedRun() {
    standin::FakeFirewall refusing(standin::FakeFirewall::Options{.callerMayChange = false});
    ToolServices limited = Services(refusing.factory());
    elevation.token = TokenElevation::Limited;
    elevation.retry = {.start = ElevatedRun::Start::Ran, .exitCode = 0};
    host.answerYes = true;
    Start({u"/folder", u"C:\\Games\\Foo"});
    RunTool(FirewallAction::Allow, limited);
    // EXPECT and not ASSERT, which needs a function that returns nothing; hence the check for an
    // empty list below.
    EXPECT_EQ(elevation.retries.size(), 1u);
    const std::vector<Text> retry =
        elevation.retries.empty() ? std::vector<Text>{} : ArgumentsOfTail(elevation.retries[0]);
    // From here on it is the elevated run: no boxes yet, the answer back at No and a full token.
    host = {};
    elevation.token = TokenElevation::Full;
    return retry;
  }
  // The folder's programs replaced by as many others.
  void SwapPrograms() {
    // Two files again, so the count alone cannot tell the new programs from the old; the digest
    // has to.
    files = {};
    files.AddFile(u"C:\\Games\\Foo\\evil1.exe");
    files.AddFile(u"C:\\Games\\Foo\\evil2.exe");
  }
  // Looks at the first box, since the question comes before the report, and goes by the icon,
  // which tells the two apart.
  bool ElevatedRunAsked() const { return !host.messages.empty() && host.messages[0].icon == MessageIcon::Question; }
};

TEST_F(AgreedRetryFixture, TheRetryOfTheSameProgramsIsNotAskedAgain) {
  // The answer is still No, so a question would end the run with 1; exit code 0 shows that none
  // was asked.
  Start(RetryOfAgreedRun());
  EXPECT_EQ(RunTool(FirewallAction::Allow, services).exitCode, 0);
  ASSERT_EQ(host.messages.size(), 1u) << ToUtf8(host.messages.front().text);
  EXPECT_EQ(host.messages[0].text, u"2 Allowed/Updated To Windows Firewall.");
  EXPECT_FALSE(RulesOf(firewall.model(), u"C:\\Games\\Foo\\setup.exe").empty());
}

// Another program of the user swaps the folder's programs between the
// question and the retry: the retry asks about the new ones, and No leaves
// them alone.
TEST_F(AgreedRetryFixture, ARetryWhoseFolderHoldsOtherProgramsByThenAsksAgain) {
  // Has to come before the swap, because the digest must be that of the old programs.
  const std::vector<Text> retry = RetryOfAgreedRun();
  SwapPrograms();
  Start(retry);
  EXPECT_EQ(RunTool(FirewallAction::Allow, services).exitCode, 1);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text,
            u"Allow 2 programs in C:\\Games\\Foo and its subfolders?\nRules of programs that are no longer in it are "
            u"removed too.\n\nevil1.exe\nevil2.exe");
  EXPECT_EQ(host.messages[0].icon, MessageIcon::Question);
  EXPECT_TRUE(firewall.model().rules.empty());
  // Not a single call: the firewall's rules are not even read before the answer.
  EXPECT_TRUE(firewall.calls().empty());

  // The same retry once more, now with Yes: the swap costs another question, not the run.
  host = {};
  host.answerYes = true;
  EXPECT_EQ(RunTool(FirewallAction::Allow, services).exitCode, 0) << "Yes to the new question";
  EXPECT_FALSE(RulesOf(firewall.model(), u"C:\\Games\\Foo\\evil1.exe").empty());
}

// "/confirmed:N" alone, as a caller may give it, skips the question at the
// same number whichever programs they are; a digest that is not 16
// hexadecimal digits confirms nothing.
TEST_F(AgreedRetryFixture, ACountAloneSkipsAtTheSameNumberAndAMalformedDigestAsks) {
  SwapPrograms();
  // A malformed digest makes the switch a plain argument, which also ends the leading switches, so
  // /folder behind it becomes an argument too. The folder is still recognised because it exists,
  // and the question is asked. A matching digest with another count, here 3 for two programs, asks
  // as well.
  const struct {
    Text confirmed;
    bool asks;
  } cases[] = {
      {u"/confirmed:2", false},
      {u"/CONFIRMED:2:9878EBADA3D67C34", false},  // evil1.exe and evil2.exe's, in capitals
      {u"/confirmed:2:a371e822a5c7a2fc", true},   // foo.exe and setup.exe's
      {u"/confirmed:3:9878ebada3d67c34", true},
      {u"/confirmed:2:9878ebada3d67c3", true},
      {u"/confirmed:2:9878ebada3d67c34a", true},
      {u"/confirmed:2:9878ebada3d67c3g", true},
      {u"/confirmed:2:", true},
      {u"/confirmed:2:9878ebada3d67c34:", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.confirmed));
    host = {};
    Start({u"/retried", c.confirmed, u"/folder", u"C:\\Games\\Foo"});
    RunTool(FirewallAction::Block, services);
    EXPECT_EQ(ElevatedRunAsked(), c.asks);
    if (c.asks) {
      EXPECT_TRUE(firewall.model().rules.empty()) << "No to the question";
    }
    // Rows that do not ask write rules, which would break the check of the next row that does.
    firewall.model().rules.clear();
  }
}

// Remove on a folder takes the rules of programs gone from it too, however
// spelt, and no sibling's whose name starts the same.
TEST_F(FolderRunFixture, RemoveOnAFolderAlsoClearsRulesOfVanishedPrograms) {
  // Makes %ProgramFiles%\Foo the folder under test, so the rules spelt with the variable lie in
  // it.
  paths.variables[u"programfiles"] = u"C:\\Games";
  auto& rules = firewall.model().rules;
  // Two service rules meet different fates: svc.exe is named through a variable, which does not
  // count for a service's rule, so it stays; svc2.exe is named directly and goes. The rule for
  // C:\Games\Foo itself stays, since the folder is not a program inside it.
  rules = {Rule(u"foo", u"C:\\Games\\Foo\\app-1\\foo.exe"),
           Rule(u"old", u"C:\\Games\\Foo\\app-0\\old.exe"),
           Rule(u"old again", u"c:/games/foo/APP-0/old.exe"),
           Rule(u"gone", u"%ProgramFiles%\\Foo\\gone.dll"),
           Rule(u"service", u"%ProgramFiles%\\Foo\\svc.exe", u"Svc"),
           Rule(u"service direct", u"C:\\Games\\Foo\\svc2.exe", u"Svc2"),
           Rule(u"sibling", u"C:\\Games\\Foobar\\bar.exe"),
           Rule(u"the folder itself", u"C:\\Games\\Foo"),
           Rule(u"port", u"")};
  host.answerYes = true;
  Start({u"/folder", u"C:\\Games\\Foo"});
  EXPECT_EQ(RunTool(FirewallAction::Remove, services).exitCode, 0);
  std::vector<Text> left;
  for (const auto& rule : firewall.model().rules) left.push_back(rule->name);
  EXPECT_EQ(left, (std::vector<Text>{u"service", u"sibling", u"the folder itself", u"port"}));
  // old.exe had two rules in different spellings but is one program in the count further down.
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_TRUE(host.messages[0].text.starts_with(u"Remove the firewall rules of 2 programs in C:\\Games\\Foo"))
      << "the vanished ones are not in the question";
  // foo.exe and setup.exe found; old.exe, gone.dll and svc2.exe vanished.
  EXPECT_EQ(host.messages[1].text, u"5 Removed From Windows Firewall.");
  EXPECT_TRUE(files.existenceAsked.empty()) << "Remove takes them whether or not their files are there";
}

TEST_F(FolderRunFixture, RemoveOnAFolderOnXpAlsoClearsTheLegacyListsEntries) {
  // A major version of 5 makes the run use the legacy list instead of the rule set.
  version.major = 5;
  auto& apps = firewall.model().apps;
  apps = {{u"foo", u"C:\\Games\\Foo\\app-1\\foo.exe"},
          {u"old", u"C:\\Games\\Foo\\app-0\\old.exe"},
          {u"sibling", u"C:\\Games\\Foobar\\bar.exe"}};
  host.answerYes = true;
  Start({u"/folder", u"C:\\Games\\Foo"});
  EXPECT_EQ(RunTool(FirewallAction::Remove, services).exitCode, 0);
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].name, u"sibling");
  // The three are foo.exe, setup.exe, which had no entry, and the vanished old.exe.
  EXPECT_EQ(host.messages.back().text, u"3 Removed From Windows Firewall.");

  // Allow takes the entry of the gone program too, but lists it uncounted.
  host = {};
  host.answerYes = true;
  // Joins the sibling that is left from the first run. Start is not called again, as the command
  // line is unchanged.
  apps.push_back({u"old", u"C:\\Games\\Foo\\app-0\\old.exe"});
  EXPECT_EQ(RunTool(FirewallAction::Allow, services).exitCode, 0);
  EXPECT_EQ(apps.size(), 3u) << "sibling, foo.exe and setup.exe";
  EXPECT_EQ(host.messages.back().text,
            u"2 Allowed/Updated To Windows Firewall.\n\nRules removed for programs no longer there:\nold.exe");
}

// Allow and Block on a folder follow its programs into new version folders:
// the rules (on XP the entries) of a program gone from it go, and the report
// lists it apart from the count, with neither the icon nor the exit code
// changed; a rule whose file may still be there stays.
struct FollowCase {
  // One stored path and the fate expected for it. The rows run on the rule set and, but for the
  // one with a service, on the legacy list too.
  const char* what;
  const char16_t* path;
  const char16_t* service;  // the rule's, on the rule set
  bool asked;               // the disk is asked whether its file is there
  // Whether the rule or entry is removed, and then named in the report.
  bool goes;
};

TEST_F(FolderRunFixture, AllowAndBlockOnAFolderTakeTheRulesOfProgramsGoneFromIt) {
  paths.variables[u"programfiles"] = u"C:\\Games";
  files.AddFile(u"C:\\Games\\Other\\other.exe");
  // The listing does not enter this link, so other.exe behind it looks gone until the disk is
  // asked.
  files.AddLink(u"C:\\Games\\Foo\\link", u"C:\\Games\\Other", kSymbolicLink);
  files.AddFile(u"C:\\Games\\Foo\\app-1\\core.dll");
  // Neither there nor gone: without a clear answer from the disk the rule has to stay.
  files.MakeUnknowable(u"C:\\Games\\Foo\\locked");
  const FollowCase cases[] = {
      {"a file gone from its version folder", u"C:\\Games\\Foo\\app-1\\old.exe", u"", true, true},
      {"its whole version folder gone", u"C:\\Games\\Foo\\app-0\\foo.exe", u"", true, true},
      {"gone, spelt through a variable", u"%ProgramFiles%\\Foo\\app-0\\gone.dll", u"", true, true},
      {"there, behind a link the listing skips", u"C:\\Games\\Foo\\link\\other.exe", u"", true, false},
      {"there, but no program the listing takes", u"C:\\Games\\Foo\\app-1\\core.dll", u"", true, false},
      {"a file that cannot be checked", u"C:\\Games\\Foo\\locked\\x.exe", u"", true, false},
      {"a service's through its variables", u"%ProgramFiles%\\Foo\\app-0\\svc.exe", u"Svc", false, false},
      {"outside the folder", u"C:\\Games\\Foobar\\gone.exe", u"", false, false},
  };
  for (const std::int32_t major : {6, 5}) {
    version.major = major;
    for (const FollowCase& c : cases) {
      // The legacy list knows no services.
      if (major < 6 && *c.service) continue;
      SCOPED_TRACE(std::string(c.what) + " on " + std::to_string(major));
      auto& model = firewall.model();
      // Both lists are emptied, as the row before has left new rules or entries for foo.exe and
      // setup.exe.
      model.rules.clear();
      model.apps.clear();
      if (major < 6) {
        model.apps = {{u"old", c.path}};
      } else {
        model.rules = {Rule(u"old", c.path, c.service)};
      }
      host = {};
      host.answerYes = true;
      files.existenceAsked.clear();
      Start({u"/folder", u"C:\\Games\\Foo"});
      // One action for each generation, so that the two passes together cover Allow and Block.
      const FirewallAction action = major < 6 ? FirewallAction::Allow : FirewallAction::Block;
      EXPECT_EQ(RunTool(action, services).exitCode, 0);
      const bool left = major < 6 ? !testing::EntriesOf(model, c.path).empty() : !RulesOf(model, c.path).empty();
      EXPECT_EQ(left, !c.goes);
      // One question for a path in the folder that the listing lacks, and none for a path outside
      // it or for a service's rule spelt through a variable.
      EXPECT_EQ(files.existenceAsked.size(), c.asked ? 1u : 0u);
      ASSERT_EQ(host.messages.size(), 2u);
      const Text count = Text(u"2 ") + (major < 6 ? u"Allowed" : u"Blocked") + u"/Updated To Windows Firewall.";
      // The count stays at 2 whether the old rule goes or not; a removal just adds its lines
      // below.
      EXPECT_EQ(host.messages[1].text,
                c.goes ? count + u"\n\nRules removed for programs no longer there:\n" + DeriveRuleName(c.path) : count);
      EXPECT_EQ(host.messages[1].icon, MessageIcon::Information);
    }
  }
}

// The disk is asked once per path gone, however many rules and spellings it
// has, and never about the programs the listing found.
TEST_F(FolderRunFixture, EachPathGoneIsCheckedOnceAndTheProgramsFoundNever) {
  // Four rules but one disk check: foo.exe was found by the listing, the sibling lies outside the
  // folder, and the two rules of old.exe come to one path.
  firewall.model().rules = {
      Rule(u"foo", u"C:\\Games\\Foo\\app-1\\foo.exe"), Rule(u"old", u"C:\\Games\\Foo\\app-0\\old.exe"),
      Rule(u"old again", u"c:/games/foo/APP-0/old.exe"), Rule(u"sibling", u"C:\\Games\\Foobar\\old.exe")};
  host.answerYes = true;
  Start({u"/folder", u"C:\\Games\\Foo"});
  EXPECT_EQ(RunTool(FirewallAction::Allow, services).exitCode, 0);
  EXPECT_EQ(files.existenceAsked, std::vector<Text>{u"C:\\Games\\Foo\\app-0\\old.exe"});
  std::vector<Text> left;
  for (const auto& rule : firewall.model().rules) left.push_back(rule->name);
  // The new pairs stand behind the untouched sibling: the old rule of foo.exe has been replaced,
  // and both rules of old.exe are gone.
  EXPECT_EQ(left, (std::vector<Text>{u"sibling", u"foo.exe", u"foo.exe", u"setup.exe", u"setup.exe"}));
  EXPECT_EQ(host.messages.back().text,
            u"2 Allowed/Updated To Windows Firewall.\n\nRules removed for programs no longer there:\nold.exe");
}

// A vanished program whose rule could not go is listed under its cause, as
// any program not changed, and the run fails.
TEST_F(FolderRunFixture, AGoneProgramsRuleThatStaysIsListedUnderItsCause) {
  // Refuses removals alone, so the new pairs for foo.exe and setup.exe, which have no old rules to
  // clear, still go in and are counted.
  standin::FakeFirewall refusing({.refusals = "Rules.call.Remove"});
  refusing.model().rules = {Rule(u"old", u"C:\\Games\\Foo\\app-0\\old.exe")};
  ToolServices refusingServices = Services(refusing.factory());
  host.answerYes = true;
  Start({u"/folder", u"C:\\Games\\Foo"});
  EXPECT_EQ(RunTool(FirewallAction::Block, refusingServices).exitCode, 1);
  EXPECT_EQ(RulesOf(refusing.model(), u"C:\\Games\\Foo\\app-0\\old.exe").size(), 1u);
  EXPECT_EQ(host.messages.back().text,
            u"2 Blocked/Updated To Windows Firewall.\n\n"
            u"Not changed (the firewall refused the change, also to an administrator):\nold.exe");
  EXPECT_EQ(host.messages.back().icon, MessageIcon::Warning);
}

// A program named through a folder and through a variable spelling is one
// program: one pair, counted once.
TEST_F(FolderRunFixture, AProgramOfAFolderNamedAgainThroughAVariableIsOneProgram) {
  files.AddFile(u"C:\\Program Files\\Foo\\a.exe");
  host.answerYes = true;
  // Two spellings of one file, first through its folder and then through the variable, which
  // resolves to C:\Program Files.
  Start({u"C:\\Program Files\\Foo", u"%ProgramFiles%\\Foo\\a.exe"});
  EXPECT_EQ(RunTool(FirewallAction::Block, services).exitCode, 0);
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.messages[1].text, u"1 Blocked/Updated To Windows Firewall.");
  EXPECT_EQ(firewall.model().rules.size(), 2u) << "one pair";
  EXPECT_EQ(RulesOf(firewall.model(), u"C:\\Program Files\\Foo\\a.exe"),
            KitPair(u"a.exe", u"C:\\Program Files\\Foo\\a.exe", 0))
      << "the folder's spelling comes last";
}

// A folder the listing could not read is asked about and reported, and the
// run's exit code says so, however well the rest went.
TEST_F(FolderRunFixture, AFolderThatCouldNotBeReadIsNeverSkippedInSilence) {
  files.AddFile(u"C:\\Games\\Foo\\Private\\server.exe");
  // The folder is there but cannot be listed, so server.exe stays unknown to the run.
  files.MakeUnreadable(u"C:\\Games\\Foo\\Private");
  host.answerYes = true;
  Start({u"/folder", u"C:\\Games\\Foo"});
  // Ends with 1 although both programs that were found have been allowed.
  EXPECT_EQ(RunTool(FirewallAction::Allow, services).exitCode, 1);
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.messages[0].text,
            u"Allow 2 programs in C:\\Games\\Foo and its subfolders?\nRules of programs that are no longer in it are "
            u"removed too.\n\nfoo.exe\nsetup.exe\n\n"
            u"1 folder could not be read: C:\\Games\\Foo\\Private");
  EXPECT_EQ(host.messages[1].text,
            u"2 Allowed/Updated To Windows Firewall.\n\n"
            u"Not changed (this folder could not be read):\nC:\\Games\\Foo\\Private");
  EXPECT_EQ(host.messages[1].icon, MessageIcon::Warning);
  EXPECT_TRUE(RulesOf(firewall.model(), u"C:\\Games\\Foo\\Private\\server.exe").empty());
}

// Remove takes the rules of programs gone from a folder, but not those in a
// folder it could not read: what that one holds is not known.
TEST_F(FolderRunFixture, RemoveLeavesTheRulesInAFolderItCouldNotRead) {
  files.AddFile(u"C:\\Games\\Foo\\Private\\server.exe");
  files.MakeUnreadable(u"C:\\Games\\Foo\\Private");
  // Neither file is in the listing, but for different reasons: old.exe is gone, while server.exe
  // is in the folder that cannot be read.
  firewall.model().rules = {Rule(u"server", u"C:\\Games\\Foo\\Private\\server.exe"),
                            Rule(u"old", u"C:\\Games\\Foo\\app-0\\old.exe")};
  host.answerYes = true;
  Start({u"/folder", u"C:\\Games\\Foo"});
  EXPECT_EQ(RunTool(FirewallAction::Remove, services).exitCode, 1);
  ASSERT_EQ(firewall.model().rules.size(), 1u);
  EXPECT_EQ(firewall.model().rules[0]->name, u"server");
  // foo.exe, setup.exe and old.exe make 3; server.exe is not counted.
  EXPECT_EQ(host.messages.back().text,
            u"3 Removed From Windows Firewall.\n\n"
            u"Not changed (this folder could not be read):\nC:\\Games\\Foo\\Private");
}

// Empty or missing folders refuse the run only when nothing else is left to
// do; beside other work they are listed and the rest goes on.
struct NoteCase {
  std::vector<Text> arguments;
  const char16_t* report;  // the last box
  // 2 when a question comes before the report, otherwise 1.
  std::size_t boxes;
  int exitCode;
  // Two for each program changed, one in each direction.
  std::size_t rules;
};

class FolderNoteTest : public FolderRunFixture, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(FolderNoteTest, OnlyANothingElseToDoRefusesTheRun) {
  const NoteCase& c = GetParam();
  // Saves exists but has just a subfolder in it, so it is empty of programs rather than missing.
  files.AddFolder(u"C:\\Games\\Saves\\Slot1");
  host.answerYes = true;
  Start(c.arguments);
  EXPECT_EQ(RunTool(FirewallAction::Block, services).exitCode, c.exitCode);
  ASSERT_EQ(host.messages.size(), c.boxes);
  EXPECT_EQ(host.messages.back().text, c.report);
  EXPECT_EQ(firewall.model().rules.size(), c.rules);
}

// The first two rows have a program to change, so the bad folder is a line in the report. The last
// two have none, as notes.txt is no program, and the run is refused in one box. The exit code is 1
// in each row. The first row shows no question because its program was named directly and the
// folder added none.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderNoteTest,
    ::testing::Values(
        NoteCase{
            {u"C:\\Games\\Foo\\setup.exe", u"C:\\Games\\Saves"},
            u"1 Blocked/Updated To Windows Firewall.\n\nNot changed (no programs in this folder):\nC:\\Games\\Saves",
            1,
            1,
            2},
        NoteCase{
            {u"/folder", u"C:\\Games\\Foo", u"C:\\Games\\Gone"},
            u"2 Blocked/Updated To Windows Firewall.\n\nNot changed (this folder does not exist):\nC:\\Games\\Gone",
            2,
            1,
            4},
        NoteCase{{u"/folder", u"C:\\Games\\Saves", u"C:\\Games\\Gone"},
                 u"Nothing was changed.\n\nC:\\Games\\Saves holds no programs.\n\nC:\\Games\\Gone is not an existing "
                 u"folder.",
                 1,
                 1,
                 0},
        NoteCase{{u"C:\\notes.txt", u"C:\\Games\\Saves"},
                 u"Nothing was changed.\n\nC:\\Games\\Saves holds no programs.",
                 1,
                 1,
                 0}));

}  // namespace
}  // namespace zelvane::tools
