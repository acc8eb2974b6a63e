// The firewall action as the core's tests run it: against a host that
// records each breath, a clock that moves only when told, the paths of a
// machine the test chooses, and temporary names that no seeded rule carries.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "shared/core/automation.h"
#include "tests/support/core_fakes.h"
#include "tools/core/breathing.h"
#include "tools/core/firewall_action.h"

namespace zelvane::testing {

struct FirewallRun {
  // Each temporary name ends in the mark, a number new to this run, and "}".
  explicit FirewallRun(Text suffixMark = u" {unique-") : suffixMark(std::move(suffixMark)) {}

  RecordingHost host;
  FakeClock clock;
  FakePaths paths;
  Text suffixMark;
  int suffixes = 0;

  // One action on the arguments, the window breathing through the host.
  std::vector<tools::ArgumentOutcome> Apply(ObjectFactory& objects, tools::FirewallAction action,
                                            const std::vector<tools::ProgramArgument>& arguments, std::int32_t major) {
    tools::Breather breather(host.Breathe(), clock);
    return Apply(objects, breather, action, arguments, major);
  }

  // The same, breathing as the test's own breather says.
  std::vector<tools::ArgumentOutcome> Apply(ObjectFactory& objects, tools::Breather& breather,
                                            tools::FirewallAction action,
                                            const std::vector<tools::ProgramArgument>& arguments, std::int32_t major) {
    const tools::FirewallContext context{
        objects, breather, paths, major, action, [this] { return suffixMark + DecimalText(++suffixes) + u"}"; }};
    return tools::ApplyFirewallAction(context, arguments);
  }
};

}  // namespace zelvane::testing
