// The installer's registry adapter against Wine's real registry: keys made
// with the keys above them, REG_SZ values with their exact sizes, and the
// three outcomes of a deletion.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "installer/win/classes_root_registry.h"
#include "shared/win/unique_handle.h"
#include "shared/win/wide_text.h"

namespace zelvane::installer::win {
namespace {

using zelvane::win::UniqueHkey;

// Every key the tests make lies below this one, so deleting its tree removes them all.
const Text kRoot = u"ZelvaneAdapterTest";

struct StoredValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
};

// Gives nullopt when the key or the value is missing, which keeps a missing value apart from one
// that is present with no bytes.
std::optional<StoredValue> ReadValue(const Text& key, const Text& name) {
  UniqueHkey opened;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, zelvane::win::Wide(key), 0, KEY_QUERY_VALUE, opened.put()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  StoredValue value;
  DWORD size = 0;
  // With no buffer the call reports only type and size; the second call then fills a buffer of
  // exactly that size.
  if (RegQueryValueExW(opened.get(), zelvane::win::Wide(name), nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.bytes.resize(size);
  RegQueryValueExW(opened.get(), zelvane::win::Wide(name), nullptr, &value.type, value.bytes.data(), &size);
  return value;
}

// Any failure to open the key counts as absent, not only a missing key.
bool KeyExists(const Text& key) {
  UniqueHkey opened;
  return RegOpenKeyExW(HKEY_CLASSES_ROOT, zelvane::win::Wide(key), 0, KEY_READ, opened.put()) == ERROR_SUCCESS;
}

class ClassesRootRegistryTest : public ::testing::Test {
 protected:
  // Clears what a run that ended before its TearDown may have left. With nothing there the call
  // just fails, and its result is ignored.
  void SetUp() override { RegDeleteTreeW(HKEY_CLASSES_ROOT, zelvane::win::Wide(kRoot)); }
  void TearDown() override { RegDeleteTreeW(HKEY_CLASSES_ROOT, zelvane::win::Wide(kRoot)); }
  ClassesRootRegistry registry_;
};

TEST_F(ClassesRootRegistryTest, CreateKeyMakesTheMissingKeysAboveIt) {
  const Text deep = kRoot + u"\\exefile\\Shell\\Cmd1";
  EXPECT_EQ(registry_.CreateKey(deep), WriteOutcome::Written);
  EXPECT_TRUE(KeyExists(deep));
  // Opening an existing key keeps what it holds.
  ASSERT_EQ(registry_.SetString(deep, u"MUIVerb", u"kept"), WriteOutcome::Written);
  // The value set above shows that this second call opened the key and did not replace it.
  EXPECT_EQ(registry_.CreateKey(deep), WriteOutcome::Written);
  EXPECT_TRUE(ReadValue(deep, u"MUIVerb").has_value());
}

// The key is not created beforehand, so SetString has to make it for the first case. The empty
// name stands for the key's default value.
TEST_F(ClassesRootRegistryTest, SetStringStoresRegSzWithItsTerminatingNul) {
  const Text key = kRoot + u"\\values";
  const struct {
    const char16_t* name;
    Text data;
  } cases[] = {
      {u"", u"default value"},
      {u"empty", u""},
      {u"command", u"\"C:\\Program Files\\\u00DCber Kit\\Allow.exe\"\"%1\""},
      {u"\u65E5\u672C", u"\u65E5\u672C\u8A9E"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(registry_.SetString(key, c.name, c.data), WriteOutcome::Written) << ToUtf8(c.name);
    const auto stored = ReadValue(key, c.name);
    ASSERT_TRUE(stored) << ToUtf8(c.name);
    EXPECT_EQ(stored->type, static_cast<DWORD>(REG_SZ));
    // The size counts the terminating NUL in bytes: "default value" has 13 units, so (13 + 1) * 2
    // = 28, and the empty text still takes 2. This must hold before the reads below, which index
    // by it.
    ASSERT_EQ(stored->bytes.size(), (c.data.size() + 1) * sizeof(char16_t)) << ToUtf8(c.name);
    // Built from the expected length, so the NUL stays out of the comparison and is checked by
    // itself, one byte at a time.
    const Text readBack(reinterpret_cast<const char16_t*>(stored->bytes.data()), c.data.size());
    EXPECT_EQ(readBack, c.data);
    EXPECT_EQ(stored->bytes[stored->bytes.size() - 1], 0);
    EXPECT_EQ(stored->bytes[stored->bytes.size() - 2], 0);
  }
}

TEST_F(ClassesRootRegistryTest, DeleteKeyTellsDeletedFromMissingFromRefused) {
  const Text parent = kRoot + u"\\verb";
  const Text child = parent + u"\\command";
  ASSERT_EQ(registry_.SetString(child, u"", u"x"), WriteOutcome::Written);

  // The registry does not delete a key that still has subkeys, so the child has to go before the
  // parent can.
  EXPECT_EQ(registry_.DeleteKey(parent), DeleteOutcome::AccessDenied) << "a key with subkeys stays";
  EXPECT_TRUE(KeyExists(child));
  EXPECT_EQ(registry_.DeleteKey(child), DeleteOutcome::Deleted);
  EXPECT_FALSE(KeyExists(child));
  EXPECT_EQ(registry_.DeleteKey(parent), DeleteOutcome::Deleted);
  // The same call as the line before, now on a key that is gone: a repeated deletion is told apart
  // from a successful one.
  EXPECT_EQ(registry_.DeleteKey(parent), DeleteOutcome::NotFound);
  EXPECT_EQ(registry_.DeleteKey(kRoot + u"\\no\\such\\key"), DeleteOutcome::NotFound);
}

TEST_F(ClassesRootRegistryTest, SubkeyNamesAreTheKeysDirectlyBelow) {
  const Text verb = kRoot + u"\\verb";
  ASSERT_EQ(registry_.CreateKey(verb + u"\\command"), WriteOutcome::Written);
  ASSERT_EQ(registry_.CreateKey(verb + u"\\Fremd \u00DC\u65E5\\deeper"), WriteOutcome::Written);
  std::vector<Text> names = registry_.SubkeyNames(verb);
  // Sorted so that the test does not depend on the order of enumeration. The comparison is by code
  // unit, which puts "F" (0x46) before "c" (0x63).
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<Text>{u"Fremd \u00DC\u65E5", u"command"}));
  // A key without subkeys and a missing key both give an empty list, so a caller cannot tell them
  // apart by it.
  EXPECT_TRUE(registry_.SubkeyNames(verb + u"\\command").empty());
  EXPECT_TRUE(registry_.SubkeyNames(kRoot + u"\\no\\such\\key").empty());
}

}  // namespace
}  // namespace zelvane::installer::win
