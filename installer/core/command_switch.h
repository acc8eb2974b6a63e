// The installer's command line: a silent add, a silent removal, or the window.
#pragma once

#include "shared/core/text.h"

namespace zelvane::installer {

enum class RunMode { SilentAdd, SilentRemove, Window };

// The switches as the installer passes them to a run of its own.
inline constexpr TextView kAddSwitch = u"/set";
inline constexpr TextView kRemoveSwitch = u"/remove";

// The command-line text after the program name, lower-cased and compared as
// a whole: "/set" or "\set" add, "/remove" or "\remove" remove, anything
// else shows the window.
RunMode ParseSwitch(TextView commandText);

}  // namespace zelvane::installer
