#include "tools/core/tool_run.h"

#include <algorithm>
#include <unordered_map>

#include "tools/core/program_arguments.h"
#include "tools/core/report.h"

namespace zelvane::tools {
namespace {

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

// The report, with the offer to try again as administrator where it applies;
// the run's exit code.
// `retryTail` is what the retry gets after the program's name.
int ShowReport(const Report& report, const std::vector<ListedProgram>& notChanged, OsVersion version,
               const Text& retryTail, ToolServices& services, const PumpMessagesFunction& pumpMessages) {
  const bool accessRefused = std::any_of(notChanged.begin(), notChanged.end(), [](const ListedProgram& program) {
    return program.list == ReportList::RefusedAccess;
  });
  ToolWindowHost& host = services.host;
  if (!OffersElevatedRetry(accessRefused, services.elevation.ProcessToken(), version)) {
    host.ShowMessage(report.text, report.icon);
    return notChanged.empty() ? 0 : 1;
  }
  if (!host.AskYesNo(WithRetryOffer(report.text), MessageIcon::Warning)) return 1;
  const std::optional<std::uint32_t> retry = services.elevation.RunElevatedAndWait(retryTail, pumpMessages);
  return retry ? static_cast<int>(*retry) : 1;
}

// A run with folders stops at a refused folder, or at No to the question
// over the programs found; the exit code when it stops. A run that says the
// user agreed to as many programs is not asked again.
std::optional<int> RefuseOrAsk(FirewallAction action, const RunArguments& run, const FolderListing& listing,
                               ToolWindowHost& host) {
  if (!listing.refusals.empty()) {
    host.ShowMessage(RefusalText(listing.refusals), MessageIcon::Warning);
    return 1;
  }
  if (run.confirmed && *run.confirmed == listing.programs.size()) return std::nullopt;
  if (!host.AskYesNo(QuestionText(action, listing), MessageIcon::Question)) return 1;
  return std::nullopt;
}

}  // namespace

std::vector<ProgramArgument> LastOfEachFile(const std::vector<ProgramArgument>& accepted, PathFacts& paths) {
  // The last argument under each key; an earlier argument is covered when its
  // path, as it stands or expanded, is a key of a later one.
  std::unordered_map<Text, std::size_t> lastWithKey;
  for (std::size_t j = 0; j < accepted.size(); ++j) {
    for (Text& key : ArgumentKeys(accepted[j].path, paths)) lastWithKey[std::move(key)] = j;
  }
  const auto coveredLater = [&](const std::vector<Text>& forms, std::size_t i) {
    return std::any_of(forms.begin(), forms.end(), [&](const Text& folded) {
      const auto found = lastWithKey.find(folded);
      return found != lastWithKey.end() && found->second > i;
    });
  };
  std::vector<ProgramArgument> kept;
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    const StoredPathForms forms = FormsOfStoredPath(accepted[i].path, paths);
    const bool covered = coveredLater(forms.direct, i) || coveredLater(forms.indirect, i);
    if (!covered) kept.push_back(accepted[i]);
  }
  return kept;
}

ToolOutcome RunTool(FirewallAction action, ToolServices& services) {
  ToolWindowHost& host = services.host;
  const PumpMessagesFunction pumpMessages = [&host] { host.PumpMessages(); };
  const OsVersion version = ProbeWindowsVersion(services.version, services.objects, pumpMessages);
  host.PumpMessages();
  const Text received = ArgumentsAsReceived(services.commandLine.CommandLine());
  if (received.empty()) return {.descriptionMode = true};

  const RunArguments run = ReadRunArguments(services.commandLine.GetWideArguments(), services.files);
  if (run.ShowsDescription()) return {.descriptionMode = true};

  host.Hide();
  // Each variable and long form is asked once however many rules and
  // arguments need it.
  RunPathFacts paths(services.paths);
  // Folders are listed, and refused or agreed to, before the lock: no tool
  // queued behind this one waits on the question.
  FolderListing listing;
  if (!run.folders.empty()) {
    listing = ListFolders(run.folders, services.files, paths);
    host.PumpMessages();
    if (const std::optional<int> stopped = RefuseOrAsk(action, run, listing, host)) {
      host.PumpMessages();
      host.StartCloseTimer(kCloseDelayMilliseconds);
      return {.descriptionMode = false, .exitCode = *stopped};
    }
  }
  std::vector<ProgramArgument> accepted;
  for (const Text& argument : run.files) {
    if (IsAccepted(argument)) accepted.push_back({argument, DeriveRuleName(argument)});
  }
  for (const Text& program : listing.programs) accepted.push_back({program, DeriveRuleName(program)});
  const std::vector<ProgramArgument> programs = LastOfEachFile(accepted, paths);
  // Remove on a folder also takes the rules of programs gone from it.
  VanishedPrograms vanished;
  if (action == FirewallAction::Remove) {
    for (const Text& folder : listing.folders) vanished.folders.push_back(FolderKey(folder, paths));
  }

  std::vector<ListedProgram> notChanged;
  if (!programs.empty()) {
    // Taken before the first firewall call and given back before any box, so
    // that tools queued behind this one never wait on an open report.
    const LockOutcome lock = services.lock.Acquire(pumpMessages, kLockTimeoutMilliseconds);
    if (lock == LockOutcome::TimedOut) {
      for (const ProgramArgument& program : programs)
        notChanged.push_back({ReportList::Busy, program.ruleName, program.path});
    } else {
      MessagePump messagePump(pumpMessages, services.clock);
      ObjectMaker objects(services.objects);
      const FirewallContext firewall{objects, messagePump,          paths, version.OsMajorVersion,
                                     action,  services.uniqueSuffix};
      const std::vector<ArgumentOutcome> outcomes = ApplyFirewallAction(firewall, programs, &vanished);
      if (lock == LockOutcome::Acquired) services.lock.Release();
      for (std::size_t i = 0; i < programs.size(); ++i) {
        if (outcomes[i] != ArgumentOutcome::Changed) {
          notChanged.push_back({ListFor(outcomes[i]), programs[i].ruleName, programs[i].path});
        }
      }
      for (std::size_t i = 0; i < vanished.found.size(); ++i) {
        if (vanished.outcomes[i] != ArgumentOutcome::Changed)
          notChanged.push_back({ListFor(vanished.outcomes[i]), vanished.found[i].ruleName, vanished.found[i].path});
      }
    }
  }
  host.PumpMessages();
  // Every argument but the switches counts, the skipped ones too; a run with
  // folders counts the programs it found, and the vanished ones Remove cleared.
  const auto removedVanished = static_cast<std::size_t>(
      std::count(vanished.outcomes.begin(), vanished.outcomes.end(), ArgumentOutcome::Changed));
  const long long count = run.folders.empty() ? static_cast<long long>(run.files.size())
                                              : FolderRunCount(run, listing, removedVanished, paths);
  const Report report = ComposeReport(count, TextsFor(action).reportSuffix, notChanged);
  // The elevated run is not asked again about the programs agreed to here.
  const Text retryTail =
      run.folders.empty()
          ? received
          : u"/confirmed:" + DecimalText(static_cast<long long>(listing.programs.size())) + u" " + received;
  const int exitCode = ShowReport(report, notChanged, version, retryTail, services, pumpMessages);
  host.PumpMessages();
  host.StartCloseTimer(kCloseDelayMilliseconds);
  return {.descriptionMode = false, .exitCode = exitCode};
}

}  // namespace zelvane::tools
