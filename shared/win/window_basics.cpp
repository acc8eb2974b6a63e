/*
 * Message pumping, waiting and screen measurement for a thread that owns a window. The wait
 * alternates between the object and the caller's callback until the object is signalled, the time
 * runs out or the wait fails. Twips, single or in sizes and rectangles, go through the one-number
 * conversion, which asks ScreenDpi for the scale on each call.
 */
#include "shared/win/base_window.h"
#include "shared/win/unique_handle.h"
#include "shared/win/wide_text.h"

namespace zelvane::win {

void ProcessPendingMessages() {
  MSG message;
  bool quit = false;
  int exitCode = 0;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      quit = true;
      exitCode = static_cast<int>(message.wParam);
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Posted after the loop, since a WM_QUIT put back inside it would be met again by the next
  // PeekMessageW.
  if (quit) PostQuitMessage(exitCode);
}

DWORD WaitLettingWindowBreathe(HANDLE object, DWORD timeoutMilliseconds, const LetWindowBreathe& letWindowBreathe) {
  const DWORD start = GetTickCount();
  for (;;) {
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 0x20, or
    // 32 ms.
    const DWORD waited = GetTickCount() - start;
    const DWORD left = timeoutMilliseconds == INFINITE ? INFINITE
                       : waited >= timeoutMilliseconds ? 0
                                                       : timeoutMilliseconds - waited;
    const DWORD result = MsgWaitForMultipleObjects(1, &object, FALSE, left, QS_ALLINPUT);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0) return result;
    // Window input wakes the wait too. Once no time is left it counts as a timeout, so a stream of
    // messages cannot prolong the wait.
    if (result == WAIT_OBJECT_0 + 1 && left > 0) {
      letWindowBreathe();
      continue;
    }
    return result == WAIT_TIMEOUT || left == 0 ? WAIT_TIMEOUT : WAIT_FAILED;
  }
}

int ScreenDpi() {
  const UniqueWindowDc screen(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 96;
  return dpi > 0 ? dpi : 96;
}

RECT CentredWindowRect(SIZE client, DWORD style, DWORD exStyle) {
  RECT frame{0, 0, client.cx, client.cy};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // The whole screen, taskbar included, not the work area.
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  return RECT{left, top, left + width, top + height};
}

int TwipsToPixels(int twips) { return MulDiv(twips, ScreenDpi(), 1440); }

SIZE TwipsToPixels(SIZE twips) { return {TwipsToPixels(twips.cx), TwipsToPixels(twips.cy)}; }

RECT TwipsToPixels(RECT twips) {
  const int left = TwipsToPixels(twips.left);
  const int top = TwipsToPixels(twips.top);
  // The width is converted, not the right edge, so equal widths stay equal wherever they start: at
  // 96 DPI, 20 twips from 5 give 0 to 1, while the edge at 25 would round to 2.
  return {left, top, left + TwipsToPixels(twips.right - twips.left), top + TwipsToPixels(twips.bottom - twips.top)};
}

int KitMessageBox(HWND owner, TextView text, TextView title, MessageIcon icon, UINT flags) {
  const UINT iconFlag = icon == MessageIcon::Warning ? MB_ICONWARNING : MB_ICONINFORMATION;
  return MessageBoxW(owner, WideString(text).c_str(), WideString(title).c_str(), flags | iconFlag);
}

}  // namespace zelvane::win
