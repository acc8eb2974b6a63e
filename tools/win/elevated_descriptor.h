// The objects of the elevated tools' table: made so that only elevated
// processes can reach them, and checked, when one was already there, that
// no other process made it.
#pragma once

#include <windows.h>

#include <functional>

#include "shared/win/unique_handle.h"

namespace zelvane::tools::win {

// A named object made with the elevated descriptor (`rights` its SDDL access
// mask), `create` called with the attributes to try; `existed` tells that
// the name was already taken by such an object, which Create... then
// returns as it is. Nothing when it could not be made or opened so.
zelvane::win::UniqueKernelHandle CreateWithElevatedDescriptor(const wchar_t* rights,
                                                              const std::function<HANDLE(SECURITY_ATTRIBUTES*)>& create,
                                                              bool& existed);

// Whether an object found already there (a handle with READ_CONTROL) has an
// owner, DACL and label only an elevated process could have given it.
// `beforeVista`: an administrator's objects may then belong to their creator.
bool MadeByAnElevatedProcess(HANDLE object, bool beforeVista);

}  // namespace zelvane::tools::win
