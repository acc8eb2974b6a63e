#include "tools/core/folders/agreed_programs.h"

#include <algorithm>
#include <string>

#include "tools/core/folders/sha256.h"

namespace zelvane::tools {
namespace {

// UTF-8, except that a lone surrogate is written as its own code point:
// every distinct key gives distinct bytes.
void AppendKeyBytes(std::string& out, TextView key) {
  for (std::size_t i = 0; i < key.size(); ++i) {
    char32_t unit = key[i];
    const bool pair =
        unit >= 0xD800 && unit <= 0xDBFF && i + 1 < key.size() && key[i + 1] >= 0xDC00 && key[i + 1] <= 0xDFFF;
    if (pair) unit = 0x10000 + ((unit - 0xD800) << 10) + (key[++i] - 0xDC00);
    AppendUtf8(out, unit);
  }
}

}  // namespace

Text AgreedDigest(const std::vector<Text>& programs, PathFacts& paths) {
  std::vector<std::string> keys;
  keys.reserve(programs.size());
  for (const Text& program : programs) {
    std::string key;
    AppendKeyBytes(key, paths.FoldCase(CanonicalSpelling(program)));
    keys.push_back(std::move(key));
  }
  std::sort(keys.begin(), keys.end());
  Sha256 hash;
  for (const std::string& key : keys) {
    hash.Add(key);
    hash.Add(std::string_view("\0", 1));
  }
  const Sha256Digest digest = hash.Finish();
  constexpr char16_t kHexDigits[] = u"0123456789abcdef";
  Text digits;
  for (std::size_t i = 0; digits.size() < kConfirmedDigestDigits; ++i) {
    digits.push_back(kHexDigits[digest[i] >> 4]);
    digits.push_back(kHexDigits[digest[i] & 0x0F]);
  }
  return digits;
}

Text ConfirmedSwitch(const std::vector<Text>& programs, PathFacts& paths) {
  return Text(kConfirmedSwitch) + DecimalText(static_cast<long long>(programs.size())) + u":" +
         AgreedDigest(programs, paths);
}

bool Confirms(const Confirmation& confirmation, const std::vector<Text>& programs, PathFacts& paths) {
  if (confirmation.count != programs.size()) return false;
  return !confirmation.digest || *confirmation.digest == AgreedDigest(programs, paths);
}

}  // namespace zelvane::tools
