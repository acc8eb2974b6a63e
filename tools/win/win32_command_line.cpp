/*
 * Works on the stored raw line when there is one, otherwise on the process's own. The first entry
 * is dropped as the program name, so a raw line must begin with one: tool.exe /a "b c" yields /a
 * and b c.
 */
#include "tools/win/win32_command_line.h"

#include <windows.h>
#include <shellapi.h>

#include "shared/win/unique_handle.h"
#include "shared/win/wide_text.h"

namespace zelvane::tools::win {

using zelvane::win::FromWide;

Text Win32CommandLine::CommandLine() {
  if (rawLine_) return *rawLine_;
  const wchar_t* line = GetCommandLineW();
  return line ? FromWide(line, lstrlenW(line)) : Text();
}

std::vector<Text> Win32CommandLine::GetWideArguments() {
  int count = 0;
  wchar_t** entries = CommandLineToArgvW(rawLine_ ? zelvane::win::Wide(*rawLine_) : GetCommandLineW(), &count);
  const zelvane::win::UniqueHlocal block(reinterpret_cast<HLOCAL>(entries));
  // With at least one entry, count - 1 below cannot wrap around.
  if (!entries || count < 1) return {};
  // Every argument after the program name; the count is not narrowed.
  std::vector<Text> arguments;
  arguments.reserve(static_cast<size_t>(count) - 1);
  for (int i = 1; i < count; ++i) arguments.push_back(FromWide(entries[i], lstrlenW(entries[i])));
  return arguments;
}

}  // namespace zelvane::tools::win
