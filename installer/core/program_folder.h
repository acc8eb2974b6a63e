// The kit's folder, as the menu's icon and command values name it.
#pragma once

#include "shared/core/text.h"

namespace zelvane::installer {

// The folder text of the module path followed by "\". At a drive root the
// folder text "C:\" already ends in "\" and still gets one more.
Text ProgramFolder(TextView modulePath);

}  // namespace zelvane::installer
