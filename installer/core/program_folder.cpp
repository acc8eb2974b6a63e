#include "installer/core/program_folder.h"

namespace zelvane::installer {

Text ProgramFolder(TextView modulePath) {
  const auto separator = modulePath.rfind(u'\\');
  Text folder(modulePath.substr(0, separator == TextView::npos ? 0 : separator));
  // A drive root keeps its "\" in the folder text, like "C:\".
  if (folder.size() == 2 && folder[1] == u':') folder += u'\\';
  return folder + u'\\';
}

}  // namespace zelvane::installer
