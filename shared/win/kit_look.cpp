#include "shared/win/kit_look.h"

#include "shared/win/wide_text.h"

namespace zelvane::win {

int ScreenDpi() {
  const UniqueWindowDc screen(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 96;
  // Without a screen DC, or with a useless answer, 96 keeps the layout at its nominal size instead
  // of shrinking it to nothing.
  return dpi > 0 ? dpi : 96;
}

// An inch is 1440 twips: 6120 of them make 408 pixels at 96 DPI and 510 at 120.
int TwipsToPixels(int twips) { return MulDiv(twips, ScreenDpi(), 1440); }

SIZE TwipsToPixels(SIZE twips) { return {TwipsToPixels(twips.cx), TwipsToPixels(twips.cy)}; }

RECT TwipsToPixels(RECT twips) {
  const int left = TwipsToPixels(twips.left);
  const int top = TwipsToPixels(twips.top);
  return {left, top, left + TwipsToPixels(twips.right - twips.left), top + TwipsToPixels(twips.bottom - twips.top)};
}

RECT CentredWindowRect(SIZE client, DWORD style, DWORD exStyle) {
  RECT frame{0, 0, client.cx, client.cy};
  // The frame grows outwards from the client area, so left and top usually turn negative; only the
  // differences are used.
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // The whole screen, taskbar included, not the work area.
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  return RECT{left, top, left + width, top + height};
}

int KitMessageBox(HWND owner, TextView text, TextView title, MessageIcon icon, UINT flags) {
  UINT iconFlag = MB_ICONINFORMATION;
  if (icon == MessageIcon::Warning) iconFlag = MB_ICONWARNING;
  // A question about a change defaults to leaving things as they are.
  if (icon == MessageIcon::Question) iconFlag = MB_ICONQUESTION | MB_DEFBUTTON2;
  if (icon == MessageIcon::WarningQuestion) iconFlag = MB_ICONWARNING | MB_DEFBUTTON2;
  return MessageBoxW(owner, WideString(text).c_str(), WideString(title).c_str(), flags | iconFlag);
}

UniqueHfont CreateVerdana(int tenthsOfPoint, bool bold, bool underline) {
  // A negative height asks for the character height without internal leading. At 96 DPI, 90 tenths
  // of a point give 90 * 96 / 720 = 12, passed as -12.
  const int height = -MulDiv(tenthsOfPoint, ScreenDpi(), 720);
  return UniqueHfont(CreateFontW(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, underline, FALSE, DEFAULT_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                                 L"Verdana"));
}

KitLook::KitLook()
    : background_(CreateSolidBrush(kBackgroundColour)),
      descriptionFont_(CreateVerdana(kDescriptionTenthsOfPoint, false, false)) {}

HWND KitLook::CreateDescription(HWND parent, const wchar_t* text, RECT pixels, int id) const {
  const HWND label = CreateWindowExW(0, L"STATIC", text, WS_CHILD | WS_VISIBLE | SS_CENTER, pixels.left, pixels.top,
                                     pixels.right - pixels.left, pixels.bottom - pixels.top, parent,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  // The label only borrows the font, so this object has to outlive it.
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(descriptionFont_.get()), FALSE);
  return label;
}

LRESULT KitLook::ColourStatic(HDC dc) const {
  SetTextColor(dc, kDescriptionColour);
  SetBkColor(dc, kBackgroundColour);
  SetBkMode(dc, OPAQUE);
  // The brush stays owned here; the window procedure hands it to Windows for painting only.
  return reinterpret_cast<LRESULT>(background_.get());
}

}  // namespace zelvane::win
