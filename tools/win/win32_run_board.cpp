#include "tools/win/win32_run_board.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shared/win/message_pump.h"
#include "shared/win/modules.h"
#include "shared/win/wide_text.h"
#include "shared/win/win32_elevation.h"
#include "tools/win/elevated_descriptor.h"
#include "tools/win/session_descriptor.h"

namespace zelvane::tools::win {
namespace {

using zelvane::win::FindRoutine;
using zelvane::win::UniqueHmodule;
using zelvane::win::UniqueKernelHandle;

// PROCESS_QUERY_LIMITED_INFORMATION, from Vista on: the one query right a
// process of another integrity level may have.
constexpr DWORD kQueryLimitedInformation = 0x1000;
// No one holds the table's mutex longer than a few stores.
constexpr DWORD kTableWaitMilliseconds = 5000;
// The access masks the table's objects grant, as SDDL: all access to a mutex,
// a section and an event.
constexpr wchar_t kMutexRights[] = L"0x1F0001";
constexpr wchar_t kSectionRights[] = L"0xF001F";
constexpr wchar_t kEventRights[] = L"0x1F0003";

// With the rights to wait for it and to read its start time, its program
// file (before Vista by reading its memory), its parent and its token. On
// failure the last error tells whether there is such a process.
UniqueKernelHandle OpenTool(DWORD processId) {
  UniqueKernelHandle process(OpenProcess(SYNCHRONIZE | kQueryLimitedInformation, FALSE, processId));
  if (process || GetLastError() == ERROR_INVALID_PARAMETER) return process;
  for (const DWORD rights : {PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, PROCESS_QUERY_INFORMATION}) {
    process.reset(OpenProcess(SYNCHRONIZE | rights, FALSE, processId));
    if (process || GetLastError() == ERROR_INVALID_PARAMETER) break;
  }
  return process;
}

std::uint64_t StartTimeOf(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

using QueryImageNameRoutine = BOOL(WINAPI*)(HANDLE, DWORD, wchar_t*, DWORD*);
using ModuleFileNameRoutine = DWORD(WINAPI*)(HANDLE, HMODULE, wchar_t*, DWORD);

// psapi from the system folder, only before Vista, where kernel32 cannot
// tell another process's program file.
HMODULE ProcessStatusLibrary() {
  static const UniqueHmodule library = [] {
    std::wstring path(MAX_PATH, L'\0');
    const UINT length = GetSystemDirectoryW(path.data(), MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return UniqueHmodule();
    path.resize(length);
    return UniqueHmodule(LoadLibraryW((path + L"\\psapi.dll").c_str()));
  }();
  return library.get();
}

// The process's program file as a full path; empty where it cannot be told.
std::wstring ImageOf(HANDLE process) {
  static const auto query =
      FindRoutine<QueryImageNameRoutine>(GetModuleHandleW(L"kernel32.dll"), "QueryFullProcessImageNameW");
  std::wstring path(32768, L'\0');
  DWORD length = static_cast<DWORD>(path.size());
  if (query) {
    if (!query(process, 0, path.data(), &length)) return {};
  } else {
    static const auto moduleFileName =
        FindRoutine<ModuleFileNameRoutine>(ProcessStatusLibrary(), "GetModuleFileNameExW");
    length = moduleFileName ? moduleFileName(process, nullptr, path.data(), length) : 0;
  }
  path.resize(length < path.size() ? length : 0);
  return path;
}

// PROCESS_BASIC_INFORMATION, as ntdll fills it in.
struct BasicInformation {
  LONG exitStatus;
  void* environmentBlock;
  ULONG_PTR affinityMask;
  LONG basePriority;
  ULONG_PTR uniqueProcessId;
  ULONG_PTR inheritedFromUniqueProcessId;
};
using QueryInformationRoutine = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
constexpr int kProcessBasicInformation = 0;

std::uint32_t ParentOf(HANDLE process) {
  static const auto query =
      FindRoutine<QueryInformationRoutine>(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess");
  BasicInformation information{};
  if (!query || query(process, kProcessBasicInformation, &information, sizeof information, nullptr) < 0) return 0;
  return static_cast<std::uint32_t>(information.inheritedFromUniqueProcessId);
}

// A running process as the system's list of them tells it.
struct ProcessEntry {
  DWORD id = 0;
  DWORD parent = 0;
  std::wstring file;  // the program file's name
};

using QuerySystemRoutine = LONG(WINAPI*)(int, void*, ULONG, ULONG*);
constexpr int kSystemProcessInformation = 5;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

// Every running process, from one call: the toolhelp snapshot gives the same,
// but under Wine it maps its view anew for every entry it hands out. Empty
// when the list cannot be read.
std::vector<ProcessEntry> RunningProcesses() {
  static const auto query = FindRoutine<QuerySystemRoutine>(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation");
  if (!query) return {};
  // 8-byte units: the entries hold 64-bit counters.
  std::vector<std::uint64_t> buffer(16 * 1024);
  LONG status = kInfoLengthMismatch;
  for (int attempt = 0; attempt < 4 && status == kInfoLengthMismatch; ++attempt) {
    ULONG needed = 0;
    status =
        query(kSystemProcessInformation, buffer.data(), static_cast<ULONG>(buffer.size() * sizeof buffer[0]), &needed);
    if (status == kInfoLengthMismatch) buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed / 8 + 1024));
  }
  if (status < 0) return {};
  std::vector<ProcessEntry> processes;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
  const std::size_t size = buffer.size() * sizeof buffer[0];
  for (std::size_t at = 0; at + sizeof(SYSTEM_PROCESS_INFORMATION) <= size;) {
    const auto& entry = *reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(bytes + at);
    processes.push_back({static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(entry.UniqueProcessId)),
                         static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(entry.InheritedFromUniqueProcessId)),
                         std::wstring(entry.ImageName.Buffer ? entry.ImageName.Buffer : L"",
                                      entry.ImageName.Length / sizeof(wchar_t))});
    if (entry.NextEntryOffset == 0) break;
    at += entry.NextEntryOffset;
  }
  return processes;
}

std::optional<std::uint32_t> ElevationOf(HANDLE process) {
  UniqueKernelHandle token;
  if (!OpenProcessToken(process, TOKEN_QUERY, token.put())) return std::nullopt;
  return static_cast<std::uint32_t>(zelvane::win::TokenElevationOf(token.get()));
}

// The elevated table's object: made with the elevated descriptor, or opened
// and trusted only when no process but an elevated one could have made it.
UniqueKernelHandle ElevatedObject(const wchar_t* rights, const std::function<HANDLE(SECURITY_ATTRIBUTES*)>& create,
                                  const std::function<HANDLE()>& open, bool beforeVista) {
  bool existed = false;
  UniqueKernelHandle object = CreateWithElevatedDescriptor(rights, create, existed);
  if (!object) {
    object.reset(open());
    existed = true;
  }
  if (object && existed && !MadeByAnElevatedProcess(object.get(), beforeVista)) {
    OutputDebugStringW(L"Zelvane: an object of the elevated tools' table was made by another process.\n");
    object.reset();
  }
  return object;
}

}  // namespace

bool Win32RunBoard::OpenSessionTable() {
  const RunTableNames& names = kLimitedRunTable;
  mutex_ = CreateWithSessionDescriptor(
      kMutexRights, [&](SECURITY_ATTRIBUTES* attributes) { return CreateMutexW(attributes, FALSE, names.mutex); });
  if (!mutex_) mutex_.reset(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, names.mutex));
  // Backed by the paging file, zero-filled when new.
  section_ = CreateWithSessionDescriptor(kSectionRights, [&](SECURITY_ATTRIBUTES* attributes) {
    return CreateFileMappingW(INVALID_HANDLE_VALUE, attributes, PAGE_READWRITE, 0, sizeof(RunTable), names.section);
  });
  if (!section_) section_.reset(OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, names.section));
  offered_ = CreateWithSessionDescriptor(kEventRights, [&](SECURITY_ATTRIBUTES* attributes) {
    return CreateEventW(attributes, TRUE, FALSE, names.offered);
  });
  if (!offered_) offered_.reset(OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, names.offered));
  return mutex_ && section_ && offered_;
}

bool Win32RunBoard::OpenElevatedTable() {
  const RunTableNames& names = kElevatedRunTable;
  mutex_ = ElevatedObject(
      kMutexRights, [&](SECURITY_ATTRIBUTES* attributes) { return CreateMutexW(attributes, FALSE, names.mutex); },
      [&] { return OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL, FALSE, names.mutex); }, beforeVista_);
  section_ = ElevatedObject(
      kSectionRights,
      [&](SECURITY_ATTRIBUTES* attributes) {
        return CreateFileMappingW(INVALID_HANDLE_VALUE, attributes, PAGE_READWRITE, 0, sizeof(RunTable), names.section);
      },
      [&] { return OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE | READ_CONTROL, FALSE, names.section); },
      beforeVista_);
  offered_ = ElevatedObject(
      kEventRights,
      [&](SECURITY_ATTRIBUTES* attributes) { return CreateEventW(attributes, TRUE, FALSE, names.offered); },
      [&] { return OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE | READ_CONTROL, FALSE, names.offered); }, beforeVista_);
  return mutex_ && section_ && offered_;
}

RunTable* Win32RunBoard::Table() {
  if (opened_) return static_cast<RunTable*>(view_.get());
  opened_ = true;
  if (!(elevated_ ? OpenElevatedTable() : OpenSessionTable())) {
    OutputDebugStringW(L"Zelvane: the table of shared runs could not be opened; this tool runs on its own.\n");
    mutex_.reset();
    section_.reset();
    offered_.reset();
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

ProcessFacts Win32RunBoard::FactsOf(std::uint32_t processId) {
  ProcessFacts facts;
  const UniqueKernelHandle process = OpenTool(processId);
  if (!process) {
    // No such process; any other failure (access denied) leaves it untold.
    if (GetLastError() == ERROR_INVALID_PARAMETER) facts.seen = ProcessFacts::Seen::Ended;
    return facts;
  }
  if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) {
    facts.seen = ProcessFacts::Seen::Ended;
    return facts;
  }
  facts.seen = ProcessFacts::Seen::Running;
  facts.startTime = StartTimeOf(process.get());
  facts.image = zelvane::win::FromWide(ImageOf(process.get()));
  facts.parentProcessId = ParentOf(process.get());
  facts.elevation = ElevationOf(process.get());
  return facts;
}

bool Win32RunBoard::WaitForEnd(const ToolIdentity& tool, const PumpMessagesFunction& pumpMessages,
                               std::uint32_t timeoutMilliseconds) {
  const UniqueKernelHandle process = OpenTool(tool.processId);
  if (!process || StartTimeOf(process.get()) != tool.startTime) return true;
  return zelvane::win::WaitPumpingMessages(process.get(), timeoutMilliseconds, pumpMessages) != WAIT_TIMEOUT;
}

std::vector<ToolIdentity> Win32RunBoard::StartedWithThis() {
  std::vector<ToolIdentity> started;
  const std::vector<ProcessEntry> processes = RunningProcesses();
  const DWORD self = GetCurrentProcessId();
  const auto own = std::find_if(processes.begin(), processes.end(),
                                [self](const ProcessEntry& process) { return process.id == self; });
  if (own == processes.end()) return started;
  // Another program of the same name, or this one from another folder, has
  // no record of this table to wait for.
  const std::wstring image = ImageOf(GetCurrentProcess());
  for (const ProcessEntry& process : processes) {
    if (process.id == self || process.parent != own->parent ||
        lstrcmpiW(process.file.c_str(), own->file.c_str()) != 0) {
      continue;
    }
    const UniqueKernelHandle tool = OpenTool(process.id);
    if (!tool || lstrcmpiW(ImageOf(tool.get()).c_str(), image.c_str()) != 0) continue;
    started.push_back({process.id, StartTimeOf(tool.get())});
  }
  return started;
}

void Win32RunBoard::SignalOffer() {
  if (offered_) SetEvent(offered_.get());
}

void Win32RunBoard::ResetOfferSignal() {
  if (offered_) ResetEvent(offered_.get());
}

bool Win32RunBoard::WaitForOffer(const std::vector<ToolIdentity>& tools, const PumpMessagesFunction& pumpMessages,
                                 std::uint32_t timeoutMilliseconds) {
  if (!offered_) return false;
  std::vector<UniqueKernelHandle> owned;
  std::vector<HANDLE> handles = {offered_.get()};
  for (const ToolIdentity& tool : tools) {
    if (handles.size() == MAXIMUM_WAIT_OBJECTS - 1) break;
    UniqueKernelHandle process = OpenTool(tool.processId);
    if (!process || StartTimeOf(process.get()) != tool.startTime) return true;  // it has ended
    handles.push_back(process.get());
    owned.push_back(std::move(process));
  }
  return zelvane::win::WaitPumpingMessages(handles, timeoutMilliseconds, pumpMessages) != WAIT_TIMEOUT;
}

}  // namespace zelvane::tools::win
