#include "tools/win/win32_run_board.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shared/win/message_pump.h"
#include "shared/win/modules.h"
#include "tools/win/session_descriptor.h"

namespace zelvane::tools::win {
namespace {

using zelvane::win::UniqueKernelHandle;

// PROCESS_QUERY_LIMITED_INFORMATION, from Vista on: the one query right a
// process of another integrity level may have.
constexpr DWORD kQueryLimitedInformation = 0x1000;
// No one holds the table's mutex longer than a few stores.
constexpr DWORD kTableWaitMilliseconds = 5000;

// With the rights to wait for it and to read its start time.
UniqueKernelHandle OpenTool(DWORD processId) {
  UniqueKernelHandle process(OpenProcess(SYNCHRONIZE | kQueryLimitedInformation, FALSE, processId));
  if (!process) process.reset(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, processId));
  return process;
}

std::uint64_t StartTimeOf(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

using QueryImageNameRoutine = BOOL(WINAPI*)(HANDLE, DWORD, wchar_t*, DWORD*);

// The process's program file, where Windows can tell it (from Vista on);
// empty otherwise.
std::wstring ImageOf(HANDLE process) {
  static const auto query =
      zelvane::win::FindRoutine<QueryImageNameRoutine>(GetModuleHandleW(L"kernel32.dll"), "QueryFullProcessImageNameW");
  if (!query) return {};
  std::wstring path(32768, L'\0');
  DWORD length = static_cast<DWORD>(path.size());
  if (!query(process, 0, path.data(), &length)) return {};
  path.resize(length);
  return path;
}

}  // namespace

RunTable* Win32RunBoard::Table() {
  if (opened_) return static_cast<RunTable*>(view_.get());
  opened_ = true;
  mutex_ = CreateWithSessionDescriptor(
      L"0x1F0001", [](SECURITY_ATTRIBUTES* attributes) { return CreateMutexW(attributes, FALSE, kRunTableMutexName); });
  if (!mutex_) mutex_.reset(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kRunTableMutexName));
  // Backed by the paging file, zero-filled when new.
  section_ = CreateWithSessionDescriptor(L"0xF001F", [](SECURITY_ATTRIBUTES* attributes) {
    return CreateFileMappingW(INVALID_HANDLE_VALUE, attributes, PAGE_READWRITE, 0, sizeof(RunTable), kRunTableName);
  });
  if (!section_) section_.reset(OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, kRunTableName));
  offered_ = CreateWithSessionDescriptor(L"0x1F0003", [](SECURITY_ATTRIBUTES* attributes) {
    return CreateEventW(attributes, TRUE, FALSE, kRunOfferEventName);
  });
  if (!offered_) offered_.reset(OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, kRunOfferEventName));
  if (!mutex_ || !section_ || !offered_) {
    OutputDebugStringW(L"Zelvane: the table of shared runs could not be opened; this tool runs on its own.\n");
    return nullptr;
  }
  view_.reset(MapViewOfFile(section_.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(RunTable)));
  return static_cast<RunTable*>(view_.get());
}

bool Win32RunBoard::LockTable() {
  if (!mutex_) return false;
  // A holder killed halfway leaves it abandoned; the records are made to be read so.
  const DWORD result = WaitForSingleObject(mutex_.get(), kTableWaitMilliseconds);
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

void Win32RunBoard::UnlockTable() { ReleaseMutex(mutex_.get()); }

ToolIdentity Win32RunBoard::Self() {
  if (!self_) self_ = ToolIdentity{GetCurrentProcessId(), StartTimeOf(GetCurrentProcess())};
  return *self_;
}

bool Win32RunBoard::IsRunning(const ToolIdentity& tool) {
  if (tool.processId == 0) return false;
  const UniqueKernelHandle process = OpenTool(tool.processId);
  // A process this one may not look at is there.
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT && StartTimeOf(process.get()) == tool.startTime;
}

void Win32RunBoard::WaitForEnd(const ToolIdentity& tool, const PumpMessagesFunction& pumpMessages) {
  const UniqueKernelHandle process = OpenTool(tool.processId);
  if (!process || StartTimeOf(process.get()) != tool.startTime) return;
  zelvane::win::WaitPumpingMessages(process.get(), INFINITE, pumpMessages);
}

std::vector<ToolIdentity> Win32RunBoard::StartedWithThis() {
  std::vector<ToolIdentity> started;
  UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (snapshot.get() == INVALID_HANDLE_VALUE) {
    snapshot.release();
    return started;
  }
  std::vector<PROCESSENTRY32W> processes;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    processes.push_back(entry);
  }
  const DWORD self = GetCurrentProcessId();
  const auto own = std::find_if(processes.begin(), processes.end(),
                                [self](const PROCESSENTRY32W& process) { return process.th32ProcessID == self; });
  if (own == processes.end()) return started;
  // Another program of the same name, or this one from another folder, has
  // no record of this table to wait for.
  const std::wstring image = ImageOf(GetCurrentProcess());
  for (const PROCESSENTRY32W& process : processes) {
    if (process.th32ProcessID == self || process.th32ParentProcessID != own->th32ParentProcessID ||
        lstrcmpiW(process.szExeFile, own->szExeFile) != 0) {
      continue;
    }
    const UniqueKernelHandle tool = OpenTool(process.th32ProcessID);
    if (!tool || lstrcmpiW(ImageOf(tool.get()).c_str(), image.c_str()) != 0) continue;
    started.push_back({process.th32ProcessID, StartTimeOf(tool.get())});
  }
  return started;
}

void Win32RunBoard::SignalOffer() {
  if (offered_) SetEvent(offered_.get());
}

void Win32RunBoard::ResetOfferSignal() {
  if (offered_) ResetEvent(offered_.get());
}

bool Win32RunBoard::WaitForOffer(const std::vector<ToolIdentity>& tools, const PumpMessagesFunction& pumpMessages) {
  std::vector<UniqueKernelHandle> owned;
  std::vector<HANDLE> handles = {offered_.get()};
  for (const ToolIdentity& tool : tools) {
    if (handles.size() == MAXIMUM_WAIT_OBJECTS - 1) break;
    UniqueKernelHandle process = OpenTool(tool.processId);
    if (!process || StartTimeOf(process.get()) != tool.startTime) return true;  // it has ended
    handles.push_back(process.get());
    owned.push_back(std::move(process));
  }
  return zelvane::win::WaitPumpingMessages(handles, kLongestOfferWait, pumpMessages) != WAIT_TIMEOUT;
}

}  // namespace zelvane::tools::win
