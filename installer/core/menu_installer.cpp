#include "installer/core/menu_installer.h"

#include <utility>

#include "installer/core/command_switch.h"
#include "installer/core/installer_texts.h"
#include "installer/core/menu_layouts.h"
#include "installer/core/program_folder.h"

namespace zelvane::installer {

MenuInstaller::MenuInstaller(InstallerHost& host, Registry& registry, ProgramLocation& location, VersionApi& versionApi,
                             ObjectFactory& objects, Text commandText)
    : host_(host),
      registry_(registry),
      location_(location),
      versionApi_(versionApi),
      objects_(objects),
      commandText_(std::move(commandText)) {}

bool MenuInstaller::Start() {
  version_ = ProbeWindowsVersion(versionApi_, objects_, [this] { host_.ProcessMessages(); });
  host_.ProcessMessages();
  bool staysOpen = true;
  if (ParseSwitch(commandText_) == RunMode::SilentAdd) {
    host_.Hide();
    const bool accepted = AddRequest();
    host_.ProcessMessages();
    if (!accepted) exitCode_ = 1;
    host_.Close();
    staysOpen = false;
  }
  // Tested in every case; after an add switch it cannot match any more.
  if (ParseSwitch(commandText_) == RunMode::SilentRemove) {
    host_.Hide();
    if (!RemoveRequest()) exitCode_ = 1;
    host_.ProcessMessages();
    host_.Close();
    staysOpen = false;
  }
  return staysOpen;
}

void MenuInstaller::OnAddClicked() {
  AddRequest();
  host_.ProcessMessages();
}

void MenuInstaller::OnRemoveClicked() { RemoveRequest(); }

bool MenuInstaller::AddRequest() {
  const Text folder = ProgramFolder(location_.ModulePath());
  const bool accepted = AddMenu(registry_, ChooseLayout(version_), folder);
  ReportCompletion(accepted);
  return accepted;
}

bool MenuInstaller::RemoveRequest() {
  const bool accepted = RemoveMenus(registry_);
  ReportCompletion(accepted);
  return accepted;
}

// Only a run with nothing after the program name talks to the user; switch
// runs, and runs with any other text, stay silent.
void MenuInstaller::ReportCompletion(bool accepted) {
  if (!commandText_.empty()) return;
  if (accepted) {
    host_.ShowMessage(texts::kDone, MessageIcon::Information);
  } else {
    host_.ShowMessage(texts::kNotCompletelyChanged, MessageIcon::Warning);
  }
}

}  // namespace zelvane::installer
