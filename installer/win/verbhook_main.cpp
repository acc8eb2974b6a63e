// Verbhook.exe: adds or removes the kit's right-click entries, through its
// window or silently with /set and /remove.
#include <windows.h>

#include <cwchar>

#include "installer/core/menu_installer.h"
#include "installer/win/classes_root_registry.h"
#include "installer/win/installer_window.h"
#include "shared/win/com_automation.h"
#include "shared/win/dll_search.h"
#include "shared/win/modules.h"
#include "shared/win/unique_handle.h"
#include "shared/win/wide_text.h"
#include "shared/win/win32_elevation.h"
#include "shared/win/win32_version_api.h"

namespace zelvane::installer::win {
namespace {

using zelvane::win::FromWide;

class ExecutableLocation final : public ProgramLocation {
 public:
  Text ModulePath() override { return zelvane::win::ModuleFilePath(); }
};

int RunMessageLoop(InstallerWindow& window) {
  MSG message;
  // Zero means the quit message and -1 an error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // A message handled here has already been dispatched, and a second dispatch would deliver it
    // twice.
    if (window.TranslateKeyboard(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;  // an interactive run ends well however its requests went
}

}  // namespace
}  // namespace zelvane::installer::win

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Comes first so that libraries loaded by the later steps are already subject to it.
  zelvane::win::RestrictDllSearch();
  using namespace zelvane;
  using namespace zelvane::installer::win;

  // Declared ahead of the other objects, so it is destroyed after them and COM outlasts whatever
  // they may still hold.
  const zelvane::win::ComApartment apartment;
  const wchar_t* commandLine = GetCommandLineW();
  ClassesRootRegistry registry;
  ExecutableLocation location;
  zelvane::win::Win32VersionApi versionApi;
  zelvane::win::ComObjectFactory objects;
  zelvane::win::Win32Elevation elevation;
  InstallerWindow window;
  installer::MenuInstaller installer(window, registry, location, versionApi, objects, elevation,
                                     CommandTail(FromWide(commandLine, std::wcslen(commandLine))));
  // The installer takes the window as its host and the window takes the installer for its clicks,
  // so they are joined in two steps. Without a window, Start does not run.
  if (!window.Create(instance, installer)) return 1;
  // False means the run is already over: the window stays hidden and the installer's own code is
  // returned.
  if (!installer.Start()) return installer.ExitCode();
  window.Show();
  return RunMessageLoop(window);
}
