// Folders as a tool's arguments: the leading switches, which arguments are
// folders, the programs a folder holds now, the folders a tool refuses, and
// the question the user answers before anything changes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "shared/core/text.h"
#include "tools/core/firewall/path_keys.h"
#include "tools/core/run/tool_texts.h"

namespace zelvane::tools {

// What a folder's entry says of itself, as FindNextFileW tells it.
struct FolderEntry {
  Text name;
  bool folder = false;
  bool reparsePoint = false;
  std::uint32_t reparseTag = 0;  // dwReserved0, for a reparse point
};

// GetDriveType's answer, as far as the listing cares.
enum class DriveKind { Local, Remote, Unknown };

// What the listing needs of the platform. Paths arrive as the listing makes
// them: full, and in the \\?\ form when they are too long for a plain call.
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
  // `root` is a drive's root, as "C:\".
  virtual DriveKind KindOfDrive(TextView root) = 0;
  // The folder that holds the users' profiles, expanded.
  virtual std::optional<Text> ProfilesFolder() = 0;
};

// The run's leading switches and the arguments after them.
struct RunArguments {
  bool folderSwitch = false;               // "/folder": every argument after it is a folder
  std::optional<std::uint32_t> confirmed;  // "/confirmed:N": the user already agreed to N programs
  bool retried = false;                    // "/retried": the run is the retry as administrator
  std::vector<Text> files;                 // arguments that are neither switches nor folders
  std::vector<Text> folders;               // folder arguments, in their order
  // "/folder" with nothing after it asks for the description, as no argument does.
  bool ShowsDescription() const { return folderSwitch && files.empty() && folders.empty(); }
};

// The switches are the leading arguments that are one of them, in any letter
// case and order. Without "/folder" an argument is a folder when it names an
// existing folder and is not taken as a program by its ending.
RunArguments ReadRunArguments(const std::vector<Text>& arguments, FileSystem& files);

// The listing stops at this many distinct programs and refuses the run.
inline constexpr std::size_t kMostFolderPrograms = 1000;

// Reparse tags of files whose content is where the firewall sees their path;
// every other reparse point (junctions, links, app execution aliases, Wine's
// unix links with their tag 0) is skipped.
bool IsFollowedReparseTag(std::uint32_t tag);

// Why a folder argument, or a folder in it, was not worked on. Unlike a
// refusal, it stops the run only when the run has nothing else to do.
enum class FolderProblem { Unreadable, NoPrograms, NotThere };

struct FolderNote {
  FolderProblem problem;
  Text folder;
};

// The folders of a run, listed.
struct FolderListing {
  // The long form of each folder argument that holds programs, in their order.
  std::vector<Text> folders;
  // The distinct programs found, folder after folder, each folder's ordered
  // ordinally by the case-folded full path.
  std::vector<Text> programs;
  // One sentence per refused folder; any refusal stops the run, as it guards
  // against a mistaken click.
  std::vector<Text> refusals;
  // The folders not worked on: empty or missing folder arguments, and every
  // folder of a tree that could not be read.
  std::vector<FolderNote> notes;
  // The sentence of each refusal and note, in the order of the arguments:
  // what a run that stops says.
  std::vector<Text> sentences;
};

FolderListing ListFolders(const std::vector<Text>& folderArguments, FileSystem& files, PathFacts& paths);

// The refusal box's text: "Nothing was changed." and the sentences.
Text RefusalText(const std::vector<Text>& refusals);

// The Yes/No question over the programs found in the listing's folders: the
// question line, a blank line, the names as the report lists them, and the
// folders that could not be read, if any.
Text QuestionText(FirewallAction action, const FolderListing& listing, const std::vector<Text>& programs);

}  // namespace zelvane::tools
