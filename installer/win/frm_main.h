// `FrmMain`, the installer's only window: the description `Label1` and the
// link-style labels `Label2` (add) and `Label3` (remove).
#pragma once

#include <windows.h>

#include "core/mod_main.h"
#include "win/unique_handle.h"
#include "win/window.h"

namespace zelvane::installer {

class FrmMain final : public win::BaseWindow<FrmMain>, public InstallerHost {
 public:
  // Creates the window hidden; the load event decides whether it is shown.
  bool Create(HINSTANCE instance, ModMain& events);
  void Show();
  // Tab, Enter and Space for the labels; true when the message was handled.
  bool TranslateKeyboard(MSG& message);

  void ProcessMessages() override;
  void Hide() override;
  void ShowMessage(TextView text, MessageIcon icon) override;
  void Unload() override;

 private:
  friend class win::BaseWindow<FrmMain>;

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnCreate();
  LRESULT OnCommand(WPARAM wParam);
  LRESULT OnDrawItem(const DRAWITEMSTRUCT& item);
  LRESULT OnCtlColorStatic(HDC dc);
  LRESULT OnSetCursor(HWND under, WPARAM wParam, LPARAM lParam);
  LRESULT OnEraseBackground(HDC dc);
  HWND CreateLinkLabel(int id, TextView text, int leftTwips, int topTwips);

  HINSTANCE instance_ = nullptr;
  ModMain* events_ = nullptr;
  HWND label2_ = nullptr;
  HWND label3_ = nullptr;
  HCURSOR linkPointer_ = nullptr;  // shared, not owned
  win::UniqueHbrush background_;
  win::UniqueHfont label1Font_;
  win::UniqueHfont linkFont_;
};

}  // namespace zelvane::installer
