// The only code of the kit that changes the Windows Firewall.
#pragma once

#include <cstdint>
#include <functional>

#include "shared/core/automation.h"
#include "shared/core/window_host.h"
#include "tools/core/tool_texts.h"

namespace zelvane::tools {

struct FirewallContext {
  ObjectFactory& objects;
  LetWindowBreathe letWindowBreathe;
  std::int32_t OsMajorVersion;
  FirewallAction action;
  // A text no rule name ends in, for the rename that makes removal by name exact.
  std::function<Text()> uniqueSuffix;
};

inline constexpr char16_t kFwMgr[] = u"HNetCfg.FwMgr";
inline constexpr char16_t kFwAuthorizedApplication[] = u"HNetCfg.FwAuthorizedApplication";
inline constexpr char16_t kFwPolicy2[] = u"HNetCfg.FwPolicy2";
inline constexpr char16_t kFwRule[] = u"HNetCfg.FWRule";

// Below major version 6 the legacy list of authorized applications, from 6 on
// the advanced rule set. True when every firewall call the action relied on
// succeeded, so the program now stands in the firewall as the action says.
bool ApplyFirewallAction(const FirewallContext& context, const Text& ruleName, const Text& programPath);

}  // namespace zelvane::tools
