#include "tools/core/firewall_action.h"

namespace zelvane::tools {

std::vector<ArgumentOutcome> ApplyFirewallAction(const FirewallContext& context,
                                                 const std::vector<ProgramArgument>& arguments) {
  if (arguments.empty()) return {};
  // The legacy manager and its profile, whatever the generation.
  DispatchPtr manager;
  HResult result = context.objects.Create(kFwMgr, manager);
  DispatchPtr profile;
  if (Succeeded(result) && manager)
    profile = ReadObject(ReadObject(manager, u"LocalPolicy", &result), u"CurrentProfile", &result);
  result = RequireObject(result, profile);
  context.messagePump.WhenDue();
  if (context.OsMajorVersion < 6) return ApplyToAuthorizedApplications(context, profile, result, arguments);
  return ApplyToRuleSet(context, arguments);
}

}  // namespace zelvane::tools
