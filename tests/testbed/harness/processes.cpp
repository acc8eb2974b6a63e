// Starting the programs under test with an exact command line, environment
// and token, the processes they start in turn; and the text and path forms
// the harness passes them.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cwctype>
#include <memory>
#include <system_error>

#include "shared/win/unique_handle.h"
#include "shared/win/wide_text.h"
#include "tests/testbed/harness/harness.h"

namespace zelvane::harness {

namespace {

// This process's linked token: the limited one where this one is elevated.
zelvane::win::UniqueKernelHandle LinkedToken() {
  zelvane::win::UniqueKernelHandle own;
  // TOKEN_QUERY is enough to read the linked token; the handle that comes back is a new one, which
  // the returned wrapper owns.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, own.put())) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "OpenProcessToken failed");
  }
  TOKEN_LINKED_TOKEN linked{};
  DWORD size = 0;
  if (!GetTokenInformation(own.get(), TokenLinkedToken, &linked, sizeof linked, &size)) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            "GetTokenInformation(TokenLinkedToken) failed");
  }
  return zelvane::win::UniqueKernelHandle(linked.LinkedToken);
}

}  // namespace

ChildProcess ChildProcess::Start(const std::wstring& exactCommandLine, const std::wstring& currentDirectory,
                                 const Environment& extraEnvironment, StartToken token, bool suspended) {
  // The current environment with the extras set on top, sorted as Windows keeps it.
  std::vector<std::pair<std::wstring, std::wstring>> variables;
  {
    struct Deleter {
      void operator()(wchar_t* block) const { FreeEnvironmentStringsW(block); }
    };
    std::unique_ptr<wchar_t, Deleter> block(GetEnvironmentStringsW());
    // The block is a run of null-terminated strings ended by an empty one, so each step skips the
    // text and its terminator.
    for (const wchar_t* entry = block.get(); entry && *entry; entry += wcslen(entry) + 1) {
      std::wstring line(entry);
      // Names such as "=C:" start with '=', so look for the separator after it.
      size_t equals = line.find(L'=', 1);
      if (equals == std::wstring::npos) continue;
      variables.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
  }
  // Removing every match before appending keeps each name once; if the extras themselves repeat a
  // name, the last value wins. An empty value stays in the block as "NAME=".
  for (const auto& [name, value] : extraEnvironment) {
    auto same = [&](const auto& variable) { return _wcsicmp(variable.first.c_str(), name.c_str()) == 0; };
    variables.erase(std::remove_if(variables.begin(), variables.end(), same), variables.end());
    variables.emplace_back(name, value);
  }
  std::stable_sort(variables.begin(), variables.end(),
                   [](const auto& a, const auto& b) { return _wcsicmp(a.first.c_str(), b.first.c_str()) < 0; });
  std::wstring environment;
  for (const auto& [name, value] : variables) {
    environment += name + L'=' + value;
    environment += L'\0';
  }
  // A second null ends the block: A=1 and B=2 become "A=1\0B=2\0\0".
  environment += L'\0';

  // CreateProcessW may write into its command line, so it gets a mutable, null-terminated copy
  // rather than the caller's constant string.
  std::vector<wchar_t> commandLine(exactCommandLine.begin(), exactCommandLine.end());
  commandLine.push_back(L'\0');

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  const wchar_t* folder = currentDirectory.empty() ? nullptr : currentDirectory.c_str();
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (suspended ? CREATE_SUSPENDED : 0);
  // The temporary from LinkedToken lives until the end of this full expression, so the token stays
  // open during the call. LinkedToken itself throws if there is no linked token to read.
  const bool started = token == StartToken::Own
                           ? CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, flags,
                                            environment.data(), folder, &startup, &info)
                           : CreateProcessAsUserW(LinkedToken().get(), nullptr, commandLine.data(), nullptr, nullptr,
                                                  FALSE, flags, environment.data(), folder, &startup, &info);
  if (!started) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            "CreateProcessW failed for " + ToUtf8(exactCommandLine));
  }
  ChildProcess child;
  child.process_.reset(info.hProcess);
  child.thread_.reset(info.hThread);
  child.pid_ = info.dwProcessId;
  return child;
}

void ChildProcess::Resume() {
  // A thread that was not suspended just keeps running, and an object without a thread is left
  // alone.
  if (thread_) ResumeThread(thread_.get());
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(std::move(other.process_)), thread_(std::move(other.thread_)), pid_(std::exchange(other.pid_, 0)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The process held so far must end before its handle is replaced, or nothing here could stop
    // it later. The self-assignment check keeps this from killing the very process being kept.
    Kill();
    process_ = std::move(other.process_);
    thread_ = std::move(other.thread_);
    pid_ = std::exchange(other.pid_, 0);
  }
  return *this;
}

std::optional<DWORD> ChildProcess::WaitForExit(DWORD timeoutMs) {
  // The wait decides whether it has ended, not the code, since a running process reports
  // STILL_ACTIVE (259), which is also a possible exit code. An object without a process gives
  // nullopt too, and a timeout of 0 only polls.
  if (!process_ || WaitForSingleObject(process_.get(), timeoutMs) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  if (!GetExitCodeProcess(process_.get(), &code)) return std::nullopt;
  return code;
}

bool ChildProcess::Running() const { return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

void ChildProcess::Kill() {
  if (Running()) {
    TerminateProcess(process_.get(), 1);
    // TerminateProcess only starts the termination, so this waits up to 5 seconds for the end. The
    // handle is kept, so WaitForExit can still read the code, 1 for a process ended here.
    // Processes it started are not touched.
    WaitForSingleObject(process_.get(), 5000);
  }
}

std::string ToUtf8(const std::wstring& text) { return zelvane::ToUtf8(zelvane::win::FromWide(text)); }

std::wstring FromUtf8(const std::string& text) { return zelvane::win::WideString(zelvane::FromUtf8(text)); }

// The path should be absolute: "/home/a" becomes "Z:\home\a", while "a/b" would become "Z:a\b",
// relative to the current directory of that drive.
std::wstring FromUnixPath(const std::wstring& unixPath) {
  std::wstring path = L"Z:" + unixPath;
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

std::wstring FromUnixPath(const std::string& unixPath) { return FromUnixPath(FromUtf8(unixPath)); }

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

std::vector<DWORD> ChildrenOf(DWORD pid, const std::vector<std::wstring>& programFiles) {
  std::vector<DWORD> children;
  zelvane::win::UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (snapshot.get() == INVALID_HANDLE_VALUE) {
    // A failed snapshot is INVALID_HANDLE_VALUE, not null, so it is let go here to keep the
    // wrapper from closing it.
    snapshot.release();
    return children;
  }
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    // Only direct children match; a caller that wants grandchildren has to ask again with each ID
    // returned.
    if (entry.th32ParentProcessID != pid) continue;
    const bool listed = programFiles.empty() ||
                        std::any_of(programFiles.begin(), programFiles.end(), [&entry](const std::wstring& file) {
                          // szExeFile holds the file name without its folder, so the list needs
                          // bare names such as "tool.exe"; a full path would match nothing.
                          return lstrcmpiW(file.c_str(), entry.szExeFile) == 0;
                        });
    if (listed) children.push_back(entry.th32ProcessID);
  }
  return children;
}

}  // namespace zelvane::harness
