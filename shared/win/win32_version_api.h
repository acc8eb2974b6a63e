/*
 * Implements VersionApi with one call that returns two version numbers through references.
 */
#pragma once

#include "shared/core/windows_version.h"

namespace zelvane::win {

class Win32VersionApi final : public VersionApi {
 public:
  std::int32_t CallGetVersionEx(std::uint32_t& major, std::uint32_t& minor) override;
};

}  // namespace zelvane::win
