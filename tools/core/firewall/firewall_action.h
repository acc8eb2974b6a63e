// The only code of the kit that changes the Windows Firewall.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "shared/core/automation.h"
#include "tools/core/firewall/action.h"
#include "tools/core/firewall/path_keys.h"
#include "tools/core/run/pump_by_clock.h"
#include "tools/core/tool_ports.h"

namespace zelvane::tools {

struct FirewallContext {
  // The run's maker, so that each ProgID is looked up once however many
  // objects the run makes.
  ObjectMaker& objects;
  MessagePump& messagePump;
  PathFacts& paths;
  std::int32_t OsMajorVersion;
  FirewallAction action;
  // A text no rule name ends in: the names of the rules being removed, which
  // the rule set removes by name.
  std::function<Text()> uniqueSuffix;
  // Called once per program when it is through: its new pair added (or it
  // failed before), for Remove its old rules gone.
  std::function<void()> programDone = [] {};
};

inline constexpr char16_t kFwMgr[] = u"HNetCfg.FwMgr";
inline constexpr char16_t kFwAuthorizedApplication[] = u"HNetCfg.FwAuthorizedApplication";
inline constexpr char16_t kFwPolicy2[] = u"HNetCfg.FwPolicy2";
inline constexpr char16_t kFwRule[] = u"HNetCfg.FWRule";

// One program a tool works on: the path exactly as it arrived and its rule name.
struct ProgramArgument {
  Text path;
  Text ruleName;
};

// Where an argument's program stands after the action.
enum class ArgumentOutcome {
  Changed,        // as the action says
  RefusedAccess,  // unchanged: the firewall answered an access refusal
  NotAccepted,    // unchanged: the firewall failed or rejected the change otherwise
  ChangedInPart,  // some of its rules changed, and the rest could not be taken back
};

// A tool on folders also takes the rules of programs that are no longer
// there: rules whose path lies in one of `folders` (as FolderKey folds them)
// and names no program of the run. Remove takes every such rule; Allow and
// Block only those whose file `files` tells Missing, asked once per path.
// Each such path is one vanished program, under its path as the first of
// its rules stores it. Rules that lie in one of `unread` stay: what those
// folders hold is not known.
struct VanishedPrograms {
  std::vector<Text> folders;
  std::vector<Text> unread;
  FileSystem* files = nullptr;  // needed by Allow and Block
  std::vector<ProgramArgument> found;
  std::vector<ArgumentOutcome> outcomes;  // one per found
};

// Below major version 6 the legacy list of authorized applications, one
// program after the other; from 6 on the advanced rule set, walked once for
// all programs before anything changes. One outcome per argument, in their
// order. No two arguments may name the same file (the caller keeps the last
// of such). `vanished` names the folders whose vanished programs' rules go too.
std::vector<ArgumentOutcome> ApplyFirewallAction(const FirewallContext& context,
                                                 const std::vector<ProgramArgument>& arguments,
                                                 VanishedPrograms* vanished = nullptr);

}  // namespace zelvane::tools
