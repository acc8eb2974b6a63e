// One window object for every window of the kit: an owned window class,
// `this` stored at WM_NCCREATE, and a flat switch in the derived class's
// HandleMessage.
#pragma once

#include <windows.h>

#include "shared/win/kit_look.h"

namespace zelvane::win {

// A registered window class, unregistered when its owner goes.
class WindowClass {
 public:
  WindowClass() = default;
  WindowClass(const WindowClass&) = delete;
  WindowClass& operator=(const WindowClass&) = delete;
  ~WindowClass() {
    if (atom_) UnregisterClassW(MAKEINTATOM(atom_), instance_);
  }
  bool Register(const WNDCLASSEXW& description) {
    instance_ = description.hInstance;
    atom_ = RegisterClassExW(&description);
    return atom_ != 0;
  }

 private:
  HINSTANCE instance_ = nullptr;
  ATOM atom_ = 0;
};

struct WindowParameters {
  const wchar_t* className;
  const wchar_t* caption;
  DWORD style;
  DWORD exStyle;
  SIZE client;  // pixels
  HWND owner = nullptr;
  HICON icon = nullptr;
  HICON smallIcon = nullptr;
  HBRUSH background = nullptr;  // none: the window paints its own background
};

template <typename Derived>
class BaseWindow {
 public:
  HWND hwnd() const { return hwnd_; }

 protected:
  // Registers the class and creates the window, centred and not yet shown.
  bool Create(HINSTANCE instance, const WindowParameters& parameters) {
    WNDCLASSEXW description{};
    description.cbSize = sizeof(description);
    description.lpfnWndProc = WindowProc;
    description.hInstance = instance;
    description.hIcon = parameters.icon;
    description.hIconSm = parameters.smallIcon;
    description.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    description.hbrBackground = parameters.background;
    description.lpszClassName = parameters.className;
    if (!windowClass_.Register(description)) return false;
    const RECT frame = CentredWindowRect(parameters.client, parameters.style, parameters.exStyle);
    CreateWindowExW(parameters.exStyle, parameters.className, parameters.caption, parameters.style, frame.left,
                    frame.top, frame.right - frame.left, frame.bottom - frame.top, parameters.owner, nullptr, instance,
                    static_cast<Derived*>(this));
    return hwnd_ != nullptr;
  }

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

 private:
  WindowClass windowClass_;  // destroyed after the derived window's members
};

}  // namespace zelvane::win
