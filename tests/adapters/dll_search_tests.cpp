// RestrictDllSearch in processes of their own, since a search policy holds
// for the whole process and cannot be taken back: the probe sets one, then
// loads DLLs by bare name. The same planted DLL lies beside the probe (once as
// shcore.dll, a name the system folder also has), in the current folder and
// in a DLL directory set before the policy; its DllMain marks every load.
#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shared/win/dll_search.h"
#include "tests/support/planted_dll_marks.h"
#include "tests/testbed/harness/harness.h"

namespace zelvane::win {
namespace {

constexpr DWORD kProbeTimeoutMs = 20000;
constexpr int kNoPolicy = 100;

constexpr wchar_t kShcore[] = L"shcore.dll";            // beside the probe, and in the system folder
constexpr wchar_t kBeside[] = L"zelvane_beside.dll";    // beside the probe only
constexpr wchar_t kCurrent[] = L"zelvane_current.dll";  // in the current folder only
constexpr wchar_t kListed[] = L"zelvane_listed.dll";    // in the DLL directory only

using harness::FromUnixPath;
using harness::Lower;
using testing::ReadLines;

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::wstring SystemFolder() {
  wchar_t folder[MAX_PATH] = {};
  GetSystemDirectoryW(folder, MAX_PATH);
  return folder;
}

// Where a bare-name load found its DLL.
enum class From { Program, Current, Listed, System, Nowhere };

class DllSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = L"C:\\testbed\\run\\DllSearch." + harness::FromUtf8(test->name());
    program_ = root_ + L"\\program";
    current_ = root_ + L"\\current";
    listed_ = root_ + L"\\listed";
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
    for (const std::wstring* folder : {&program_, &current_, &listed_}) {
      ASSERT_TRUE(std::filesystem::create_directories(*folder));
    }
    const std::filesystem::path planted = FromUnixPath(ZELVANE_PLANTED_DLL);
    std::filesystem::copy_file(FromUnixPath(ZELVANE_DLL_SEARCH_PROBE), program_ + L"\\probe.exe");
    std::filesystem::copy_file(planted, program_ + L"\\" + kShcore);
    std::filesystem::copy_file(planted, program_ + L"\\" + kBeside);
    std::filesystem::copy_file(planted, current_ + L"\\" + kCurrent);
    std::filesystem::copy_file(planted, listed_ + L"\\" + kListed);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::wstring Path(From from, const wchar_t* name) const {
    switch (from) {
      case From::Program:
        return Lower(program_ + L"\\" + name);
      case From::Current:
        return Lower(current_ + L"\\" + name);
      case From::Listed:
        return Lower(listed_ + L"\\" + name);
      case From::System:
        return Lower(SystemFolder() + L"\\" + name);
      case From::Nowhere:
        break;
    }
    return L"-";
  }

  std::wstring root_;
  std::wstring program_;  // the probe's own folder
  std::wstring current_;  // its current folder
  std::wstring listed_;   // the DLL directory set before the policy
};

TEST_F(DllSearchTest, PolicyDecidesWhichPlantedDllsABareNameLoadFinds) {
  // Wine 8 takes an empty DLL directory for none and keeps searching the
  // current folder after SetDllDirectoryW(L""); Windows drops the current
  // folder. On both, the call replaces the DLL directory set before it.
  const From currentAfterFallback = UnderWine() ? From::Current : From::Nowhere;
  const struct {
    const wchar_t* policy;
    bool dllDirectory;  // SetDllDirectoryW(listed) before the policy
    int exitCode;
    From shcore, beside, current, listed;
  } cases[] = {
      // The search as a process starts finds every planted copy it is given,
      // which shows each would be loaded if nothing kept it out. A DLL
      // directory takes the current folder's place.
      {L"none", false, kNoPolicy, From::Program, From::Program, From::Current, From::Nowhere},
      {L"none", true, kNoPolicy, From::Program, From::Program, From::Nowhere, From::Listed},
      {L"lookup", true, static_cast<int>(DllSearch::SystemFolderOnly), From::System, From::Nowhere, From::Nowhere,
       From::Nowhere},
      {L"lookup", false, static_cast<int>(DllSearch::SystemFolderOnly), From::System, From::Nowhere, From::Nowhere,
       From::Nowhere},
      // Without SetDefaultDllDirectories only the current folder goes; the
      // program's own folder stays first in the search.
      {L"fallback", false, static_cast<int>(DllSearch::CurrentFolderRemoved), From::Program, From::Program,
       currentAfterFallback, From::Nowhere},
      {L"fallback", true, static_cast<int>(DllSearch::CurrentFolderRemoved), From::Program, From::Program,
       currentAfterFallback, From::Nowhere},
      {L"refused", false, static_cast<int>(DllSearch::CurrentFolderRemoved), From::Program, From::Program,
       currentAfterFallback, From::Nowhere},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(harness::ToUtf8(c.policy) + (c.dllDirectory ? " after a DLL directory" : ""));
    const std::wstring result = root_ + L"\\result.txt";
    const std::wstring marker = root_ + L"\\marker.txt";
    std::error_code ignored;
    std::filesystem::remove(result, ignored);
    std::filesystem::remove(marker, ignored);

    const std::wstring directory = c.dllDirectory ? L" \"dir=" + listed_ + L"\"" : L"";
    const std::wstring commandLine = L"\"" + program_ + L"\\probe.exe\" \"" + result + L"\" " + c.policy + directory +
                                     L" " + kShcore + L" " + kBeside + L" " + kCurrent + L" " + kListed;
    harness::ChildProcess probe =
        harness::ChildProcess::Start(commandLine, current_, {{L"ZELVANE_PLANTED_MARKER", marker}});
    EXPECT_EQ(probe.WaitForExit(kProbeTimeoutMs), static_cast<DWORD>(c.exitCode));

    const std::vector<std::wstring> expected = {Path(c.shcore, kShcore), Path(c.beside, kBeside),
                                                Path(c.current, kCurrent), Path(c.listed, kListed)};
    EXPECT_EQ(ReadLines(result), expected);
    // DllMain ran for exactly the planted copies that were loaded, in that order.
    std::vector<std::wstring> planted;
    for (const std::wstring& path : expected) {
      if (path != L"-" && path.rfind(Lower(root_), 0) == 0) planted.push_back(path);
    }
    EXPECT_EQ(ReadLines(marker), planted);
  }
}

}  // namespace
}  // namespace zelvane::win
