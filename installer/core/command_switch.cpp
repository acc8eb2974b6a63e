#include "installer/core/command_switch.h"

namespace zelvane::installer {

RunMode ParseSwitch(TextView commandText) {
  const Text lower = ToLower(commandText);
  if (lower == u"/set" || lower == u"\\set") return RunMode::SilentAdd;
  if (lower == u"/remove" || lower == u"\\remove") return RunMode::SilentRemove;
  return RunMode::Window;
}

}  // namespace zelvane::installer
