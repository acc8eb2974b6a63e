/*
 * Hands out the process's own command line, whole or split into arguments without the program
 * name, asking Windows afresh on each call.
 */
#include "unicode_command_line.h"

#include <windows.h>
#include <shellapi.h>

#include "win/unique_handle.h"
#include "win/wide_text.h"

namespace zelvane::win {

Text UnicodeCommandLine::CommandLine() {
  const wchar_t* line = GetCommandLineW();
  return line ? FromWide(line, lstrlenW(line)) : Text();
}

std::vector<Text> UnicodeCommandLine::GetWideArguments() {
  int count = 0;
  wchar_t** entries = CommandLineToArgvW(GetCommandLineW(), &count);
  // The pointer array and its strings share one allocation, so this single owner covers all the
  // entries until the return.
  const UniqueHlocal block(reinterpret_cast<HLOCAL>(entries));
  if (!entries || count < 1) return {};
  // Every argument after the program name; the count is not narrowed.
  std::vector<Text> arguments;
  arguments.reserve(static_cast<size_t>(count) - 1);
  for (int i = 1; i < count; ++i) arguments.push_back(FromWide(entries[i], lstrlenW(entries[i])));
  return arguments;
}

}  // namespace zelvane::win
