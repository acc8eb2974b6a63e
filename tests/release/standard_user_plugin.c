/* A stand-in for NSIS's UserInfo plugin whose GetAccountType reports "User",
   as the real one does for a user who is no administrator (Wine runs every
   program as one). Built as UserInfo.dll in a folder of its own, for a build
   of the setup's script that the tests run as such a user. */
#include <windows.h>

/* An entry of NSIS's stack, as its plugin interface defines it. */
typedef struct StackEntry {
  struct StackEntry* next;
  WCHAR text[1];
} StackEntry;

__declspec(dllexport) void __cdecl GetAccountType(HWND parent, int stringSize, WCHAR* variables, StackEntry** stackTop,
                                                  void* extra) {
  StackEntry* entry = (StackEntry*)GlobalAlloc(GPTR, sizeof(StackEntry) + stringSize * sizeof(WCHAR));
  (void)parent;
  (void)variables;
  (void)extra;
  if (!entry) return;
  lstrcpynW(entry->text, L"User", stringSize);
  entry->next = *stackTop;
  *stackTop = entry;
}
