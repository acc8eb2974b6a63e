#include "tools/win/win32_path_facts.h"

#include <windows.h>

#include <vector>

#include "shared/win/wide_text.h"

namespace zelvane::tools::win {
namespace {

using zelvane::win::FromWide;
using zelvane::win::WideString;

std::optional<Text> Variable(const wchar_t* name) {
  std::vector<wchar_t> value(MAX_PATH);
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return std::nullopt;
    if (length < value.size()) return FromWide(value.data(), length);
    value.resize(length);
  }
}

}  // namespace

Text Win32PathFacts::FoldCase(TextView text) {
  if (text.empty()) return {};
  const std::wstring source = WideString(text);
  std::wstring folded(source.size(), L'\0');
  const int length = LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, source.data(), static_cast<int>(source.size()),
                                  folded.data(), static_cast<int>(folded.size()));
  if (length != static_cast<int>(source.size())) return ToLower(text);
  return FromWide(folded);
}

std::optional<Text> Win32PathFacts::LongPathName(TextView path) {
  // Only 8.3 names have a long form, and they always hold a "~". Beyond
  // MAX_PATH a plain path names no file (Wine's call does not survive such).
  if (path.find(u'~') == TextView::npos || path.size() >= MAX_PATH) return std::nullopt;
  const std::wstring source = WideString(path);
  std::vector<wchar_t> buffer(MAX_PATH);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length = GetLongPathNameW(source.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) return FromWide(buffer.data(), length);
    buffer.resize(length);
  }
  return std::nullopt;
}

std::optional<Text> Win32PathFacts::MachineVariable(TextView name) {
  // A 32-bit process sees the 32-bit folders under these names; the service
  // sees the 64-bit ones, which the *W6432 variables hold there.
  if (EqualsIgnoringCase(name, u"ProgramFiles")) {
    if (auto native = Variable(L"ProgramW6432")) return native;
  } else if (EqualsIgnoringCase(name, u"CommonProgramFiles")) {
    if (auto native = Variable(L"CommonProgramW6432")) return native;
  }
  return Variable(WideString(name).c_str());
}

}  // namespace zelvane::tools::win
