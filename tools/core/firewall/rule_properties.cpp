#include "tools/core/firewall/rule_properties.h"

namespace zelvane::tools {

std::vector<Property> RuleProperties(FirewallAction action, bool inbound, const ProgramArgument& argument) {
  std::vector<Property> properties = {{u"Name", argument.ruleName},
                                      {u"Description", argument.ruleName},
                                      {u"ApplicationName", argument.path},
                                      {u"Protocol", kProtocolAny},
                                      {u"Enabled", true},
                                      {u"Profiles", kAllProfiles},
                                      {u"Action", action == FirewallAction::Allow ? kActionAllow : kActionBlock},
                                      {u"Direction", inbound ? kDirectionIn : kDirectionOut}};
  if (inbound) properties.push_back({u"EdgeTraversal", true});
  return properties;
}

std::vector<Property> EntryProperties(FirewallAction action, const ProgramArgument& argument) {
  return {{u"Name", argument.ruleName},  {u"ProcessImageFileName", argument.path},
          {u"IPVersion", kIpVersionAny}, {u"RemoteAddresses", Text(u"*")},
          {u"Scope", kScopeAll},         {u"Enabled", action == FirewallAction::Allow}};
}

bool SameValue(const Value& read, const Value& written) {
  if (std::holds_alternative<Text>(written) || std::holds_alternative<std::monostate>(written)) {
    Text readText, writtenText;
    return AsText(read, readText) && AsText(written, writtenText) && readText == writtenText;
  }
  if (const auto* flag = std::get_if<bool>(&written)) {
    const auto* readFlag = std::get_if<bool>(&read);
    return readFlag && *readFlag == *flag;
  }
  const std::optional<std::int32_t> expected = AsNumber(written);
  return expected && AsNumber(read) == expected;
}

std::optional<std::int32_t> AsNumber(const Value& value) {
  if (const auto* small = std::get_if<std::int16_t>(&value)) return *small;
  if (const auto* large = std::get_if<std::int32_t>(&value)) return *large;
  return std::nullopt;
}

}  // namespace zelvane::tools
