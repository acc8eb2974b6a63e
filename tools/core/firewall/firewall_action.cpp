#include "tools/core/firewall/firewall_action.h"

#include "tools/core/firewall/firewall_procedures.h"

namespace zelvane::tools {

std::vector<ArgumentOutcome> ApplyFirewallAction(const FirewallContext& context,
                                                 const std::vector<ProgramArgument>& arguments,
                                                 VanishedPrograms* vanished) {
  const bool asksTheDisk = context.action != FirewallAction::Remove;
  if (vanished && (vanished->folders.empty() || (asksTheDisk && !vanished->files))) vanished = nullptr;
  if (arguments.empty() && !vanished) return {};
  // The legacy manager and its profile, whatever the generation.
  HResult result = kOk;
  const DispatchPtr policy = OpenLegacyPolicy(context.objects, result);
  DispatchPtr profile = Succeeded(result) ? ReadObject(policy, u"CurrentProfile", &result) : nullptr;
  result = RequireObject(result, profile);
  context.messagePump.WhenDue();
  if (context.OsMajorVersion < 6) return ApplyToAuthorizedApplications(context, profile, result, arguments, vanished);
  return ApplyToRuleSet(context, arguments, vanished);
}

bool VanishedRulesGo(FirewallAction action, const VanishedPrograms& vanished, TextView spelling) {
  return action == FirewallAction::Remove || vanished.files->ExistenceOf(spelling) == FileExistence::Missing;
}

}  // namespace zelvane::tools
