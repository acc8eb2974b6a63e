// What a tool does to a program's firewall rules. Rules changes none: it
// shows them.
#pragma once

namespace zelvane::tools {

enum class FirewallAction { Remove, Block, Allow, Rules };

// Whether the tool changes the firewall: every one but Rules.
constexpr bool ChangesRules(FirewallAction action) { return action != FirewallAction::Rules; }

}  // namespace zelvane::tools
