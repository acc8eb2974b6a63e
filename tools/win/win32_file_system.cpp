/*
 * Answers questions about folders, paths and drives by passing wide strings to Win32 and turning
 * the results back into Text. Failure shows as false, Unknown or an empty optional, with no error
 * code. Text of unknown length is read into a MAX_PATH buffer that grows for a limited number of
 * retries. No method keeps state, so they can be called in any order.
 */
#include "tools/win/win32_file_system.h"

#include <windows.h>

#include <vector>

#include "shared/win/unique_handle.h"
#include "shared/win/wide_text.h"

namespace zelvane::tools::win {
namespace {

using zelvane::win::FromWide;
using zelvane::win::WideString;

// FindExInfoBasic and the large fetch came with Windows 7; before, the
// standard level is all there is.
constexpr FINDEX_INFO_LEVELS kInfoBasic = static_cast<FINDEX_INFO_LEVELS>(1);
constexpr DWORD kLargeFetch = 2;

HANDLE FindFirst(const std::wstring& pattern, WIN32_FIND_DATAW& data) {
  const HANDLE search =
      FindFirstFileExW(pattern.c_str(), kInfoBasic, &data, FindExSearchNameMatch, nullptr, kLargeFetch);
  // Only a rejected parameter leads to the plain search; other failures, such as a missing folder,
  // return at once.
  if (search != INVALID_HANDLE_VALUE || GetLastError() != ERROR_INVALID_PARAMETER) return search;
  return FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch, nullptr, 0);
}

std::optional<Text> Expanded(const std::wstring& text) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length = ExpandEnvironmentStringsW(text.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    // The length counts the terminating null, so one equal to the buffer size still fits: 260
    // gives 259 characters, while 261 resizes and retries.
    if (length <= buffer.size()) return FromWide(buffer.data(), length - 1);
    buffer.resize(length);
  }
  return std::nullopt;
}

// A call that fills a buffer and answers the length it needs when too short.
template <typename Call>
std::optional<std::wstring> Filled(Call call) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length = call(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    // Success leaves the null out of the length and a short buffer counts it in, so equality means
    // too short. A path of 299 characters first answers 300, then fits in 301.
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(length + 1);
  }
  return std::nullopt;
}

}  // namespace

// Appends to entries without clearing them; false means the search could not start.
bool Win32FileSystem::ListFolder(TextView folder, std::vector<FolderEntry>& entries) {
  const std::wstring pattern = WideString(folder) + L"\\*";
  WIN32_FIND_DATAW data{};
  const zelvane::win::UniqueFind search(FindFirst(pattern, data));
  if (!search) return false;
  do {
    const wchar_t* name = data.cFileName;
    // Skips "." and ".." but keeps names like ".git"; continue still runs the loop condition,
    // which fetches the next entry.
    if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
    // dwReserved0 holds a reparse tag only when this attribute is set.
    const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    entries.push_back({FromWide(name, lstrlenW(name)), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, reparse,
                       reparse ? data.dwReserved0 : 0});
  } while (FindNextFileW(search.get(), &data));
  return true;
}

bool Win32FileSystem::IsFolder(TextView path) {
  const DWORD attributes = GetFileAttributesW(WideString(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<Text> Win32FileSystem::LongForm(TextView path) {
  const std::wstring source = WideString(path);
  // The path is made absolute first, without needing to exist; the long form is then looked up on
  // disk, so a missing file gives nullopt.
  const std::optional<std::wstring> full = Filled(
      [&source](wchar_t* buffer, DWORD size) { return GetFullPathNameW(source.c_str(), size, buffer, nullptr); });
  if (!full) return std::nullopt;
  const std::optional<std::wstring> longForm =
      Filled([&full](wchar_t* buffer, DWORD size) { return GetLongPathNameW(full->c_str(), buffer, size); });
  if (!longForm) return std::nullopt;
  return FromWide(*longForm);
}

DriveKind Win32FileSystem::KindOfDrive(TextView root) {
  switch (GetDriveTypeW(WideString(root).c_str())) {
    case DRIVE_REMOTE:
      return DriveKind::Remote;
    case DRIVE_UNKNOWN:
    case DRIVE_NO_ROOT_DIR:
      return DriveKind::Unknown;
    // Removable, optical and RAM drives count as local too.
    default:
      return DriveKind::Local;
  }
}

std::optional<Text> Win32FileSystem::ProfilesFolder() {
  zelvane::win::UniqueHkey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0, KEY_READ,
                    key.put()) != ERROR_SUCCESS)
    return std::nullopt;
  std::vector<wchar_t> value(MAX_PATH);
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD type = 0;
    // Set anew on each attempt, because the query overwrites it with the size in bytes: 600 bytes
    // needed makes a buffer of 301 characters.
    DWORD bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    const LONG read = RegQueryValueExW(key.get(), L"ProfilesDirectory", nullptr, &type,
                                       reinterpret_cast<BYTE*>(value.data()), &bytes);
    if (read == ERROR_MORE_DATA) {
      value.resize(bytes / sizeof(wchar_t) + 1);
      continue;
    }
    if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
    // The value need not end in its NUL.
    std::wstring text(value.data(), bytes / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    // Both string types are expanded, so %SystemDrive%\Users becomes C:\Users where that variable
    // is C:.
    return Expanded(text);
  }
  return std::nullopt;
}

}  // namespace zelvane::tools::win
