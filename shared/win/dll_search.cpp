#include "shared/win/dll_search.h"

namespace zelvane::win {

DllSearch RestrictDllSearch() {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  // A routine's address comes back as FARPROC whatever its type.
  const auto routine = kernel ? reinterpret_cast<SetDefaultDllDirectoriesRoutine>(
                                    reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
                              : nullptr;
  return RestrictDllSearch(routine);
}

DllSearch RestrictDllSearch(SetDefaultDllDirectoriesRoutine setDefaultDllDirectories) {
  if (setDefaultDllDirectories && setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    return DllSearch::SystemFolderOnly;
  }
  return SetDllDirectoryW(L"") ? DllSearch::CurrentFolderRemoved : DllSearch::Unchanged;
}

}  // namespace zelvane::win
