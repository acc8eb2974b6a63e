// What the installer does at start-up and when one of its links is clicked,
// apart from the window itself.
#pragma once

#include "installer/core/installer_host.h"
#include "installer/core/registry.h"
#include "shared/core/automation.h"
#include "shared/core/windows_version.h"

namespace zelvane::installer {

class MenuInstaller {
 public:
  MenuInstaller(InstallerHost& host, Registry& registry, ProgramLocation& location, VersionApi& versionApi,
                ObjectFactory& objects, Text commandText);

  // The version probe, then the switches. True when no switch matched, so
  // the window stays open and is to be shown.
  bool Start();

  void OnAddClicked();
  void OnRemoveClicked();

  // 1 when a silent request was not accepted completely, otherwise 0.
  int ExitCode() const { return exitCode_; }

 private:
  bool AddRequest();
  bool RemoveRequest();
  void ReportCompletion(bool accepted);
  void Tell(TextView text, MessageIcon icon);

  InstallerHost& host_;
  Registry& registry_;
  ProgramLocation& location_;
  VersionApi& versionApi_;
  ObjectFactory& objects_;
  const Text commandText_;
  OsVersion version_;
  int exitCode_ = 0;
};

}  // namespace zelvane::installer
