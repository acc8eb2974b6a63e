// Reading the programs' windows and message boxes from outside: their
// classes, texts and places, waits for them, a box's buttons and icon.
#include <algorithm>
#include <cwchar>
#include <iterator>

#include "tests/testbed/harness/harness.h"
#include "tests/testbed/harness/harness_internal.h"

namespace zelvane::harness {

namespace {

constexpr UINT kMessageTimeoutMs = 1000;

// A cross-process SendMessage that cannot hang the harness on a stuck target.
std::optional<DWORD_PTR> Ask(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(hwnd, message, wParam, lParam, SMTO_ABORTIFHUNG | SMTO_BLOCK, kMessageTimeoutMs, &result)) {
    return std::nullopt;
  }
  return result;
}

std::wstring ClassNameOf(HWND hwnd) {
  wchar_t name[256] = {};
  int length = GetClassNameW(hwnd, name, static_cast<int>(std::size(name)));
  return std::wstring(name, length > 0 ? length : 0);
}

// GetWindowText does not ask another process's controls for their text, so
// send WM_GETTEXT itself; the stored caption is the fallback for a busy target.
std::wstring TextOf(HWND hwnd) {
  if (auto length = Ask(hwnd, WM_GETTEXTLENGTH)) {
    std::wstring text(*length + 1, L'\0');
    if (auto copied = Ask(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))) {
      text.resize(std::min<size_t>(*copied, *length));
      return text;
    }
  }
  wchar_t buffer[1024] = {};
  int copied = InternalGetWindowText(hwnd, buffer, static_cast<int>(std::size(buffer)));
  return std::wstring(buffer, copied > 0 ? copied : 0);
}

DWORD ProcessOf(HWND hwnd) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  return pid;
}

bool IsIconStatic(const WindowInfo& child) {
  return _wcsicmp(child.className.c_str(), L"Static") == 0 && (child.style & SS_TYPEMASK) == SS_ICON;
}

// A message box is a #32770 dialog like any other; what sets it apart is that
// it holds nothing but its icon, its message (ID 0xFFFF) and standard buttons
// (IDOK to IDCONTINUE). The box with its title, text and visible buttons, the
// icon not yet told.
std::optional<MessageBoxInfo> ReadMessageBox(const WindowInfo& window) {
  if (!window.visible || window.className != L"#32770") return std::nullopt;
  MessageBoxInfo box{window.hwnd, window.caption, {}, kIconNone, {}};
  bool hasMessage = false;
  for (auto& child : ChildWindows(window.hwnd)) {
    if (_wcsicmp(child.className.c_str(), L"Button") == 0) {
      if (child.controlId < IDOK || child.controlId > IDCONTINUE) return std::nullopt;
      if (child.visible) box.buttons.push_back(child.controlId);
    } else if (_wcsicmp(child.className.c_str(), L"Static") == 0) {
      if (child.controlId == 0xFFFF && !IsIconStatic(child)) {
        box.text = child.caption;
        hasMessage = true;
      }
    } else {
      return std::nullopt;
    }
  }
  if (!hasMessage) return std::nullopt;
  return box;
}

// Cheaper than TopLevelWindows: no window texts, so it can poll tightly.
bool AnyVisibleTopLevel(DWORD pid, const wchar_t* className = nullptr) {
  struct Search {
    DWORD pid;
    const wchar_t* className;
    bool found;
  } search{pid, className, false};
  struct Callback {
    static BOOL CALLBACK Visit(HWND hwnd, LPARAM param) {
      auto* search = reinterpret_cast<Search*>(param);
      wchar_t name[64] = {};
      const bool ofClass =
          !search->className || (GetClassNameW(hwnd, name, 64) > 0 && std::wcscmp(name, search->className) == 0);
      if (IsWindowVisible(hwnd) && ProcessOf(hwnd) == search->pid && ofClass) search->found = true;
      return !search->found;
    }
  };
  EnumWindows(Callback::Visit, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// kIconNone when the box shows no icon; nullopt when it shows one that is
// not (or not yet) drawn as any of the system icons.
std::optional<int> DetectIcon(HWND box) {
  std::optional<WindowInfo> iconStatic;
  for (auto& child : ChildWindows(box)) {
    if (IsIconStatic(child) && child.visible) {
      iconStatic = child;
      break;
    }
  }
  if (!iconStatic) return kIconNone;
  auto icon = Ask(iconStatic->hwnd, STM_GETICON);
  if (!icon || *icon == 0) return kIconNone;

  // Icon handles belong to the process that loaded them, so neither the
  // handle nor GetIconInfo helps across processes; compare what is shown
  // with the system icons drawn here the same way.
  RECT rect{};
  GetClientRect(iconStatic->hwnd, &rect);
  MapWindowPoints(iconStatic->hwnd, nullptr, reinterpret_cast<POINT*>(&rect), 2);
  return SystemIconShownIn(rect);
}

}  // namespace

WindowInfo DescribeWindow(HWND hwnd) {
  WindowInfo info;
  info.hwnd = hwnd;
  info.className = ClassNameOf(hwnd);
  info.caption = TextOf(hwnd);
  GetWindowRect(hwnd, &info.windowRect);
  RECT client{};
  GetClientRect(hwnd, &client);
  info.clientSize = {client.right - client.left, client.bottom - client.top};
  info.style = GetWindowLongW(hwnd, GWL_STYLE);
  info.exStyle = GetWindowLongW(hwnd, GWL_EXSTYLE);
  info.visible = IsWindowVisible(hwnd) != FALSE;
  info.owner = GetWindow(hwnd, GW_OWNER);
  info.controlId = (info.style & WS_CHILD) ? GetDlgCtrlID(hwnd) : 0;
  return info;
}

std::vector<VisibleWindow> VisibleTopLevelWindows(const std::vector<DWORD>& pids) {
  struct Search {
    const std::vector<DWORD>* pids;
    std::vector<VisibleWindow> found;
  } search{&pids, {}};
  struct Callback {
    static BOOL CALLBACK Visit(HWND hwnd, LPARAM param) {
      auto* search = reinterpret_cast<Search*>(param);
      const DWORD pid = ProcessOf(hwnd);
      if (!IsWindowVisible(hwnd) || std::find(search->pids->begin(), search->pids->end(), pid) == search->pids->end()) {
        return TRUE;
      }
      wchar_t name[64] = {};
      GetClassNameW(hwnd, name, 64);
      search->found.push_back({pid, name});
      return TRUE;
    }
  };
  EnumWindows(Callback::Visit, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<WindowInfo> TopLevelWindows(DWORD pid) {
  struct Search {
    DWORD pid;
    std::vector<HWND> found;
  } search{pid, {}};
  struct Callback {
    static BOOL CALLBACK Visit(HWND hwnd, LPARAM param) {
      auto* search = reinterpret_cast<Search*>(param);
      if (ProcessOf(hwnd) == search->pid) search->found.push_back(hwnd);
      return TRUE;
    }
  };
  EnumWindows(Callback::Visit, reinterpret_cast<LPARAM>(&search));
  std::vector<WindowInfo> windows;
  for (HWND hwnd : search.found) {
    if (IsWindow(hwnd)) windows.push_back(DescribeWindow(hwnd));
  }
  return windows;
}

std::vector<WindowInfo> ChildWindows(HWND parent) {
  std::vector<HWND> found;
  struct Callback {
    static BOOL CALLBACK Visit(HWND hwnd, LPARAM param) {
      reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
      return TRUE;
    }
  };
  EnumChildWindows(parent, Callback::Visit, reinterpret_cast<LPARAM>(&found));
  std::vector<WindowInfo> children;
  for (HWND hwnd : found) {
    if (IsWindow(hwnd)) children.push_back(DescribeWindow(hwnd));
  }
  return children;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs, DWORD stepMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() >= deadline) return false;
    if (stepMs > 0) Sleep(stepMs);
  }
}

std::optional<WindowInfo> WaitForWindow(DWORD pid, const std::function<bool(const WindowInfo&)>& predicate,
                                        DWORD timeoutMs) {
  std::optional<WindowInfo> found;
  WaitUntil(
      [&] {
        for (auto& window : TopLevelWindows(pid)) {
          if (!predicate(window)) continue;
          found = window;
          return true;
        }
        return false;
      },
      timeoutMs, kPollMs);
  return found;
}

const wchar_t* IconKindName(int iconKind) {
  switch (iconKind) {
    case kIconError:
      return L"error";
    case kIconQuestion:
      return L"question";
    case kIconWarning:
      return L"warning";
    case kIconInformation:
      return L"information";
    default:
      return L"none";
  }
}

int MessageBoxIconKind(HWND box) { return DetectIcon(box).value_or(kIconNone); }

std::optional<MessageBoxInfo> WaitForMessageBox(DWORD pid, DWORD timeoutMs) {
  std::optional<MessageBoxInfo> previous;
  std::optional<MessageBoxInfo> current;
  const auto settled = [&] {
    current.reset();
    for (auto& window : TopLevelWindows(pid)) {
      current = ReadMessageBox(window);
      if (current) break;
    }
    // The title and the text are set after the box appears; two equal
    // readings one poll apart mean they have settled.
    const bool same = current && previous && current->hwnd == previous->hwnd && current->title == previous->title &&
                      current->text == previous->text && !current->title.empty() && !current->text.empty();
    previous = current;
    return same;
  };
  if (!WaitUntil(settled, timeoutMs, kPollMs * 2)) return std::nullopt;
  // The icon may be painted a moment after the text.
  std::optional<int> icon;
  WaitUntil(
      [&] {
        icon = DetectIcon(current->hwnd);
        return icon || !IsWindow(current->hwnd);
      },
      1000, kPollMs);
  current->iconKind = icon.value_or(kIconNone);
  return current;
}

bool PressButton(const MessageBoxInfo& box, int buttonId, DWORD timeoutMs) {
  if (!IsWindow(box.hwnd)) return false;
  HWND button = GetDlgItem(box.hwnd, buttonId);
  if (!button) return false;
  PostMessageW(box.hwnd, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  return WaitUntil([&] { return !IsWindow(box.hwnd) || !IsWindowVisible(box.hwnd); }, timeoutMs, kPollMs);
}

bool NoWindowEver(ChildProcess& process, DWORD timeoutMs, const wchar_t* className) {
  // Wine 8 delivers no out-of-context WinEvents across processes, so this
  // polls; a window shown for less than a poll can slip through.
  bool seen = false;
  const bool ended = WaitUntil(
      [&] {
        seen = AnyVisibleTopLevel(process.pid(), className);
        return seen || WaitForSingleObject(process.handle(), 1) == WAIT_OBJECT_0;
      },
      timeoutMs, 0);
  return ended && !seen;
}

}  // namespace zelvane::harness
