#include "installer/win/installer_window.h"

#include <string>

#include "installer/core/installer_texts.h"
#include "shared/win/message_pump.h"
#include "shared/win/wide_text.h"

namespace zelvane::installer::win {
namespace {

using namespace zelvane::win;

constexpr wchar_t kClassName[] = L"ZelvaneInstallerWindow";
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;  // fixed dialog frame, close box only
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_APPWINDOW;
constexpr int kDescriptionId = 101;
constexpr int kAddLinkId = 102;
constexpr int kRemoveLinkId = 103;

// Layout in twips, as the window was drawn; 15 twips a pixel at 96 DPI.
constexpr SIZE kClientTwips{6105, 2430};
constexpr RECT kDescriptionTwips{75, 60, 75 + 5955, 60 + 1845};
constexpr POINT kAddLinkTwips{420, 1950};
constexpr POINT kRemoveLinkTwips{3180, 1950};
constexpr int kLinkTenthsOfPoint = 98;  // 9.75 pt: the same pixel height at the usual DPIs

// The window's pictures, from verbhook.rc; the stock ones stand in should a
// build lack them. Loaded as shared resources, so nobody destroys them.
constexpr int kWindowIconId = 1;
constexpr int kLinkPointerId = 1;

HICON WindowIcon(HINSTANCE instance) {
  const HICON own = LoadIconW(instance, MAKEINTRESOURCEW(kWindowIconId));
  return own ? own : LoadIconW(nullptr, IDI_APPLICATION);
}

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

bool InstallerWindow::Create(HINSTANCE instance, MenuInstaller& installer) {
  instance_ = instance;
  installer_ = &installer;
  const std::wstring caption = WideString(texts::kWindowCaption);
  const WindowParameters parameters{.className = kClassName,
                                    .caption = caption.c_str(),
                                    .style = kStyle,
                                    .exStyle = kExStyle,
                                    .client = TwipsToPixels(kClientTwips),
                                    .icon = WindowIcon(instance),
                                    .smallIcon = SmallWindowIcon(instance),
                                    .background = look_.background()};
  return BaseWindow::Create(instance, parameters);
}

void InstallerWindow::Show() {
  // Focus marks stay hidden until the keyboard is used, so a mouse user sees
  // the links exactly as drawn.
  SendMessageW(hwnd_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
}

bool InstallerWindow::TranslateKeyboard(MSG& message) {
  if (!hwnd_) return false;
  if (message.message == WM_KEYDOWN && message.wParam == VK_TAB) {
    SendMessageW(hwnd_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
  }
  return IsDialogMessageW(hwnd_, &message) != FALSE;
}

void InstallerWindow::PumpMessages() { zelvane::win::PumpMessages(); }

void InstallerWindow::Hide() {
  if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
}

void InstallerWindow::ShowMessage(TextView text, MessageIcon icon) {
  KitMessageBox(hwnd_, text, texts::kApplicationTitle, icon, MB_OK);
}

bool InstallerWindow::AskYesNo(TextView text, MessageIcon icon) {
  return KitMessageBox(hwnd_, text, texts::kApplicationTitle, icon, MB_YESNO) == IDYES;
}

void InstallerWindow::Close() {
  if (hwnd_) DestroyWindow(hwnd_);
}

LRESULT InstallerWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate();
    case WM_COMMAND:
      return OnCommand(wParam);
    case WM_DRAWITEM:
      return OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    case WM_CTLCOLORSTATIC:
      return look_.ColourStatic(reinterpret_cast<HDC>(wParam));
    case WM_SETCURSOR:
      return OnSetCursor(reinterpret_cast<HWND>(wParam), wParam, lParam);
    case WM_ACTIVATE:
      return OnActivate(wParam, lParam);
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd_, message, wParam, lParam);
  }
}

LRESULT InstallerWindow::OnCreate() {
  linkFont_ = CreateVerdana(kLinkTenthsOfPoint, true, true);
  linkPointer_ = LinkPointer(instance_);
  const std::wstring description = WideString(texts::kDescription);
  look_.CreateDescription(hwnd_, description.c_str(), TwipsToPixels(kDescriptionTwips), kDescriptionId);
  addLink_ = CreateLink(kAddLinkId, texts::kAddLink, kAddLinkTwips);
  removeLink_ = CreateLink(kRemoveLinkId, texts::kRemoveLink, kRemoveLinkTwips);
  return 0;
}

// A link is an owner-drawn button: it takes a click like a label and, unlike
// a static control, the focus, Space and Enter.
HWND InstallerWindow::CreateLink(int id, TextView text, POINT twips) {
  SIZE extent{};
  {
    const UniqueWindowDc dc(hwnd_);
    const UniqueSelection font(dc.get(), linkFont_.get());
    GetTextExtentPoint32W(dc.get(), Wide(text.data()), static_cast<int>(text.size()), &extent);
  }
  const std::wstring caption = WideString(text);
  const HWND link = CreateWindowExW(0, L"BUTTON", caption.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                                    TwipsToPixels(twips.x), TwipsToPixels(twips.y), extent.cx, extent.cy, hwnd_,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
  SendMessageW(link, WM_SETFONT, reinterpret_cast<WPARAM>(linkFont_.get()), FALSE);
  return link;
}

LRESULT InstallerWindow::OnCommand(WPARAM wParam) {
  const int id = LOWORD(wParam);
  const bool clicked = HIWORD(wParam) == BN_CLICKED;
  // Enter on a focused link reaches the window as the dialog's IDOK.
  const HWND focus = GetFocus();
  // Escape reaches it as IDCANCEL, and closes the window as Alt+F4 does.
  if (id == IDCANCEL) return SendMessageW(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
  HWND link = nullptr;
  if ((id == kAddLinkId && clicked) || (id == IDOK && focus == addLink_)) {
    link = addLink_;
    installer_->OnAddClicked();
  }
  if ((id == kRemoveLinkId && clicked) || (id == IDOK && focus == removeLink_)) {
    link = removeLink_;
    installer_->OnRemoveClicked();
  }
  if (link && hwnd_) FocusAfterBox(link);
  return 0;
}

// After the click's box the link has the focus again, with its mark drawn,
// so that Space runs it once more.
void InstallerWindow::FocusAfterBox(HWND link) {
  lastFocus_ = link;
  SetFocus(link);
  SendMessageW(hwnd_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

// As a dialog does: a window activated again gives the focus back to the link
// that had it.
LRESULT InstallerWindow::OnActivate(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == WA_INACTIVE) {
    const HWND focus = GetFocus();
    if (focus == addLink_ || focus == removeLink_) lastFocus_ = focus;
  } else if (lastFocus_ && !HIWORD(wParam)) {
    SetFocus(lastFocus_);
    return 0;
  }
  return DefWindowProcW(hwnd_, WM_ACTIVATE, wParam, lParam);
}

LRESULT InstallerWindow::OnDrawItem(const DRAWITEMSTRUCT& item) {
  RECT area = item.rcItem;
  FillRect(item.hDC, &area, look_.background());
  {
    // The button's DC goes back as it came: its font, colour and mode.
    const UniqueSelection font(item.hDC, linkFont_.get());
    const COLORREF colour = SetTextColor(item.hDC, kLinkColour);
    const int mode = SetBkMode(item.hDC, TRANSPARENT);
    const TextView text = item.CtlID == kAddLinkId ? texts::kAddLink : texts::kRemoveLink;
    DrawTextW(item.hDC, Wide(text.data()), static_cast<int>(text.size()), &area,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SetBkMode(item.hDC, mode);
    SetTextColor(item.hDC, colour);
  }
  if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT)) DrawFocusRect(item.hDC, &area);
  return TRUE;
}

LRESULT InstallerWindow::OnSetCursor(HWND under, WPARAM wParam, LPARAM lParam) {
  if ((under == addLink_ || under == removeLink_) && linkPointer_) {
    SetCursor(linkPointer_);
    return TRUE;
  }
  return DefWindowProcW(hwnd_, WM_SETCURSOR, wParam, lParam);
}

}  // namespace zelvane::installer::win
