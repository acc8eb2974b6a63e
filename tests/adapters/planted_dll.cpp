// A DLL that someone left lying in a folder, built as shcore.dll: Wine's own
// DLLs also ship a shcore.dll, and Windows has one. When it is loaded, its
// DllMain appends its own path as a line to the file that
// ZELVANE_PLANTED_MARKER names, and nothing else.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t markerPath[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"ZELVANE_PLANTED_MARKER", markerPath, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  wchar_t line[MAX_PATH + 2];
  DWORD units = GetModuleFileNameW(self, line, MAX_PATH);
  line[units++] = L'\n';
  const HANDLE marker = CreateFileW(markerPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker == INVALID_HANDLE_VALUE) return TRUE;
  DWORD written = 0;
  WriteFile(marker, line, units * sizeof(wchar_t), &written, nullptr);
  CloseHandle(marker);
  return TRUE;
}
