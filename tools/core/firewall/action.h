// What a tool does to a program's firewall rules.
#pragma once

namespace zelvane::tools {

enum class FirewallAction { Remove, Block, Allow };

}  // namespace zelvane::tools
