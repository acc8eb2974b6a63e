/* A program that Windows XP can start: besides the C runtime's start-up it
   calls only MessageBoxW and ExitProcess, which XP has. The kit guard's XP
   import check must find nothing to report on it. Never run. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
  (void)instance;
  (void)previous;
  (void)command_line;
  (void)show;
  MessageBoxW(NULL, L"Starts on Windows XP.", L"xp_only_fixture", MB_OK);
  ExitProcess(0);
}
