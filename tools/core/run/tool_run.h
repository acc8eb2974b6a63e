// Everything a tool does before its window could show: the version, then the
// description window or the work on its arguments and the report.
#pragma once

#include <functional>

#include "shared/core/automation.h"
#include "shared/core/elevated_retry.h"
#include "shared/core/windows_version.h"
#include "tools/core/firewall/firewall_action.h"
#include "tools/core/folders/folder_listing.h"
#include "tools/core/firewall/path_keys.h"
#include "tools/core/run/progress.h"
#include "tools/core/run/pump_by_clock.h"
#include "tools/core/tool_ports.h"
#include "tools/core/run/tool_texts.h"

namespace zelvane::tools {

inline constexpr unsigned kCloseDelayMilliseconds = 250;
// How long a tool waits for another one to finish with the firewall.
inline constexpr std::uint32_t kLockTimeoutMilliseconds = 60000;

class RunSharing;

struct ToolServices {
  VersionApi& version;
  ObjectFactory& objects;
  ToolWindowHost& host;
  CommandLineSource& commandLine;
  PathFacts& paths;
  Clock& clock;
  FirewallLock& lock;
  Elevation& elevation;
  ProgressHost& progress;
  // When the process started, on the clock.
  std::uint32_t processStart;
  std::function<Text()> uniqueSuffix;
  FileSystem& files;
  // Tools of this program waiting at the same time share one run; without
  // it, each runs on its own.
  RunSharing* sharing = nullptr;
};

struct ToolOutcome {
  bool descriptionMode = false;
  // 0 when every accepted argument took effect, 1 otherwise; after a retry
  // as administrator, the retry's exit code.
  int exitCode = 0;
};

// The accepted arguments the tool works on: of several that name the same
// file (the later one's keys cover the earlier one's path), only the last,
// as working on each in turn would leave only the last one's rules.
std::vector<ProgramArgument> LastOfEachFile(const std::vector<ProgramArgument>& accepted, PathFacts& paths);
// For each accepted argument, the index of the last one that names its file
// (its own index when no later one does).
std::vector<std::size_t> LastNamingTheSameFile(const std::vector<ProgramArgument>& accepted, PathFacts& paths);

// What a tool offers the tools started with it: the files of a run of files,
// or the folders of a run of folders only. A retry, which carries a whole
// run already, and a run of files and folders together share nothing.
struct ShareablePart {
  bool folders = false;
  std::vector<Text> arguments;
};
ShareablePart ShareableOf(const RunArguments& run);

ToolOutcome RunTool(FirewallAction action, ToolServices& services);

}  // namespace zelvane::tools
