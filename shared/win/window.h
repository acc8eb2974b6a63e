// Small pieces every program's one window is made of.
#pragma once

#include <windows.h>

#include "core/window_host.h"
#include "unique_handle.h"

namespace zelvane::win {

// Dispatches what is pending on this thread's queue, once. A WM_QUIT met on
// the way is put back for the main loop.
void ProcessPendingMessages();

// Verdana at a size in tenths of a point for the screen's DPI.
UniqueHfont CreateVerdana(int tenthsOfPoint, bool bold, bool underline);

// Window rectangle for a client area of the given size, centred on the work area.
RECT CentredWindowRect(SIZE client, DWORD style, DWORD exStyle);

// Twips of the layout tables into pixels at the screen's DPI (15 twips a pixel at 96).
int TwipsToPixels(int twips);

UINT MessageBoxFlags(MessageIcon icon);

// A window object in the usual shape: `this` is stored at WM_NCCREATE and the
// derived class answers HandleMessage with a flat switch.
template <typename Derived>
class BaseWindow {
 public:
  HWND hwnd() const { return hwnd_; }

 protected:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Derived* self = nullptr;
    if (message == WM_NCCREATE) {
      self = static_cast<Derived*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      self->hwnd_ = hwnd;
    } else {
      self = reinterpret_cast<Derived*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
    const LRESULT result = self->HandleMessage(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      self->hwnd_ = nullptr;
    }
    return result;
  }

  HWND hwnd_ = nullptr;
};

}  // namespace zelvane::win
