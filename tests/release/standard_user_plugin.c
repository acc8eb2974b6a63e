/* A stand-in for NSIS's UserInfo plugin whose GetAccountType reports "User",
   as the real one does for a user who is no administrator (Wine runs every
   program as one). Built as UserInfo.dll in a folder of its own, for a build
   of the setup's script that the tests run as such a user. */
#include <windows.h>

/* An entry of NSIS's stack, as its plugin interface defines it. */
typedef struct stack_entry {
  struct stack_entry *next;
  WCHAR text[1];
} stack_entry;

__declspec(dllexport) void __cdecl GetAccountType(HWND parent, int string_size, WCHAR *variables,
                                                  stack_entry **stacktop, void *extra) {
  stack_entry *entry = (stack_entry *)GlobalAlloc(GPTR, sizeof(stack_entry) + string_size * sizeof(WCHAR));
  (void)parent;
  (void)variables;
  (void)extra;
  if (!entry) return;
  lstrcpynW(entry->text, L"User", string_size);
  entry->next = *stacktop;
  *stacktop = entry;
}
