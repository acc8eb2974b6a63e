/*
 * Carries out the installer's registry operations below HKEY_CLASSES_ROOT and turns Windows status
 * codes into the installer's own outcomes. Both writing methods go through one helper that creates
 * or opens the key, each asking just for the access right it needs. No handle is kept between
 * calls, so each method takes a full path and works on its own.
 */
#include "installer/win/classes_root_registry.h"

#include <windows.h>

#include "shared/win/unique_handle.h"
#include "shared/win/wide_text.h"

namespace zelvane::installer::win {
namespace {

LSTATUS CreateClassesKey(const Text& path, REGSAM access, zelvane::win::UniqueHkey& key) {
  return RegCreateKeyExW(HKEY_CLASSES_ROOT, zelvane::win::Wide(path), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                         nullptr, key.put(), nullptr);
}

WriteOutcome AsWriteOutcome(LSTATUS status) {
  switch (status) {
    case ERROR_SUCCESS:
      return WriteOutcome::Written;
    case ERROR_ACCESS_DENIED:
      return WriteOutcome::AccessDenied;
    default:
      return WriteOutcome::Refused;
  }
}

}  // namespace

WriteOutcome ClassesRootRegistry::CreateKey(const Text& path) {
  // The right to add subkeys is what the later steps need of the key.
  zelvane::win::UniqueHkey key;
  return AsWriteOutcome(CreateClassesKey(path, KEY_CREATE_SUB_KEY, key));
}

WriteOutcome ClassesRootRegistry::SetString(const Text& path, const Text& valueName, const Text& data) {
  zelvane::win::UniqueHkey key;
  const LSTATUS opened = CreateClassesKey(path, KEY_SET_VALUE, key);
  // No value is attempted without the key. If the value itself is refused below, the key stays,
  // even when this call has just created it.
  if (opened != ERROR_SUCCESS) return AsWriteOutcome(opened);
  // In bytes, with the terminating NUL.
  const auto size = static_cast<DWORD>((data.size() + 1) * sizeof(char16_t));
  // For "abc" the size is (3 + 1) * 2 = 8 bytes.
  return AsWriteOutcome(RegSetValueExW(key.get(), zelvane::win::Wide(valueName), 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(data.c_str()), size));
}

// RegDeleteKeyW does not delete a key that still has subkeys, so a tree has to go from its deepest
// keys upwards.
DeleteOutcome ClassesRootRegistry::DeleteKey(const Text& path) {
  switch (RegDeleteKeyW(HKEY_CLASSES_ROOT, zelvane::win::Wide(path))) {
    case ERROR_SUCCESS:
      return DeleteOutcome::Deleted;
    case ERROR_FILE_NOT_FOUND:
      return DeleteOutcome::NotFound;
    case ERROR_ACCESS_DENIED:
      return DeleteOutcome::AccessDenied;
    default:
      return DeleteOutcome::Refused;
  }
}

std::vector<Text> ClassesRootRegistry::SubkeyNames(const Text& path) {
  std::vector<Text> names;
  zelvane::win::UniqueHkey key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, zelvane::win::Wide(path), 0, KEY_ENUMERATE_SUB_KEYS, key.put()) !=
      ERROR_SUCCESS) {
    return names;
  }
  // A key name has at most 255 characters.
  wchar_t name[256];
  for (DWORD index = 0;; ++index) {
    // Reset on each round, because the call replaces the buffer size with the length of the name
    // it found.
    DWORD length = 256;
    // The end of the list and a failure both stop here, keeping the names read so far.
    if (RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.push_back(zelvane::win::FromWide(name, length));
  }
  return names;
}

}  // namespace zelvane::installer::win
