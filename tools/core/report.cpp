#include "tools/core/report.h"

#include <unordered_set>

#include "tools/core/tool_texts.h"

namespace zelvane::tools {

Report ComposeReport(long long argumentCount, TextView suffix, const std::vector<Text>& failedRuleNames) {
  Report report{DecimalText(argumentCount) + Text(suffix)};
  if (failedRuleNames.empty()) return report;
  report.icon = MessageIcon::Warning;
  report.text += u"\n\n";
  report.text += kNotChangedHeading;
  std::unordered_set<Text> listed;
  for (const Text& name : failedRuleNames) {
    if (listed.insert(name).second) report.text += u"\n" + name;
  }
  return report;
}

}  // namespace zelvane::tools
