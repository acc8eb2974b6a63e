// Everything a tool does before its window could show: the version, then the
// description window or the walk over its arguments and the report.
#pragma once

#include <functional>

#include "shared/core/automation.h"
#include "shared/core/windows_version.h"
#include "tools/core/tool_host.h"
#include "tools/core/tool_texts.h"

namespace zelvane::tools {

inline constexpr unsigned kCloseDelayMilliseconds = 250;

struct ToolServices {
  VersionApi& version;
  ObjectFactory& objects;
  ToolWindowHost& host;
  CommandLineSource& commandLine;
  std::function<Text()> uniqueSuffix;
};

struct ToolOutcome {
  bool descriptionMode = false;
  int exitCode = 0;  // 0 when every accepted argument took effect, 1 otherwise
};

ToolOutcome RunTool(FirewallAction action, ToolServices& services);

}  // namespace zelvane::tools
