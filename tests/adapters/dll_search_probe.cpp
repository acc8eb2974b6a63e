// Loads DLLs by bare name after setting one DLL search policy, and writes
// where each came from:
//
//   dll_search_probe.exe RESULT POLICY [dir=PATH] [window] NAME...
//
// POLICY is "none" (the process's search as it started), "lookup"
// (RestrictDllSearch as the programs call it), "fallback" (the routine taken
// as missing) or "refused" (a SetDefaultDllDirectories that fails).
// "dir=PATH" calls SetDllDirectoryW(PATH) before the policy; "window" then
// creates a window, as the programs do, which has the system load the DLLs a
// window needs. A NAME is loaded by LoadLibraryW; "?NAME" only asks for the
// module of that name already loaded. RESULT gets one line per NAME: the
// module's path, or "-". The exit code is 100 for "none", else the DllSearch
// value the call returned.
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>

#include "shared/win/dll_search.h"
#include "shared/win/unique_handle.h"

namespace {

BOOL WINAPI RefusingSetDefaultDllDirectories(DWORD) {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

int ApplyPolicy(const std::wstring& policy) {
  using zelvane::win::RestrictDllSearch;
  if (policy == L"lookup") return static_cast<int>(RestrictDllSearch());
  if (policy == L"fallback") return static_cast<int>(RestrictDllSearch(nullptr));
  if (policy == L"refused") return static_cast<int>(RestrictDllSearch(RefusingSetDefaultDllDirectories));
  return 100;
}

}  // namespace

// The runtime's own split of the command line: CommandLineToArgvW would bring
// in SHELL32, and with it whatever shcore.dll lies beside the probe.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const int count = __argc;
  wchar_t** const arguments = __wargv;
  if (!arguments || count < 3) return 2;
  int next = 3;
  if (next < count && std::wcsncmp(arguments[next], L"dir=", 4) == 0) {
    if (!SetDllDirectoryW(arguments[next] + 4)) return 3;
    ++next;
  }
  const int outcome = ApplyPolicy(arguments[2]);
  if (next < count && std::wcscmp(arguments[next], L"window") == 0) {
    if (!CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr)) {
      return 5;
    }
    ++next;
  }

  std::wstring result;
  for (; next < count; ++next) {
    const wchar_t* name = arguments[next];
    const HMODULE module = name[0] == L'?' ? GetModuleHandleW(name + 1) : LoadLibraryW(name);
    wchar_t path[MAX_PATH] = L"-";
    if (module) GetModuleFileNameW(module, path, MAX_PATH);
    result += path;
    result += L'\n';
  }
  const zelvane::win::UniqueFile file(
      CreateFileW(arguments[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (!file ||
      !WriteFile(file.get(), result.data(), static_cast<DWORD>(result.size() * sizeof(wchar_t)), &written, nullptr)) {
    return 4;
  }
  return outcome;
}
