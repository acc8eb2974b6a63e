#include "tools/core/folders/folder_listing.h"

#include <algorithm>
#include <unordered_set>

#include "tools/core/arguments/program_arguments.h"
#include "tools/core/arguments/run_arguments.h"
#include "tools/core/run/report.h"

namespace zelvane::tools {
namespace {

bool IsDriveRoot(TextView canonical) {
  return HasDrive(canonical) && (canonical.size() == 2 || (canonical.size() == 3 && canonical[2] == u'\\'));
}

bool StartsWithIgnoringCase(TextView text, TextView prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool IsNetworkPath(TextView given, TextView canonical, FileSystem& files) {
  if (StartsWithIgnoringCase(given, u"\\\\?\\UNC\\")) return true;
  if (canonical.starts_with(u"\\\\")) return true;
  return HasDrive(canonical) && files.KindOfDrive(Text(canonical.substr(0, 2)) + u"\\") == DriveKind::Remote;
}

// The folded folders a folder argument may not be or lie in.
struct GuardedFolders {
  std::vector<Text> windows;       // the folder and everything in it
  std::vector<Text> programFiles;  // the folders themselves only
  std::vector<Text> profiles;      // the folder itself only
};

// A guarded folder as it is spelt, in its long form and where it leads, so
// that a folder leading to it is known whatever way it was reached.
void AddFolderForms(std::vector<Text>& into, const std::optional<Text>& folder, FileSystem& files, PathFacts& paths) {
  if (!folder || folder->empty()) return;
  into.push_back(FolderKey(*folder, paths));
  const Text forCalls = ForFileCalls(CanonicalSpelling(*folder));
  if (const std::optional<Text> longForm = files.LongForm(forCalls)) into.push_back(FolderKey(*longForm, paths));
  if (const std::optional<Text> finalPath = files.FinalPath(forCalls)) into.push_back(FolderKey(*finalPath, paths));
}

GuardedFolders ReadGuardedFolders(FileSystem& files, PathFacts& paths) {
  GuardedFolders guarded;
  AddFolderForms(guarded.windows, paths.MachineVariable(u"SystemRoot"), files, paths);
  for (const TextView name : {u"ProgramW6432", u"ProgramFiles", u"ProgramFiles(x86)"})
    AddFolderForms(guarded.programFiles, paths.MachineVariable(name), files, paths);
  AddFolderForms(guarded.profiles, files.ProfilesFolder(), files, paths);
  return guarded;
}

const char16_t* SentenceEnd(FolderProblem problem) {
  switch (problem) {
    case FolderProblem::Unreadable:
      return kFolderUnreadable;
    case FolderProblem::NoPrograms:
      return kNoPrograms;
    case FolderProblem::NotThere:
      break;
  }
  return kNoSuchFolder;
}

struct FoundProgram {
  Text folded;
  Text path;
};

struct TreePrograms {
  std::vector<FoundProgram> found;  // in no particular order
  std::vector<Text> unreadable;     // folders whose listing failed, in the walk's order
};

// Every program of the tree. Reparse points other than the followed kinds
// are neither entered nor taken, so no link can make the walk go round.
TreePrograms ProgramsOfTree(const Text& top, FileSystem& files, PathFacts& paths) {
  TreePrograms tree;
  std::vector<FoundProgram>& found = tree.found;
  std::vector<Text> pending{top};
  std::vector<FolderEntry> entries;
  while (!pending.empty()) {
    const Text folder = std::move(pending.back());
    pending.pop_back();
    entries.clear();
    if (!files.ListFolder(ForFileCalls(folder), entries)) {
      tree.unreadable.push_back(folder);
      continue;
    }
    for (FolderEntry& entry : entries) {
      if (entry.reparsePoint && !IsFollowedReparseTag(entry.reparseTag)) continue;
      if (entry.folder) {
        pending.push_back(folder + u'\\' + entry.name);
      } else if (IsAccepted(entry.name)) {
        Text path = folder + u'\\' + entry.name;
        found.push_back({paths.FoldCase(path), std::move(path)});
      }
    }
  }
  return tree;
}

// What was found so far, and the sentence that refuses a folder, if any.
class Lister {
 public:
  Lister(FileSystem& files, PathFacts& paths)
      : files_(files), paths_(paths), guarded_(ReadGuardedFolders(files, paths)) {}

  void Add(TextView argument) {
    const Text given = AsFolder(argument);
    const Text canonical = CanonicalSpelling(given);
    const Text shown = WithoutClosingSeparator(canonical);
    if (IsDriveRoot(canonical)) return Refuse(Text(canonical.substr(0, 2)) + u"\\", kWholeDrive);
    if (IsNetworkPath(given, canonical, files_)) return Refuse(shown, kNetworkFolder);
    const std::optional<Text> longForm = files_.LongForm(ForFileCalls(canonical));
    if (!longForm || !files_.IsFolder(ForFileCalls(CanonicalSpelling(*longForm))))
      return Note(FolderProblem::NotThere, shown);
    const Text folder = WithoutClosingSeparator(CanonicalSpelling(*longForm));
    if (const char16_t* reason = GuardReason(*longForm)) return Refuse(folder, reason);
    // A link or a substituted drive can lead anywhere: where the folder
    // leads must pass the same guards as its spelling.
    const std::optional<Text> finalPath = files_.FinalPath(ForFileCalls(folder));
    if (!finalPath) return Refuse(folder, kUncheckedFolder);
    if (const char16_t* reason = GuardReason(*finalPath)) return Refuse(folder, reason);
    if (tooMany_) return listing_.folders.push_back(folder);
    TakePrograms(folder, ProgramsOfTree(folder, files_, paths_));
  }

  FolderListing Take() {
    if (!listing_.refusals.empty()) listing_.programs.clear();
    return std::move(listing_);
  }

 private:
  void Refuse(const Text& folder, const char16_t* reason) {
    listing_.refusals.push_back(folder + reason);
    listing_.sentences.push_back(folder + reason);
  }
  void Note(FolderProblem problem, const Text& folder) {
    listing_.notes.push_back({problem, folder});
    listing_.sentences.push_back(folder + SentenceEnd(problem));
  }

  void TakePrograms(const Text& folder, TreePrograms tree) {
    for (const Text& unreadable : tree.unreadable) Note(FolderProblem::Unreadable, unreadable);
    std::vector<FoundProgram>& found = tree.found;
    if (found.empty()) {
      if (tree.unreadable.empty()) Note(FolderProblem::NoPrograms, folder);
      return;
    }
    listing_.folders.push_back(folder);
    std::sort(found.begin(), found.end(),
              [](const FoundProgram& a, const FoundProgram& b) { return a.folded < b.folded; });
    for (FoundProgram& program : found) {
      if (!seen_.insert(program.folded).second) continue;
      if (seen_.size() > kMostFolderPrograms) {
        tooMany_ = true;
        return Refuse(folder, kTooManyPrograms);
      }
      listing_.programs.push_back(std::move(program.path));
    }
  }

  // Why an existing folder's full path may not be listed; nothing when it may.
  const char16_t* GuardReason(const Text& path) const {
    const Text folder = WithoutClosingSeparator(CanonicalSpelling(path));
    if (IsDriveRoot(folder)) return kWholeDrive;
    if (IsNetworkPath(path, folder, files_)) return kNetworkFolder;
    const Text key = FolderKey(folder, paths_);
    for (const Text& windows : guarded_.windows) {
      if (key == windows || LiesIn(key, windows)) return kWindowsFolder;
    }
    const auto among = [&key](const std::vector<Text>& keys) {
      return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    if (among(guarded_.programFiles)) return kProgramsFolder;
    if (among(guarded_.profiles)) return kProfilesFolder;
    return nullptr;
  }

  FileSystem& files_;
  PathFacts& paths_;
  const GuardedFolders guarded_;
  FolderListing listing_;
  std::unordered_set<Text> seen_;
  bool tooMany_ = false;
};

// "1 folder could not be read: C:\Games\Foo\Private" after the names, the
// folders within the report's limit of names.
Text UnreadableLine(const std::vector<FolderNote>& notes) {
  std::vector<Text> unreadable;
  for (const FolderNote& note : notes) {
    if (note.problem == FolderProblem::Unreadable) unreadable.push_back(note.folder);
  }
  if (unreadable.empty()) return {};
  Text line = u"\n\n" + CountedText(unreadable.size(), kOneFolderUnreadable, kFoldersUnreadable);
  const std::size_t shown = std::min(unreadable.size(), kMostNamesShown);
  for (std::size_t i = 0; i < shown; ++i) line += (i == 0 ? u"" : u", ") + unreadable[i];
  if (shown < unreadable.size()) line += u", " + MoreNamesText(unreadable.size() - shown);
  return line;
}

}  // namespace

bool IsFollowedReparseTag(std::uint32_t tag) {
  constexpr std::uint32_t kFollowed[] = {0x80000013 /* dedup */, 0x80000017 /* WOF */, 0x80000007 /* SIS */,
                                         0xC0000004 /* HSM */, 0x80000006 /* HSM2 */};
  if (std::find(std::begin(kFollowed), std::end(kFollowed), tag) != std::end(kFollowed)) return true;
  // The cloud files' tags differ only in the bits of their flavour.
  return (tag & 0xFFFF0FFF) == 0x9000001A;
}

FolderListing ListFolders(const std::vector<Text>& folderArguments, FileSystem& files, PathFacts& paths) {
  Lister lister(files, paths);
  for (const Text& argument : folderArguments) lister.Add(argument);
  return lister.Take();
}

Text RefusalText(const std::vector<Text>& refusals) {
  Text text = kNothingChanged;
  for (const Text& sentence : refusals) text += u"\n\n" + sentence;
  return text;
}

Text QuestionText(FirewallAction action, const FolderListing& listing, const std::vector<Text>& programs) {
  const std::size_t count = programs.size();
  Text question;
  switch (action) {
    case FirewallAction::Remove:
      question = kRemoveQuestion;
      break;
    case FirewallAction::Block:
      question = kBlockQuestion;
      break;
    case FirewallAction::Allow:
    case FirewallAction::Rules:  // never asks: it takes no folders
      question = kAllowQuestion;
      break;
  }
  question += CountedText(count, kOneProgramIn, kProgramsIn);
  if (listing.folders.size() == 1) {
    question += listing.folders.front() + kInOneFolder;
  } else {
    question += DecimalText(static_cast<long long>(listing.folders.size())) + kInFolders;
  }
  if (action != FirewallAction::Remove) question += Text(u"\n") + kVanishedRemovedToo;
  return question + u"\n\n" + NameLines(programs) + UnreadableLine(listing.notes);
}

}  // namespace zelvane::tools
