// Every port a tool's core works through, one line each on its contract; the
// Windows layer implements each, the tests fake each.
//
//   VersionApi (shared/core/windows_version.h): the version Windows reports.
//   ObjectFactory (shared/core/automation.h): finds a class by ProgID once, makes its objects.
//   ToolWindowHost (here): pumps messages, hides, shows boxes, arms the close timer, tells a close request.
//   CommandLineSource (here): the raw command line and its Win32 argument split, read once.
//   FileSystem (here): lists folders, spells out paths, where a folder leads, whether a file is gone; never writes.
//   PathFacts (tools/core/firewall/path_keys.h): folds case as Windows does, long forms, machine-wide variables.
//   Clock (tools/core/run/pump_by_clock.h): milliseconds that wrap, as GetTickCount.
//   ProgressHost (tools/core/run/progress.h): shows, updates and hides the progress window, never taking the focus.
//   RunBoard (tools/core/sharing/shared_run.h): the session's table of shared runs and whether its tools still run.
//   FirewallLock (here): one tool at a time changes the firewall; waits pumping, gives up on a close request.
//   Elevation (shared/core/elevated_retry.h): the token's rights, and the run started again as administrator.
//   ToolServices::uniqueSuffix (tools/core/run/tool_run.h): a text no rule name ends in, new each call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "shared/core/text.h"
#include "shared/core/window_host.h"

namespace zelvane::tools {

class CommandLineSource {
 public:
  virtual ~CommandLineSource() = default;
  virtual Text CommandLine() = 0;
  // The arguments after the program name, by the Win32 wide argument rules.
  virtual std::vector<Text> GetWideArguments() = 0;
};

class ToolWindowHost : public WindowHost {
 public:
  // Arms the one-shot timer that closes the window.
  virtual void StartCloseTimer(unsigned milliseconds) = 0;
  // The window was asked to close (WM_CLOSE, or the session ending) while
  // the run was under way; a box that was up then has been closed.
  virtual bool CloseRequested() = 0;
};

// What a folder's entry says of itself, as FindNextFileW tells it.
struct FolderEntry {
  Text name;
  bool folder = false;
  bool reparsePoint = false;
  std::uint32_t reparseTag = 0;  // dwReserved0, for a reparse point
};

// GetDriveType's answer, as far as the listing cares.
enum class DriveKind { Local, Remote, Unknown };

// Whether a file is there. Only Missing is sure it is not: the file or a
// folder on its way was not found. Unknown is any other failure (access
// denied, say), which may hide a file that is there.
enum class FileExistence { Exists, Missing, Unknown };

// What the listing, and Allow and Block on the rules of programs gone, need
// of the platform. Paths arrive as the listing makes them: full, and in the
// \\?\ form when they are too long for a plain call.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Every entry of the folder but "." and ".."; false when it cannot be read.
  virtual bool ListFolder(TextView folder, std::vector<FolderEntry>& entries) = 0;
  virtual bool IsFolder(TextView path) = 0;
  // The full path of an existing file or folder with its 8.3 names spelt
  // out; nothing when it is not there.
  virtual std::optional<Text> LongForm(TextView path) = 0;
  // The full path of the existing folder that `folder` leads to, every link
  // and substituted drive on the way followed, in plain form (no \\?\);
  // nothing when it cannot be found.
  virtual std::optional<Text> FinalPath(TextView folder) = 0;
  // A full path in plain form (no \\?\), however long: the call takes the
  // long form itself where it must.
  virtual FileExistence ExistenceOf(TextView path) = 0;
  // `root` is a drive's root, as "C:\".
  virtual DriveKind KindOfDrive(TextView root) = 0;
  // The folder that holds the users' profiles, expanded.
  virtual std::optional<Text> ProfilesFolder() = 0;
};

enum class LockOutcome {
  Acquired,
  TimedOut,     // another tool held it all the time
  Unavailable,  // the lock could be neither made nor opened
  Stopped,      // the wait was given up on a close request
};

// One tool at a time changes the firewall, so that two quick clicks on one
// program cannot leave both tools' pairs.
class FirewallLock {
 public:
  virtual ~FirewallLock() = default;
  // Waits up to the time limit, pumping messages meanwhile; after each pump
  // `stopWaiting` may end the wait.
  virtual LockOutcome Acquire(const PumpMessagesFunction& pumpMessages, const std::function<bool()>& stopWaiting,
                              std::uint32_t timeoutMilliseconds) = 0;
  virtual void Release() = 0;
};

}  // namespace zelvane::tools
