// Which command-line arguments a tool works on, the rule names made from
// them, and the tool's load event that walks them and reports.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "core/version_probe.h"
#include "mod_firewall.h"
#include "tool_texts.h"

namespace zelvane {

inline constexpr std::array<TextView, 3> AcceptedSuffixes = {u"exe", u"com", u"icd"};
inline constexpr unsigned kUnloadDelayMilliseconds = 250;

// The last three UTF-16 units, lower-cased, are one of AcceptedSuffixes.
bool IsAccepted(TextView argument);

// The text after the last "\" (the whole argument without one), blanks trimmed.
Text DeriveRuleName(TextView argument);

// The report: the count and the build's suffix, then the rule names that did
// not take effect, if any.
struct Report {
  Text text;
  MessageIcon icon = MessageIcon::Information;
};
Report ComposeReport(long long argumentCount, TextView suffix, const std::vector<Text>& failedRuleNames);

class CommandLineSource {
 public:
  virtual ~CommandLineSource() = default;
  virtual Text CommandLine() = 0;
  // The arguments after the program name, by the Win32 wide argument rules.
  virtual std::vector<Text> GetWideArguments() = 0;
};

// A tool's window also closes itself a moment after its report.
class ToolWindowHost : public WindowHost {
 public:
  // Arms the one-shot timer that unloads the window.
  virtual void StartUnloadTimer(unsigned milliseconds) = 0;
};

struct ToolServices {
  VersionApi& version;
  ObjectFactory& objects;
  ToolWindowHost& host;
  CommandLineSource& commandLine;
  std::function<Text()> uniqueSuffix;
};

struct LoadOutcome {
  bool descriptionMode = false;
  int exitCode = 0;  // 0 when every accepted argument took effect, 1 otherwise
};

// The load event of FrmMain: everything a tool does before its window could show.
LoadOutcome RunToolLoad(FirewallAction action, ToolServices& services);

}  // namespace zelvane
