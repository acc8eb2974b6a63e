/*
 * Carries out the installer's add and remove requests, from a command-line switch or a click. Load
 * probes the Windows version, then runs a matching switch with the window hidden and unloads it.
 * Both routes share AddRequest and RemoveRequest, which change the registry and hand the result to
 * ReportCompletion. Load has to come before any click, because the layout an add writes depends on
 * the version stored there.
 */
#include "mod_main.h"

#include <utility>

#include "easy_ext.h"
#include "texts.h"

namespace zelvane::installer {

RunMode ParseSwitch(TextView commandText) {
  const Text lower = ToLower(commandText);
  if (lower == u"/set" || lower == u"\\set") return RunMode::SilentAdd;
  if (lower == u"/remove" || lower == u"\\remove") return RunMode::SilentRemove;
  return RunMode::Window;
}

MenuLayout ChooseLayout(OsVersion version) {
  if (version.OsMajorVersion == 5) return MenuLayout::Flat;
  // Version 6.0 stays flat, while 6.1 falls through to the submenu.
  if (version.OsMajorVersion == 6 && version.OsMinorVersion == 0) return MenuLayout::Flat;
  return MenuLayout::Cascading;
}

Text ProgramFolder(TextView modulePath) {
  // "C:\Kit\Setup.exe" is cut to "C:\Kit" and then gets its "\" back; a path without "\" gives an
  // empty folder text, so the result is just "\".
  const auto separator = modulePath.rfind(u'\\');
  Text folder(modulePath.substr(0, separator == TextView::npos ? 0 : separator));
  // A drive root keeps its "\" in the folder text, like "C:\".
  if (folder.size() == 2 && folder[1] == u':') folder += u'\\';
  return folder + u'\\';
}

ModMain::ModMain(InstallerHost& host, Registry& registry, ProgramLocation& location, Text commandText)
    : host_(host), registry_(registry), location_(location), commandText_(std::move(commandText)) {}

bool ModMain::Load(VersionApi& versionApi, ObjectFactory& objects) {
  version_ = ProbeWindowsVersion(versionApi, objects, host_);
  host_.ProcessMessages();
  bool loaded = true;
  if (ParseSwitch(commandText_) == RunMode::SilentAdd) {
    host_.Hide();
    // The switch text is not empty here, so no message box appears and a failure shows only in the
    // exit code.
    const bool accepted = AddRequest();
    host_.ProcessMessages();
    if (!accepted) exitCode_ = 1;
    host_.Unload();
    loaded = false;
  }
  // Tested in every case; after an add switch it cannot match any more.
  if (ParseSwitch(commandText_) == RunMode::SilentRemove) {
    host_.Hide();
    if (!RemoveRequest()) exitCode_ = 1;
    host_.ProcessMessages();
    host_.Unload();
    loaded = false;
  }
  return loaded;
}

void ModMain::ClickLabel2() {
  // The result can be dropped: ReportCompletion has already handled it, and clicks leave the exit
  // code alone.
  AddRequest();
  host_.ProcessMessages();
}

void ModMain::ClickLabel3() { RemoveRequest(); }

bool ModMain::AddRequest() {
  const Text folder = ProgramFolder(location_.ModulePath());
  const bool accepted = ChooseLayout(version_) == MenuLayout::Flat ? AddFlatMenu(registry_, folder)
                                                                   : AddCascadingMenu(registry_, folder);
  ReportCompletion(accepted);
  return accepted;
}

bool ModMain::RemoveRequest() {
  const bool accepted = RemoveMenus(registry_);
  ReportCompletion(accepted);
  return accepted;
}

// Only a run with nothing after the program name talks to the user; switch
// runs, and runs with any other text, stay silent.
void ModMain::ReportCompletion(bool accepted) {
  if (!commandText_.empty()) return;
  if (accepted) {
    host_.ShowMessage(texts::kDone, MessageIcon::Information);
  } else {
    host_.ShowMessage(texts::kNotCompletelyChanged, MessageIcon::Warning);
  }
}

}  // namespace zelvane::installer
