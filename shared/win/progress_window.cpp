#include "shared/win/progress_window.h"

#include <commctrl.h>

#include <string>

#include "shared/win/modules.h"

namespace zelvane::win {
namespace {

constexpr wchar_t kClassName[] = L"ZelvaneProgressWindow";
constexpr int kTextId = 101;
constexpr int kBarId = 102;
// A caption and no system menu: the window only reports, it is not closed.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION;
constexpr DWORD kExStyle = WS_EX_NOACTIVATE | WS_EX_APPWINDOW | WS_EX_DLGMODALFRAME;

// Layout in twips, 15 to the pixel at 96 DPI.
constexpr SIZE kClientTwips{6120, 1080};
constexpr RECT kTextTwips{75, 150, 75 + 5970, 150 + 300};
constexpr RECT kBarTwips{300, 600, 300 + 5520, 600 + 270};

using InitCommonControlsExRoutine = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);

// A DLL of the system folder by its full path, never one beside the program.
UniqueHmodule LoadSystemModule(const wchar_t* name) {
  std::wstring path(MAX_PATH, L'\0');
  const UINT length = GetSystemDirectoryW(path.data(), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return UniqueHmodule();
  path.resize(length);
  return UniqueHmodule(LoadLibraryW((path + L"\\" + name).c_str()));
}

// The common controls whose progress bar every Windows from XP on has.
UniqueHmodule LoadCommonControls() {
  UniqueHmodule module = LoadSystemModule(L"comctl32.dll");
  const auto initialise = FindRoutine<InitCommonControlsExRoutine>(module.get(), "InitCommonControlsEx");
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
  if (initialise) initialise(&classes);
  return module;
}

}  // namespace

ProgressWindow::~ProgressWindow() {
  if (wakeTimer_) KillTimer(nullptr, wakeTimer_);
  if (hwnd_) DestroyWindow(hwnd_);
}

bool ProgressWindow::MadeOnce() {
  if (!tried_) {
    tried_ = true;
    commonControls_ = LoadCommonControls();
    const WindowParameters parameters{.className = kClassName,
                                      .caption = caption_,
                                      .style = kStyle,
                                      .exStyle = kExStyle,
                                      .client = TwipsToPixels(kClientTwips),
                                      .icon = icon_,
                                      .background = look_.background()};
    BaseWindow::Create(GetModuleHandleW(nullptr), parameters);
  }
  return hwnd_ != nullptr;
}

// A timer of the thread, so that a run that never shows the window never
// makes it.
void ProgressWindow::WakeEvery(unsigned milliseconds) {
  if (wakeTimer_) KillTimer(nullptr, wakeTimer_);
  wakeTimer_ = SetTimer(nullptr, 0, milliseconds, nullptr);
}

void ProgressWindow::Show(const wchar_t* text, std::size_t steps, std::size_t done) {
  if (!MadeOnce()) return;
  // Only a new text is set: each setting repaints it.
  if (textShown_ != text) {
    textShown_ = text;
    SetWindowTextW(text_, text);
  }
  if (bar_) {
    if (steps != steps_) SendMessageW(bar_, PBM_SETRANGE32, 0, static_cast<LPARAM>(steps));
    SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(done), 0);
    // Shown or hidden only when that changes: each call repaints the bar.
    const bool barShown = (GetWindowLongW(bar_, GWL_STYLE) & WS_VISIBLE) != 0;
    if (barShown != (steps > 0)) ShowWindow(bar_, steps > 0 ? SW_SHOWNA : SW_HIDE);
  }
  steps_ = steps;
  if (!IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
  UpdateWindow(hwnd_);
}

void ProgressWindow::Hide() {
  if (wakeTimer_) KillTimer(nullptr, wakeTimer_);
  wakeTimer_ = 0;
  if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
}

LRESULT ProgressWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate();
    case WM_CTLCOLORSTATIC:
      return look_.ColourStatic(reinterpret_cast<HDC>(wParam));
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    default:
      return DefWindowProcW(hwnd_, message, wParam, lParam);
  }
}

LRESULT ProgressWindow::OnCreate() {
  text_ = look_.CreateDescription(hwnd_, L"", TwipsToPixels(kTextTwips), kTextId);
  const RECT bar = TwipsToPixels(kBarTwips);
  // A plain bar: without a manifest there is no marquee, and none is needed.
  bar_ =
      CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, bar.left, bar.top, bar.right - bar.left, bar.bottom - bar.top,
                      hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kBarId)), nullptr, nullptr);
  // The kit's colours where the bar is drawn plainly (a visual style draws its own).
  if (bar_) {
    SendMessageW(bar_, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(kDescriptionColour));
    SendMessageW(bar_, PBM_SETBKCOLOR, 0, static_cast<LPARAM>(kBackgroundColour));
  }
  return 0;
}

// When the process started, on GetTickCount's clock: its creation time is
// as old as the program's first moment, whatever came before main.
DWORD ProcessStartTick() {
  const DWORD now = GetTickCount();
  FILETIME created{}, exited{}, kernel{}, user{}, current{};
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return now;
  GetSystemTimeAsFileTime(&current);
  const auto ticks = [](const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  if (ticks(current) < ticks(created)) return now;
  const unsigned long long elapsed = (ticks(current) - ticks(created)) / 10000;
  // A clock set back or forth meanwhile says nothing useful.
  return elapsed > 60000 ? now : now - static_cast<DWORD>(elapsed);
}

}  // namespace zelvane::win
