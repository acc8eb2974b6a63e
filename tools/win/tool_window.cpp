#include "tools/win/tool_window.h"

#include "shared/win/message_pump.h"
#include "shared/win/wide_text.h"

namespace zelvane::tools::win {
namespace {

using namespace zelvane::win;

constexpr wchar_t kClassName[] = L"ZelvaneToolWindow";
constexpr UINT_PTR kCloseTimerId = 1;
constexpr int kDescriptionId = 101;
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_DLGFRAME;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME;
constexpr int kResourceIcon = 1;

// Window layout in twips, 15 to the pixel at 96 DPI.
constexpr SIZE kClientTwips{6120, 1290};
constexpr RECT kDescriptionTwips{75, 75, 75 + 5985, 75 + 1155};

}  // namespace

ToolWindow::~ToolWindow() {
  if (hwnd_) DestroyWindow(hwnd_);
  if (owner_) DestroyWindow(owner_);
}

bool ToolWindow::Create(HINSTANCE instance) {
  const HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(kResourceIcon));
  owner_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  const WindowParameters parameters{.className = kClassName,
                                    .caption = Wide(texts_.windowCaption),
                                    .style = kStyle,
                                    .exStyle = kExStyle,
                                    .client = TwipsToPixels(kClientTwips),
                                    .owner = owner_,
                                    .icon = icon ? icon : LoadIconW(nullptr, IDI_APPLICATION),
                                    .background = look_.background()};
  return BaseWindow::Create(instance, parameters);
}

void ToolWindow::ShowDescription() {
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
}

void ToolWindow::PumpMessages() { zelvane::win::PumpMessages(); }

void ToolWindow::Hide() { ShowWindow(hwnd_, SW_HIDE); }

// No owner: the tool has no visible window, and the box must reach the user.
void ToolWindow::ShowMessage(TextView text, MessageIcon icon) {
  KitMessageBox(nullptr, text, texts_.applicationTitle, icon, MB_OK | MB_SETFOREGROUND);
}

bool ToolWindow::AskYesNo(TextView text, MessageIcon icon) {
  return KitMessageBox(nullptr, text, texts_.applicationTitle, icon, MB_YESNO | MB_SETFOREGROUND) == IDYES;
}

void ToolWindow::StartCloseTimer(unsigned milliseconds) { SetTimer(hwnd_, kCloseTimerId, milliseconds, nullptr); }

LRESULT ToolWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate();
    case WM_CTLCOLORSTATIC:
      return look_.ColourStatic(reinterpret_cast<HDC>(wParam));
    case WM_TIMER:
      return OnTimer(wParam);
    case WM_KEYDOWN:
      // Escape closes the description as Alt+F4 does.
      if (wParam == VK_ESCAPE) return SendMessageW(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
      return DefWindowProcW(hwnd_, message, wParam, lParam);
    case WM_DESTROY:
      return OnDestroy();
    default:
      return DefWindowProcW(hwnd_, message, wParam, lParam);
  }
}

LRESULT ToolWindow::OnCreate() {
  look_.CreateDescription(hwnd_, Wide(texts_.description), TwipsToPixels(kDescriptionTwips), kDescriptionId);
  return 0;
}

LRESULT ToolWindow::OnTimer(UINT_PTR timerId) {
  if (timerId != kCloseTimerId) return 0;
  KillTimer(hwnd_, kCloseTimerId);
  zelvane::win::PumpMessages();
  DestroyWindow(hwnd_);
  zelvane::win::PumpMessages();
  return 0;
}

LRESULT ToolWindow::OnDestroy() {
  PostQuitMessage(exitCode_);
  return 0;
}

}  // namespace zelvane::tools::win
