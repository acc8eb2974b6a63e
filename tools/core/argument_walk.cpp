/*
 * Walks a tool's command-line arguments, applies one firewall action to each accepted one and
 * reports the result. RunToolLoad drives it: an empty command tail ends early in description mode,
 * otherwise failed rule names are gathered for ComposeReport and also decide the exit code.
 */
#include "argument_walk.h"

#include <unordered_set>

namespace zelvane {

bool IsAccepted(TextView argument) {
  // Arguments under three units are taken whole, since size() - 3 would wrap around; they match no
  // suffix. For a.exe the ending starts at 5 - 3 = 2.
  const Text ending = ToLower(argument.substr(argument.size() < 3 ? 0 : argument.size() - 3));
  for (const TextView suffix : AcceptedSuffixes) {
    if (ending == suffix) return true;
  }
  return false;
}

Text DeriveRuleName(TextView argument) {
  const auto lastSeparator = argument.rfind(u'\\');
  const TextView lastPiece = lastSeparator == TextView::npos ? argument : argument.substr(lastSeparator + 1);
  return Text(TrimBlanks(lastPiece));
}

Report ComposeReport(long long argumentCount, TextView suffix, const std::vector<Text>& failedRuleNames) {
  Report report{DecimalText(argumentCount) + Text(suffix)};
  if (failedRuleNames.empty()) return report;
  report.icon = MessageIcon::Warning;
  report.text += u"\n\n";
  report.text += kNotChangedHeading;
  std::unordered_set<Text> listed;
  for (const Text& name : failedRuleNames) {
    // Programs with the same file name in different folders share a rule name, which is listed
    // once, at its first failure.
    if (listed.insert(name).second) report.text += u"\n" + name;
  }
  return report;
}

LoadOutcome RunToolLoad(FirewallAction action, ToolServices& services) {
  ToolWindowHost& host = services.host;
  const OsVersion version = ProbeWindowsVersion(services.version, services.objects, host);
  host.ProcessMessages();
  if (CommandTail(services.commandLine.CommandLine()).empty()) return {.descriptionMode = true};

  host.Hide();
  const std::vector<Text> arguments = services.commandLine.GetWideArguments();
  const FirewallContext firewall{services.objects, host, version.OsMajorVersion, action, services.uniqueSuffix};
  std::vector<Text> failedRuleNames;
  long long walkCounter = 0;
  for (; walkCounter < static_cast<long long>(arguments.size()); ++walkCounter) {
    const Text& argument = arguments[walkCounter];
    if (IsAccepted(argument)) {
      const Text ruleName = DeriveRuleName(argument);
      // A failure is only noted, so the remaining arguments still get their turn.
      if (!ApplyFirewallAction(firewall, ruleName, argument)) failedRuleNames.push_back(ruleName);
    }
    host.ProcessMessages();
  }
  host.ProcessMessages();
  // The walk counter includes skipped arguments: a.exe, notes.txt and b.com report 3, though only
  // two were applied.
  const Report report = ComposeReport(walkCounter, TextsFor(action).reportSuffix, failedRuleNames);
  host.ShowMessage(report.text, report.icon);
  host.ProcessMessages();
  host.StartUnloadTimer(kUnloadDelayMilliseconds);
  return {.descriptionMode = false, .exitCode = failedRuleNames.empty() ? 0 : 1};
}

}  // namespace zelvane
