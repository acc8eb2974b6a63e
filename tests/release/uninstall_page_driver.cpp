// uninstall_page_driver: uninstalls the kit as a user does, through the
// uninstaller's confirm page. It checks that the box for the kit's firewall
// rules starts unticked, ticks it when asked, presses Uninstall and, once the
// uninstall has completed, Close.
//
//   uninstall_page_driver [--tick] UNINSTALLER FOLDER
//
// The uninstaller runs in place (_?=FOLDER), so that its exit code is its
// own; it leaves itself and FOLDER behind, as it does so. Prints
// "exit code: N" with the uninstaller's code, or what went wrong and exits 1.
#include <windows.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "tests/testbed/harness/harness.h"

namespace h = zelvane::harness;

namespace {

constexpr wchar_t kRulesBox[] = L"Also remove the firewall rules that this kit made";
// What the last page's status line says once the uninstall is done.
constexpr wchar_t kCompleted[] = L"Completed";
constexpr DWORD kTimeoutMs = 30000;

int Fail(const char* what) {
  std::printf("%s\n", what);
  return 1;
}

bool HasVisibleChild(HWND window, const wchar_t* text, HWND* found = nullptr) {
  for (const h::WindowInfo& child : h::ChildWindows(window)) {
    if (child.visible && child.caption == text) {
      if (found) *found = child.hwnd;
      return true;
    }
  }
  return false;
}

// The uninstaller's window once its page shows the box, and the box.
bool FindPage(DWORD pid, HWND* page, HWND* box) {
  return h::WaitUntil(
      [&] {
        for (const h::WindowInfo& window : h::TopLevelWindows(pid)) {
          if (window.visible && HasVisibleChild(window.hwnd, kRulesBox, box)) {
            *page = window.hwnd;
            return true;
          }
        }
        return false;
      },
      kTimeoutMs, 50);
}

bool Checked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

int Drive(h::ChildProcess& uninstaller, bool tick) {
  HWND page = nullptr;
  HWND box = nullptr;
  if (!FindPage(uninstaller.pid(), &page, &box)) return Fail("no page with the box for the kit's firewall rules");
  if (Checked(box)) return Fail("the box for the kit's firewall rules is ticked before anyone ticks it");
  if (tick) {
    SendMessageW(box, BM_CLICK, 0, 0);
    if (!Checked(box)) return Fail("the box for the kit's firewall rules does not tick");
  }
  // Uninstall, and on the last page Close: the same button.
  HWND button = GetDlgItem(page, IDOK);
  SendMessageW(button, BM_CLICK, 0, 0);
  bool done = h::WaitUntil(
      [&] { return !IsWindow(box) && HasVisibleChild(page, kCompleted) && IsWindowEnabled(button); }, kTimeoutMs, 50);
  if (!done) return Fail("the uninstall did not complete");
  SendMessageW(button, BM_CLICK, 0, 0);
  std::optional<DWORD> code = uninstaller.WaitForExit(kTimeoutMs);
  if (!code) return Fail("the uninstaller did not end after Close");
  std::printf("exit code: %lu\n", static_cast<unsigned long>(*code));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  bool tick = argc == 4 && std::wstring(argv[1]) == L"--tick";
  if (argc != (tick ? 4 : 3)) return Fail("usage: uninstall_page_driver [--tick] UNINSTALLER FOLDER");
  std::wstring uninstaller = argv[argc - 2];
  std::wstring folder = argv[argc - 1];
  try {
    h::ChildProcess process = h::ChildProcess::Start(L"\"" + uninstaller + L"\" _?=" + folder);
    return Drive(process, tick);
  } catch (const std::system_error& error) {
    return Fail(error.what());
  }
}
