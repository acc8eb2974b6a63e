/*
 * Maps the whole command line, ignoring case, to a run mode; extra text, as in "/set x", gives
 * Window.
 */
#include "installer/core/command_switch.h"

namespace zelvane::installer {

RunMode ParseSwitch(TextView commandText) {
  const Text lower = ToLower(commandText);
  if (lower == kAddSwitch || lower == u"\\set") return RunMode::SilentAdd;
  if (lower == kRemoveSwitch || lower == u"\\remove") return RunMode::SilentRemove;
  return RunMode::Window;
}

}  // namespace zelvane::installer
