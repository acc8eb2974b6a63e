// What the installer needs of its platform besides the registry: where it
// runs from, and its window.
#pragma once

#include "shared/core/text.h"
#include "shared/core/window_host.h"

namespace zelvane::installer {

// Where the running executable lives; asked afresh for each add request.
class ProgramLocation {
 public:
  virtual ~ProgramLocation() = default;
  virtual Text ModulePath() = 0;
};

class InstallerHost : public WindowHost {
 public:
  // Destroys the window; the process ends once start-up returns.
  virtual void Close() = 0;
};

}  // namespace zelvane::installer
