// The program's own file, and routines looked up at run time in DLLs that
// may lack them (XP lacks several) or that are loaded only when needed.
#pragma once

#include <windows.h>

#include "shared/core/text.h"

namespace zelvane::win {

// The running executable's full path, however long.
Text ModuleFilePath();

// The routine, or null when the module is null or does not export it.
template <typename Routine>
Routine FindRoutine(HMODULE module, const char* name) {
  // A routine's address comes back as FARPROC whatever its type.
  return module ? reinterpret_cast<Routine>(reinterpret_cast<void (*)()>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace zelvane::win
