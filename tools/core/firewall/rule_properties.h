// What the kit's tools write: the properties of a new advanced rule and of a
// new entry of the legacy list, and how a value read back compares with one
// written.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "shared/core/automation.h"
#include "tools/core/firewall/firewall_action.h"

namespace zelvane::tools {

inline constexpr std::int16_t kProtocolAny = 256;
inline constexpr std::int32_t kAllProfiles = 0x7FFFFFFF;
inline constexpr std::int16_t kActionBlock = 0;
inline constexpr std::int16_t kActionAllow = 1;
inline constexpr std::int16_t kDirectionIn = 1;
inline constexpr std::int16_t kDirectionOut = 2;
inline constexpr std::int16_t kIpVersionAny = 2;
inline constexpr std::int16_t kScopeAll = 0;

// Every property of an advanced rule that the tools leave at a new rule's
// value, as the versions brought them: Windows 7 added the edge traversal
// options, Windows 8 the app packages, owners and authorized lists.
inline constexpr const char16_t* kUnwrittenProperties[] = {u"ServiceName",
                                                           u"LocalPorts",
                                                           u"RemotePorts",
                                                           u"LocalAddresses",
                                                           u"RemoteAddresses",
                                                           u"IcmpTypesAndCodes",
                                                           u"Interfaces",
                                                           u"InterfaceTypes",
                                                           u"Grouping",
                                                           u"EdgeTraversalOptions",
                                                           u"LocalAppPackageId",
                                                           u"LocalUserOwner",
                                                           u"LocalUserAuthorizedList",
                                                           u"RemoteUserAuthorizedList",
                                                           u"RemoteMachineAuthorizedList",
                                                           u"SecureFlags"};

// In the order they are written.
std::vector<Property> RuleProperties(FirewallAction action, bool inbound, const ProgramArgument& argument);
std::vector<Property> EntryProperties(FirewallAction action, const ProgramArgument& argument);

// Whether a value read back is the one written: late binding widens the
// numbers (an I2 written reads as an I4), and an empty value reads as the
// empty text.
bool SameValue(const Value& read, const Value& written);

// A number read back, however late binding widened it; nothing for a value
// of another kind.
std::optional<std::int32_t> AsNumber(const Value& value);

}  // namespace zelvane::tools
