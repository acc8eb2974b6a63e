#include "tools/win/elevated_descriptor.h"

#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "shared/win/wide_text.h"
#include "tools/core/sharing/run_table_access.h"
#include "tools/win/session_descriptor.h"

namespace zelvane::tools::win {
namespace {

using zelvane::win::UniqueHlocal;
using zelvane::win::UniqueKernelHandle;

// LABEL_SECURITY_INFORMATION, from Vista on.
constexpr SECURITY_INFORMATION kLabelInformation = 0x10;

// The object's owner, DACL and label as SDDL text, without the label where
// the system knows none; empty when it cannot be read.
std::wstring DescriptorText(HANDLE object) {
  constexpr SECURITY_INFORMATION kOwnerAndDacl = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  for (const SECURITY_INFORMATION parts : {kOwnerAndDacl | kLabelInformation, kOwnerAndDacl}) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, parts, nullptr, nullptr, nullptr, nullptr, &descriptor) !=
        ERROR_SUCCESS) {
      continue;
    }
    const UniqueHlocal descriptorOwner(descriptor);
    wchar_t* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, parts, &text, nullptr)) {
      continue;
    }
    const UniqueHlocal textOwner(reinterpret_cast<HLOCAL>(text));
    return text;
  }
  return {};
}

}  // namespace

// Without the label where it cannot be converted or set (XP); without the
// explicit owner where it is refused, the token's default owner then.
UniqueKernelHandle CreateWithElevatedDescriptor(const wchar_t* rights,
                                                const std::function<HANDLE(SECURITY_ATTRIBUTES*)>& create,
                                                bool& existed) {
  existed = false;
  bool withOwner = true;
  bool withLabel = true;
  for (;;) {
    const Text sddl = ElevatedObjectSddl(zelvane::win::FromWide(rights, lstrlenW(rights)), withOwner, withLabel);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(zelvane::win::Wide(sddl), SDDL_REVISION_1, &descriptor,
                                                             nullptr)) {
      const UniqueHlocal descriptorOwner(reinterpret_cast<HLOCAL>(descriptor));
      SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
      UniqueKernelHandle object(create(&attributes));
      const DWORD error = GetLastError();
      if (object) {
        existed = error == ERROR_ALREADY_EXISTS;
        return object;
      }
      if (error == ERROR_INVALID_OWNER && withOwner) {
        withOwner = false;
        continue;
      }
    }
    if (!withLabel) return {};
    withLabel = false;
  }
}

bool MadeByAnElevatedProcess(HANDLE object, bool beforeVista) {
  const std::wstring sddl = DescriptorText(object);
  const std::wstring ownUser = beforeVista ? ProcessUserSid() : std::wstring();
  return !sddl.empty() && TrustedElevatedObject(zelvane::win::FromWide(sddl), zelvane::win::FromWide(ownUser));
}

}  // namespace zelvane::tools::win
