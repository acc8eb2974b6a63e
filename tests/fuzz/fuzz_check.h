// What every fuzz target shares: turning the fuzzer's bytes into UTF-16 text,
// and an invariant check that stops the run with the input saved.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "shared/core/text.h"

namespace zelvane::fuzz {

// Two bytes, low first, per UTF-16 unit: every unit value, lone surrogates
// included, is reachable; an odd last byte is dropped.
inline Text UnitsOf(const std::uint8_t* data, std::size_t size) {
  Text text;
  text.reserve(size / 2);
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  return text;
}

inline Text TakeUnits(FuzzedDataProvider& input, std::size_t maxUnits) {
  const std::string bytes = input.ConsumeRandomLengthString(maxUnits * 2);
  return UnitsOf(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Set by a target to print the case it ran when an invariant breaks.
inline std::function<void()>& DescribeCase() {
  static std::function<void()> describe;
  return describe;
}

// Not assert(): the check must hold in every build type, and the message
// says which invariant broke.
[[noreturn]] inline void Broken(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
  if (DescribeCase()) DescribeCase()();
  std::abort();
}

}  // namespace zelvane::fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::zelvane::fuzz::Broken(__FILE__, __LINE__, #condition))
// For a check that says what is wrong, or nothing when it holds.
#define FUZZ_CHECK_AGREES(disagreement)                                             \
  do {                                                                              \
    const std::string wrong = (disagreement);                                       \
    if (!wrong.empty()) ::zelvane::fuzz::Broken(__FILE__, __LINE__, wrong.c_str()); \
  } while (false)
