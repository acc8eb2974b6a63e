// A DLL left in the kit's folder or in the folder of the clicked file is not
// loaded by the kit's programs. One planted DLL, under two names that the
// system loads by bare name: shcore.dll, which Wine's own DLLs load, and
// uxtheme.dll, which a program's first window has loaded. Its DllMain
// appends its path to the file that ZELVANE_PLANTED_MARKER names. Wine keeps
// its own code for uxtheme.dll even when it takes the file from a planted
// copy, so there the module's path tells which file the search found.
#include <windows.h>
#include <tlhelp32.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/programs/kit_fixture.h"
#include "tests/support/planted_dll_marks.h"

namespace zelvane::programs {
namespace {

using harness::FromUnixPath;
using harness::Lower;
using testing::ReadLines;

std::wstring SystemFile(const wchar_t* name) {
  wchar_t folder[MAX_PATH] = {};
  GetSystemDirectoryW(folder, MAX_PATH);
  return Lower(std::wstring(folder) + L"\\" + name);
}

class DllPlantingTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    kit_ = workFolder_ + L"\\kit";
    clicked_ = workFolder_ + L"\\games";
    marker_ = workFolder_ + L"\\marker.txt";
    ASSERT_TRUE(CopyKitPrograms(kit_));
    ASSERT_TRUE(std::filesystem::create_directories(clicked_));
    std::ofstream(std::filesystem::path(clicked_ + L"\\game.exe")).put('M');
    std::filesystem::copy_file(FromUnixPath(ZELVANE_DLL_SEARCH_PROBE), kit_ + L"\\probe.exe");
    for (const std::wstring& folder : {kit_, clicked_}) {
      for (const wchar_t* name : {L"shcore.dll", L"uxtheme.dll"}) Plant(folder + L"\\" + name);
    }
  }

  void Plant(const std::wstring& path) { std::filesystem::copy_file(FromUnixPath(ZELVANE_PLANTED_DLL), path); }

  // Started as Explorer starts a verb: from the clicked file's folder.
  harness::ChildProcess Start(const std::wstring& commandLine) {
    return KitTest::Start(commandLine, {{L"ZELVANE_PLANTED_MARKER", marker_}}, harness::StartToken::Own, clicked_);
  }

  // The running process's modules that came from the kit's or the clicked
  // file's folder, the program itself aside.
  std::vector<std::wstring> PlantedModules(const harness::ChildProcess& process) const {
    const win::UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process.pid()));
    EXPECT_NE(snapshot.get(), INVALID_HANDLE_VALUE);
    std::vector<std::wstring> planted;
    MODULEENTRY32W module{};
    module.dwSize = sizeof(module);
    for (BOOL more = Module32FirstW(snapshot.get(), &module); more; more = Module32NextW(snapshot.get(), &module)) {
      const std::wstring path = Lower(module.szExePath);
      const bool fromPlantedFolder =
          path.rfind(Lower(kit_ + L"\\"), 0) == 0 || path.rfind(Lower(clicked_ + L"\\"), 0) == 0;
      if (fromPlantedFolder && !path.ends_with(L".exe")) planted.push_back(path);
    }
    return planted;
  }

  // Shows its window, whose modules are looked at; then it is closed.
  void RunWindow(const std::wstring& commandLine) {
    SCOPED_TRACE(harness::ToUtf8(commandLine));
    harness::ChildProcess process = Start(commandLine);
    const auto window = WaitForMainWindow(process.pid());
    ASSERT_TRUE(window);
    EXPECT_EQ(PlantedModules(process), std::vector<std::wstring>{});
    PostMessageW(window->hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(process.WaitForExit(kExitTimeoutMs), 0u);
  }

  std::wstring kit_;      // a copy of the kit, with the planted DLL
  std::wstring clicked_;  // the clicked file's folder, with the planted DLL
  std::wstring marker_;
};

// The probe stands for a program that sets no search policy, and then for
// one that sets the kit's: the same planted copies are found, then not.
TEST_F(DllPlantingTest, AProgramWithoutThePolicyLoadsThePlantedCopies) {
  const std::wstring kitCopy = Lower(kit_ + L"\\");
  const struct {
    const wchar_t* policy;
    std::vector<std::wstring> modules;  // shcore.dll, then the window's uxtheme.dll
    std::vector<std::wstring> marks;
  } cases[] = {
      {L"none", {kitCopy + L"shcore.dll", kitCopy + L"uxtheme.dll"}, {kitCopy + L"shcore.dll"}},
      {L"lookup", {SystemFile(L"shcore.dll"), SystemFile(L"uxtheme.dll")}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(harness::ToUtf8(c.policy));
    std::error_code ignored;
    std::filesystem::remove(marker_, ignored);
    const std::wstring result = workFolder_ + L"\\probe.txt";
    harness::ChildProcess probe = Start(QuotedProgram(kit_, L"probe.exe") + L" \"" + result + L"\" " + c.policy +
                                        L" window shcore.dll ?uxtheme.dll");
    EXPECT_TRUE(probe.WaitForExit(kExitTimeoutMs));
    EXPECT_EQ(ReadLines(result), c.modules);
    // Under Wine only the shcore.dll copy runs its own code.
    std::vector<std::wstring> marks = ReadLines(marker_);
    std::erase(marks, kitCopy + L"uxtheme.dll");
    EXPECT_EQ(marks, c.marks);
  }
}

TEST_F(DllPlantingTest, ProgramsLoadNoDllFromTheKitOrTheClickedFilesFolder) {
  // Verbhook beside both planted DLLs: its window, then a silent removal.
  ASSERT_NO_FATAL_FAILURE(RunWindow(QuotedProgram(kit_, L"Verbhook.exe")));
  harness::ChildProcess removal = Start(QuotedProgram(kit_, L"Verbhook.exe") + L" /remove");
  EXPECT_EQ(removal.WaitForExit(kExitTimeoutMs), 0u);

  // Under Wine a shcore.dll beside a tool is loaded before the tool's first
  // statement: Wine resolves the imports of SHELL32, which the tools import,
  // along the search from the program's folder, where Windows takes its known
  // system DLLs from the system folder. So the tools meet the planted
  // shcore.dll in the clicked file's folder only.
  std::filesystem::remove(kit_ + L"\\shcore.dll");
  // Allow changes the clicked file's rules, Rules only reads them: each
  // loads what it needs for that.
  const struct {
    const wchar_t* program;
    const wchar_t* box;
  } clicks[] = {{L"Allow.exe", L"1 Allowed/Updated To Windows Firewall."},
                {L"Rules.exe",
                 L"game.exe has 2 firewall rules:\nAllow in (as this kit makes it)\nAllow out (as this kit makes it)"}};
  for (const auto& tool : clicks) {
    SCOPED_TRACE(tool.program);
    const std::wstring program = QuotedProgram(kit_, tool.program);
    harness::ChildProcess click = Start(program + L"\"" + clicked_ + L"\\game.exe\"");
    const auto box = harness::WaitForMessageBox(click.pid(), kBoxTimeoutMs);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, tool.box);
    EXPECT_EQ(PlantedModules(click), std::vector<std::wstring>{});
    EXPECT_TRUE(harness::PressOk(*box));
    EXPECT_EQ(click.WaitForExit(kExitTimeoutMs), 0u);
    ASSERT_NO_FATAL_FAILURE(RunWindow(program));
  }

  EXPECT_EQ(ReadLines(marker_), std::vector<std::wstring>{}) << "a planted DLL ran its code";
}

}  // namespace
}  // namespace zelvane::programs
