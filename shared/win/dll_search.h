// Where the kit's programs let Windows look for a DLL named without a path:
// in the system folder only, so that a DLL lying in the kit's folder or in the
// folder of a clicked file is never loaded in place of the system's own.
#pragma once

#include <windows.h>

namespace zelvane::win {

// kernel32's SetDefaultDllDirectories, which Windows XP and Vista lack (and
// Windows 7 without update KB2533623).
using SetDefaultDllDirectoriesRoutine = BOOL(WINAPI*)(DWORD directoryFlags);

enum class DllSearch {
  SystemFolderOnly,      // SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) took
  CurrentFolderRemoved,  // SetDllDirectoryW(L"") took: the program's own folder is still searched
  Unchanged,             // neither call took
};

// The first thing every program of the kit does, before any DLL is loaded at
// run time. Looks SetDefaultDllDirectories up in kernel32, where it may be
// missing, and falls back to SetDllDirectoryW(L"").
DllSearch RestrictDllSearch();

// The same with the routine given; a null routine takes the fallback.
DllSearch RestrictDllSearch(SetDefaultDllDirectoriesRoutine setDefaultDllDirectories);

}  // namespace zelvane::win
