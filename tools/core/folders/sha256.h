// SHA-256 (FIPS 180-4) over bytes, in portable code: the digest by which a
// folder run's retry names the programs the user agreed to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelvane::tools {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Fed piece by piece, so that a long input needs no buffer of its own.
class Sha256 {
 public:
  Sha256();
  void Add(std::string_view bytes);
  // The digest of everything added; the hash is spent after it.
  Sha256Digest Finish();

 private:
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> block_{};
  std::size_t filled_ = 0;
  std::uint64_t length_ = 0;  // bytes added
};

Sha256Digest Sha256Of(std::string_view bytes);

}  // namespace zelvane::tools
