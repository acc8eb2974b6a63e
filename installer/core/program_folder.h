// The kit's folder, as the menu's icon and command values name it, and
// whether Explorer can use commands that name it.
#pragma once

#include <cstddef>

#include "shared/core/text.h"

namespace zelvane::installer {

// The folder text of the module path followed by "\". At a drive root the
// folder text "C:\" already ends in "\" and still gets one more.
Text ProgramFolder(TextView modulePath);

// The longest command value the menu writes: MAX_PATH less its NUL. Explorer
// does not reliably start longer verb commands.
inline constexpr std::size_t kLongestExplorerCommand = 259;

enum class FolderProblem {
  None,
  // Explorer expands "%" in a command: "%1" and the like become the clicked
  // path, "%NAME%" an environment variable.
  Percent,
  // A file class's command value would be longer than kLongestExplorerCommand.
  TooLong,
  // Only the folder class's command values, longer by their folder switch,
  // would be.
  TooLongForFolderEntries,
};

// Whether the menu's entries may name `folder` (as ProgramFolder gives it).
// A folder too long only for the folder class's entries still gets the file
// classes' entries; with any other problem it gets no entries at all.
FolderProblem CheckProgramFolder(TextView folder);

}  // namespace zelvane::installer
