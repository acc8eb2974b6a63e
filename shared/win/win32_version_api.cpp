/*
 * Asks GetVersionExA for the Windows version and passes back its raw result with the major and
 * minor numbers.
 */
#include "shared/win/win32_version_api.h"

#include <windows.h>

namespace zelvane::win {

std::int32_t Win32VersionApi::CallGetVersionEx(std::uint32_t& major, std::uint32_t& minor) {
  static_assert(sizeof(OSVERSIONINFOEXA) == 156, "the extended record, not the basic one");
  OSVERSIONINFOEXA record{};
  // The call reads this size to tell which record it was given, so it is set first.
  record.dwOSVersionInfoSize = sizeof(record);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const BOOL result = ::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&record));
#pragma GCC diagnostic pop
  major = record.dwMajorVersion;
  minor = record.dwMinorVersion;
  return result;
}

}  // namespace zelvane::win
