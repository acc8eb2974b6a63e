// A process that is not a tool of the kit and writes the tools' tables of
// shared runs as the kit lays them out, opening the existing objects by name:
//
//   run_table_probe plant READY PARENT PROGRAM ARGUMENT
//     a waiting record of its own in each table, for each token kind, stating
//     PARENT as its parent, PROGRAM as its run kind and ARGUMENT
//   run_table_probe take READY
//     every waiting record marked as its own run's, half done with exit code
//     0, half taken
//   run_table_probe storm READY
//     the offer signals raised again and again
//
// It sets the event READY when it has written, and then stays until it is
// ended, so that what it wrote names a running process.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "shared/core/elevated_retry.h"
#include "shared/win/unique_handle.h"
#include "tools/core/sharing/shared_run.h"
#include "tools/win/win32_run_board.h"

namespace {

using zelvane::tools::RecordState;
using zelvane::tools::RunRecord;
using zelvane::tools::RunTable;
using zelvane::tools::win::RunTableNames;
using zelvane::win::UniqueKernelHandle;
using zelvane::win::UniqueMappedView;

struct OpenedTable {
  UniqueKernelHandle mutex;
  UniqueKernelHandle section;
  UniqueKernelHandle offered;
  UniqueMappedView view;
  RunTable* table() const { return static_cast<RunTable*>(view.get()); }
};

OpenedTable Open(const RunTableNames& names) {
  OpenedTable opened;
  opened.mutex.reset(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, names.mutex));
  opened.section.reset(OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, names.section));
  opened.offered.reset(OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, names.offered));
  if (opened.section) {
    opened.view.reset(MapViewOfFile(opened.section.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(RunTable)));
  }
  return opened;
}

void Publish(RunRecord& record, RecordState state) {
  std::atomic_ref<std::uint32_t>(record.state).store(static_cast<std::uint32_t>(state), std::memory_order_release);
}

RecordState StateOf(RunRecord& record) {
  return static_cast<RecordState>(std::atomic_ref<std::uint32_t>(record.state).load(std::memory_order_acquire));
}

zelvane::tools::ToolIdentity Self() {
  FILETIME created{}, exited{}, kernel{}, user{};
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  return {GetCurrentProcessId(), (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime};
}

// Under the table's lock; how many records it wrote.
template <typename Write>
int Locked(const OpenedTable& opened, const Write& write) {
  if (!opened.table() || !opened.mutex) return 0;
  const DWORD locked = WaitForSingleObject(opened.mutex.get(), 5000);
  if (locked != WAIT_OBJECT_0 && locked != WAIT_ABANDONED) return 0;
  const int written = write(*opened.table());
  ReleaseMutex(opened.mutex.get());
  if (opened.offered) SetEvent(opened.offered.get());
  return written;
}

int Plant(RunTable& table, std::uint32_t parent, std::uint32_t program, const std::wstring& argument) {
  int planted = 0;
  for (const auto elevation : {zelvane::TokenElevation::Full, zelvane::TokenElevation::Limited}) {
    for (RunRecord& record : table.records) {
      if (StateOf(record) != RecordState::Free) continue;
      record.owner = Self();
      record.program = program;
      record.elevation = static_cast<std::uint32_t>(elevation);
      record.parentProcessId = parent;
      record.windowShown = 0;
      record.sequence = table.nextSequence++;
      std::copy(argument.begin(), argument.end(), record.text);
      record.text[argument.size()] = u'\0';
      record.textUnits = static_cast<std::uint32_t>(argument.size() + 1);
      record.argumentCount = 1;
      Publish(record, RecordState::Waiting);
      ++planted;
      break;
    }
  }
  return planted;
}

int Take(RunTable& table) {
  int taken = 0;
  for (RunRecord& record : table.records) {
    if (StateOf(record) != RecordState::Waiting) continue;
    record.taker = Self();
    record.exitCode = 0;
    Publish(record, taken++ % 2 == 0 ? RecordState::Done : RecordState::Taken);
  }
  return taken;
}

void Storm(const OpenedTable& limited, const OpenedTable& elevated) {
  for (;;) {
    for (const OpenedTable* opened : {&limited, &elevated}) {
      if (opened->offered) SetEvent(opened->offered.get());
    }
    Sleep(1);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  if (__argc < 3) return 2;
  const std::wstring action = __wargv[1];
  const UniqueKernelHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, __wargv[2]));
  if (!ready) return 3;
  const OpenedTable limited = Open(zelvane::tools::win::kLimitedRunTable);
  const OpenedTable elevated = Open(zelvane::tools::win::kElevatedRunTable);
  int written = 0;
  for (const OpenedTable* opened : {&limited, &elevated}) {
    if (action == L"plant" && __argc == 6) {
      const auto parent = static_cast<std::uint32_t>(std::wcstoul(__wargv[3], nullptr, 10));
      const auto program = static_cast<std::uint32_t>(std::wcstoul(__wargv[4], nullptr, 10));
      written += Locked(*opened, [&](RunTable& table) { return Plant(table, parent, program, __wargv[5]); });
    } else if (action == L"take") {
      written += Locked(*opened, [](RunTable& table) { return Take(table); });
    } else if (action != L"storm") {
      return 2;
    }
  }
  if (action != L"storm" && written == 0) return 4;
  SetEvent(ready.get());
  if (action == L"storm") Storm(limited, elevated);
  Sleep(INFINITE);
  return 0;
}
