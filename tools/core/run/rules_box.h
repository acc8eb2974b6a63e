// What Rules shows: the rules the firewall holds for each program, in words.
#pragma once

#include <cstddef>

#include "tools/core/firewall/program_rules.h"
#include "tools/core/run/report.h"

namespace zelvane::tools {

// The same room as the report's lists: headings, rule lines and the lines
// below 6.0 share it; the blank lines between programs are free.
inline constexpr std::size_t kMostRuleLinesShown = kMostNamesShown;

// The box's text and icon: per program its heading and a line per rule (below
// 6.0 a line per list it is in), the programs a blank line apart, at most
// kMostRuleLinesShown lines and then one that counts the rest. The icon
// warns only when the firewall is not available.
Report ComposeRulesBox(const RulesView& view);

// One rule's line, "Block in \"Game server\", TCP local port 27015, private
// profile": what it does, then only what differs from any.
Text RuleLine(const ShownRule& rule);

}  // namespace zelvane::tools
