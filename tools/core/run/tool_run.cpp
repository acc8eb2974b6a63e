#include "tools/core/run/tool_run.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "tools/core/arguments/program_arguments.h"
#include "tools/core/run/report.h"
#include "tools/core/sharing/shared_run.h"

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

// The retry's answer when it did not run: a prompt the user declined ends
// the run, a start that failed otherwise is told.
int EndWithoutRetry(const ElevatedRun& retry, ToolWindowHost& host) {
  if (retry.start == ElevatedRun::Start::Failed) {
    host.ShowMessage(kNotStartedBefore + DecimalText(retry.error) + kNotStartedAfter, MessageIcon::Warning);
  }
  return 1;
}

bool IsNotChanged(ReportList list) { return list != ReportList::ChangedInPart; }

// The report, with the offer to try again as administrator where it applies;
// the run's exit code. A box closed on a close request counts as OK or No.
// `retryTails` carry this run's arguments: the command tail as it was received.
int ShowReport(long long count, const std::vector<ListedProgram>& notChanged, FirewallAction action, OsVersion version,
               const std::vector<Text>& retryTails, bool retried, ToolServices& services,
               const PumpMessagesFunction& pumpMessages) {
  const int outcome = notChanged.empty() ? 0 : 1;
  const bool accessRefused = std::any_of(notChanged.begin(), notChanged.end(), [](const ListedProgram& program) {
    return program.list == ReportList::RefusedAccess;
  });
  ToolWindowHost& host = services.host;
  RefusalAdvice advice = RefusalAdvice::AdministratorMust;
  // Each retry's tail is whole, or there is no retry: one cut short would
  // lose its last programs.
  const auto fits = [&services](const Text& tail) {
    return FitsCommandLine(services.elevation.ProgramPath(), Text(kRetriedSwitch) + u" " + tail);
  };
  bool tooLongToRetry = false;
  if (accessRefused) {
    const bool elevated = services.elevation.ProcessIsElevated(version.OsMajorVersion);
    advice = AdviceForAccessRefusal(services.elevation.ProcessToken(), elevated, version);
    // A run that is itself the retry never offers another.
    if (advice == RefusalAdvice::OfferRetry && retried) {
      advice = elevated ? RefusalAdvice::AlsoToAdministrator : RefusalAdvice::AdministratorMust;
    }
    // One the retry could not carry whole ends with the advice instead of the question.
    tooLongToRetry = advice == RefusalAdvice::OfferRetry && !std::all_of(retryTails.begin(), retryTails.end(), fits);
  }
  const Report report = ComposeReport(count, TextsFor(action).reportSuffix, notChanged, advice);
  if (tooLongToRetry) {
    host.ShowMessage(report.text + u"\n\n" + kRunAsAdministrator, report.icon);
    return outcome;
  }
  if (!accessRefused || advice != RefusalAdvice::OfferRetry) {
    host.ShowMessage(report.text, report.icon);
    return outcome;
  }
  if (!host.AskYesNo(WithRetryOffer(report.text), MessageIcon::Warning) || host.CloseRequested()) return 1;
  const ElevatedRun retry = RunElevatedInTurn(services.elevation, retryTails, pumpMessages);
  return retry.start == ElevatedRun::Start::Ran ? static_cast<int>(retry.exitCode) : EndWithoutRetry(retry, host);
}

// The programs of a run: its accepted arguments, then the programs found in
// its folders; the last of each file among them; where each one's program
// is; and those the count counts (every accepted argument, and each found
// program that no argument names).
struct RunPrograms {
  std::vector<ProgramArgument> accepted;
  std::vector<std::size_t> lastOfFile;
  std::vector<ProgramArgument> programs;
  std::vector<std::size_t> programOf;
  std::vector<std::size_t> counted;
};

RunPrograms ProgramsOf(const std::vector<Text>& arguments, const std::vector<Text>& found, PathFacts& paths) {
  RunPrograms run;
  for (const Text& argument : arguments) {
    if (IsAccepted(argument)) run.accepted.push_back({argument, DeriveRuleName(argument)});
  }
  const std::size_t fromArguments = run.accepted.size();
  for (const Text& program : found) run.accepted.push_back({program, DeriveRuleName(program)});
  run.lastOfFile = LastNamingTheSameFile(run.accepted, paths);
  run.programOf.resize(run.accepted.size());
  std::vector<bool> namedByArgument(run.accepted.size(), false);
  for (std::size_t i = 0; i < run.accepted.size(); ++i) {
    if (i < fromArguments) namedByArgument[run.lastOfFile[i]] = true;
    if (run.lastOfFile[i] != i) continue;
    run.programOf[i] = run.programs.size();
    run.programs.push_back(run.accepted[i]);
  }
  for (std::size_t i = 0; i < run.accepted.size(); ++i) {
    if (i < fromArguments || (run.lastOfFile[i] == i && !namedByArgument[i])) run.counted.push_back(i);
  }
  return run;
}

std::uint32_t TokenOf(ToolServices& services) { return static_cast<std::uint32_t>(services.elevation.ProcessToken()); }

// Takes the lock, sharing the run with the other tools of this program that
// wait for it at the same time.
RunSharing::Turn TakeTurn(FirewallAction action, ToolServices& services, const std::vector<Text>& arguments,
                          const PumpMessagesFunction& pumpMessages, const std::function<bool()>& closeRequested,
                          bool shares) {
  const auto acquire = [&] {
    return closeRequested() ? LockOutcome::Stopped
                            : services.lock.Acquire(pumpMessages, closeRequested, kLockTimeoutMilliseconds);
  };
  if (!services.sharing || !shares) {
    RunSharing::Turn alone;
    alone.lock = acquire();
    return alone;
  }
  return services.sharing->TakeTurnAtLock(
      static_cast<std::uint32_t>(action), TokenOf(services), arguments, acquire, [&] { services.lock.Release(); },
      pumpMessages);
}

// The tools Explorer starts for folders selected together ask one question:
// the first of them takes the others' folders before it lists them, with no
// lock to wait for; the others' run is then its own.
RunSharing::Turn ShareFolders(FirewallAction action, ToolServices& services, const std::vector<Text>& folders,
                              const PumpMessagesFunction& pumpMessages) {
  return services.sharing->TakeTurnBeforeQuestion(RunKind(static_cast<std::uint32_t>(action), true), TokenOf(services),
                                                  folders, pumpMessages);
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

std::vector<std::size_t> LastNamingTheSameFile(const std::vector<ProgramArgument>& accepted, PathFacts& paths) {
  // The last argument under each key; an earlier argument is covered when its
  // path, as it stands or expanded, is a key of a later one.
  std::unordered_map<Text, std::size_t> lastWithKey;
  for (std::size_t j = 0; j < accepted.size(); ++j) {
    for (Text& key : ArgumentKeys(accepted[j].path, paths)) lastWithKey[std::move(key)] = j;
  }
  const auto latestCovering = [&](const std::vector<Text>& forms, std::size_t& latest) {
    for (const Text& folded : forms) {
      const auto found = lastWithKey.find(folded);
      if (found != lastWithKey.end() && found->second > latest) latest = found->second;
    }
  };
  // From the back, so that the one covering an argument already knows its own last.
  std::vector<std::size_t> last(accepted.size());
  for (std::size_t i = accepted.size(); i-- > 0;) {
    const StoredPathForms forms = FormsOfStoredPath(accepted[i].path, paths);
    std::size_t latest = i;
    latestCovering(forms.direct, latest);
    latestCovering(forms.indirect, latest);
    last[i] = latest == i ? i : last[latest];
  }
  return last;
}

std::vector<ProgramArgument> LastOfEachFile(const std::vector<ProgramArgument>& accepted, PathFacts& paths) {
  const std::vector<std::size_t> last = LastNamingTheSameFile(accepted, paths);
  std::vector<ProgramArgument> kept;
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    if (last[i] == i) kept.push_back(accepted[i]);
  }
  return kept;
}

ShareablePart ShareableOf(const RunArguments& run) {
  if (run.retried || run.confirmed) return {};
  if (run.folders.empty()) return {.folders = false, .arguments = run.files};
  if (run.files.empty()) return {.folders = true, .arguments = run.folders};
  return {};
}

namespace {

// What the run does after asking for the lock: its firewall work, or a
// report listing every program under the lock's heading, or, when a close
// request ended the wait, nothing at all.
struct LockDecision {
  bool work = false;
  std::optional<ReportList> list;
};

LockDecision DecideOnLock(LockOutcome lock) {
  switch (lock) {
    case LockOutcome::Acquired:
      return {.work = true, .list = std::nullopt};
    case LockOutcome::TimedOut:
      return {.list = ReportList::Busy};
    case LockOutcome::Unavailable:
      return {.list = ReportList::LockNotTaken};
    case LockOutcome::Stopped:
      break;
  }
  return {};
}

}  // namespace

ToolOutcome RunTool(FirewallAction action, ToolServices& services) {
  ToolWindowHost& host = services.host;
  RunProgress progress(services.progress, services.clock, services.processStart);
  const PumpMessagesFunction pumpMessages = [&host, &progress] {
    host.PumpMessages();
    progress.Tick();
  };
  const OsVersion version = ProbeWindowsVersion(services.version, services.objects, pumpMessages);
  host.PumpMessages();
  const Text received = ArgumentsAsReceived(services.commandLine.CommandLine());
  if (received.empty()) {
    if (!host.CloseRequested()) return {.descriptionMode = true};
    host.StartCloseTimer(kCloseDelayMilliseconds);
    return {};
  }

  RunArguments run = ReadRunArguments(services.commandLine.GetWideArguments(), services.files);
  if (run.ShowsDescription()) return {.descriptionMode = true};

  host.Hide();
  // Each variable and long form is asked once however many rules and
  // arguments need it.
  RunPathFacts paths(services.paths);
  // Folders are listed, and refused or agreed to, before the lock: no tool
  // queued behind this one waits on the question.
  FolderListing listing;
  const bool withFolders = !run.folders.empty();
  bool foldersOfOthers = false;
  if (withFolders) {
    if (const ShareablePart part = ShareableOf(run); services.sharing && part.folders) {
      const RunSharing::Turn turn = ShareFolders(action, services, part.arguments, pumpMessages);
      if (turn.handedOver) {
        host.StartCloseTimer(0);
        return {.descriptionMode = false, .exitCode = turn.exitCode};
      }
      foldersOfOthers = !turn.arguments.empty();
      if (foldersOfOthers) run.folders = turn.arguments;
    }
    listing = ListFolders(run.folders, services.files, paths);
    host.PumpMessages();
    if (const std::optional<int> stopped = RefuseOrAsk(action, run, listing, host)) {
      host.PumpMessages();
      host.StartCloseTimer(kCloseDelayMilliseconds);
      return {.descriptionMode = false, .exitCode = *stopped};
    }
  }
  std::vector<Text> arguments = run.files;
  RunPrograms programs = ProgramsOf(arguments, listing.programs, paths);
  // Remove on a folder also takes the rules of programs gone from it.
  VanishedPrograms vanished;
  if (action == FirewallAction::Remove) {
    for (const Text& folder : listing.folders) vanished.folders.push_back(FolderKey(folder, paths));
  }

  std::vector<ListedProgram> notChanged;
  // The elevated run is not asked again about the programs agreed to here;
  // it gets every folder of a shared question, in one tail.
  const Text folderTail =
      foldersOfOthers ? Text(kFolderSwitch) + u" " + RetryTails(run.folders, Text().max_size())[0] : received;
  std::vector<Text> retryTails = {
      withFolders ? u"/confirmed:" + DecimalText(static_cast<long long>(listing.programs.size())) + u" " + folderTail
                  : received};
  std::vector<bool> unchanged(programs.programs.size(), false);
  if (!programs.programs.empty() || !vanished.folders.empty()) {
    // Taken before the first firewall call and given back before any box, so
    // that tools queued behind this one never wait on an open report.
    const auto closeRequested = [&host] { return host.CloseRequested(); };
    progress.WaitingForLock(kLockTimeoutMilliseconds);
    // A run of files shares them at the lock; a run with folders shared before its question.
    RunSharing::Turn turn = TakeTurn(action, services, arguments, pumpMessages, closeRequested, !withFolders);
    if (turn.handedOver) {
      progress.Finish();
      host.StartCloseTimer(0);
      return {.descriptionMode = false, .exitCode = turn.exitCode};
    }
    if (!turn.arguments.empty()) {
      arguments = std::move(turn.arguments);
      programs = ProgramsOf(arguments, {}, paths);
      retryTails = RetryTails(arguments, RetryTailRoom(services.elevation.ProgramPath()));
      unchanged.assign(programs.programs.size(), false);
    }
    LockOutcome lock = turn.lock;
    if (lock == LockOutcome::Acquired && closeRequested()) {
      services.lock.Release();
      lock = LockOutcome::Stopped;
    }
    const LockDecision decision = DecideOnLock(lock);
    if (decision.work) {
      progress.Working(action, programs.programs.size());
      MessagePump messagePump(pumpMessages, services.clock);
      ObjectMaker objects(services.objects);
      const FirewallContext firewall{
          objects, messagePump, paths, version.OsMajorVersion, action, services.uniqueSuffix, [&progress] {
            progress.ProgramDone();
          }};
      // A close request meanwhile waits for the end of the work: it never
      // leaves a program half-way.
      const std::vector<ArgumentOutcome> outcomes = ApplyFirewallAction(firewall, programs.programs, &vanished);
      services.lock.Release();
      for (std::size_t i = 0; i < programs.programs.size(); ++i) {
        if (outcomes[i] == ArgumentOutcome::Changed) continue;
        const ReportList list = ListFor(outcomes[i]);
        notChanged.push_back({list, programs.programs[i].ruleName, programs.programs[i].path});
        unchanged[i] = IsNotChanged(list);
      }
      for (std::size_t i = 0; i < vanished.found.size(); ++i) {
        if (vanished.outcomes[i] != ArgumentOutcome::Changed)
          notChanged.push_back({ListFor(vanished.outcomes[i]), vanished.found[i].ruleName, vanished.found[i].path});
      }
    } else if (decision.list) {
      for (const ProgramArgument& program : programs.programs)
        notChanged.push_back({*decision.list, program.ruleName, program.path});
      unchanged.assign(programs.programs.size(), true);
    } else {
      progress.Finish();
      host.StartCloseTimer(kCloseDelayMilliseconds);
      return {.exitCode = 1};
    }
  }
  host.PumpMessages();
  progress.Finish();
  // Every argument but the switches counts, the skipped ones too; a run with
  // folders counts the programs it found, and the vanished ones Remove
  // cleared. None counts whose program is listed as not changed.
  const auto removedVanished = static_cast<std::size_t>(
      std::count(vanished.outcomes.begin(), vanished.outcomes.end(), ArgumentOutcome::Changed));
  long long count = run.folders.empty() ? static_cast<long long>(arguments.size())
                                        : FolderRunCount(run, listing, removedVanished, paths);
  for (const std::size_t i : programs.counted) count -= unchanged[programs.programOf[programs.lastOfFile[i]]];
  // Asked to close, the run ends without a box, with the outcome it had.
  const int exitCode = host.CloseRequested() ? (notChanged.empty() ? 0 : 1)
                                             : ShowReport(count, notChanged, action, version, retryTails, run.retried,
                                                          services, pumpMessages);
  host.PumpMessages();
  host.StartCloseTimer(kCloseDelayMilliseconds);
  return {.descriptionMode = false, .exitCode = exitCode};
}

}  // namespace zelvane::tools
