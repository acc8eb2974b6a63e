// One tool of the kit; ZELVANE_ACTION fixes which.
#include <windows.h>
#include <objbase.h>

#include "core/argument_walk.h"
#include "frm_main.h"
#include "unicode_command_line.h"
#include "win/com_automation.h"
#include "win/unique_handle.h"
#include "win/version_api.h"
#include "win/wide_text.h"

namespace {

constexpr zelvane::FirewallAction kBuildAction = zelvane::FirewallAction::ZELVANE_ACTION;

// The result begins with a blank, so it can follow a name directly. A GUID's text has 38
// characters with its braces, 39 with the terminator, and so fits the 40 of the buffer.
zelvane::Text GuidSuffix() {
  GUID guid{};
  wchar_t text[40] = {};
  if (FAILED(CoCreateGuid(&guid)) || StringFromGUID2(guid, text, 40) == 0) return u" {removing}";
  return u" " + zelvane::win::FromWide(text, lstrlenW(text));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  const zelvane::win::ComApartment apartment;
  // Static, because the form keeps a reference to the texts rather than a copy.
  static constexpr zelvane::ToolTexts texts = zelvane::TextsFor(kBuildAction);
  zelvane::win::FrmMain form(texts);
  if (!form.Create(instance)) return 2;

  zelvane::win::Win32VersionApi version;
  zelvane::win::ComObjectFactory objects;
  zelvane::win::UnicodeCommandLine commandLine;
  zelvane::ToolServices services{version, objects, form, commandLine, GuidSuffix};
  const zelvane::LoadOutcome outcome = zelvane::RunToolLoad(kBuildAction, services);
  // The code must be stored before the loop below: the form posts it with WM_QUIT when it is
  // destroyed, and the loop's last message returns it as wParam.
  form.SetExitCode(outcome.exitCode);
  if (outcome.descriptionMode) form.ShowDescription();

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
