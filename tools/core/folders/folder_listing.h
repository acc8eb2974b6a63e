// Folders as a tool's arguments: the programs a folder holds now, the
// folders a tool refuses or could not work on, and the question the user
// answers before anything changes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "shared/core/text.h"
#include "tools/core/arguments/run_arguments.h"
#include "tools/core/firewall/path_keys.h"
#include "tools/core/run/tool_texts.h"
#include "tools/core/tool_ports.h"

namespace zelvane::tools {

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
// question line (for Allow and Block, then the line that says the rules of
// programs gone go too), a blank line, the names as the report lists them,
// and the folders that could not be read, if any.
Text QuestionText(FirewallAction action, const FolderListing& listing, const std::vector<Text>& programs);

}  // namespace zelvane::tools
