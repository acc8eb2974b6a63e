/*
 * Keeps a tool's window hidden while the work goes on and turns close requests into either a note
 * for the run or a real close. The hidden owner forwards WM_CLOSE and the session messages to the
 * window, whose HandleMessage leads them to OnCloseRequest. Before SetExitCode, a request sets the
 * flag that CloseRequested reports and dismisses the thread's message boxes; after it, the window
 * is destroyed. WM_DESTROY then posts the exit code that ends the message loop, so SetExitCode has
 * to come before that loop.
 */
#include "tools/win/tool_window.h"

#include "shared/win/message_pump.h"
#include "shared/win/wide_text.h"

namespace zelvane::tools::win {
namespace {

using namespace zelvane::win;

constexpr wchar_t kClassName[] = L"ZelvaneToolWindow";
constexpr wchar_t kOwnerClassName[] = L"ZelvaneToolOwner";
constexpr UINT_PTR kCloseTimerId = 1;
constexpr int kDescriptionId = 101;
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_DLGFRAME;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME;
constexpr int kResourceIcon = 1;

// Window layout in twips, 15 to the pixel at 96 DPI.
constexpr SIZE kClientTwips{6120, 1290};
// A RECT holds edges, not sizes, hence the sums. At 96 DPI the text spans 5 to 404 across and 5 to
// 82 down, within a client area of 408 by 86 pixels.
constexpr RECT kDescriptionTwips{75, 75, 75 + 5985, 75 + 1155};

// The hidden owner is a top-level window too, and is sent the same close
// requests (taskkill sends one to every top-level window): it hands them to
// the tool's window rather than destroying it.
LRESULT CALLBACK OwnerProcedure(HWND owner, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION:
      // The user data is 0 until Create has made both windows, and names a dead window once the
      // tool's is destroyed. IsWindow fails in both cases, and the owner answers by itself: TRUE
      // lets the session end.
      if (const auto tool = reinterpret_cast<HWND>(GetWindowLongPtrW(owner, GWLP_USERDATA)); IsWindow(tool)) {
        return SendMessageW(tool, message, wParam, lParam);
      }
      return message == WM_QUERYENDSESSION ? TRUE : 0;
    default:
      return DefWindowProcW(owner, message, wParam, lParam);
  }
}

BOOL CALLBACK CloseMessageBox(HWND window, LPARAM) {
  // The dialog class name has 6 characters. A longer name is cut to 7, which still differs from
  // it, so a cut name cannot match by mistake.
  wchar_t className[8] = {};
  // A box closed so counts as No, or as OK where that is its only button.
  if (GetClassNameW(window, className, 8) && lstrcmpW(className, L"#32770") == 0) EndDialog(window, IDCANCEL);
  return TRUE;
}

}  // namespace

ToolWindow::~ToolWindow() {
  if (hwnd_) DestroyWindow(hwnd_);
  if (owner_) DestroyWindow(owner_);
}

bool ToolWindow::Create(HINSTANCE instance) {
  const HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(kResourceIcon));
  WNDCLASSEXW ownerClass{};
  ownerClass.cbSize = sizeof ownerClass;
  ownerClass.lpfnWndProc = OwnerProcedure;
  ownerClass.hInstance = instance;
  ownerClass.lpszClassName = kOwnerClassName;
  if (!ownerClass_.Register(ownerClass)) return false;
  owner_ = CreateWindowExW(0, kOwnerClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  const WindowParameters parameters{.className = kClassName,
                                    .caption = Wide(texts_.windowCaption),
                                    .style = kStyle,
                                    .exStyle = kExStyle,
                                    .client = TwipsToPixels(kClientTwips),
                                    .owner = owner_,
                                    .icon = icon ? icon : LoadIconW(nullptr, IDI_APPLICATION),
                                    .background = look_.background()};
  if (!BaseWindow::Create(instance, parameters)) return false;
  // Set only now, as the owner has to exist before the window it owns.
  SetWindowLongPtrW(owner_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(hwnd_));
  return true;
}

void ToolWindow::ShowDescription() {
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
}

// The qualified name reaches the free function; unqualified, the method would call itself without
// end.
void ToolWindow::PumpMessages() { zelvane::win::PumpMessages(); }

void ToolWindow::Hide() { ShowWindow(hwnd_, SW_HIDE); }

// No owner: the tool has no visible window, and the box must reach the user.
void ToolWindow::ShowMessage(TextView text, MessageIcon icon) {
  KitMessageBox(nullptr, text, texts_.applicationTitle, icon, MB_OK | MB_SETFOREGROUND);
}

// Anything but IDYES counts as No, including the 0 that a message box returns when it could not be
// shown.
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
    case WM_CLOSE:
      OnCloseRequest();
      return 0;
    case WM_QUERYENDSESSION:
      // Once the run has ended the window stays for now, as another program may still cancel the
      // end of the session; WM_ENDSESSION with a nonzero wParam closes it. During a run the
      // request is noted at once.
      if (!runEnded_) OnCloseRequest();
      return TRUE;
    case WM_ENDSESSION:
      if (wParam) OnCloseRequest();
      return 0;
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
  // Killed before the pump, which could otherwise dispatch a further WM_TIMER and enter this
  // method again.
  KillTimer(hwnd_, kCloseTimerId);
  zelvane::win::PumpMessages();
  DestroyWindow(hwnd_);
  zelvane::win::PumpMessages();
  return 0;
}

void ToolWindow::OnCloseRequest() {
  if (runEnded_) {
    DestroyWindow(hwnd_);
    return;
  }
  // Set before the boxes are closed, so that the run finds the request noted when its box returns.
  // Nothing clears it again.
  closeRequested_ = true;
  EnumThreadWindows(GetCurrentThreadId(), CloseMessageBox, 0);
}

LRESULT ToolWindow::OnDestroy() {
  PostQuitMessage(exitCode_);
  return 0;
}

}  // namespace zelvane::tools::win
