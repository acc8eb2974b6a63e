#include "installer/core/menu_installer.h"

#include <utility>

#include "installer/core/command_switch.h"
#include "installer/core/installer_texts.h"
#include "installer/core/program_folder.h"

namespace zelvane::installer {
MenuInstaller::MenuInstaller(InstallerHost& host, Registry& registry, ProgramLocation& location, VersionApi& versionApi,
                             ObjectFactory& objects, Elevation& elevation, Text commandText)
    : host_(host),
      registry_(registry),
      location_(location),
      versionApi_(versionApi),
      objects_(objects),
      elevation_(elevation),
      commandText_(std::move(commandText)) {}

bool MenuInstaller::Start() {
  version_ = ProbeWindowsVersion(versionApi_, objects_, [this] { host_.PumpMessages(); });
  host_.PumpMessages();
  const RunMode mode = ParseSwitch(commandText_);
  if (mode == RunMode::Window) return true;
  host_.Hide();
  bool accepted = false;
  if (mode == RunMode::SilentAdd) {
    const std::optional<AddedMenu> added = AddRequest();
    accepted = added && added->Complete();
  } else {
    accepted = RemoveRequest().complete;
  }
  host_.PumpMessages();
  if (!accepted) exitCode_ = 1;
  host_.Close();
  return false;
}

void MenuInstaller::OnAddClicked() {
  if (retrying_) return;
  if (const std::optional<AddedMenu> added = AddRequest()) ReportAdd(*added);
  host_.PumpMessages();
}

void MenuInstaller::OnRemoveClicked() {
  if (!retrying_) ReportCompletion(RemoveRequest(), kRemoveSwitch);
}

std::optional<MenuInstaller::AddedMenu> MenuInstaller::AddRequest() {
  const Text folder = ProgramFolder(location_.ModulePath());
  FolderEntries folderEntries = FolderEntries::Added;
  // Entries that Explorer would misread are worse than none: nothing is
  // written, not even the classes' "\Shell" keys. The folder class's longer
  // commands alone cost only its own entries.
  switch (CheckProgramFolder(folder)) {
    case FolderProblem::None:
      break;
    case FolderProblem::Percent:
      Tell(texts::kFolderHasPercent, MessageIcon::Warning);
      return std::nullopt;
    case FolderProblem::TooLong:
      Tell(texts::kFolderTooLong, MessageIcon::Warning);
      return std::nullopt;
    case FolderProblem::TooLongForFolderEntries:
      folderEntries = FolderEntries::LeftOut;
      break;
  }
  return AddedMenu{AddMenu(registry_, ChooseLayout(version_), folder, folderEntries), folderEntries};
}

MenuChange MenuInstaller::RemoveRequest() { return RemoveMenus(registry_); }

namespace {

TextView NotCompletelyChanged(RefusalAdvice advice) {
  switch (advice) {
    case RefusalAdvice::OfferRetry:
      return texts::kNotCompletelyChangedWithOffer;
    case RefusalAdvice::AlsoToAdministrator:
      return texts::kNotCompletelyChangedElevated;
    case RefusalAdvice::AdministratorMust:
      break;
  }
  return texts::kNotCompletelyChangedNotElevated;
}

}  // namespace

// The folder entries' warning stands in for "Done!"; a refusal among the
// file classes' steps is reported after it.
void MenuInstaller::ReportAdd(const AddedMenu& added) {
  if (added.folderEntries == FolderEntries::LeftOut) {
    Tell(texts::kFolderEntriesTooLong, MessageIcon::Warning);
    if (added.change.complete) return;
  }
  ReportCompletion(added.change, kAddSwitch);
}

void MenuInstaller::ReportCompletion(const MenuChange& change, TextView retrySwitch) {
  if (change.complete) {
    Tell(texts::kDone, MessageIcon::Information);
    return;
  }
  if (!commandText_.empty()) return;
  // No right is missing: what the registry refused, rights would not change.
  if (!change.accessDenied) {
    Tell(texts::kNotCompletelyChangedForeignKeys, MessageIcon::Warning);
    return;
  }
  const RefusalAdvice advice = AdviceForAccessRefusal(elevation_.ProcessToken(),
                                                      elevation_.ProcessIsElevated(version_.OsMajorVersion), version_);
  // Only a click asks; the box is the one a run without the offer shows, with its last line.
  if (advice != RefusalAdvice::OfferRetry) {
    Tell(NotCompletelyChanged(advice), MessageIcon::Warning);
    return;
  }
  if (!host_.AskYesNo(WithRetryOffer(NotCompletelyChanged(advice)), MessageIcon::Warning)) return;
  retrying_ = true;
  const ElevatedRun retry = elevation_.RunElevatedAndWait(retrySwitch, [this] { host_.PumpMessages(); });
  retrying_ = false;
  if (retry.start != ElevatedRun::Start::Ran) return;
  if (retry.exitCode == 0) {
    Tell(texts::kDone, MessageIcon::Information);
  } else {
    // Refused again with an administrator's rights.
    Tell(texts::kNotCompletelyChangedElevated, MessageIcon::Warning);
  }
}

// Only a run with nothing after the program name talks to the user; switch
// runs, and runs with any other text, stay silent.
void MenuInstaller::Tell(TextView text, MessageIcon icon) {
  if (commandText_.empty()) host_.ShowMessage(text, icon);
}

}  // namespace zelvane::installer
