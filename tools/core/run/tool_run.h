// Everything a tool does before its window could show: the version, then the
// description window or the work on its arguments and the report.
#pragma once

#include <functional>

#include "shared/core/automation.h"
#include "shared/core/elevated_retry.h"
#include "shared/core/windows_version.h"
#include "tools/core/arguments/run_arguments.h"
#include "tools/core/firewall/action.h"
#include "tools/core/firewall/path_keys.h"
#include "tools/core/run/progress.h"
#include "tools/core/run/pump_by_clock.h"
#include "tools/core/tool_ports.h"

namespace zelvane::tools {

inline constexpr unsigned kCloseDelayMilliseconds = 250;
// How long a tool waits for another one to finish with the firewall.
inline constexpr std::uint32_t kLockTimeoutMilliseconds = 60000;

class RunSharing;

// What the tool needs of its platform, in the order of the run's phases.
struct ToolServices {
  // Throughout: the tool's window, the clock and the progress window.
  ToolWindowHost& host;
  Clock& clock;
  ProgressHost& progress;
  // When the process started, on the clock.
  std::uint32_t processStart;
  // The version, before anything else.
  VersionApi& version;
  // The folders' listing and the comparison of paths.
  FileSystem& files;
  PathFacts& paths;
  // Tools of this program waiting at the same time share one run; without
  // it, each runs on its own.
  RunSharing* sharing;
  FirewallLock& lock;
  // The firewall work: its objects, and a text no rule name ends in.
  ObjectFactory& objects;
  std::function<Text()> uniqueSuffix;
  // The report: the token's rights, and the retry as administrator.
  Elevation& elevation;
};

struct ToolOutcome {
  bool descriptionMode = false;
  // 0 when every accepted argument took effect, 1 otherwise; after a retry
  // as administrator, the retry's exit code.
  int exitCode = 0;
};

// The command line as the tool read it, once, before anything slower.
struct ToolCommandLine {
  // The command tail exactly as received, which a retry repeats.
  Text received;
  // Its arguments, when there is a tail.
  RunArguments run;
};
// Only Remove knows the switch for the kit's own rules; Rules takes no
// folders, which are then among the arguments that are not programs.
ToolCommandLine ReadToolCommandLine(CommandLineSource& source, FileSystem& files, FirewallAction action);

// What a tool offers the tools started with it: the files of a run of files,
// or the folders of a run of folders only. A retry, which carries a whole
// run already, a run over the kit's own rules, a quiet run, which shares
// with no tool, and a run of files and folders together share nothing.
struct ShareablePart {
  bool folders = false;
  std::vector<Text> arguments;
};
ShareablePart ShareableOf(const RunArguments& run);

// A quiet run ("/quiet") arms no close timer: its process ends with RunTool.
ToolOutcome RunTool(FirewallAction action, const ToolCommandLine& commandLine, ToolServices& services);

}  // namespace zelvane::tools
