// The message a tool shows when its work is done.
#pragma once

#include <vector>

#include "shared/core/text.h"
#include "shared/core/window_host.h"

namespace zelvane::tools {

struct Report {
  Text text;
  MessageIcon icon = MessageIcon::Information;
};

// The count and the build's suffix, then the rule names that did not take
// effect, if any, each once.
Report ComposeReport(long long argumentCount, TextView suffix, const std::vector<Text>& failedRuleNames);

}  // namespace zelvane::tools
