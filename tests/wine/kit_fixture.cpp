/*
 * Gives each test a freshly emptied work folder and runs programs against a firewall state file
 * and call log inside it. SetUp derives both paths, which Seed, State, Calls and
 * FirewallEnvironment then share, so it has to run before them. A test seeds the state, starts a
 * program whose environment carries the two paths, then reads back what it left. The reported
 * Windows version lives in the registry, outside that folder, so it is cleared before and after
 * each test.
 */
#include "kit_fixture.h"

#include <shellapi.h>

#include <filesystem>

namespace zelvane::wine {
namespace {

constexpr wchar_t kWineKey[] = L"Software\\Wine";
constexpr DWORD kBoxTimeoutMs = 20000;
constexpr DWORD kExitTimeoutMs = 10000;

std::wstring WidePath(const std::string& unixPath) {
  std::wstring path = L"Z:" + harness::FromUtf8(unixPath);
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

}  // namespace

std::wstring KitFolder() { return WidePath(ZELVANE_KIT_DIR_UNIX); }

std::wstring QuotedProgram(const std::wstring& folder, const wchar_t* program) {
  return L"\"" + folder + L"\\" + program + L"\"";
}

std::vector<std::wstring> SplitArguments(const std::wstring& commandLine) {
  int count = 0;
  wchar_t** entries = CommandLineToArgvW(commandLine.c_str(), &count);
  std::vector<std::wstring> arguments;
  for (int i = 1; i < count; ++i) arguments.emplace_back(entries[i]);
  // CommandLineToArgvW returns the array and its strings as one block, so this single call frees
  // all of it, after the loop has copied the strings.
  LocalFree(entries);
  return arguments;
}

void KitTest::SetUp() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  workFolder_ = L"C:\\testbed\\run\\" + harness::FromUtf8(std::string(test->test_suite_name()) + "." + test->name());
  // Parameterized tests have slashes in their names: Kit/Run.Blocks/0 becomes Kit_Run.Blocks_0,
  // one folder instead of nested ones.
  for (wchar_t& c : workFolder_) {
    if (c == L'/') c = L'_';
  }
  std::error_code ignored;
  std::filesystem::remove_all(workFolder_, ignored);
  std::filesystem::create_directories(workFolder_);
  statePath_ = workFolder_ + L"\\firewall.txt";
  logPath_ = workFolder_ + L"\\calls.log";
  SetReportedVersion(nullptr);
}

void KitTest::TearDown() { SetReportedVersion(nullptr); }

void KitTest::SetReportedVersion(const wchar_t* version) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kWineKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (version) {
    // The size is in bytes and includes the terminating null: win7 gives (4 + 1) * 2 = 10.
    RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                   static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t)));
  } else {
    RegDeleteValueW(key, L"Version");
  }
  RegCloseKey(key);
}

void KitTest::Seed(const standin::Firewall& firewall) { ASSERT_TRUE(standin::Save(statePath_, firewall)); }

standin::Firewall KitTest::State() const {
  standin::Firewall firewall;
  std::string error;
  EXPECT_TRUE(standin::Load(statePath_, firewall, error)) << error;
  return firewall;
}

std::vector<standin::LoggedCall> KitTest::Calls() const { return standin::ReadLog(logPath_); }

harness::Environment KitTest::FirewallEnvironment(const harness::Environment& extra) const {
  harness::Environment environment = {{L"ZELVANE_STANDIN_STATE", statePath_}, {L"ZELVANE_STANDIN_LOG", logPath_}};
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

ProgramRun KitTest::RunWithReport(const std::wstring& commandLine, const harness::Environment& extra) {
  ProgramRun run;
  harness::ChildProcess process = harness::ChildProcess::Start(commandLine, workFolder_, FirewallEnvironment(extra));
  run.box = harness::WaitForMessageBox(process.pid(), kBoxTimeoutMs);
  // Without a box there is nothing to press, so exitCode stays empty and the time stays 0.
  if (!run.box) return run;
  // Taken before the press, so the time includes PressOk itself; the unsigned subtraction below
  // stays right when the tick count wraps.
  const DWORD pressed = GetTickCount();
  EXPECT_TRUE(harness::PressOk(*run.box));
  run.exitCode = process.WaitForExit(kExitTimeoutMs);
  run.millisecondsFromOkToExit = GetTickCount() - pressed;
  return run;
}

}  // namespace zelvane::wine
