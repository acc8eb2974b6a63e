// Reading what a planted DLL left behind: each load appends a line (the
// loading module's path, UTF-16) to its mark file.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/testbed/harness/harness.h"

namespace zelvane::testing {

// The lines of a UTF-16 file, lower-cased; none when it does not exist.
inline std::vector<std::wstring> ReadLines(const std::wstring& path) {
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  std::vector<std::wstring> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find(L'\n', start);
    lines.push_back(harness::Lower(text.substr(start, end - start)));
    start = end == std::wstring::npos ? text.size() : end + 1;
  }
  return lines;
}

}  // namespace zelvane::testing
