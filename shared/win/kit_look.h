// The look all four programs share: green Verdana on dark grey, with
// cyan links in the installer.
#pragma once

#include <windows.h>

#include "shared/win/unique_handle.h"

namespace zelvane::win {

inline constexpr COLORREF kBackgroundColour = RGB(64, 64, 64);
inline constexpr COLORREF kDescriptionColour = RGB(0, 192, 0);
inline constexpr COLORREF kLinkColour = RGB(0, 255, 255);
inline constexpr int kDescriptionTenthsOfPoint = 90;

// Verdana at a size in tenths of a point for the screen's DPI.
UniqueHfont CreateVerdana(int tenthsOfPoint, bool bold, bool underline);

// The brush and the description font, made once per window and freed after
// its children are gone.
class KitLook {
 public:
  KitLook();

  HBRUSH background() const { return background_.get(); }
  // The centred description text of a window, in the description font.
  HWND CreateDescription(HWND parent, const wchar_t* text, RECT pixels, int id) const;
  // The answer to WM_CTLCOLORSTATIC: description colours on the background.
  LRESULT ColourStatic(HDC dc) const;

 private:
  UniqueHbrush background_;
  UniqueHfont descriptionFont_;
};

}  // namespace zelvane::win
