// ParseVersionText on arbitrary UTF-16 against a plain reference parse.
#include <cstdint>

#include "shared/core/windows_version.h"
#include "tests/fuzz/fuzz_check.h"

namespace zelvane {
namespace {

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// The digit run at `at`, or -1 when there is none or it exceeds the signed
// 32-bit range; moves `at` past the run.
std::int64_t DigitRun(TextView text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  if (at == start) return -1;
  TextView digits = text.substr(start, at - start);
  while (digits.size() > 1 && digits.front() == u'0') digits.remove_prefix(1);
  if (digits.size() > 10) return -1;
  std::int64_t value = 0;
  for (const char16_t unit : digits) value = value * 10 + (unit - u'0');
  return value > INT32_MAX ? -1 : value;
}

OsVersion Reference(TextView text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == u' ') ++at;
  const std::int64_t major = DigitRun(text, at);
  if (major < 0) return {};
  std::int64_t minor = 0;
  if (at < text.size() && text[at] == u'.') {
    ++at;
    minor = DigitRun(text, at);
    if (minor < 0) minor = 0;
  }
  return {static_cast<std::int32_t>(major), static_cast<std::int32_t>(minor)};
}

}  // namespace
}  // namespace zelvane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelvane;
  // Both the raw UTF-16 units and the bytes as ASCII-range units, so that
  // digit texts are easy to reach.
  const Text units = fuzz::UnitsOf(data, size);
  const Text bytes(data, data + size);
  for (const Text& text : {units, bytes}) {
    const OsVersion parsed = ParseVersionText(text);
    const OsVersion expected = Reference(text);
    FUZZ_CHECK(parsed.OsMajorVersion == expected.OsMajorVersion);
    FUZZ_CHECK(parsed.OsMinorVersion == expected.OsMinorVersion);
    FUZZ_CHECK(parsed.OsMajorVersion >= 0 && parsed.OsMinorVersion >= 0);
  }
  return 0;
}
