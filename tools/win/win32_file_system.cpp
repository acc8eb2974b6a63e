#include "tools/win/win32_file_system.h"

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <vector>

#include "shared/win/unique_handle.h"
#include "shared/win/wide_text.h"
#include "tools/core/arguments/run_arguments.h"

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

// GetFinalPathNameByHandleW came with Windows Vista; the tools must start on
// XP, so it is looked up, never imported.
using FinalPathCall = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);

FinalPathCall FinalPathFunction() {
  return reinterpret_cast<FinalPathCall>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW")));
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// Without the \\?\ or \??\ of the long and the native forms: "C:\x", "\\server\share".
std::wstring PlainForm(std::wstring path) {
  if (StartsWith(path, L"\\\\?\\UNC\\") || StartsWith(path, L"\\??\\UNC\\")) return path.erase(2, 6);
  if (StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\??\\")) return path.erase(0, 4);
  return path;
}

// The paths of the step-by-step walk in the form the file calls take.
std::wstring ForCalls(const std::wstring& path) { return WideString(ForFileCalls(FromWide(path))); }

std::optional<Text> FinalPathOfHandle(const std::wstring& folder, FinalPathCall finalPathOf) {
  const zelvane::win::UniqueFile opened(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!opened) return std::nullopt;
  const std::optional<std::wstring> named = Filled([&opened, finalPathOf](wchar_t* buffer, DWORD size) {
    return finalPathOf(opened.get(), buffer, size, 0 /* FILE_NAME_NORMALIZED | VOLUME_NAME_DOS */);
  });
  if (!named) return std::nullopt;
  return FromWide(PlainForm(*named));
}

// Where a drive substituted onto a folder leads ("\??\C:\Windows" for S:),
// with the rest of the path; nothing for a drive of its own.
std::optional<std::wstring> ThroughSubstitutedDrive(const std::wstring& path) {
  if (path.size() < 2 || path[1] != L':') return std::nullopt;
  std::vector<wchar_t> target(MAX_PATH * 2);
  const DWORD length = QueryDosDeviceW(path.substr(0, 2).c_str(), target.data(), static_cast<DWORD>(target.size()));
  if (length == 0) return std::nullopt;
  const std::wstring first(target.data());
  if (!StartsWith(first, L"\\??\\")) return std::nullopt;
  std::wstring led = PlainForm(first);
  while (!led.empty() && led.back() == L'\\') led.pop_back();
  return led + path.substr(2);
}

// What a reparse point says of where it leads.
struct Redirection {
  bool read = false;
  std::wstring target;  // empty: the point's path is where it is
};

// A name of the reparse data's path buffer: offset and length in bytes.
std::optional<std::wstring> BufferName(const std::vector<BYTE>& data, std::size_t buffer, std::size_t field,
                                       DWORD got) {
  USHORT offset = 0, length = 0;
  std::memcpy(&offset, data.data() + field, sizeof offset);
  std::memcpy(&length, data.data() + field + 2, sizeof length);
  if (buffer + offset + length > got || length % 2 != 0) return std::nullopt;
  std::wstring name(length / 2, L'\0');
  std::memcpy(name.data(), data.data() + buffer + offset, length);
  return name;
}

// A mounted volume leads to the first folder it is mounted on, unless that
// is the mount point itself.
Redirection MountedVolume(const std::wstring& point, const std::wstring& volume) {
  std::vector<wchar_t> names(MAX_PATH * 4);
  DWORD needed = 0;
  std::wstring name = L"\\\\?\\" + volume.substr(4);
  if (name.back() != L'\\') name += L'\\';
  if (!GetVolumePathNamesForVolumeNameW(name.c_str(), names.data(), static_cast<DWORD>(names.size()), &needed))
    return {};
  std::wstring first(names.data());
  if (first.empty()) return {};
  if (lstrcmpiW(first.c_str(), (point + L"\\").c_str()) == 0) return {true, {}};
  return {true, first};
}

Redirection ReadReparsePoint(const std::wstring& point) {
  const zelvane::win::UniqueFile opened(
      CreateFileW(ForCalls(point).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!opened) return {};
  std::vector<BYTE> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  if (!DeviceIoControl(opened.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(), static_cast<DWORD>(data.size()),
                       &got, nullptr) ||
      got < 8)
    return {};
  DWORD tag = 0;
  std::memcpy(&tag, data.data(), sizeof tag);
  // Other kinds (deduplication, storage tiers, cloud files) keep the path where it is.
  if (tag != IO_REPARSE_TAG_MOUNT_POINT && tag != IO_REPARSE_TAG_SYMLINK) return {true, {}};
  const bool link = tag == IO_REPARSE_TAG_SYMLINK;
  const std::size_t buffer = link ? 20 : 16;
  if (got < buffer) return {};
  const std::optional<std::wstring> substitute = BufferName(data, buffer, 8, got);
  if (!substitute || substitute->empty()) return {};
  if (StartsWith(*substitute, L"\\??\\Volume{")) return MountedVolume(point, *substitute);
  DWORD flags = 0;
  if (link) std::memcpy(&flags, data.data() + 16, sizeof flags);
  if (!link || !(flags & SYMLINK_FLAG_RELATIVE)) return {true, PlainForm(*substitute)};
  const std::wstring joined = point.substr(0, point.rfind(L'\\') + 1) + *substitute;
  const std::optional<std::wstring> full =
      Filled([&joined](wchar_t* into, DWORD size) { return GetFullPathNameW(joined.c_str(), size, into, nullptr); });
  if (!full) return {};
  return {true, *full};
}

// One step of the walk: the path with its first substituted drive or link
// followed, the path itself when it holds none, nothing when a link on the
// way cannot be read or a folder is missing.
struct Step {
  enum { Final, Moved, Unknown } kind;
  std::wstring path;
};

Step FollowFirst(const std::wstring& path) {
  if (std::optional<std::wstring> moved = ThroughSubstitutedDrive(path)) return {Step::Moved, std::move(*moved)};
  // A network path stays as it is: the guards refuse it.
  if (path.size() < 3 || path[1] != L':' || path[2] != L'\\') return {Step::Final, path};
  for (std::size_t end = path.find(L'\\', 3);; end = path.find(L'\\', end + 1)) {
    const std::wstring prefix = path.substr(0, end);
    const DWORD attributes = GetFileAttributesW(ForCalls(prefix).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return {Step::Unknown, {}};
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      const Redirection redirection = ReadReparsePoint(prefix);
      if (!redirection.read) return {Step::Unknown, {}};
      if (!redirection.target.empty()) {
        std::wstring led = redirection.target;
        while (!led.empty() && led.back() == L'\\') led.pop_back();
        return {Step::Moved, end == std::wstring::npos ? led + L'\\' : led + path.substr(end)};
      }
    }
    if (end == std::wstring::npos) return {Step::Final, path};
  }
}
}  // namespace

bool Win32FileSystem::ListFolder(TextView folder, std::vector<FolderEntry>& entries) {
  const std::wstring pattern = WideString(folder) + L"\\*";
  WIN32_FIND_DATAW data{};
  const zelvane::win::UniqueFind search(FindFirst(pattern, data));
  if (!search) return false;
  do {
    const wchar_t* name = data.cFileName;
    if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
    const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    entries.push_back({FromWide(name, lstrlenW(name)), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, reparse,
                       reparse ? data.dwReserved0 : 0});
  } while (FindNextFileW(search.get(), &data));
  // Any other end leaves the listing partial: the folder was not read.
  return GetLastError() == ERROR_NO_MORE_FILES;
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

std::optional<Text> Win32FileSystem::FinalPath(TextView folder) {
  if (const FinalPathCall finalPathOf = FinalPathFunction()) return FinalPathOfHandle(WideString(folder), finalPathOf);
  return FinalPathStepByStep(folder);
}

std::optional<Text> FinalPathStepByStep(TextView folder) {
  // Windows gives up after as many reparse points on one path.
  constexpr int kMostSteps = 63;
  std::wstring path = PlainForm(WideString(folder));
  for (int step = 0; step <= kMostSteps; ++step) {
    Step next = FollowFirst(path);
    if (next.kind == Step::Unknown) return std::nullopt;
    if (next.kind == Step::Moved) {
      path = std::move(next.path);
      continue;
    }
    const std::wstring forCalls = ForCalls(path);
    const std::optional<std::wstring> longForm =
        Filled([&forCalls](wchar_t* buffer, DWORD size) { return GetLongPathNameW(forCalls.c_str(), buffer, size); });
    if (!longForm) return std::nullopt;
    return FromWide(PlainForm(*longForm));
  }
  return std::nullopt;
}

FileExistence Win32FileSystem::ExistenceOf(TextView path) {
  if (GetFileAttributesW(WideString(ForFileCalls(Text(path))).c_str()) != INVALID_FILE_ATTRIBUTES)
    return FileExistence::Exists;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileExistence::Missing
                                                                        : FileExistence::Unknown;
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
