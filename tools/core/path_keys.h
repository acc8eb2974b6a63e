// When a firewall rule names the same file as a tool's argument: the
// argument's comparison keys, and a rule's program path with the machine-wide
// variables expanded as the firewall service expands them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "shared/core/text.h"

namespace zelvane::tools {

// What the comparison needs of the platform.
class PathFacts {
 public:
  virtual ~PathFacts() = default;
  // The text folded for a comparison that ignores case as Windows does.
  virtual Text FoldCase(TextView text) = 0;
  // The long form of an existing file's path (its 8.3 short names spelt
  // out), or nothing when the file is not there.
  virtual std::optional<Text> LongPathName(TextView path) = 0;
  // The value of a machine-wide variable as the firewall service sees it.
  virtual std::optional<Text> MachineVariable(TextView name) = 0;
};

// The variables that mean the same to the firewall service as to the user.
// Any other one (%USERPROFILE%, say) resolves differently for the service.
inline constexpr std::array<TextView, 11> kMachineVariables = {
    u"SystemRoot",         u"windir",       u"SystemDrive",        u"ProgramFiles",
    u"ProgramFiles(x86)",  u"ProgramW6432", u"CommonProgramFiles", u"CommonProgramFiles(x86)",
    u"CommonProgramW6432", u"ProgramData",  u"ALLUSERSPROFILE"};

inline constexpr std::size_t kLongestExpansion = 32767;

// The text with every %NAME% of kMachineVariables replaced; nothing when it
// has no variable, names another one, is malformed (a lone %) or would
// exceed kLongestExpansion.
std::optional<Text> ExpandMachineVariables(TextView text, PathFacts& facts);

// The folded forms under which an argument names its file: its text, and
// its long form when that differs.
std::vector<Text> ArgumentKeys(TextView argument, PathFacts& facts);

}  // namespace zelvane::tools
