// The message a tool shows when its work is done.
#pragma once

#include <vector>

#include "shared/core/elevated_retry.h"
#include "shared/core/text.h"
#include "shared/core/window_host.h"

namespace zelvane::tools {

// The lists of the report, in the order they appear: the information lists
// first, which leave the icon alone, then the causes of programs not
// changed; ChangedInPart stays last.
enum class ReportList {
  VanishedRemoved,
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

// Whether a list only informs: its programs took the action.
constexpr bool IsInformation(ReportList list) { return list == ReportList::VanishedRemoved; }

// The count and the build's suffix, then a list per kind with its heading:
// the information lists, then for the programs that did not take the action
// one per cause (the access refusal's heading says what `advice` says can be
// done in this run). At most kMostNamesShown names in all, each cut to
// kLongestNameShown, with its folder where two listed files share a name,
// and a last line that counts the rest. The icon warns when a program is
// listed under a cause.
Report ComposeReport(long long count, TextView suffix, const std::vector<ListedProgram>& listed, RefusalAdvice advice);

// What follows the last name shown when `left` more are not: "… and 12 more".
Text MoreNamesText(std::size_t left);

// The names of the programs at these paths as the report's lists show them,
// one a line: at most kMostNamesShown, then the line that counts the rest.
Text NameLines(const std::vector<Text>& paths);

// A program as a list names it; the views are the caller's.
struct NamedPath {
  TextView ruleName;
  TextView path;
};

// How every list of the kit shows these programs, one name each in their
// order: the rule name, with its folder in parentheses where another of them
// has that name (in any letter case) but another path, cut as ShortenedName.
std::vector<Text> ShownNames(const std::vector<NamedPath>& programs);

// The text cut to kLongestNameShown units, the last an ellipsis when cut.
Text ShortenedName(Text text);

}  // namespace zelvane::tools
