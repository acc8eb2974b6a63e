// `ModMain`: what the installer does when its window loads and when `Label2`
// or `Label3` is clicked, apart from the window itself.
#pragma once

#include "core/version_probe.h"
#include "core/window_host.h"
#include "registry.h"

namespace zelvane::installer {

enum class RunMode { SilentAdd, SilentRemove, Window };

// The command-line text after the program name, lower-cased and compared as
// a whole: "/set" or "\set" add, "/remove" or "\remove" remove, anything
// else shows the window.
RunMode ParseSwitch(TextView commandText);

enum class MenuLayout { Flat, Cascading };

// The submenu needs Windows 7 or newer: 5.x and 6.0 get three plain entries,
// every other version, 0.0 of a failed probe included, the cascading one.
MenuLayout ChooseLayout(OsVersion version);

// The folder text of the module path followed by "\". At a drive root the
// folder text "C:\" already ends in "\" and still gets one more.
Text ProgramFolder(TextView modulePath);

// Where the running executable lives; asked afresh for each add request.
class ProgramLocation {
 public:
  virtual ~ProgramLocation() = default;
  virtual Text ModulePath() = 0;
};

// The installer's window as the load event needs it.
class InstallerHost : public WindowHost {
 public:
  // Destroys the window; the process ends once the load event returns.
  virtual void Unload() = 0;
};

class ModMain {
 public:
  ModMain(InstallerHost& host, Registry& registry, ProgramLocation& location, Text commandText);

  // Load event of `FrmMain`: the version probe, then the switches. True when
  // no switch matched, so the window stays loaded and is to be shown.
  bool Load(VersionApi& versionApi, ObjectFactory& objects);

  // Click events: the add and the remove handling.
  void ClickLabel2();
  void ClickLabel3();

  // 1 when a silent request was not accepted completely, otherwise 0.
  int ExitCode() const { return exitCode_; }

 private:
  bool AddRequest();
  bool RemoveRequest();
  void ReportCompletion(bool accepted);

  InstallerHost& host_;
  Registry& registry_;
  ProgramLocation& location_;
  const Text commandText_;
  OsVersion version_;
  int exitCode_ = 0;
};

}  // namespace zelvane::installer
