// Input as a user gives it: real clicks and key presses through SendInput,
// to a window brought to the front first.
#include "tests/testbed/harness/harness.h"
#include "tests/testbed/harness/harness_internal.h"

namespace zelvane::harness {

namespace {

// Turns a client point or a list of virtual keys into SendInput events for one window. SendInput
// names no target, so ClickAt and PressKeys both give up unless the window exists and its root
// window has become the foreground one. Events go out one at a time with pauses between them, and
// a true result means that they were inserted into the input stream, not that the program has
// reacted.
bool BringToFront(HWND window) {
  HWND root = GetAncestor(window, GA_ROOT);
  if (!root) return false;
  if (IsIconic(root)) ShowWindow(root, SW_RESTORE);
  // SetForegroundWindow can be refused or take effect late, so it is repeated every 25 ms for up
  // to 40 * 25 = 1000 ms.
  WaitUntil(
      [root] {
        if (GetForegroundWindow() == root) return true;
        SetForegroundWindow(root);
        return false;
      },
      40 * kPollMs, kPollMs);
  return GetForegroundWindow() == root;
}

bool IsExtendedKey(WORD vk) {
  switch (vk) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END:
    case VK_INSERT:
    case VK_DELETE:
    case VK_RCONTROL:
    case VK_RMENU:
      return true;
    default:
      return false;
  }
}

bool IsModifier(WORD vk) {
  switch (vk) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
      return true;
    default:
      return false;
  }
}

INPUT KeyInput(WORD vk, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  // Without the extended flag an arrow or Home key would be indistinguishable from its numeric
  // keypad twin, which has the same scan code.
  input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (IsExtendedKey(vk) ? KEYEVENTF_EXTENDEDKEY : 0);
  return input;
}

bool Send(INPUT input) { return SendInput(1, &input, sizeof(INPUT)) == 1; }

}  // namespace

bool ClickAt(HWND window, POINT clientPoint) {
  if (!IsWindow(window) || !BringToFront(window)) return false;
  POINT screen = clientPoint;
  if (!ClientToScreen(window, &screen)) return false;
  HWND hit = WindowFromPoint(screen);
  // Roots are compared, so a child control under the point still counts as this window.
  if (!hit || GetAncestor(hit, GA_ROOT) != GetAncestor(window, GA_ROOT)) return false;
  if (!SetCursorPos(screen.x, screen.y)) return false;
  Sleep(kPollMs);  // let the move arrive first, as it would under a user's hand

  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  if (!Send(input)) return false;
  Sleep(kPollMs);
  input.mi.dwFlags = MOUSEEVENTF_LEFTUP;
  return Send(input);
}

bool PressKeys(HWND window, const std::vector<WORD>& virtualKeys) {
  if (!IsWindow(window) || !BringToFront(window)) return false;
  // Modifiers stay down until the next ordinary key is released, so
  // {VK_SHIFT, VK_TAB} is Shift+Tab.
  std::vector<WORD> held;
  bool sent = true;
  for (WORD vk : virtualKeys) {
    // Send stands before "&& sent" so that it runs even after an earlier failure; otherwise a key
    // could stay down.
    sent = Send(KeyInput(vk, false)) && sent;
    if (IsModifier(vk)) {
      held.push_back(vk);
      continue;
    }
    Sleep(kPollMs);
    sent = Send(KeyInput(vk, true)) && sent;
    for (auto it = held.rbegin(); it != held.rend(); ++it) sent = Send(KeyInput(*it, true)) && sent;
    held.clear();
    Sleep(kPollMs);
  }
  // Releases modifiers that no ordinary key followed, the last pressed first.
  for (auto it = held.rbegin(); it != held.rend(); ++it) sent = Send(KeyInput(*it, true)) && sent;
  return sent;
}

}  // namespace zelvane::harness
