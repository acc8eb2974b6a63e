// The two procedures ApplyFirewallAction chooses between, after the start
// they share: for the firewall procedure's own files only.
#pragma once

#include <vector>

#include "shared/core/automation.h"
#include "tools/core/firewall/firewall_action.h"

namespace zelvane::tools {

// Below Windows 6.0, the legacy list of authorized applications.
// `profileResult` says why the profile is missing when it is.
std::vector<ArgumentOutcome> ApplyToAuthorizedApplications(const FirewallContext& context, const DispatchPtr& profile,
                                                           HResult profileResult,
                                                           const std::vector<ProgramArgument>& arguments,
                                                           VanishedPrograms* vanished);
// From Windows 6.0 on, the advanced firewall's rule set.
std::vector<ArgumentOutcome> ApplyToRuleSet(const FirewallContext& context,
                                            const std::vector<ProgramArgument>& arguments, VanishedPrograms* vanished);

// Removes a program's entry from a legacy list, which keys them by path; a
// program that is not listed is already where this wants it.
HResult RemoveListedEntry(const DispatchPtr& list, const Text& path);

// The advanced firewall's rule set, from its policy; nothing, with `result`
// saying why, when it could not be had.
DispatchPtr OpenRuleSet(ObjectMaker& objects, HResult& result);

// The legacy profiles, NET_FW_PROFILE_TYPE: a program's entry may be in either.
inline constexpr std::int32_t kDomainProfileType = 0;
inline constexpr std::int32_t kStandardProfileType = 1;

// The legacy firewall's local policy, and one profile's list of authorized
// applications from it; nothing, with `result` saying why, when it could not
// be had.
DispatchPtr OpenLegacyPolicy(ObjectMaker& objects, HResult& result);
DispatchPtr OpenProfileList(const DispatchPtr& policy, std::int32_t profileType, HResult& result);

// The rule set removes by name, and other rules may share a rule's: the rule
// first gets a name no other rule has, then that name goes. A rule that was
// renamed but stays gets its name back where the firewall lets it;
// `nameLost` when it could not.
HResult RemoveUnderOwnName(const DispatchPtr& ruleSet, const DispatchPtr& rule, const Text& name,
                           const Text& uniqueSuffix, bool& nameLost);

// Whether a vanished program's rules go: for Remove always, for Allow and
// Block when its file is surely gone. `spelling` is its full plain path.
bool VanishedRulesGo(FirewallAction action, const VanishedPrograms& vanished, TextView spelling);

}  // namespace zelvane::tools
