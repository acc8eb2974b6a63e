/*
 * Narrows the process's DLL search by trying the stricter call first and a weaker one after it,
 * and tells the caller which took.
 */
#include "shared/win/dll_search.h"

#include "shared/win/modules.h"

namespace zelvane::win {

DllSearch RestrictDllSearch() {
  return RestrictDllSearch(
      FindRoutine<SetDefaultDllDirectoriesRoutine>(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories"));
}

DllSearch RestrictDllSearch(SetDefaultDllDirectoriesRoutine setDefaultDllDirectories) {
  // A routine that is present but fails takes the fallback too.
  if (setDefaultDllDirectories && setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    return DllSearch::SystemFolderOnly;
  }
  return SetDllDirectoryW(L"") ? DllSearch::CurrentFolderRemoved : DllSearch::Unchanged;
}

}  // namespace zelvane::win
