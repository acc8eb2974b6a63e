#include "tools/core/run/rules_box.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "tools/core/run/tool_texts.h"

namespace zelvane::tools {
namespace {

const char16_t* Direction(const ShownRule& rule) {
  if (rule.allows) return rule.inbound ? kAllowIn : kAllowOut;
  return rule.inbound ? kBlockIn : kBlockOut;
}

bool IsAny(TextView value) { return value.empty() || value == u"*"; }

Text ProtocolName(std::int32_t protocol) {
  switch (protocol) {
    case 6:
      return kProtocolTcp;
    case 17:
      return kProtocolUdp;
    case 1:
      return kProtocolIcmpV4;
    case 58:
      return kProtocolIcmpV6;
    default:
      return kProtocolNumbered + DecimalText(protocol);
  }
}

// "80,443" and "27015-27030" are several; "RPC-EPMap" is one keyword.
bool IsSeveralPorts(TextView ports) {
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const bool rangeDash = ports[i] == u'-' && i > 0 && ports[i - 1] >= u'0' && ports[i - 1] <= u'9';
    if (ports[i] == u',' || rangeDash) return true;
  }
  return false;
}

Text ProtocolAndPorts(const ShownRule& rule) {
  if (rule.protocol == kProtocolAny) return {};
  Text text = ProtocolName(rule.protocol);
  const bool local = !IsAny(rule.localPorts);
  if (local) text += (IsSeveralPorts(rule.localPorts) ? kLocalPorts : kLocalPort) + rule.localPorts;
  if (!IsAny(rule.remotePorts)) {
    text += local ? kRuleItemJoiner : u" ";
    text += (IsSeveralPorts(rule.remotePorts) ? kRemotePorts : kRemotePort) + rule.remotePorts;
  }
  return text;
}

// Nothing when the rule holds in all three profiles.
Text ProfilesText(std::int32_t profiles) {
  constexpr std::pair<std::int32_t, const char16_t*> kNames[] = {
      {1, kDomainProfileName}, {2, kPrivateProfileName}, {4, kPublicProfileName}};
  std::vector<const char16_t*> names;
  for (const auto& [bit, name] : kNames) {
    if (profiles & bit) names.push_back(name);
  }
  if (names.size() == std::size(kNames)) return {};
  if (names.empty()) return kNoProfile;
  if (names.size() == 1) return names[0] + Text(kOneProfile);
  return names[0] + Text(kProfileNamesJoiner) + names[1] + kProfiles;
}

std::vector<Text> DifferencesFromAny(const ShownRule& rule) {
  std::vector<Text> items = {ProtocolAndPorts(rule), ProfilesText(rule.profiles)};
  if (!IsAny(rule.remoteAddresses)) items.push_back(kRemoteAddresses + rule.remoteAddresses);
  if (rule.serviceName == u"*") items.push_back(kEveryService);
  else if (!rule.serviceName.empty()) items.push_back(kService + rule.serviceName);
  if (!rule.grouping.empty()) items.push_back(kGroupBefore + rule.grouping + kGroupAfter);
  if (rule.otherSpelling) items.push_back(kStoredPath + rule.application);
  std::erase_if(items, [](const Text& item) { return item.empty(); });
  return items;
}

Text ProfileLine(TextView name, ListedEntry entry, const char16_t* profile) {
  switch (entry) {
    case ListedEntry::Allowed:
      return Text(name) + kAllowedInBefore + profile + kAllowedInAfter;
    case ListedEntry::NotAllowed:
      return Text(name) + kListedInBefore + profile + kListedInAfter;
    case ListedEntry::Unread:
      return Text(name) + kEntryUnreadBefore + profile + kEntryUnreadAfter;
    case ListedEntry::NotListed:
      break;
  }
  return {};
}

// Below 6.0 a line per list the program is in, the standard profile first.
std::vector<Text> LegacyLines(const ProgramRules& program, TextView name) {
  std::vector<Text> lines;
  for (Text line : {ProfileLine(name, program.standard, kStandardProfileName),
                    ProfileLine(name, program.domain, kDomainProfileName)}) {
    if (!line.empty()) lines.push_back(std::move(line));
  }
  if (lines.empty()) lines.push_back(Text(name) + kInNoList);
  return lines;
}

Text Heading(TextView name, std::size_t rules) {
  if (rules == 0) return Text(name) + kHasNoRules;
  return Text(name) + kHasRulesBefore + CountedText(rules, kHasOneRuleAfter, kHasRulesAfter);
}

// From 6.0 on the heading, then a line per rule: all but the first count as
// rules. The failure that leaves unknown whose rules were not read is one more.
std::vector<Text> ProgramLines(const ProgramRules& program, TextView name, bool legacy) {
  std::vector<Text> lines;
  if (legacy) {
    lines = LegacyLines(program, name);
  } else {
    lines.push_back(Heading(name, program.rules.size()));
    for (const ShownRule& rule : program.rules) lines.push_back(RuleLine(rule));
  }
  if (!Succeeded(program.read)) lines.push_back(kOthersUnread);
  return lines;
}

Text MoreLine(std::size_t rulesLeft, std::size_t programsLeft) {
  Text line = kMoreBefore;
  if (rulesLeft == 0) return line + CountedText(programsLeft, kMoreOneProgram, kMorePrograms);
  line += CountedText(rulesLeft, kMoreOneRule, kMoreRules);
  if (programsLeft > 0)
    line += kProgramsNotShownBefore + CountedText(programsLeft, kOneProgramNotShown, kProgramsNotShown);
  return line;
}

std::vector<Text> ProgramNames(const RulesView& view) {
  std::vector<NamedPath> named;
  named.reserve(view.programs.size());
  for (const ProgramRules& program : view.programs) named.push_back({program.program.ruleName, program.program.path});
  return ShownNames(named);
}

}  // namespace

Text RuleLine(const ShownRule& rule) {
  if (!rule.read) return kRuleUnread;
  Text line = Direction(rule);
  if (!rule.enabled) line += kRuleOff;
  line += rule.kitShape ? Text(kRuleInKitShape) : u" \"" + ShortenedName(rule.name) + u"\"";
  for (const Text& item : DifferencesFromAny(rule)) line += kRuleItemJoiner + item;
  if (rule.duplicate) line += kRuleDuplicate;
  if (rule.serviceOnly) line += kRuleOfService;
  return line;
}

Report ComposeRulesBox(const RulesView& view) {
  if (!Succeeded(view.opened)) return {kFirewallUnavailable, MessageIcon::Warning};
  if (view.programs.empty()) return {kNoProgramsToShow};
  const std::vector<Text> names = ProgramNames(view);
  Text text;
  std::size_t shown = 0, rulesLeft = 0, programsLeft = 0;
  bool cut = false;
  for (std::size_t i = 0; i < view.programs.size(); ++i) {
    const std::vector<Text> lines = ProgramLines(view.programs[i], names[i], view.legacy);
    const std::size_t room = cut ? 0 : kMostRuleLinesShown - shown;
    // Below 6.0 a program's few lines stay together; it has no rules to count.
    std::size_t taken = std::min(lines.size(), room);
    if (view.legacy && taken < lines.size()) taken = 0;
    cut = cut || taken < lines.size();
    if (taken == 0) {
      ++programsLeft;
      if (!view.legacy) rulesLeft += lines.size() - 1;
      continue;
    }
    if (!text.empty()) text += u"\n\n";
    for (std::size_t line = 0; line < taken; ++line) text += (line > 0 ? u"\n" : u"") + lines[line];
    shown += taken;
    rulesLeft += lines.size() - taken;
  }
  if (rulesLeft > 0 || programsLeft > 0) text += u"\n" + MoreLine(rulesLeft, programsLeft);
  return {text};
}

}  // namespace zelvane::tools
