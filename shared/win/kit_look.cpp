#include "shared/win/kit_look.h"

#include "shared/win/base_window.h"

namespace zelvane::win {

UniqueHfont CreateVerdana(int tenthsOfPoint, bool bold, bool underline) {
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
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(descriptionFont_.get()), FALSE);
  return label;
}

LRESULT KitLook::ColourStatic(HDC dc) const {
  SetTextColor(dc, kDescriptionColour);
  SetBkColor(dc, kBackgroundColour);
  SetBkMode(dc, OPAQUE);
  return reinterpret_cast<LRESULT>(background_.get());
}

}  // namespace zelvane::win
