// The installer's only window: the description and two link-style buttons,
// one that adds the right-click menu and one that removes it.
#pragma once

#include <windows.h>

#include "installer/core/installer_host.h"
#include "installer/core/menu_installer.h"
#include "shared/win/base_window.h"
#include "shared/win/kit_look.h"
#include "shared/win/unique_handle.h"

namespace zelvane::installer::win {

class InstallerWindow final : public zelvane::win::BaseWindow<InstallerWindow>, public InstallerHost {
 public:
  // Creates the window hidden; start-up decides whether it is shown.
  bool Create(HINSTANCE instance, MenuInstaller& installer);
  void Show();
  // Tab, Enter and Space for the links, Escape to close; true when the
  // message was handled.
  bool TranslateKeyboard(MSG& message);

  void PumpMessages() override;
  void Hide() override;
  void ShowMessage(TextView text, MessageIcon icon) override;
  bool AskYesNo(TextView text, MessageIcon icon) override;
  void Close() override;

 private:
  friend class zelvane::win::BaseWindow<InstallerWindow>;

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnCreate();
  LRESULT OnCommand(WPARAM wParam);
  LRESULT OnDrawItem(const DRAWITEMSTRUCT& item);
  LRESULT OnSetCursor(HWND under, WPARAM wParam, LPARAM lParam);
  LRESULT OnActivate(WPARAM wParam, LPARAM lParam);
  void FocusAfterBox(HWND link);
  HWND CreateLink(int id, TextView text, POINT twips);

  HINSTANCE instance_ = nullptr;
  MenuInstaller* installer_ = nullptr;
  zelvane::win::KitLook look_;
  zelvane::win::UniqueHfont linkFont_;
  HWND addLink_ = nullptr;
  HWND removeLink_ = nullptr;
  HWND lastFocus_ = nullptr;       // the link to give the focus back to
  HCURSOR linkPointer_ = nullptr;  // shared, not owned
};

}  // namespace zelvane::installer::win
