// The one picture of a run: a row per program it works on, whether it was
// named by file arguments or found in a listed folder, and what became of
// it. The firewall's programs, the question, the progress window's total,
// the report's number and lists all come from here.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "shared/core/text.h"
#include "tools/core/firewall/firewall_action.h"
#include "tools/core/folders/folder_listing.h"
#include "tools/core/run/report.h"

namespace zelvane::tools {

struct ProgramRow {
  // The spelling its new rules carry: the last argument that names it,
  // programs found in folders coming after the file arguments.
  ProgramArgument program;
  // The file arguments that name it, by their place among the run's files.
  std::vector<std::size_t> arguments;
  // Its path as a folder's listing found it, when one did.
  std::optional<Text> found;
  // How many of the report's number it stands for: each file argument that
  // names it, or one when only a folder did.
  std::size_t counted = 0;
  // Set when it did not take the action as a whole.
  std::optional<ReportList> list;
};

class ProgramTable {
 public:
  // `files` are the run's arguments that are neither switches nor folders;
  // `listing` is empty for a run of files. Two of them are one program when
  // their spellings name one file: the canonical spelling, machine-wide
  // variables expanded, 8.3 names spelt out.
  ProgramTable(const std::vector<Text>& files, const FolderListing& listing, PathFacts& paths);
  // The programs the kit's own rules name, a row each as given; each counts
  // only when all its rules went.
  explicit ProgramTable(const std::vector<ProgramArgument>& kitPrograms);

  const std::vector<ProgramRow>& Rows() const { return rows_; }
  // The file arguments it was built from, in their order: what a retry of a
  // shared run carries.
  const std::vector<Text>& Files() const { return files_; }
  // What the firewall procedure works on, a program each row, in row order.
  std::vector<ProgramArgument> Programs() const;
  // The programs found in folders, as found, for the question.
  std::vector<Text> FoundPrograms() const;
  // Nothing to change: no program named or found.
  bool Empty() const { return rows_.empty(); }

  // One outcome per row, in row order.
  void RecordOutcomes(const std::vector<ArgumentOutcome>& outcomes);
  // Every row under the one list, as when the lock was not had.
  void RecordAll(ReportList list);
  // The programs gone from the run's folders, with their outcomes: those
  // whose rules went count for Remove, and are listed for Allow and Block.
  void RecordVanished(const VanishedPrograms& vanished, FirewallAction action);

  // The report's number: every file argument (those skipped by their ending
  // too) and each program only a folder named, less those listed as not
  // changed, plus for Remove the vanished programs whose rules went.
  long long Count() const;
  // The programs and folders not worked on as a whole: the programs, then
  // the vanished ones, then the folders.
  std::vector<ListedProgram> NotChanged() const;
  // Everything the report lists: the vanished programs whose rules went
  // that are not counted, then NotChanged.
  std::vector<ListedProgram> Listed() const;

 private:
  std::vector<Text> files_;
  std::vector<ProgramRow> rows_;
  std::size_t skipped_ = 0;
  std::vector<ListedProgram> vanishedNotChanged_;
  std::vector<ListedProgram> vanishedListed_;
  std::size_t vanishedRemoved_ = 0;
  std::vector<ListedProgram> folderNotes_;
  bool countsWholeOnly_ = false;
};

// The folded forms under which an argument or a found program names its
// file; two sharing any form are one program.
std::vector<Text> ProgramIdentity(TextView path, PathFacts& paths);

}  // namespace zelvane::tools
