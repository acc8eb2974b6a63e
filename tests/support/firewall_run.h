// The firewall action as the core's tests run it: against a host that
// records each pump, a clock that moves only when told, the paths of a
// machine the test chooses, and temporary names that no seeded rule carries.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "shared/core/automation.h"
#include "tests/support/tools_core_fakes.h"
#include "tools/core/firewall/firewall_action.h"
#include "tools/core/firewall/program_rules.h"
#include "tools/core/run/pump_by_clock.h"

namespace zelvane::testing {

struct FirewallRun {
  // Each temporary name ends in the mark, a number new to this run, and "}".
  explicit FirewallRun(Text suffixMark = u" {unique-") : suffixMark(std::move(suffixMark)) {}

  RecordingHost host;
  FakeClock clock;
  FakePaths paths;
  Text suffixMark;
  int suffixes = 0;

  // One action on the arguments, messages pumped through the host.
  std::vector<tools::ArgumentOutcome> Apply(ObjectFactory& objects, tools::FirewallAction action,
                                            const std::vector<tools::ProgramArgument>& arguments, std::int32_t major) {
    tools::MessagePump messagePump(host.Pump(), clock);
    return Apply(objects, messagePump, action, arguments, major);
  }

  // The same, pumping as the test's own message pump says.
  std::vector<tools::ArgumentOutcome> Apply(ObjectFactory& objects, tools::MessagePump& messagePump,
                                            tools::FirewallAction action,
                                            const std::vector<tools::ProgramArgument>& arguments, std::int32_t major) {
    ObjectMaker maker(objects);
    const tools::FirewallContext context{
        maker, messagePump, paths, major, action, [this] { return suffixMark + DecimalText(++suffixes) + u"}"; }};
    return tools::ApplyFirewallAction(context, arguments);
  }

  // What the rules view reads of the programs, messages pumped through the host.
  tools::RulesView ReadRules(ObjectFactory& objects, const std::vector<tools::ProgramArgument>& programs,
                             std::int32_t major) {
    tools::MessagePump messagePump(host.Pump(), clock);
    ObjectMaker maker(objects);
    const tools::FirewallContext context{
        maker, messagePump, paths, major, tools::FirewallAction::Rules, [] { return Text(); }};
    return tools::ReadProgramsRules(context, programs);
  }
};

}  // namespace zelvane::testing
