// The look all five programs share: green Verdana on dark grey, with
// cyan links in the installer, laid out in twips and centred on the screen.
#pragma once

#include <windows.h>

#include "shared/core/text.h"
#include "shared/core/window_host.h"
#include "shared/win/unique_handle.h"

namespace zelvane::win {

// Twips of the layout tables into pixels at the screen's DPI (15 twips a pixel at 96).
int TwipsToPixels(int twips);
SIZE TwipsToPixels(SIZE twips);
// Corner and size converted apart, as the layouts give them.
RECT TwipsToPixels(RECT twips);
int ScreenDpi();

// Window rectangle for a client area of the given size, centred on the
// primary screen as a whole (the taskbar's part included).
RECT CentredWindowRect(SIZE client, DWORD style, DWORD exStyle);

// MessageBoxW with the icon; `flags` the buttons and any other style. The
// button pressed.
int KitMessageBox(HWND owner, TextView text, TextView title, MessageIcon icon, UINT flags);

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
