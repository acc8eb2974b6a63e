#include "installer/core/program_folder.h"

#include "installer/core/menu_layouts.h"

namespace zelvane::installer {

Text ProgramFolder(TextView modulePath) {
  const auto separator = modulePath.rfind(u'\\');
  Text folder(modulePath.substr(0, separator == TextView::npos ? 0 : separator));
  // A drive root keeps its "\" in the folder text, like "C:\".
  if (folder.size() == 2 && folder[1] == u':') folder += u'\\';
  return folder + u'\\';
}

FolderProblem CheckProgramFolder(TextView folder) {
  if (folder.find(u'%') != TextView::npos) return FolderProblem::Percent;
  if (LongestFileCommand(folder) > kLongestExplorerCommand) return FolderProblem::TooLong;
  if (LongestFolderCommand(folder) > kLongestExplorerCommand) return FolderProblem::TooLongForFolderEntries;
  return FolderProblem::None;
}

}  // namespace zelvane::installer
