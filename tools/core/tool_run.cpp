#include "tools/core/tool_run.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "tools/core/program_arguments.h"
#include "tools/core/report.h"
#include "tools/core/shared_run.h"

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

// The programs of a run's arguments: the accepted ones, the last of each
// file among them, and where each accepted one's program is.
struct RunPrograms {
  std::vector<ProgramArgument> accepted;
  std::vector<std::size_t> lastOfFile;
  std::vector<ProgramArgument> programs;
  std::vector<std::size_t> programOf;
};

RunPrograms ProgramsOf(const std::vector<Text>& arguments, PathFacts& paths) {
  RunPrograms run;
  for (const Text& argument : arguments) {
    if (IsAccepted(argument)) run.accepted.push_back({argument, DeriveRuleName(argument)});
  }
  run.lastOfFile = LastNamingTheSameFile(run.accepted, paths);
  run.programOf.resize(run.accepted.size());
  for (std::size_t i = 0; i < run.accepted.size(); ++i) {
    if (run.lastOfFile[i] != i) continue;
    run.programOf[i] = run.programs.size();
    run.programs.push_back(run.accepted[i]);
  }
  return run;
}

// Takes the lock, sharing the run with the other tools of this program that
// wait for it at the same time.
RunSharing::Turn TakeTurn(FirewallAction action, ToolServices& services, const std::vector<Text>& arguments,
                          const PumpMessagesFunction& pumpMessages, const std::function<bool()>& closeRequested) {
  const auto acquire = [&] {
    return closeRequested() ? LockOutcome::Stopped
                            : services.lock.Acquire(pumpMessages, closeRequested, kLockTimeoutMilliseconds);
  };
  if (!services.sharing) {
    RunSharing::Turn alone;
    alone.lock = acquire();
    return alone;
  }
  const auto token = static_cast<std::uint32_t>(services.elevation.ProcessToken());
  return services.sharing->TakeTurn(
      static_cast<std::uint32_t>(action), token, arguments, acquire, [&] { services.lock.Release(); }, pumpMessages);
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

  host.Hide();
  std::vector<Text> arguments = services.commandLine.GetWideArguments();
  const LeadingSwitches switches = ReadLeadingSwitches(arguments);
  // Only the tail after the switches is this run's to share and to count.
  arguments.erase(arguments.begin(), arguments.begin() + static_cast<std::ptrdiff_t>(switches.count));
  // Each variable and long form is asked once however many rules and
  // arguments need it.
  RunPathFacts paths(services.paths);
  RunPrograms run = ProgramsOf(arguments, paths);

  std::vector<ListedProgram> notChanged;
  std::vector<Text> retryTails = {received};
  std::vector<bool> unchanged(run.programs.size(), false);
  if (!run.programs.empty()) {
    // Taken before the first firewall call and given back before any box, so
    // that tools queued behind this one never wait on an open report.
    const auto closeRequested = [&host] { return host.CloseRequested(); };
    progress.WaitingForLock(kLockTimeoutMilliseconds);
    RunSharing::Turn turn = TakeTurn(action, services, arguments, pumpMessages, closeRequested);
    if (turn.handedOver) {
      progress.Finish();
      host.StartCloseTimer(0);
      return {.descriptionMode = false, .exitCode = turn.exitCode};
    }
    if (!turn.arguments.empty()) {
      arguments = std::move(turn.arguments);
      run = ProgramsOf(arguments, paths);
      retryTails = std::move(turn.retryTails);
      unchanged.assign(run.programs.size(), false);
    }
    LockOutcome lock = turn.lock;
    if (lock == LockOutcome::Acquired && closeRequested()) {
      services.lock.Release();
      lock = LockOutcome::Stopped;
    }
    const LockDecision decision = DecideOnLock(lock);
    if (decision.work) {
      progress.Working(action, run.programs.size());
      MessagePump messagePump(pumpMessages, services.clock);
      ObjectMaker objects(services.objects);
      const FirewallContext firewall{
          objects, messagePump, paths, version.OsMajorVersion, action, services.uniqueSuffix, [&progress] {
            progress.ProgramDone();
          }};
      // A close request meanwhile waits for the end of the work: it never
      // leaves a program half-way.
      const std::vector<ArgumentOutcome> outcomes = ApplyFirewallAction(firewall, run.programs);
      services.lock.Release();
      for (std::size_t i = 0; i < run.programs.size(); ++i) {
        if (outcomes[i] == ArgumentOutcome::Changed) continue;
        const ReportList list = ListFor(outcomes[i]);
        notChanged.push_back({list, run.programs[i].ruleName, run.programs[i].path});
        unchanged[i] = IsNotChanged(list);
      }
    } else if (decision.list) {
      for (const ProgramArgument& program : run.programs)
        notChanged.push_back({*decision.list, program.ruleName, program.path});
      unchanged.assign(run.programs.size(), true);
    } else {
      progress.Finish();
      host.StartCloseTimer(kCloseDelayMilliseconds);
      return {.exitCode = 1};
    }
  }
  host.PumpMessages();
  progress.Finish();
  // Every argument counts, the skipped ones too, but not the switches and
  // none whose program is listed as not changed.
  auto count = static_cast<long long>(arguments.size());
  for (std::size_t i = 0; i < run.accepted.size(); ++i) count -= unchanged[run.programOf[run.lastOfFile[i]]];
  // Asked to close, the run ends without a box, with the outcome it had.
  const int exitCode = host.CloseRequested() ? (notChanged.empty() ? 0 : 1)
                                             : ShowReport(count, notChanged, action, version, retryTails,
                                                          switches.retried, services, pumpMessages);
  host.PumpMessages();
  host.StartCloseTimer(kCloseDelayMilliseconds);
  return {.descriptionMode = false, .exitCode = exitCode};
}

}  // namespace zelvane::tools
