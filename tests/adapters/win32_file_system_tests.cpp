// Where a folder leads on Windows, under Wine: a Unix link and a substituted
// drive followed, the plain form given back, and nothing for a folder that is
// not there or a link whose reparse data cannot be read. And whether a file
// is there.
#include <windows.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shared/core/text.h"
#include "shared/win/unique_handle.h"
#include "shared/win/wide_text.h"
#include "tools/win/win32_file_system.h"

namespace zelvane::tools::win {
namespace {

using zelvane::win::FromWide;

Text Lowered(const std::optional<Text>& path) { return path ? ToLower(*path) : u"(none)"; }

bool WaitUntil(const std::function<bool()>& condition) {
  for (int tries = 0; tries < 500 && !condition(); ++tries) Sleep(20);
  return condition();
}

// A Unix symbolic link made by /bin/ln, which Wine starts when named by its
// Windows path; removed again by /bin/rm when the test ends.
class UnixLink {
 public:
  UnixLink(const std::wstring& folder, const std::wstring& name, const std::wstring& target)
      : folder_(folder), name_(name), path_(folder + L"\\" + name) {
    Run(L"/bin/ln -sfn \"" + UnixPath(target) + L"\" \"" + name + L"\"",
        [this] { return GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES; });
  }
  ~UnixLink() {
    Run(L"/bin/rm -f \"" + name_ + L"\"",
        [this] { return GetFileAttributesW(path_.c_str()) == INVALID_FILE_ATTRIBUTES; });
  }
  const std::wstring& path() const { return path_; }

 private:
  static std::wstring UnixPath(const std::wstring& path) {
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    const auto unixFileName = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* const unix = unixFileName ? unixFileName(path.c_str()) : nullptr;
    if (!unix) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, unix, -1, nullptr, 0);
    std::wstring text(length > 0 ? length - 1 : 0, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, unix, -1, text.data(), length);
    HeapFree(GetProcessHeap(), 0, unix);
    return text;
  }
  void Run(std::wstring commandLine, const std::function<bool()>& done) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    const std::wstring program = L"Z:" + commandLine.substr(0, commandLine.find(L' '));
    ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               folder_.c_str(), &startup, &started));
    zelvane::win::UniqueKernelHandle process(started.hProcess), thread(started.hThread);
    EXPECT_TRUE(WaitUntil(done)) << "ran: " << std::string(commandLine.begin(), commandLine.end());
  }

  std::wstring folder_, name_, path_;
};

std::wstring TempFolder() {
  wchar_t temp[MAX_PATH] = {};
  const DWORD length = GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp, length > 0 ? length - 1 : 0);
}

TEST(Win32FinalPath, FollowsALinkAndGivesThePlainForm) {
  const UnixLink link(TempFolder(), L"zelvane-final-link", L"C:\\windows\\system32");
  Win32FileSystem files;
  EXPECT_EQ(Lowered(files.FinalPath(FromWide(link.path()))), u"c:\\windows\\system32");
  EXPECT_EQ(Lowered(files.FinalPath(FromWide(link.path() + L"\\drivers"))), u"c:\\windows\\system32\\drivers");
  EXPECT_EQ(Lowered(files.FinalPath(u"\\\\?\\C:\\windows")), u"c:\\windows") << "never the \\\\?\\ form";
  EXPECT_EQ(Lowered(files.FinalPath(u"C:\\no\\such\\folder")), u"(none)");
}

// The walk XP needs: a drive substituted onto a folder leads into it, an
// 8.3 name comes back long, and a link whose reparse data cannot be read
// (Wine's Unix links have none) is never taken for the folder it seems.
TEST(Win32FinalPath, StepByStepFollowsSubstitutedDrivesAndRefusesUnreadableLinks) {
  wchar_t letter = L'Y';
  while (letter > L'D' && (GetLogicalDrives() & (1u << (letter - L'A')))) --letter;
  const std::wstring drive{letter, L':'};
  ASSERT_TRUE(DefineDosDeviceW(0, drive.c_str(), L"C:\\windows"));
  const Text substituted = Lowered(FinalPathStepByStep(FromWide(drive + L"\\system32")));
  const Text root = Lowered(FinalPathStepByStep(FromWide(drive + L"\\")));
  DefineDosDeviceW(DDD_REMOVE_DEFINITION, drive.c_str(), nullptr);
  EXPECT_EQ(substituted, u"c:\\windows\\system32");
  EXPECT_EQ(root, u"c:\\windows\\");

  wchar_t shortName[MAX_PATH] = {};
  ASSERT_GT(GetShortPathNameW(L"C:\\Program Files", shortName, MAX_PATH), 0u);
  EXPECT_EQ(Lowered(FinalPathStepByStep(FromWide(shortName, lstrlenW(shortName)))), u"c:\\program files");
  EXPECT_EQ(Lowered(FinalPathStepByStep(u"\\\\?\\C:\\windows\\system32")), u"c:\\windows\\system32");
  EXPECT_EQ(Lowered(FinalPathStepByStep(u"C:\\no\\such\\folder")), u"(none)");

  const UnixLink link(TempFolder(), L"zelvane-step-link", L"C:\\windows\\system32");
  EXPECT_EQ(Lowered(FinalPathStepByStep(FromWide(link.path()))), u"(none)");
  EXPECT_EQ(Lowered(FinalPathStepByStep(FromWide(link.path() + L"\\drivers"))), u"(none)");
}

// Only a name that is not found, the file's or a folder's on its way, tells
// the file missing; any other failure leaves it unknown. A path too long for
// a plain call is found too (Wine takes it plain as well; Windows needs the
// \\?\ form).
TEST(Win32FileExistence, OnlyANameNotFoundIsMissing) {
  Win32FileSystem files;
  EXPECT_EQ(files.ExistenceOf(u"C:\\windows\\system32\\kernel32.dll"), FileExistence::Exists);
  EXPECT_EQ(files.ExistenceOf(u"C:\\windows"), FileExistence::Exists);
  EXPECT_EQ(files.ExistenceOf(u"C:\\windows\\zelvane-no-such.exe"), FileExistence::Missing);
  EXPECT_EQ(files.ExistenceOf(u"C:\\zelvane-no-such\\folder\\x.exe"), FileExistence::Missing);
  EXPECT_EQ(files.ExistenceOf(u"C:\\windows\\a<b>.exe"), FileExistence::Unknown) << "an invalid name";

  std::wstring deep = L"\\\\?\\" + TempFolder() + L"\\zelvane-existence";
  std::vector<std::wstring> made{deep};
  while (deep.size() < MAX_PATH + 20) {
    deep += L"\\" + std::wstring(40, L'd');
    made.push_back(deep);
  }
  for (const std::wstring& folder : made) CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring file = deep + L"\\app.exe";
  zelvane::win::UniqueFile created(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  const bool written = static_cast<bool>(created);
  created.reset();
  const FileExistence longOne = files.ExistenceOf(FromWide(file.substr(4)));
  const FileExistence longGone = files.ExistenceOf(FromWide(deep.substr(4) + L"\\gone.exe"));
  DeleteFileW(file.c_str());
  for (auto folder = made.rbegin(); folder != made.rend(); ++folder) RemoveDirectoryW(folder->c_str());
  ASSERT_TRUE(written);
  EXPECT_EQ(longOne, FileExistence::Exists);
  EXPECT_EQ(longGone, FileExistence::Missing);
}

}  // namespace
}  // namespace zelvane::tools::win
