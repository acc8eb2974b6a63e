// A small window that says what a program is busy with during long work: a
// line of text and, for work counted in steps, a plain bar, in the kit's look
// and centred on the screen. It never takes the focus but has a taskbar
// button while shown. Made on first use, so a quick run never makes it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "shared/win/base_window.h"
#include "shared/win/kit_look.h"
#include "shared/win/unique_handle.h"

namespace zelvane::win {

// When the process started, on GetTickCount's clock: the window waits for
// some time since then, whatever came before main.
DWORD ProcessStartTick();

class ProgressWindow final : public BaseWindow<ProgressWindow> {
 public:
  // `caption` must outlive the window.
  ProgressWindow(const wchar_t* caption, HICON icon) : caption_(caption), icon_(icon) {}
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;
  ~ProgressWindow();

  // A timer message wakes the thread's message wait this often until Hide;
  // the program's own pump looks at the time.
  void WakeEvery(unsigned milliseconds);
  // Shows the window, or updates it when shown; no bar when `steps` is 0.
  void Show(const wchar_t* text, std::size_t steps, std::size_t done);
  void Hide();

 private:
  friend class BaseWindow<ProgressWindow>;

  bool MadeOnce();
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnCreate();

  const wchar_t* caption_;
  HICON icon_;
  bool tried_ = false;
  KitLook look_;
  UniqueHmodule commonControls_;
  HWND text_ = nullptr;
  std::wstring textShown_;
  HWND bar_ = nullptr;
  std::size_t steps_ = 0;
  UINT_PTR wakeTimer_ = 0;
};

}  // namespace zelvane::win
