// The message a tool shows when its work is done.
#pragma once

#include <vector>

#include "shared/core/elevated_retry.h"
#include "shared/core/text.h"
#include "shared/core/window_host.h"

namespace zelvane::tools {

// The lists of the report, in the order they appear; ChangedInPart stays last.
enum class ReportList {
  RefusedAccess,
  NotAccepted,
  Busy,
  LockNotTaken,
  FolderUnreadable,
  NoProgramsInFolder,
  NoSuchFolder,
  ChangedInPart
};

struct ListedProgram {
  ReportList list;
  Text ruleName;
  Text path;
};

struct Report {
  Text text;
  MessageIcon icon = MessageIcon::Information;
};

// So that the box fits a 1024 x 768 screen with its button in sight.
inline constexpr std::size_t kMostNamesShown = 20;
inline constexpr std::size_t kLongestNameShown = 64;

// The count and the build's suffix, then, for the programs that did not
// take the action, a list per cause with its heading (the access refusal's
// says what `advice` says can be done in this run): at most
// kMostNamesShown names in all, each cut to kLongestNameShown, with its
// folder where two listed files share a name, and a last line that counts
// the rest.
Report ComposeReport(long long count, TextView suffix, const std::vector<ListedProgram>& notChanged,
                     RefusalAdvice advice);

// The programs' names as the report's lists show them, one a line (their
// `list` aside): at most kMostNamesShown, then the line that counts the rest.
Text NameLines(const std::vector<ListedProgram>& programs);

}  // namespace zelvane::tools
