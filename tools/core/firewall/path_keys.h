// When a firewall rule names the same file as a tool's argument: the
// argument's comparison keys, and the forms under which a rule's stored
// program path names a file (as it stands, in Windows' canonical spelling,
// with the machine-wide variables expanded as the firewall service expands
// them, and with 8.3 short names spelt out). And when a path lies in a
// folder, for the folders' listing and the rules of programs gone from them.
#pragma once

#include <array>
#include <map>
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

// The path facts of one run: each variable read once, each long form looked
// up once, since a run compares many rules against the same few answers.
class RunPathFacts final : public PathFacts {
 public:
  explicit RunPathFacts(PathFacts& platform) : platform_(platform) {}
  Text FoldCase(TextView text) override { return platform_.FoldCase(text); }
  std::optional<Text> LongPathName(TextView path) override;
  std::optional<Text> MachineVariable(TextView name) override;

 private:
  PathFacts& platform_;
  std::map<Text, std::optional<Text>> longNames_;
  std::map<Text, std::optional<Text>> variables_;
};

// The variables that mean the same to the firewall service as to the user.
// Any other one (%USERPROFILE%, say) resolves differently for the service.
inline constexpr std::array<TextView, 11> kMachineVariables = {
    u"SystemRoot",         u"windir",       u"SystemDrive",        u"ProgramFiles",
    u"ProgramFiles(x86)",  u"ProgramW6432", u"CommonProgramFiles", u"CommonProgramFiles(x86)",
    u"CommonProgramW6432", u"ProgramData",  u"ALLUSERSPROFILE"};

inline constexpr std::size_t kLongestExpansion = 32767;
// Windows' MAX_PATH: longer plain paths name no file for the long-form look-up.
inline constexpr std::size_t kMaxPath = 260;

// The text with every %NAME% of kMachineVariables replaced; nothing when it
// has no variable, names another one, is malformed (a lone %) or would
// exceed kLongestExpansion.
std::optional<Text> ExpandMachineVariables(TextView text, PathFacts& facts);

// The path begins with a drive letter and its colon ("C:").
bool HasDrive(TextView path);
// Without a closing "\", except a drive root's.
Text WithoutClosingSeparator(Text path);

// A full path as GetFullPathNameW spells it, without touching the disk:
// forward slashes as backslashes, repeated separators after the root as one,
// "." and ".." resolved, trailing dots and blanks of the last component
// dropped, and a leading \\?\ (or \\?\UNC\) taken off. Text that is not a
// full path (no drive and backslash, no \\server\share) comes back as it is.
Text CanonicalSpelling(TextView path);

// The folded forms under which an argument names its file: its text, its
// canonical spelling and its long form, each once.
std::vector<Text> ArgumentKeys(TextView argument, PathFacts& facts);

// The last component of a path, ASCII letters lower-cased and trailing dots
// and blanks dropped, after the last "\" or "/"; nothing when it holds
// anything but ASCII, is empty, or is "." or "..". Two paths whose forms can
// be equal have equal last components, so a rule whose plain file name is no
// argument's needs no forms at all (unless it holds a variable or a "~").
std::optional<Text> PlainFileName(TextView path);

// The folded forms under which a rule's stored program path names a file.
// `direct`: as it stands and in its canonical spelling. `indirect`: with the
// machine-wide variables expanded, and the long form of a path with a "~"
// (looked up after the expansion, below kMaxPath); a rule that serves a
// service is not a program's through these alone.
struct StoredPathForms {
  std::vector<Text> direct;
  std::vector<Text> indirect;
};
StoredPathForms FormsOfStoredPath(TextView stored, PathFacts& facts);

// The folded key of a folder for LiesIn: its canonical spelling ending in "\".
Text FolderKey(TextView folder, PathFacts& paths);
// Whether a folded path lies in the folder of `folderKey` or below it.
bool LiesIn(TextView foldedPath, TextView folderKey);

// Whether a rule's stored path lies in a folder of `folders` (FolderKeys):
// Direct by its canonical spelling, ViaVariables only once the machine-wide
// variables are expanded or its 8.3 names spelt out, which a service rule's
// may not. `matchedForm` gets the folded canonical spelling that lies there,
// `matchedSpelling` the same unfolded, as the disk is asked about it.
// Its text as it stands never counts: "C:\Games\Foo\..\Foobar\y.exe" lies
// in C:\Games\Foobar only.
enum class FolderMatch { None, Direct, ViaVariables };
FolderMatch StoredPathInFolders(TextView stored, const std::vector<Text>& folders, PathFacts& facts, Text& matchedForm,
                                Text* matchedSpelling = nullptr);
// Whether a stored path lies in a folder whose programs the tool could not
// list, by any of its forms.
bool StoredPathInUnreadFolders(TextView stored, const std::vector<Text>& unread, PathFacts& facts);

}  // namespace zelvane::tools
