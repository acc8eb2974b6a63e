// Everything a tool's run asks of the platform, as fakes, for the tests that
// drive RunTool: a test sets up the fakes it cares about and takes the
// services with its own firewall.
#pragma once

#include "tests/support/fake_file_system.h"
#include "tests/support/tools_core_fakes.h"
#include "tools/core/run/tool_run.h"

namespace zelvane::testing {

struct ToolRunFakes {
  FixedVersion version;
  RecordingHost host;
  FixedCommandLine commandLine;
  FakePaths paths;
  FakeClock clock;
  FakeLock lock;
  FakeElevation elevation;
  FakeProgress progress;
  FakeFileSystem files;
  int suffixes = 0;

  // The process started at the clock's present; each name suffix is new.
  // `lockInstead` takes the fake lock's place.
  tools::ToolServices Services(ObjectFactory& objects, tools::FirewallLock* lockInstead = nullptr,
                               tools::RunSharing* sharing = nullptr) {
    return {.host = host,
            .clock = clock,
            .progress = progress,
            .processStart = clock.now,
            .version = version,
            .files = files,
            .paths = paths,
            .sharing = sharing,
            .lock = lockInstead ? *lockInstead : lock,
            .objects = objects,
            .uniqueSuffix = [this] { return u" {" + DecimalText(++suffixes) + u"}"; },
            .elevation = elevation};
  }

  // The run, on the fake command line as it stands now, read as the tool reads it.
  tools::ToolOutcome RunTool(tools::FirewallAction action, tools::ToolServices& services) {
    return tools::RunTool(action, tools::ReadToolCommandLine(commandLine, files, action), services);
  }
};

}  // namespace zelvane::testing
