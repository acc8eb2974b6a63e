#include "shared/win/win32_elevation.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "shared/win/message_pump.h"
#include "shared/win/modules.h"
#include "shared/win/unique_handle.h"
#include "shared/win/wide_text.h"

namespace zelvane::win {
namespace {

// TokenElevationType and its values, from Vista on; XP answers the query
// with ERROR_INVALID_PARAMETER.
constexpr auto kTokenElevationType = static_cast<TOKEN_INFORMATION_CLASS>(18);
constexpr DWORD kElevationDefault = 1;
constexpr DWORD kElevationFull = 2;
constexpr DWORD kElevationLimited = 3;
// TokenElevation, from Vista on: a DWORD that is not zero when elevated.
constexpr auto kTokenElevation = static_cast<TOKEN_INFORMATION_CLASS>(20);

// Before Vista a token is an administrator's when it holds the group.
bool HoldsAdministrators() {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size)) return false;
  BOOL member = FALSE;
  return CheckTokenMembership(nullptr, sid, &member) && member;
}

std::wstring CurrentFolder() {
  std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
  const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
  folder.resize(length < folder.size() ? length : 0);
  return folder;
}

using ShellExecuteExRoutine = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);

// The shell's DLL by its full path in the system folder, only when a retry
// is asked for: the installer imports nothing of the shell, so that no DLL
// beside it is looked for before its search is restricted.
UniqueHmodule LoadShell() {
  std::wstring path(MAX_PATH, L'\0');
  const UINT length = GetSystemDirectoryW(path.data(), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return UniqueHmodule();
  path.resize(length);
  return UniqueHmodule(LoadLibraryW((path + L"\\shell32.dll").c_str()));
}

void TellDebugger(const wchar_t* what, DWORD error) {
  // The core's decimal text: the wide formatting routines would add tens of
  // kilobytes to every program.
  const std::wstring line = std::wstring(L"Zelvane: ") + what + L" (error " + WideString(DecimalText(error)) + L")\n";
  OutputDebugStringW(line.c_str());
}

}  // namespace

TokenElevation TokenElevationOf(HANDLE token) {
  DWORD type = 0;
  DWORD size = 0;
  if (!GetTokenInformation(token, kTokenElevationType, &type, sizeof type, &size)) return TokenElevation::Unknown;
  switch (type) {
    case kElevationDefault:
      return TokenElevation::Default;
    case kElevationFull:
      return TokenElevation::Full;
    case kElevationLimited:
      return TokenElevation::Limited;
    default:
      return TokenElevation::Unknown;
  }
}

TokenElevation Win32Elevation::ProcessToken() {
  UniqueKernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return TokenElevation::Unknown;
  return TokenElevationOf(token.get());
}

bool Win32Elevation::ProcessIsElevated(std::int32_t osMajorVersion) {
  if (osMajorVersion < 6) return HoldsAdministrators();
  UniqueKernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
  DWORD elevated = 0;
  DWORD size = 0;
  return GetTokenInformation(token.get(), kTokenElevation, &elevated, sizeof elevated, &size) && elevated != 0;
}

Text Win32Elevation::ProgramPath() { return ModuleFilePath(); }

ElevatedRun Win32Elevation::RunElevatedAndWait(TextView parameters, const PumpMessagesFunction& pumpMessages) {
  const Text program = ProgramPath();
  const std::wstring arguments = WideString(parameters);
  const std::wstring folder = CurrentFolder();
  SHELLEXECUTEINFOW request{};
  request.cbSize = sizeof request;
  // No box of the shell's own on failure: the program says what it has to.
  request.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  request.lpVerb = L"runas";
  request.lpFile = Wide(program);
  request.lpParameters = arguments.empty() ? nullptr : arguments.c_str();
  request.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  request.nShow = SW_SHOWNORMAL;
  // The elevation prompt comes to the front over the window the user just
  // answered in, rather than as a flashing taskbar button.
  request.hwnd = GetActiveWindow();
  const UniqueHmodule shell = LoadShell();
  const auto shellExecuteEx = FindRoutine<ShellExecuteExRoutine>(shell.get(), "ShellExecuteExW");
  if (!shellExecuteEx) return {.start = ElevatedRun::Start::Failed, .error = GetLastError()};
  if (!shellExecuteEx(&request)) {
    const DWORD error = GetLastError();
    if (error == ERROR_CANCELLED) return {.start = ElevatedRun::Start::Declined};
    return {.start = ElevatedRun::Start::Failed, .error = error};
  }
  // Started, but with no end to wait for, it counts as a failure of that run.
  const UniqueKernelHandle process(request.hProcess);
  DWORD exitCode = 1;
  // However long the other one runs, this program stays responsive.
  if (!process || WaitPumpingMessages(process.get(), INFINITE, pumpMessages) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.get(), &exitCode)) {
    TellDebugger(L"could not wait for the program started again as administrator", GetLastError());
    return {.start = ElevatedRun::Start::Ran, .exitCode = 1};
  }
  return {.start = ElevatedRun::Start::Ran, .exitCode = exitCode};
}

}  // namespace zelvane::win
