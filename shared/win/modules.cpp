#include "shared/win/modules.h"

#include <vector>

#include "shared/win/wide_text.h"

namespace zelvane::win {

Text ModuleFilePath() {
  // Long paths do not fit MAX_PATH; grow until the name is not cut short.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size() || buffer.size() >= 32768) return FromWide(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace zelvane::win
