// Verbhook.exe: adds or removes the kit's right-click entries, through its
// window or silently with /set and /remove.
#include <windows.h>

#include <cwchar>
#include <vector>

#include "core/mod_main.h"
#include "frm_main.h"
#include "registry_win.h"
#include "win/com_automation.h"
#include "win/unique_handle.h"
#include "win/version_api.h"
#include "win/wide_text.h"

namespace zelvane::installer {
namespace {

class ExecutableLocation final : public ProgramLocation {
 public:
  Text ModulePath() override {
    // Long paths do not fit MAX_PATH; grow until the name is not cut short.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
      const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (length == 0) return {};
      if (length < buffer.size()) return win::FromWide(buffer.data(), length);
      if (buffer.size() >= 32768) return win::FromWide(buffer.data(), length);
      buffer.resize(buffer.size() * 2);
    }
  }
};

int RunMessageLoop(FrmMain& window) {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (window.TranslateKeyboard(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;  // an interactive run ends well however its requests went
}

}  // namespace
}  // namespace zelvane::installer

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  using namespace zelvane;
  using namespace zelvane::installer;

  const win::ComApartment apartment;
  const wchar_t* commandLine = GetCommandLineW();
  ClassesRootRegistry registry;
  ExecutableLocation location;
  FrmMain window;
  ModMain modMain(window, registry, location, CommandTail(win::FromWide(commandLine, std::wcslen(commandLine))));
  if (!window.Create(instance, modMain)) return 1;

  win::Win32VersionApi versionApi;
  win::ComObjectFactory objects;
  if (!modMain.Load(versionApi, objects)) return modMain.ExitCode();
  window.Show();
  return RunMessageLoop(window);
}
