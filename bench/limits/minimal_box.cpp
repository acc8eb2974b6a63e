// The limit for a tool's start-up: a program that does only what a tool must
// do to report, and nothing else. It shows one information box and, after OK,
// ends on a 250 ms one-shot timer, as a tool does.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  MessageBoxW(nullptr, L"1 Allowed/Updated To Windows Firewall.", L"Zelvane - Allow to Windows Firewal",
              MB_OK | MB_ICONINFORMATION);
  SetTimer(nullptr, 0, 250, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) break;
    DispatchMessageW(&message);
  }
  return 0;
}
