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
  // Entries that Explorer would misread are worse than none: nothing is
  // written, not even the classes' "\Shell" keys.
  switch (CheckProgramFolder(folder)) {
    case FolderProblem::None:
      break;
    case FolderProblem::Percent:
      Tell(texts::kFolderHasPercent, MessageIcon::Warning);
      return false;
    case FolderProblem::TooLong:
      Tell(texts::kFolderTooLong, MessageIcon::Warning);
      return false;
  }
  const bool accepted = AddMenu(registry_, ChooseLayout(version_), folder);
  ReportCompletion(accepted);
  return accepted;
}

bool MenuInstaller::RemoveRequest() {
  const bool accepted = RemoveMenus(registry_);
  ReportCompletion(accepted);
  return accepted;
}

void MenuInstaller::ReportCompletion(bool accepted) {
  if (accepted) {
    Tell(texts::kDone, MessageIcon::Information);
  } else {
    Tell(texts::kNotCompletelyChanged, MessageIcon::Warning);
  }
}

// Only a run with nothing after the program name talks to the user; switch
// runs, and runs with any other text, stay silent.
void MenuInstaller::Tell(TextView text, MessageIcon icon) {
  if (commandText_.empty()) host_.ShowMessage(text, icon);
}

}  // namespace zelvane::installer
