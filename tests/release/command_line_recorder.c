/* Stands in for one of the kit's programs in an installed folder. It appends
   its command line to the file that ZELVANE_RECORD names, pauses, then
   appends the names in its own folder as they are when it ends: a program
   that started it and waited finds that folder still whole. */
#include <windows.h>

/* Appends the two texts as one line of UTF-8; a record that cannot be
   written shows as a missing line. */
static void append_line(const WCHAR* record, const WCHAR* label, const WCHAR* text) {
  static char utf8[32768];
  HANDLE file = CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  DWORD written;
  int size;
  if (file == INVALID_HANDLE_VALUE) return;
  size = WideCharToMultiByte(CP_UTF8, 0, label, -1, utf8, sizeof utf8, NULL, NULL);
  if (size > 1) WriteFile(file, utf8, size - 1, &written, NULL);
  size = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
  if (size > 1) WriteFile(file, utf8, size - 1, &written, NULL);
  WriteFile(file, "\n", 1, &written, NULL);
  CloseHandle(file);
}

/* The names in this program's folder, each followed by '|', which no file
   name holds. */
static void own_folder_names(WCHAR* names, int capacity) {
  WCHAR pattern[MAX_PATH + 2];
  WIN32_FIND_DATAW found;
  HANDLE search;
  DWORD length = GetModuleFileNameW(NULL, pattern, MAX_PATH);
  names[0] = L'\0';
  while (length > 0 && pattern[length - 1] != L'\\') --length;
  lstrcpyW(pattern + length, L"*");
  search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!lstrcmpW(found.cFileName, L".") || !lstrcmpW(found.cFileName, L"..")) continue;
    if (lstrlenW(names) + lstrlenW(found.cFileName) + 2 > capacity) break;
    lstrcatW(names, found.cFileName);
    lstrcatW(names, L"|");
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR arguments, int show) {
  static WCHAR record[MAX_PATH], names[8192];
  (void)instance;
  (void)previous;
  (void)arguments;
  (void)show;
  if (!GetEnvironmentVariableW(L"ZELVANE_RECORD", record, MAX_PATH)) return 2;
  append_line(record, L"command line: ", GetCommandLineW());
  /* Long enough that a starter that does not wait has gone on meanwhile. */
  Sleep(1500);
  own_folder_names(names, sizeof names / sizeof names[0]);
  append_line(record, L"folder at exit: ", names);
  return 0;
}
