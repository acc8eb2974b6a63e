// What the firewall holds for programs, read and changed in nothing: from
// 6.0 on the rules Allow, Block and Remove would take for each (found as
// they find them), and the services' rules that name it only through
// variables or its long form, which they leave alone; below 6.0 its entry
// in each profile's list of authorized applications.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/core/firewall/firewall_action.h"
#include "tools/core/firewall/rule_properties.h"

namespace zelvane::tools {

// One rule of a program, as the rule set holds it.
struct ShownRule {
  // Whether its properties could be read; when not, nothing below holds.
  bool read = true;
  Text name;
  bool allows = false;
  bool inbound = false;
  bool enabled = true;
  // Every property as the kit's tools write it, whatever its name.
  bool kitShape = false;
  // NET_FW_IP_PROTOCOL: kProtocolAny, 6 TCP, 17 UDP, 1 ICMPv4, 58 ICMPv6, or another number.
  std::int32_t protocol = kProtocolAny;
  // "*" or empty when any.
  Text localPorts;
  Text remotePorts;
  Text remoteAddresses;
  // The NET_FW_PROFILE2 bits; kAllProfiles (or all three bits) when all.
  std::int32_t profiles = kAllProfiles;
  Text serviceName;
  Text grouping;
  // The program path exactly as stored, and whether that is another
  // spelling than the program's path (a variable, an 8.3 name, another
  // form; letter case alone is none).
  Text application;
  bool otherSpelling = false;
  // Alike in every property but its name to an earlier rule of the program.
  bool duplicate = false;
  // A service's rule that names the program only through variables or its
  // long form: the tools leave it alone.
  bool serviceOnly = false;
};

// Below 6.0: where a program stands in one profile's list.
enum class ListedEntry { NotListed, Allowed, NotAllowed, Unread };

struct ProgramRules {
  ProgramArgument program;
  // kOk unless a failure left unknown whether a rule is the program's (its
  // path, or the walk, could not be read). A rule known to be its own that
  // could not be read further is one of `rules`, unread, and not this.
  HResult read = kOk;
  // From 6.0 on, in the rule set's order.
  std::vector<ShownRule> rules;
  // Below 6.0.
  ListedEntry domain = ListedEntry::NotListed;
  ListedEntry standard = ListedEntry::NotListed;
};

struct RulesView {
  // kOk when the rule set (below 6.0 the lists) could be had; otherwise the
  // firewall is not available, and `programs` say nothing.
  HResult opened = kOk;
  bool legacy = false;  // below 6.0
  // One per program, in argument order.
  std::vector<ProgramRules> programs;
  // Every program's rules were read, and nothing unknown is left.
  bool Whole() const;
};

// One look over the rule set (below 6.0: both profiles' lists) for all
// programs. No two programs may name the same file.
RulesView ReadProgramsRules(const FirewallContext& context, const std::vector<ProgramArgument>& programs);

}  // namespace zelvane::tools
