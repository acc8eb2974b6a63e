/* A program that Windows XP cannot start, with one import of each kind the
   kit guard's XP import check must name: GetTickCount64 (kernel32 of Vista
   and later), CommDlgExtendedError from comdlg32.dll (whose XP list the
   test leaves out) and InitCommonControls imported by ordinal only. Never
   run. */
#define _WIN32_WINNT 0x0600
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
  (void)instance;
  (void)previous;
  (void)command_line;
  (void)show;
  InitCommonControls();
  return (int)(GetTickCount64() % 2 + CommDlgExtendedError());
}
