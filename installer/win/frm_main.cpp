/*
 * Builds the installer's window and turns mouse and keyboard input on its two link labels into
 * calls on ModMain, which in turn drives the window through the InstallerHost methods. Create must
 * come first: it stores the instance and the event target, and WM_CREATE then makes the brush,
 * fonts and child controls while CreateWindowExW is still running. Those drawing objects stay in
 * members because the painting handlers use them for as long as the window lives. Destroying the
 * window posts the quit message that ends the message loop.
 */
#include "frm_main.h"

#include <string>

#include "core/texts.h"
#include "win/wide_text.h"
#include "window_dc.h"

namespace zelvane::installer {
namespace {

constexpr wchar_t kClassName[] = L"ZelvaneVerbhookFrmMain";
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;  // fixed dialog frame, close box only
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_APPWINDOW;
constexpr int kLabel1Id = 101;
constexpr int kLabel2Id = 102;
constexpr int kLabel3Id = 103;

// Layout in twips, as the form was drawn; 15 twips a pixel at 96 DPI.
constexpr SIZE kClientTwips{6105, 2430};
// Written as left, top, left + width, top + height. At 96 DPI the label is 5955 / 15 = 397 pixels
// wide and 1845 / 15 = 123 high, in a client area of 407 by 162.
constexpr RECT kLabel1Twips{75, 60, 75 + 5955, 60 + 1845};
constexpr POINT kLabel2Twips{420, 1950};
constexpr POINT kLabel3Twips{3180, 1950};

constexpr COLORREF kBackColour = RGB(64, 64, 64);
constexpr COLORREF kLabel1Colour = RGB(0, 192, 0);
constexpr COLORREF kLinkColour = RGB(0, 255, 255);
constexpr int kLabel1TenthsOfPoint = 90;
constexpr int kLinkTenthsOfPoint = 98;  // 9.75 pt: the same pixel height at the usual DPIs

// The window's pictures, from verbhook.rc; the stock ones stand in should a
// build lack them. Loaded as shared resources, so nobody destroys them.
constexpr int kWindowIconId = 1;
// The same number as the icon does not clash, since resource ids are separate for each resource
// type.
constexpr int kLinkPointerId = 1;

HICON WindowIcon(HINSTANCE instance) {
  const HICON own = LoadIconW(instance, MAKEINTRESOURCEW(kWindowIconId));
  return own ? own : LoadIconW(nullptr, IDI_APPLICATION);
}

// Has no stock fallback: with a null small icon, Windows looks for a fitting size in the resource
// of the class's large icon.
HICON SmallWindowIcon(HINSTANCE instance) {
  // The 16 x 16 image itself, not the 24 x 24 one shrunk for the caption.
  const HANDLE own = LoadImageW(instance, MAKEINTRESOURCEW(kWindowIconId), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                GetSystemMetrics(SM_CYSMICON), LR_SHARED);
  return static_cast<HICON>(own);
}

HCURSOR LinkPointer(HINSTANCE instance) {
  const HCURSOR own = LoadCursorW(instance, MAKEINTRESOURCEW(kLinkPointerId));
  return own ? own : LoadCursorW(nullptr, IDC_HAND);
}

}  // namespace

bool FrmMain::Create(HINSTANCE instance, ModMain& events) {
  // Set before the window exists, because OnCreate already uses the instance for the pointer and
  // the child controls.
  instance_ = instance;
  events_ = &events;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = WindowIcon(instance);
  windowClass.hIconSm = SmallWindowIcon(instance);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassExW(&windowClass)) return false;

  const SIZE client{win::TwipsToPixels(kClientTwips.cx), win::TwipsToPixels(kClientTwips.cy)};
  // The client size is fixed by the layout, so the outer size has to add the caption and frame
  // that these styles bring.
  const RECT frame = win::CentredWindowRect(client, kStyle, kExStyle);
  const std::wstring caption = win::WideString(texts::kWindowCaption);
  // kStyle lacks WS_VISIBLE, so the window starts hidden. Success is read from hwnd_, which must
  // be set by the time WM_CREATE arrives, as OnCreate uses it as the parent of the labels.
  CreateWindowExW(kExStyle, kClassName, caption.c_str(), kStyle, frame.left, frame.top,
                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, this);
  return hwnd_ != nullptr;
}

void FrmMain::Show() {
  // Focus marks stay hidden until the keyboard is used, so a mouse user sees
  // the labels exactly as drawn.
  SendMessageW(hwnd_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
}

// IsDialogMessageW dispatches what it handles, so after true the caller must not dispatch the
// message again. The focus marks are switched on before it moves the focus, so the first Tab
// already shows where it went.
bool FrmMain::TranslateKeyboard(MSG& message) {
  if (!hwnd_) return false;
  if (message.message == WM_KEYDOWN && message.wParam == VK_TAB) {
    SendMessageW(hwnd_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
  }
  return IsDialogMessageW(hwnd_, &message) != FALSE;
}

void FrmMain::ProcessMessages() { win::ProcessPendingMessages(); }

void FrmMain::Hide() {
  if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
}

// The string copies provide the terminating NUL that MessageBoxW needs and a view need not have.
// The call returns once the box is closed, and the window, as its owner, is disabled until then.
void FrmMain::ShowMessage(TextView text, MessageIcon icon) {
  const std::wstring body = win::WideString(text);
  const std::wstring title = win::WideString(texts::kApplicationTitle);
  MessageBoxW(hwnd_, body.c_str(), title.c_str(), win::MessageBoxFlags(icon));
}

void FrmMain::Unload() {
  if (hwnd_) DestroyWindow(hwnd_);
}

LRESULT FrmMain::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate();
    case WM_COMMAND:
      return OnCommand(wParam);
    case WM_DRAWITEM:
      return OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    case WM_CTLCOLORSTATIC:
      return OnCtlColorStatic(reinterpret_cast<HDC>(wParam));
    // A label's default handling offers this message to its parent first, which is how the pointer
    // over a child is decided here.
    case WM_SETCURSOR:
      return OnSetCursor(reinterpret_cast<HWND>(wParam), wParam, lParam);
    case WM_ERASEBKGND:
      return OnEraseBackground(reinterpret_cast<HDC>(wParam));
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd_, message, wParam, lParam);
  }
}

LRESULT FrmMain::OnCreate() {
  // The brush and fonts come before the labels: CreateLinkLabel measures its text with linkFont_,
  // and painting needs them all.
  background_.reset(CreateSolidBrush(kBackColour));
  label1Font_ = win::CreateVerdana(kLabel1TenthsOfPoint, false, false);
  linkFont_ = win::CreateVerdana(kLinkTenthsOfPoint, true, true);
  linkPointer_ = LinkPointer(instance_);

  const std::wstring description = win::WideString(texts::kLabel1);
  const HWND label1 = CreateWindowExW(
      0, L"STATIC", description.c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER, win::TwipsToPixels(kLabel1Twips.left),
      win::TwipsToPixels(kLabel1Twips.top), win::TwipsToPixels(kLabel1Twips.right - kLabel1Twips.left),
      win::TwipsToPixels(kLabel1Twips.bottom - kLabel1Twips.top), hwnd_,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kLabel1Id)), instance_, nullptr);
  // The control only borrows the font, so label1Font_ has to outlive it.
  SendMessageW(label1, WM_SETFONT, reinterpret_cast<WPARAM>(label1Font_.get()), FALSE);

  // Tab visits the labels in the order of their creation.
  label2_ = CreateLinkLabel(kLabel2Id, texts::kLabel2, kLabel2Twips.x, kLabel2Twips.y);
  label3_ = CreateLinkLabel(kLabel3Id, texts::kLabel3, kLabel3Twips.x, kLabel3Twips.y);
  return 0;
}

// A link label is an owner-drawn button: it takes a click like a label and,
// unlike a static control, the focus, Space and Enter.
HWND FrmMain::CreateLinkLabel(int id, TextView text, int leftTwips, int topTwips) {
  SIZE extent{};
  {
    const WindowDc dc(hwnd_);
    // Without the link font the DC would measure in its default font and the label would get the
    // wrong size.
    const HGDIOBJ previous = SelectObject(dc.get(), linkFont_.get());
    GetTextExtentPoint32W(dc.get(), reinterpret_cast<const wchar_t*>(text.data()), static_cast<int>(text.size()),
                          &extent);
    // A font must not be deleted while a DC has it selected, so the previous one goes back before
    // the DC is released.
    SelectObject(dc.get(), previous);
  }
  const std::wstring caption = win::WideString(text);
  // The measured extent is already in pixels and is used as it is; just the position is converted
  // from twips.
  const HWND label = CreateWindowExW(0, L"BUTTON", caption.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                                     win::TwipsToPixels(leftTwips), win::TwipsToPixels(topTwips), extent.cx,
                                     extent.cy, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_,
                                     nullptr);
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(linkFont_.get()), FALSE);
  return label;
}

// A click on Label2 arrives with id 102 and BN_CLICKED. Enter arrives with id IDOK, which names no
// label, so the focus decides. The focus is read once, before either event can open a box and move
// it.
LRESULT FrmMain::OnCommand(WPARAM wParam) {
  const int id = LOWORD(wParam);
  const bool clicked = HIWORD(wParam) == BN_CLICKED;
  // Enter on a focused label reaches the window as the dialog's IDOK.
  const HWND focus = GetFocus();
  if ((id == kLabel2Id && clicked) || (id == IDOK && focus == label2_)) events_->ClickLabel2();
  if ((id == kLabel3Id && clicked) || (id == IDOK && focus == label3_)) events_->ClickLabel3();
  return 0;
}

LRESULT FrmMain::OnDrawItem(const DRAWITEMSTRUCT& item) {
  RECT area = item.rcItem;
  // Clears the old text and focus mark first. DrawFocusRect inverts pixels, so drawing over an
  // existing mark would erase it.
  FillRect(item.hDC, &area, background_.get());
  const int saved = SaveDC(item.hDC);
  SelectObject(item.hDC, linkFont_.get());
  SetTextColor(item.hDC, kLinkColour);
  SetBkMode(item.hDC, TRANSPARENT);
  const TextView text = item.CtlID == kLabel2Id ? texts::kLabel2 : texts::kLabel3;
  // DT_NOPREFIX draws "&" as a plain character, matching how CreateLinkLabel measured the text.
  DrawTextW(item.hDC, reinterpret_cast<const wchar_t*>(text.data()), static_cast<int>(text.size()), &area,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  RestoreDC(item.hDC, saved);
  // Windows sets ODS_NOFOCUSRECT while focus marks are hidden, the state that Show sets and Tab
  // clears.
  if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT)) DrawFocusRect(item.hDC, &area);
  return TRUE;
}

// The colours apply to the text; the returned brush fills the rest of the control. The brush
// remains owned by background_.
LRESULT FrmMain::OnCtlColorStatic(HDC dc) {
  SetTextColor(dc, kLabel1Colour);
  SetBkColor(dc, kBackColour);
  SetBkMode(dc, OPAQUE);
  return reinterpret_cast<LRESULT>(background_.get());
}

LRESULT FrmMain::OnSetCursor(HWND under, WPARAM wParam, LPARAM lParam) {
  if ((under == label2_ || under == label3_) && linkPointer_) {
    SetCursor(linkPointer_);
    // TRUE ends the handling; otherwise the label's own default would set the class pointer again.
    return TRUE;
  }
  return DefWindowProcW(hwnd_, WM_SETCURSOR, wParam, lParam);
}

// The window class has no background brush, so default handling would leave the area unpainted.
// The nonzero result reports it as erased.
LRESULT FrmMain::OnEraseBackground(HDC dc) {
  RECT client{};
  GetClientRect(hwnd_, &client);
  FillRect(dc, &client, background_.get());
  return 1;
}

}  // namespace zelvane::installer
