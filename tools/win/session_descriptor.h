// The descriptor of the objects every tool of the interactive session
// shares, elevated or not, under whichever account: the firewall lock and
// the table of shared runs.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "shared/win/unique_handle.h"

namespace zelvane::tools::win {

// A named object of the session made with that descriptor, `rights` being
// the SDDL access mask it grants; `create` is called with the attributes to
// try. Nothing, with the failure's code in `error`, when it could not be
// made: never an object of a looser descriptor.
zelvane::win::UniqueKernelHandle CreateWithSessionDescriptor(const wchar_t* rights,
                                                             const std::function<HANDLE(SECURITY_ATTRIBUTES*)>& create,
                                                             DWORD* error = nullptr);

// The SID of this process's user as SDDL text; empty where the token does not tell.
std::wstring ProcessUserSid();

}  // namespace zelvane::tools::win
