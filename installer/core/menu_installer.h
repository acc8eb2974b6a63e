// What the installer does at start-up and when one of its links is clicked,
// apart from the window itself.
#pragma once

#include <optional>

#include "installer/core/installer_host.h"
#include "installer/core/menu_layouts.h"
#include "installer/core/registry.h"
#include "shared/core/automation.h"
#include "shared/core/elevated_retry.h"
#include "shared/core/windows_version.h"

namespace zelvane::installer {

class MenuInstaller {
 public:
  MenuInstaller(InstallerHost& host, Registry& registry, ProgramLocation& location, VersionApi& versionApi,
                ObjectFactory& objects, Elevation& elevation, Text commandText);

  // The version probe, then the switches. True when no switch matched, so
  // the window stays open and is to be shown.
  bool Start();

  // A click that the registry refused for want of rights offers to run the
  // same switch again as administrator. While that runs, clicks do nothing.
  void OnAddClicked();
  void OnRemoveClicked();

  // 1 when a silent request was not accepted completely, otherwise 0.
  int ExitCode() const { return exitCode_; }

 private:
  // What an add request wrote: the file classes' entries, and the folder
  // class's unless only their commands are too long for the kit's folder.
  struct AddedMenu {
    MenuChange change;
    FolderEntries folderEntries = FolderEntries::Added;
    bool Complete() const { return change.complete && folderEntries == FolderEntries::Added; }
  };

  // Nothing when the kit's folder was refused; the user has been told why.
  std::optional<AddedMenu> AddRequest();
  MenuChange RemoveRequest();
  void ReportAdd(const AddedMenu& added);
  // `retrySwitch` is the silent run that does the same.
  void ReportCompletion(const MenuChange& change, TextView retrySwitch);
  void Tell(TextView text, MessageIcon icon);

  InstallerHost& host_;
  Registry& registry_;
  ProgramLocation& location_;
  VersionApi& versionApi_;
  ObjectFactory& objects_;
  Elevation& elevation_;
  const Text commandText_;
  OsVersion version_;
  int exitCode_ = 0;
  bool retrying_ = false;
};

}  // namespace zelvane::installer
