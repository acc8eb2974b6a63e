#include "tools/core/tool_run.h"

#include "tools/core/firewall_action.h"
#include "tools/core/program_arguments.h"
#include "tools/core/report.h"

namespace zelvane::tools {

ToolOutcome RunTool(FirewallAction action, ToolServices& services) {
  ToolWindowHost& host = services.host;
  const LetWindowBreathe letWindowBreathe = [&host] { host.ProcessMessages(); };
  const OsVersion version = ProbeWindowsVersion(services.version, services.objects, letWindowBreathe);
  host.ProcessMessages();
  if (CommandTail(services.commandLine.CommandLine()).empty()) return {.descriptionMode = true};

  host.Hide();
  const std::vector<Text> arguments = services.commandLine.GetWideArguments();
  const FirewallContext firewall{services.objects, letWindowBreathe, version.OsMajorVersion, action,
                                 services.uniqueSuffix};
  std::vector<Text> failedRuleNames;
  for (const Text& argument : arguments) {
    if (IsAccepted(argument)) {
      const Text ruleName = DeriveRuleName(argument);
      if (!ApplyFirewallAction(firewall, ruleName, argument)) failedRuleNames.push_back(ruleName);
    }
    host.ProcessMessages();
  }
  host.ProcessMessages();
  // Every argument counts, the skipped ones too.
  const auto argumentCount = static_cast<long long>(arguments.size());
  const Report report = ComposeReport(argumentCount, TextsFor(action).reportSuffix, failedRuleNames);
  host.ShowMessage(report.text, report.icon);
  host.ProcessMessages();
  host.StartCloseTimer(kCloseDelayMilliseconds);
  return {.descriptionMode = false, .exitCode = failedRuleNames.empty() ? 0 : 1};
}

}  // namespace zelvane::tools
