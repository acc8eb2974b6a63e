// One tool of the kit; ZELVANE_ACTION fixes which.
#include <windows.h>
#include <objbase.h>

#include "shared/win/com_automation.h"
#include "shared/win/dll_search.h"
#include "shared/win/progress_window.h"
#include "shared/win/unique_handle.h"
#include "shared/win/wide_text.h"
#include "shared/win/win32_elevation.h"
#include "shared/win/win32_version_api.h"
#include "tools/core/arguments/program_arguments.h"
#include "tools/core/firewall/kit_rules.h"
#include "tools/core/run/tool_run.h"
#include "tools/core/sharing/shared_run.h"
#include "tools/win/firewall_mutex.h"
#include "tools/win/tick_clock.h"
#include "tools/win/tool_progress.h"
#include "tools/win/tool_window.h"
#include "tools/win/win32_command_line.h"
#include "tools/win/win32_file_system.h"
#include "tools/win/win32_path_facts.h"
#include "tools/win/win32_run_board.h"

namespace {

using namespace zelvane;

constexpr tools::FirewallAction kBuildAction = tools::FirewallAction::ZELVANE_ACTION;

Text GuidSuffix() {
  GUID guid{};
  wchar_t text[40] = {};
  if (FAILED(CoCreateGuid(&guid)) || StringFromGUID2(guid, text, 40) == 0) return Text(tools::kRemovalSuffixFallback);
  return u" " + win::FromWide(text, lstrlenW(text));
}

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
  const std::uint32_t processStart = win::ProcessStartTick();
  win::RestrictDllSearch();
  tools::win::Win32CommandLine commandLine;
  win::Win32Elevation elevation;
  win::Win32VersionApi version;
  std::uint32_t major = 0, minor = 0;
  version.CallGetVersionEx(major, minor);
  const auto osMajor = static_cast<std::int32_t>(major);
  // Elevated tools share a table that only elevated processes can reach.
  tools::win::Win32RunBoard runBoard(elevation.ProcessIsElevated(osMajor), osMajor < 6);
  tools::win::Win32PathFacts paths;
  tools::win::TickClock clock;
  tools::RunSharing sharing(runBoard, paths, clock);
  // Before anything slower, so that the tools Explorer starts for one
  // selection have all offered theirs when the first of them takes the lock.
  tools::win::Win32FileSystem files;
  const tools::ToolCommandLine read = tools::ReadToolCommandLine(commandLine, files, kBuildAction);
  const tools::ShareablePart shared = tools::ShareableOf(read.run);
  sharing.Offer(tools::RunKind(static_cast<std::uint32_t>(kBuildAction), shared.folders),
                static_cast<std::uint32_t>(elevation.ProcessToken()), shared.arguments);
  const win::ComApartment apartment;
  static constexpr tools::ToolTexts texts = tools::TextsFor(kBuildAction);
  tools::win::ToolWindow window(texts);
  if (!window.Create(instance)) return 2;

  win::ComObjectFactory objects;
  tools::win::FirewallMutex lock;
  tools::win::ToolProgress progress(win::Wide(texts.windowCaption), LoadIconW(instance, MAKEINTRESOURCEW(1)));
  tools::ToolServices services{.host = window,
                               .clock = clock,
                               .progress = progress,
                               .processStart = processStart,
                               .version = version,
                               .files = files,
                               .paths = paths,
                               .sharing = &sharing,
                               .lock = lock,
                               .objects = objects,
                               .uniqueSuffix = GuidSuffix,
                               .elevation = elevation};
  const tools::ToolOutcome outcome = tools::RunTool(kBuildAction, read, services);
  // The tools whose arguments this run took end with its exit code.
  sharing.Finish(outcome.exitCode);
  // Nothing of a quiet run ever showed, so nothing is left to close.
  if (read.run.quiet) return outcome.exitCode;
  window.SetExitCode(outcome.exitCode);
  if (outcome.descriptionMode) window.ShowDescription();
  return RunMessageLoop();
}
