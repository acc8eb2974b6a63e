// One tool of the kit; ZELVANE_ACTION fixes which.
#include <windows.h>
#include <objbase.h>

#include "shared/win/com_automation.h"
#include "shared/win/dll_search.h"
#include "shared/win/unique_handle.h"
#include "shared/win/wide_text.h"
#include "shared/win/win32_elevation.h"
#include "shared/win/win32_version_api.h"
#include "tools/core/tool_run.h"
#include "tools/win/firewall_mutex.h"
#include "tools/win/tool_window.h"
#include "tools/win/win32_command_line.h"
#include "tools/win/win32_file_system.h"
#include "tools/win/win32_path_facts.h"

namespace {

using namespace zelvane;

constexpr tools::FirewallAction kBuildAction = tools::FirewallAction::ZELVANE_ACTION;

Text GuidSuffix() {
  GUID guid{};
  wchar_t text[40] = {};
  if (FAILED(CoCreateGuid(&guid)) || StringFromGUID2(guid, text, 40) == 0) return u" {removing}";
  return u" " + win::FromWide(text, lstrlenW(text));
}

class TickClock final : public tools::Clock {
 public:
  std::uint32_t Milliseconds() override { return GetTickCount(); }
};

int RunMessageLoop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  win::RestrictDllSearch();
  const win::ComApartment apartment;
  static constexpr tools::ToolTexts texts = tools::TextsFor(kBuildAction);
  tools::win::ToolWindow window(texts);
  if (!window.Create(instance)) return 2;

  win::Win32VersionApi version;
  win::ComObjectFactory objects;
  tools::win::Win32CommandLine commandLine;
  tools::win::Win32PathFacts paths;
  TickClock clock;
  tools::win::FirewallMutex lock;
  win::Win32Elevation elevation;
  tools::win::Win32FileSystem files;
  tools::ToolServices services{version, objects, window, commandLine, paths, clock, lock, elevation, GuidSuffix, files};
  const tools::ToolOutcome outcome = tools::RunTool(kBuildAction, services);
  window.SetExitCode(outcome.exitCode);
  if (outcome.descriptionMode) window.ShowDescription();
  return RunMessageLoop();
}
