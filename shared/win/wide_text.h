// On Windows wchar_t and char16_t are both UTF-16 units: the core's text and
// the platform's text are the same bytes.
#pragma once

#include <string>

#include "shared/core/text.h"

namespace zelvane::win {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline const wchar_t* Wide(const Text& text) { return Wide(text.c_str()); }
inline std::wstring WideString(TextView text) { return std::wstring(Wide(text.data()), text.size()); }
inline Text FromWide(const wchar_t* text, size_t length) {
  return Text(reinterpret_cast<const char16_t*>(text), length);
}
inline Text FromWide(const std::wstring& text) { return FromWide(text.data(), text.size()); }

}  // namespace zelvane::win
