/*
 * Gives a tool its one window, created hidden, which hosts the message pump and the message boxes
 * while the work runs and is shown only to present the description. Create registers the class,
 * makes the hidden owner and then the window, whose WM_CREATE adds the label. StartUnloadTimer
 * leads through WM_TIMER to DestroyWindow, and WM_DESTROY posts the quit message that ends the
 * thread's message loop with the stored exit code. Create must succeed first, as showing, hiding
 * and the timer work on hwnd_.
 */
#include "frm_main.h"

#include "win/wide_text.h"

namespace zelvane::win {
namespace {

constexpr wchar_t kClassName[] = L"ZelvaneToolFrmMain";
constexpr UINT_PTR kTimerUnload = 1;
constexpr int kLabel1Id = 101;
constexpr COLORREF kBackground = RGB(64, 64, 64);
constexpr COLORREF kLabelText = RGB(0, 192, 0);
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_DLGFRAME;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME;
constexpr int kResourceIcon = 1;

// Window layout in twips, 15 to the pixel at 96 DPI.
struct TwipsRect {
  int left, top, width, height;
};
// At 96 DPI the client area is 6120 / 15 = 408 by 1290 / 15 = 86 pixels. The label starts at 5, 5
// and measures 399 by 77, which leaves 4 pixels free at the right and the bottom.
constexpr SIZE kClientTwips{6120, 1290};
constexpr TwipsRect kLabel1Twips{75, 75, 5985, 1155};
constexpr int kLabel1PointTenths = 90;

}  // namespace

// The window goes before its owner, because destroying an owner also destroys the windows it owns.
FrmMain::~FrmMain() {
  if (hwnd_) DestroyWindow(hwnd_);
  if (owner_) DestroyWindow(owner_);
}

bool FrmMain::Create(HINSTANCE instance) {
  background_.reset(CreateSolidBrush(kBackground));
  HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(kResourceIcon));
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = icon ? icon : LoadIconW(nullptr, IDI_APPLICATION);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = background_.get();
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassExW(&windowClass)) return false;

  owner_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  const RECT frame = CentredWindowRect({TwipsToPixels(kClientTwips.cx), TwipsToPixels(kClientTwips.cy)},
                                       kStyle, kExStyle);
  // The returned handle is dropped and success is read from hwnd_, which no method here assigns:
  // `this` travels as the creation parameter for the window procedure. kStyle lacks WS_VISIBLE, so
  // the window starts hidden.
  CreateWindowExW(kExStyle, kClassName, reinterpret_cast<const wchar_t*>(texts_.windowCaption), kStyle,
                  frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, owner_, nullptr,
                  instance, this);
  return hwnd_ != nullptr;
}

void FrmMain::ShowDescription() {
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
}

void FrmMain::ProcessMessages() { ProcessPendingMessages(); }

void FrmMain::Hide() { ShowWindow(hwnd_, SW_HIDE); }

void FrmMain::ShowMessage(TextView text, MessageIcon icon) {
  // No owner: the tool has no visible window, and the box must reach the user.
  MessageBoxW(nullptr, WideString(text).c_str(), reinterpret_cast<const wchar_t*>(texts_.applicationTitle),
              MessageBoxFlags(icon) | MB_SETFOREGROUND);
}

void FrmMain::StartUnloadTimer(unsigned milliseconds) { SetTimer(hwnd_, kTimerUnload, milliseconds, nullptr); }

LRESULT FrmMain::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate();
    case WM_CTLCOLORSTATIC:
      return OnCtlColorStatic(reinterpret_cast<HDC>(wParam));
    case WM_TIMER:
      return OnTimer(wParam);
    case WM_DESTROY:
      return OnDestroy();
    default:
      return DefWindowProcW(hwnd_, message, wParam, lParam);
  }
}

LRESULT FrmMain::OnCreate() {
  labelFont_ = CreateVerdana(kLabel1PointTenths, false, false);
  label1_ = CreateWindowExW(0, L"STATIC", reinterpret_cast<const wchar_t*>(texts_.description),
                            WS_CHILD | WS_VISIBLE | SS_CENTER, TwipsToPixels(kLabel1Twips.left),
                            TwipsToPixels(kLabel1Twips.top), TwipsToPixels(kLabel1Twips.width),
                            TwipsToPixels(kLabel1Twips.height), hwnd_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kLabel1Id)), nullptr, nullptr);
  SendMessageW(label1_, WM_SETFONT, reinterpret_cast<WPARAM>(labelFont_.get()), FALSE);
  return 0;
}

// The colours set here apply to the label's text; the returned brush fills the rest of the label
// in the same grey.
LRESULT FrmMain::OnCtlColorStatic(HDC dc) {
  SetTextColor(dc, kLabelText);
  SetBkColor(dc, kBackground);
  SetBkMode(dc, OPAQUE);
  return reinterpret_cast<LRESULT>(background_.get());
}

// A window timer repeats until it is killed, so it is killed before messages are pumped: another
// WM_TIMER dispatched by the pump would enter this method again.
LRESULT FrmMain::OnTimer(UINT_PTR timerId) {
  if (timerId != kTimerUnload) return 0;
  KillTimer(hwnd_, kTimerUnload);
  ProcessPendingMessages();
  DestroyWindow(hwnd_);
  ProcessPendingMessages();
  return 0;
}

LRESULT FrmMain::OnDestroy() {
  label1_ = nullptr;
  PostQuitMessage(exitCode_);
  return 0;
}

}  // namespace zelvane::win
