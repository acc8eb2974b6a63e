// The Windows version the program runs on, found once at start-up.
#pragma once

#include <cstdint>

#include "shared/core/automation.h"
#include "shared/core/window_host.h"

namespace zelvane {

struct OsVersion {
  std::int32_t OsMajorVersion = 0;
  std::int32_t OsMinorVersion = 0;
};

class VersionApi {
 public:
  virtual ~VersionApi() = default;
  // GetVersionExA with the 156-byte extended record; returns the call's result
  // and fills major and minor from the record.
  virtual std::int32_t CallGetVersionEx(std::uint32_t& major, std::uint32_t& minor) = 0;
};

inline constexpr char16_t kWmiMoniker[] = u"winmgmts:\\\\.\\root\\CIMV2";
inline constexpr char16_t kWmiQuery[] = u"SELECT * FROM Win32_OperatingSystem";
inline constexpr std::int32_t kWmiQueryFlags = 48;  // return immediately + forward only

// "10.0.19045" gives 10 and 0; text without a leading digit gives 0 and 0.
OsVersion ParseVersionText(TextView version);

// The version call first; WMI only when it does not report exactly 1.
OsVersion ProbeWindowsVersion(VersionApi& api, ObjectFactory& objects, const PumpMessagesFunction& pumpMessages);

}  // namespace zelvane
