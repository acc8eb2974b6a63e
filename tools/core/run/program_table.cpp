#include "tools/core/run/program_table.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "tools/core/arguments/program_arguments.h"

namespace zelvane::tools {
namespace {

void AddOnce(std::vector<Text>& forms, Text form) {
  if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(std::move(form));
}

// Entries joined into groups that share a form; each group is named by its
// last entry, which the later entries of the walk meet first.
class Groups {
 public:
  explicit Groups(std::size_t size) : parent_(size) { std::iota(parent_.begin(), parent_.end(), 0); }
  std::size_t Last(std::size_t entry) {
    while (parent_[entry] != entry) entry = parent_[entry] = parent_[parent_[entry]];
    return entry;
  }
  void Join(std::size_t a, std::size_t b) {
    a = Last(a);
    b = Last(b);
    if (a < b) std::swap(a, b);
    parent_[b] = a;
  }

 private:
  std::vector<std::size_t> parent_;
};

ReportList ListFor(ArgumentOutcome outcome) {
  switch (outcome) {
    case ArgumentOutcome::RefusedAccess:
      return ReportList::RefusedAccess;
    case ArgumentOutcome::ChangedInPart:
      return ReportList::ChangedInPart;
    case ArgumentOutcome::Changed:
    case ArgumentOutcome::NotAccepted:
      break;
  }
  return ReportList::NotAccepted;
}

ReportList ListFor(FolderProblem problem) {
  switch (problem) {
    case FolderProblem::Unreadable:
      return ReportList::FolderUnreadable;
    case FolderProblem::NoPrograms:
      return ReportList::NoProgramsInFolder;
    case FolderProblem::NotThere:
      break;
  }
  return ReportList::NoSuchFolder;
}

bool Counts(const ProgramRow& row) { return !row.list || *row.list == ReportList::ChangedInPart; }

}  // namespace

std::vector<Text> ProgramIdentity(TextView path, PathFacts& paths) {
  std::vector<Text> forms = ArgumentKeys(path, paths);
  StoredPathForms stored = FormsOfStoredPath(path, paths);
  for (Text& form : stored.direct) AddOnce(forms, std::move(form));
  for (Text& form : stored.indirect) AddOnce(forms, std::move(form));
  // An argument's own long form is among its keys; a variable's spelling
  // needs the long form of its expansion too.
  if (const std::optional<Text> expanded = ExpandMachineVariables(path, paths)) {
    if (const std::optional<Text> longForm = paths.LongPathName(CanonicalSpelling(*expanded)))
      AddOnce(forms, paths.FoldCase(*longForm));
  }
  return forms;
}

ProgramTable::ProgramTable(const std::vector<Text>& files, const FolderListing& listing, PathFacts& paths)
    : files_(files) {
  // Accepted file arguments, then the programs found.
  struct Entry {
    const Text& path;
    std::optional<std::size_t> argument;  // its place among the files; none when a folder's listing found it
  };
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (IsAccepted(files[i])) entries.push_back({files[i], i});
  }
  skipped_ = files.size() - entries.size();
  for (const Text& program : listing.programs) entries.push_back({program, std::nullopt});

  Groups groups(entries.size());
  std::unordered_map<Text, std::size_t> firstWithForm;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    for (Text& form : ProgramIdentity(entries[i].path, paths)) {
      const auto [at, added] = firstWithForm.try_emplace(std::move(form), i);
      if (!added) groups.Join(at->second, i);
    }
  }
  // A row per group, in the order of the groups' last entries.
  std::unordered_map<std::size_t, std::size_t> rowOf;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (groups.Last(i) != i) continue;
    rowOf[i] = rows_.size();
    ProgramRow row;
    row.program = {entries[i].path, DeriveRuleName(entries[i].path)};
    rows_.push_back(std::move(row));
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ProgramRow& row = rows_[rowOf[groups.Last(i)]];
    if (entries[i].argument) {
      row.arguments.push_back(*entries[i].argument);
    } else if (!row.found) {
      row.found = entries[i].path;
    }
  }
  for (ProgramRow& row : rows_) row.counted = row.arguments.empty() ? 1 : row.arguments.size();
  for (const FolderNote& note : listing.notes)
    folderNotes_.push_back({ListFor(note.problem), note.folder, note.folder});
}

ProgramTable::ProgramTable(const std::vector<ProgramArgument>& kitPrograms) : countsWholeOnly_(true) {
  for (const ProgramArgument& program : kitPrograms) {
    rows_.push_back({.program = program, .arguments = {}, .found = program.path, .counted = 1, .list = std::nullopt});
  }
}

std::vector<ProgramArgument> ProgramTable::Programs() const {
  std::vector<ProgramArgument> programs;
  programs.reserve(rows_.size());
  for (const ProgramRow& row : rows_) programs.push_back(row.program);
  return programs;
}

std::vector<Text> ProgramTable::FoundPrograms() const {
  std::vector<Text> found;
  for (const ProgramRow& row : rows_) {
    if (row.found) found.push_back(*row.found);
  }
  return found;
}

void ProgramTable::RecordOutcomes(const std::vector<ArgumentOutcome>& outcomes) {
  for (std::size_t i = 0; i < rows_.size() && i < outcomes.size(); ++i) {
    if (outcomes[i] != ArgumentOutcome::Changed) rows_[i].list = ListFor(outcomes[i]);
  }
}

void ProgramTable::RecordAll(ReportList list) {
  for (ProgramRow& row : rows_) row.list = list;
}

void ProgramTable::RecordVanished(const VanishedPrograms& vanished, FirewallAction action) {
  for (std::size_t i = 0; i < vanished.found.size() && i < vanished.outcomes.size(); ++i) {
    const ProgramArgument& program = vanished.found[i];
    if (vanished.outcomes[i] != ArgumentOutcome::Changed) {
      vanishedNotChanged_.push_back({ListFor(vanished.outcomes[i]), program.ruleName, program.path});
    } else if (action == FirewallAction::Remove) {
      ++vanishedRemoved_;
    } else {
      vanishedListed_.push_back({ReportList::VanishedRemoved, program.ruleName, program.path});
    }
  }
}

long long ProgramTable::Count() const {
  std::size_t count = skipped_ + vanishedRemoved_;
  for (const ProgramRow& row : rows_) {
    if (Counts(row) && !(countsWholeOnly_ && row.list)) count += row.counted;
  }
  return static_cast<long long>(count);
}

std::vector<ListedProgram> ProgramTable::NotChanged() const {
  std::vector<ListedProgram> listed;
  for (const ProgramRow& row : rows_) {
    if (row.list) listed.push_back({*row.list, row.program.ruleName, row.program.path});
  }
  listed.insert(listed.end(), vanishedNotChanged_.begin(), vanishedNotChanged_.end());
  listed.insert(listed.end(), folderNotes_.begin(), folderNotes_.end());
  return listed;
}

std::vector<ListedProgram> ProgramTable::Listed() const {
  std::vector<ListedProgram> listed = vanishedListed_;
  const std::vector<ListedProgram> notChanged = NotChanged();
  listed.insert(listed.end(), notChanged.begin(), notChanged.end());
  return listed;
}

}  // namespace zelvane::tools
