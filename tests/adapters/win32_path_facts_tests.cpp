// How the tools compare program paths on Windows: the invariant upper case,
// long forms of existing files' 8.3 names, and the machine-wide variables.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "shared/win/unique_handle.h"
#include "shared/win/wide_text.h"
#include "tools/win/win32_path_facts.h"

namespace zelvane::tools::win {
namespace {

TEST(Win32PathFacts, FoldsCaseBeyondAscii) {
  Win32PathFacts facts;
  EXPECT_EQ(facts.FoldCase(u"c:\\Spiele\\\u00FCber.exe"), facts.FoldCase(u"C:\\SPIELE\\\u00DCBER.EXE"));
  EXPECT_EQ(facts.FoldCase(u"\u0444\u0430\u0439\u043B.exe"), facts.FoldCase(u"\u0424\u0410\u0419\u041B.EXE"));
  EXPECT_NE(facts.FoldCase(u"a.exe"), facts.FoldCase(u"b.exe"));
  EXPECT_EQ(facts.FoldCase(u""), u"");
}

TEST(Win32PathFacts, LongFormOfAnExistingFilesShortName) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  // GetTempPathW ends its result with a backslash, so the folder name follows without a separator.
  const std::wstring folder = std::wstring(temp) + L"Zelvane Long Folder Name";
  const std::wstring file = folder + L"\\a program with a long name.exe";
  // The result is ignored because a folder left by an earlier run serves as well, and
  // CREATE_ALWAYS below replaces the file in it.
  CreateDirectoryW(folder.c_str(), nullptr);
  // The unnamed wrapper is destroyed at the semicolon. With share mode 0, a handle still open
  // would make later opens of the file fail.
  zelvane::win::UniqueFile(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  wchar_t shortName[MAX_PATH] = {};
  ASSERT_GT(GetShortPathNameW(file.c_str(), shortName, MAX_PATH), 0u);

  Win32PathFacts facts;
  const auto longForm = facts.LongPathName(zelvane::win::FromWide(shortName, lstrlenW(shortName)));
  ASSERT_TRUE(longForm);
  EXPECT_EQ(facts.FoldCase(*longForm), facts.FoldCase(zelvane::win::FromWide(file)));
  EXPECT_FALSE(facts.LongPathName(u"C:\\no\\such\\file.exe"));
  DeleteFileW(file.c_str());
  RemoveDirectoryW(folder.c_str());
}

TEST(Win32PathFacts, MachineVariablesAndTheLongestPaths) {
  Win32PathFacts facts;
  const auto root = facts.MachineVariable(u"SystemRoot");
  // ASSERT rather than EXPECT, since the next line dereferences the result.
  ASSERT_TRUE(root);
  EXPECT_FALSE(root->empty());
  EXPECT_TRUE(facts.MachineVariable(u"ProgramFiles"));
  EXPECT_FALSE(facts.MachineVariable(u"ZelvaneNoSuchVariable"));
  // The longest argument a tool can get costs nothing unusual.
  const Text longest = u"C:\\PROGRA~1\\" + Text(32700, u'a') + u".exe";
  // DWORD subtraction wraps, so the elapsed time below stays right even if the tick count passes
  // zero in between: 0x10 minus 0xFFFFFFF0 gives 32.
  const DWORD start = GetTickCount();
  EXPECT_EQ(facts.FoldCase(longest).size(), longest.size());
  EXPECT_FALSE(facts.LongPathName(longest));
  EXPECT_LT(GetTickCount() - start, 2000u);
}

}  // namespace
}  // namespace zelvane::tools::win
