// The SHA-256 of the core against the standard vectors, and the digest of
// the programs a folder run's user agreed to, which its retry carries.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/tools_core_fakes.h"
#include "tools/core/folders/agreed_programs.h"
#include "tools/core/folders/sha256.h"

namespace zelvane::tools {
namespace {

std::string Hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

// FIPS 180-4's examples, a million "a", and the lengths around the padding's
// turn to a second block (55 bytes fit one, 56 do not).
TEST(Sha256, StandardVectorsWholeAndInPieces) {
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrst"
       "u",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.size());
    EXPECT_EQ(Hex(Sha256Of(c.input)), c.digest);
    // Pieces of 7 bytes cross every block boundary at another place.
    Sha256 pieces;
    for (std::size_t at = 0; at < c.input.size(); at += 7) pieces.Add(std::string_view(c.input).substr(at, 7));
    EXPECT_EQ(Hex(pieces.Finish()), c.digest);
  }
}

// The digest as documented: the first 16 digits of the SHA-256 of the
// folded canonical spellings, sorted, each followed by a zero byte (the
// values are Python's hashlib over those bytes).
TEST(AgreedDigest, IsTheHashOfTheSortedFoldedCanonicalSpellings) {
  testing::FakePaths paths;
  const Text agreed = AgreedDigest({u"C:\\Games\\Foo\\setup.exe", u"C:\\Games\\Foo\\app-1\\foo.exe"}, paths);
  EXPECT_EQ(agreed, u"a371e822a5c7a2fc");
  EXPECT_EQ(AgreedDigest({u"c:/games/FOO/app-1/./Foo.exe", u"C:\\Games\\Foo\\SETUP.EXE"}, paths), agreed)
      << "in another order, case and spelling of the same files";
  EXPECT_EQ(AgreedDigest({u"C:\\Games\\Foo\\evil1.exe", u"C:\\Games\\Foo\\evil2.exe"}, paths), u"9878ebada3d67c34");
  EXPECT_EQ(ConfirmedSwitch({u"C:\\Games\\Foo\\setup.exe", u"C:\\Games\\Foo\\app-1\\foo.exe"}, paths),
            u"/confirmed:2:a371e822a5c7a2fc");
}

// Sets of programs that a plain concatenation, or UTF-8 with its stand-in
// for a lone surrogate, would take for one another.
TEST(AgreedDigest, DistinctSetsOfProgramsGiveDistinctDigests) {
  testing::FakePaths paths;
  const struct {
    std::vector<Text> one;
    std::vector<Text> other;
  } cases[] = {
      {{u"C:\\a.exe", u"C:\\b.exe"}, {u"C:\\a.exeC:\\b.exe"}},
      {{u"C:\\a\xD800.exe"}, {u"C:\\a\xD801.exe"}},
      {{u"C:\\a\xD800.exe"}, {u"C:\\a\xFFFD.exe"}},
      {{u"C:\\a.exe", u"C:\\b.exe"}, {u"C:\\a.exe", u"C:\\c.exe"}},
      {{}, {u"C:\\a.exe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.other.front()));
    EXPECT_NE(AgreedDigest(c.one, paths), AgreedDigest(c.other, paths));
  }
}

TEST(AgreedDigest, AConfirmationCoversTheSameProgramsOrWithoutDigestAsMany) {
  testing::FakePaths paths;
  const std::vector<Text> agreed = {u"C:\\Foo\\a.exe", u"C:\\Foo\\b.exe"};
  const std::vector<Text> swapped = {u"C:\\Foo\\evil1.exe", u"C:\\Foo\\evil2.exe"};
  const Confirmation withDigest{.count = 2, .digest = AgreedDigest(agreed, paths)};
  EXPECT_TRUE(Confirms(withDigest, agreed, paths));
  EXPECT_FALSE(Confirms(withDigest, swapped, paths));
  EXPECT_FALSE(Confirms({.count = 3, .digest = withDigest.digest}, agreed, paths));
  EXPECT_TRUE(Confirms({.count = 2, .digest = std::nullopt}, swapped, paths));
  EXPECT_FALSE(Confirms({.count = 1, .digest = std::nullopt}, swapped, paths));
}

}  // namespace
}  // namespace zelvane::tools
