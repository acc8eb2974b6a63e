// The leading switches of a tool's command line, and which of the
// arguments after them are folders.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "shared/core/elevated_retry.h"  // kRetriedSwitch, the retry's mark
#include "shared/core/text.h"
#include "tools/core/tool_ports.h"

namespace zelvane::tools {

// Every argument after it is a folder, as the folders' menu entries start a tool.
inline constexpr TextView kFolderSwitch = u"/folder";
// A script's run: no window, box or question ever; the caller has agreed,
// and reads the outcome from the exit code.
inline constexpr TextView kQuietSwitch = u"/quiet";
// "/confirmed:N" or "/confirmed:N:D": the user already agreed to N programs
// of the run's folders, and, with D, to which ones (see agreed_programs.h).
inline constexpr TextView kConfirmedSwitch = u"/confirmed:";
// Remove's run over the rules the kit made, whatever program they name;
// only when nothing follows the switches, since it is a run of its own.
inline constexpr TextView kKitRulesSwitch = u"/kitrules";
// D is this many hexadecimal digits, in any letter case.
inline constexpr std::size_t kConfirmedDigestDigits = 16;

struct Confirmation {
  std::uint32_t count = 0;
  std::optional<Text> digest;  // D in lower case, when the switch gives one
  friend bool operator==(const Confirmation&, const Confirmation&) = default;
};

// The run's leading switches and the arguments after them.
struct RunArguments {
  bool folderSwitch = false;              // "/folder": every argument after it is a folder
  std::optional<Confirmation> confirmed;  // "/confirmed:N[:D]": what the user already agreed to
  bool retried = false;                   // "/retried": the run is the retry as administrator
  bool kitRules = false;                  // "/kitrules": the run removes the kit's own rules
  bool quiet = false;                     // "/quiet": nothing is shown, nothing is asked
  std::vector<Text> files;                // arguments that are neither switches nor folders
  std::vector<Text> folders;              // folder arguments, in their order
  // "/folder" with nothing after it asks for the description, as no argument
  // does; a quiet run shows none.
  bool ShowsDescription() const { return !quiet && folderSwitch && !kitRules && files.empty() && folders.empty(); }
};

// What a tool takes besides programs: Remove the kit's own rules, every tool
// but Rules folders.
struct ArgumentKinds {
  bool kitRules = false;
  bool folders = true;
};

// The switches are the leading arguments that are one of them, in any letter
// case and order; a "/confirmed:" whose N or D is malformed is none, and so
// confirms nothing. Without "/folder" an argument is a folder when it names an
// existing folder and is not taken as a program by its ending. Only a tool
// that takes kit rules knows "/kitrules"; for the others, and when arguments
// follow the switches, it is an argument as any other. A tool that takes no
// folders has none: they are among its arguments that are not programs.
RunArguments ReadRunArguments(const std::vector<Text>& arguments, FileSystem& files, ArgumentKinds takes = {});

// On a command line "C:\" arrives as C:" (the backslash escapes the closing
// quote), and so does any folder written with its closing backslash: the
// argument as the folder it names.
Text AsFolder(TextView argument);

// The form a file call takes a full path in: the \\?\ form when it is too
// long for a plain call.
Text ForFileCalls(const Text& path);

}  // namespace zelvane::tools
