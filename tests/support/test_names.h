// Names for the cases of parameterised tests: gtest takes only letters,
// digits and '_' in them.
#pragma once

#include <cctype>
#include <string>

namespace zelvane::testing {

// The text with every character that is not a letter or a digit made '_'.
inline std::string AsTestName(std::string text) {
  for (char& c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return text;
}

}  // namespace zelvane::testing
