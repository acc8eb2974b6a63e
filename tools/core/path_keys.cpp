#include "tools/core/path_keys.h"

#include <algorithm>

namespace zelvane::tools {
namespace {

bool IsMachineVariable(TextView name) {
  return std::any_of(kMachineVariables.begin(), kMachineVariables.end(),
                     [name](TextView known) { return EqualsIgnoringCase(known, name); });
}

}  // namespace

std::optional<Text> ExpandMachineVariables(TextView text, PathFacts& facts) {
  if (text.find(u'%') == TextView::npos) return std::nullopt;
  Text expanded;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto open = text.find(u'%', at);
    if (open == TextView::npos) {
      expanded.append(text.substr(at));
      break;
    }
    const auto close = text.find(u'%', open + 1);
    // A lone "%" or a "%%" gives up the whole text; neither is kept as a literal sign.
    if (close == TextView::npos || close == open + 1) return std::nullopt;
    const TextView name = text.substr(open + 1, close - open - 1);
    if (!IsMachineVariable(name)) return std::nullopt;
    const std::optional<Text> value = facts.MachineVariable(name);
    if (!value) return std::nullopt;
    expanded.append(text.substr(at, open - at));
    expanded.append(*value);
    if (expanded.size() > kLongestExpansion) return std::nullopt;
    at = close + 1;
  }
  // Needed again after the loop, because the text behind the last variable is appended just before
  // the break and so misses the check inside.
  if (expanded.size() > kLongestExpansion) return std::nullopt;
  return expanded;
}

std::vector<Text> ArgumentKeys(TextView argument, PathFacts& facts) {
  std::vector<Text> keys{facts.FoldCase(argument)};
  if (const std::optional<Text> longForm = facts.LongPathName(argument)) {
    Text folded = facts.FoldCase(*longForm);
    if (folded != keys.front()) keys.push_back(std::move(folded));
  }
  return keys;
}

}  // namespace zelvane::tools
