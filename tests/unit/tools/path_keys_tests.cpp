#include <gtest/gtest.h>

#include "tests/support/tools_core_fakes.h"
#include "tools/core/firewall/firewall_action.h"
#include "tools/core/firewall/path_keys.h"
#include "tools/core/folders/folder_listing.h"

namespace zelvane::tools {
namespace {

TEST(CanonicalSpelling, SpellsAFullPathAsWindowsDoesWithoutTheDisk) {
  const struct {
    const char16_t* path;
    const char16_t* canonical;
  } cases[] = {
      {u"C:\\Games\\game.exe", u"C:\\Games\\game.exe"},
      {u"C:/Games/game.exe", u"C:\\Games\\game.exe"},
      {u"C:\\Games\\\\game.exe", u"C:\\Games\\game.exe"},
      {u"C:\\\\Games\\game.exe", u"C:\\Games\\game.exe"},
      {u"C:\\Games\\.\\game.exe", u"C:\\Games\\game.exe"},
      {u"C:\\Games\\Old\\..\\game.exe", u"C:\\Games\\game.exe"},
      {u"C:\\..\\..\\game.exe", u"C:\\game.exe"},  // never above the root
      {u"C:\\Games\\game.exe.", u"C:\\Games\\game.exe"},
      {u"C:\\Games\\game.exe . ", u"C:\\Games\\game.exe"},
      {u"C:\\Games. \\game.exe", u"C:\\Games. \\game.exe"},  // only the last component
      {u"\\\\?\\C:\\Games\\game.exe", u"C:\\Games\\game.exe"},
      {u"\\\\?\\UNC\\server\\share\\game.exe", u"\\\\server\\share\\game.exe"},
      {u"\\\\server\\share\\a\\..\\..\\game.exe", u"\\\\server\\share\\game.exe"},
      {u"//server/share/game.exe", u"\\\\server\\share\\game.exe"},
      {u"C:\\Games\\", u"C:\\Games\\"},
      {u"C:\\", u"C:\\"},
      // Not full paths: as they stand.
      {u"C:Games\\game.exe", u"C:Games\\game.exe"},
      {u"\\Games\\game.exe", u"\\Games\\game.exe"},
      {u"game.exe", u"game.exe"},
      {u"%ProgramFiles%\\game.exe", u"%ProgramFiles%\\game.exe"},
      {u"\\\\server", u"\\\\server"},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(CanonicalSpelling(c.path), c.canonical) << ToUtf8(c.path);
}

// Variables first, then the long form; a rule's forms reached only through
// either are indirect, so that a rule of a service is not taken by them.
TEST(FormsOfStoredPath, ExpandsThenSpellsOutShortNames) {
  testing::FakePaths paths;
  paths.longNames[u"c:\\progra~1\\foo\\foo.exe"] = u"C:\\Program Files\\Foo\\foo.exe";
  const Text longForm = u"c:\\program files\\foo\\foo.exe";

  StoredPathForms forms = FormsOfStoredPath(u"C:\\PROGRA~1\\Foo\\foo.exe", paths);
  EXPECT_EQ(forms.direct, std::vector<Text>{u"c:\\progra~1\\foo\\foo.exe"});
  EXPECT_EQ(forms.indirect, std::vector<Text>{longForm});

  forms = FormsOfStoredPath(u"%SystemDrive%\\PROGRA~1/Foo//foo.exe", paths);
  // One form for each step that changed something: the variable expanded with / and // kept, then
  // the separators made canonical, then the short name spelled out.
  EXPECT_EQ(forms.indirect, (std::vector<Text>{u"c:\\progra~1/foo//foo.exe", u"c:\\progra~1\\foo\\foo.exe", longForm}));

  // The file is gone: compared as stored.
  forms = FormsOfStoredPath(u"C:\\PROGRA~1\\Gone\\gone.exe", paths);
  EXPECT_TRUE(forms.indirect.empty());
  // Beyond MAX_PATH nothing is looked up.
  testing::FakePaths counting;
  const Text deep = u"C:\\PROGRA~1\\" + Text(260, u'a') + u".exe";
  // The fake does know a long name for this path of 276 characters, so an empty result means that
  // it was not asked, not that it had no answer.
  counting.longNames[ToLower(deep)] = u"C:\\found.exe";
  EXPECT_TRUE(FormsOfStoredPath(deep, counting).indirect.empty());
}

// No name comes back for an empty last component, for .. or for one with a letter outside ASCII,
// so a caller must be ready for a path without a name.
TEST(PlainFileName, TheLastComponentAsAnyFullSpellingEndsIn) {
  const struct {
    const char16_t* path;
    std::optional<Text> name;
  } cases[] = {
      {u"C:\\Games\\Game.EXE", u"game.exe"},
      {u"C:/Games/game.exe", u"game.exe"},
      {u"\\\\?\\C:\\Games\\game.exe. .", u"game.exe"},
      {u"game.exe", u"game.exe"},
      {u"C:\\Spiele\\\u00DCber.exe", std::nullopt},
      {u"C:\\Games\\", std::nullopt},
      {u"C:\\Games\\..", std::nullopt},
      {u"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PlainFileName(c.path), c.name) << ToUtf8(c.path);
}

struct CountingPaths final : PathFacts {
  testing::FakePaths inner;
  std::map<Text, int> variableReads;
  int longLookUps = 0;
  Text FoldCase(TextView text) override { return inner.FoldCase(text); }
  std::optional<Text> LongPathName(TextView path) override {
    ++longLookUps;
    return inner.LongPathName(path);
  }
  std::optional<Text> MachineVariable(TextView name) override {
    // Keyed in lower case, so that two spellings of one variable add to the same count.
    ++variableReads[ToLower(name)];
    return inner.MachineVariable(name);
  }
};

TEST(RunPathFacts, AsksThePlatformOncePerVariableAndPath) {
  CountingPaths platform;
  RunPathFacts paths(platform);
  for (int i = 0; i < 3; ++i) {
    FormsOfStoredPath(u"%ProgramFiles%\\PROGRA~1\\a.exe", paths);
    FormsOfStoredPath(u"%programfiles%\\b.exe", paths);
    FormsOfStoredPath(u"%NoSuchThing%\\b.exe", paths);
    ArgumentKeys(u"C:\\PROGRA~1\\a.exe", paths);
  }
  // Six uses in two spellings make one read, and %NoSuchThing% has no entry: that name is not
  // passed on to the platform at all.
  EXPECT_EQ(platform.variableReads, (std::map<Text, int>{{u"programfiles", 1}}));
  // The b.exe paths add nothing here, as they hold no short name to spell out.
  EXPECT_EQ(platform.longLookUps, 2) << "the expanded rule path and the argument";
}

// A stored path lies in a folder by its canonical spelling: however it is
// spelt, where it ends up, and never by its text as it stands. Through the
// machine-wide variables or an 8.3 name only indirectly.
TEST(StoredPathInFolders, ByTheCanonicalSpellingOfThePath) {
  testing::FakePaths paths;
  paths.longNames[u"c:\\progra~1\\foo\\y.exe"] = u"C:\\Program Files\\Foo\\y.exe";
  const std::vector<Text> folders = {FolderKey(u"C:\\Games\\Foo", paths),
                                     FolderKey(u"C:\\Program Files\\Foo\\", paths)};
  constexpr FolderMatch kNone = FolderMatch::None, kDirect = FolderMatch::Direct, kVia = FolderMatch::ViaVariables;
  const struct {
    const char16_t* stored;
    FolderMatch match;
    const char16_t* matched;  // the form it lies there by
  } cases[] = {
      {u"C:\\Games\\Foo\\y.exe", kDirect, u"c:\\games\\foo\\y.exe"},
      {u"c:\\GAMES\\foo\\Sub\\y.exe", kDirect, u"c:\\games\\foo\\sub\\y.exe"},
      {u"C:\\Games\\Foo\\..\\Foobar\\y.exe", kNone, u""},  // escapes the folder
      {u"C:\\Games\\Foo\\..\\..\\y.exe", kNone, u""},
      {u"C:\\Games\\Foo\\..", kNone, u""},
      {u"C:\\Games\\Bar\\..\\Foo\\y.exe", kDirect, u"c:\\games\\foo\\y.exe"},
      {u"C:\\Games\\.\\Foo\\.\\y.exe", kDirect, u"c:\\games\\foo\\y.exe"},
      {u"C:\\Games\\\\Foo\\\\y.exe", kDirect, u"c:\\games\\foo\\y.exe"},
      {u"C:/Games/Foo/y.exe", kDirect, u"c:\\games\\foo\\y.exe"},
      {u"\\\\?\\C:\\Games\\Foo\\y.exe", kDirect, u"c:\\games\\foo\\y.exe"},
      {u"C:\\Games\\Foo\\y.exe. ", kDirect, u"c:\\games\\foo\\y.exe"},
      {u"C:\\Games\\Foobar\\y.exe", kNone, u""},  // a sibling that shares the prefix
      {u"C:\\Games\\Foo", kNone, u""},            // the folder itself
      {u"C:\\Games\\Foo\\", kNone, u""},
      {u"Games\\Foo\\y.exe", kNone, u""},  // not a full path
      {u"%ProgramFiles%\\Foo\\y.exe", kVia, u"c:\\program files\\foo\\y.exe"},
      {u"%programfiles%/Foo//Sub/y.exe", kVia, u"c:\\program files\\foo\\sub\\y.exe"},
      {u"%SystemDrive%\\Games\\Foo\\y.exe", kVia, u"c:\\games\\foo\\y.exe"},
      {u"%ProgramFiles%\\Foo\\..\\Foobar\\y.exe", kNone, u""},
      {u"%ProgramFiles%\\Foobar\\y.exe", kNone, u""},
      {u"%USERPROFILE%\\..\\..\\Games\\Foo\\y.exe", kNone, u""},  // the service's profile is another
      {u"C:\\PROGRA~1\\Foo\\y.exe", kVia, u"c:\\program files\\foo\\y.exe"},
      {u"C:\\PROGRA~1\\Foo\\gone.exe", kNone, u""},  // no such file: no long form
  };
  for (const auto& c : cases) {
    Text matched;
    Text spelling;
    EXPECT_EQ(StoredPathInFolders(c.stored, folders, paths, matched, &spelling), c.match) << ToUtf8(c.stored);
    if (c.match != kNone) {
      EXPECT_EQ(matched, c.matched) << ToUtf8(c.stored);
      EXPECT_EQ(ToLower(spelling), matched) << ToUtf8(c.stored);
    }
  }
  // The disk is asked about the path as spelt, only its letter case unfolded.
  Text matched;
  Text spelling;
  StoredPathInFolders(u"%programfiles%/Foo//Sub/y.exe", folders, paths, matched, &spelling);
  EXPECT_EQ(spelling, u"C:\\Program Files\\Foo\\Sub\\y.exe");
}

}  // namespace
}  // namespace zelvane::tools
