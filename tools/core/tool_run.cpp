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

bool IsNotChanged(ReportList list) { return list != ReportList::ChangedInPart; }

// The report, with the offer to try again as administrator where it applies;
// the run's exit code.
// `received` is the command tail as this run received it.
int ShowReport(long long count, const std::vector<ListedProgram>& notChanged, FirewallAction action, OsVersion version,
               const Text& received, ToolServices& services, const PumpMessagesFunction& pumpMessages) {
  const bool accessRefused = std::any_of(notChanged.begin(), notChanged.end(), [](const ListedProgram& program) {
    return program.list == ReportList::RefusedAccess;
  });
  ToolWindowHost& host = services.host;
  const RefusalAdvice advice =
      accessRefused ? AdviceForAccessRefusal(services.elevation.ProcessToken(),
                                             services.elevation.ProcessIsElevated(version.OsMajorVersion), version)
                    : RefusalAdvice::AdministratorMust;
  const Report report = ComposeReport(count, TextsFor(action).reportSuffix, notChanged, advice);
  if (!accessRefused || advice != RefusalAdvice::OfferRetry) {
    host.ShowMessage(report.text, report.icon);
    return notChanged.empty() ? 0 : 1;
  }
  if (!host.AskYesNo(WithRetryOffer(report.text), MessageIcon::Warning)) return 1;
  const std::optional<std::uint32_t> retry = services.elevation.RunElevatedAndWait(received, pumpMessages);
  return retry ? static_cast<int>(*retry) : 1;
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
  if (received.empty()) return {.descriptionMode = true};

  host.Hide();
  const std::vector<Text> arguments = services.commandLine.GetWideArguments();
  std::vector<ProgramArgument> accepted;
  for (const Text& argument : arguments) {
    if (IsAccepted(argument)) accepted.push_back({argument, DeriveRuleName(argument)});
  }
  // Each variable and long form is asked once however many rules and
  // arguments need it.
  RunPathFacts paths(services.paths);
  const std::vector<std::size_t> lastOfFile = LastNamingTheSameFile(accepted, paths);
  std::vector<ProgramArgument> programs;
  // Where each kept argument's program is in `programs`.
  std::vector<std::size_t> programOf(accepted.size());
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    if (lastOfFile[i] != i) continue;
    programOf[i] = programs.size();
    programs.push_back(accepted[i]);
  }

  std::vector<ListedProgram> notChanged;
  std::vector<bool> unchanged(programs.size(), false);
  if (!programs.empty()) {
    // Taken before the first firewall call and given back before any box, so
    // that tools queued behind this one never wait on an open report.
    progress.WaitingForLock(kLockTimeoutMilliseconds);
    const LockOutcome lock = services.lock.Acquire(pumpMessages, kLockTimeoutMilliseconds);
    if (lock == LockOutcome::TimedOut) {
      for (const ProgramArgument& program : programs)
        notChanged.push_back({ReportList::Busy, program.ruleName, program.path});
      unchanged.assign(programs.size(), true);
    } else {
      progress.Working(action, programs.size());
      MessagePump messagePump(pumpMessages, services.clock);
      ObjectMaker objects(services.objects);
      const FirewallContext firewall{
          objects, messagePump, paths, version.OsMajorVersion, action, services.uniqueSuffix, [&progress] {
            progress.ProgramDone();
          }};
      const std::vector<ArgumentOutcome> outcomes = ApplyFirewallAction(firewall, programs);
      if (lock == LockOutcome::Acquired) services.lock.Release();
      for (std::size_t i = 0; i < programs.size(); ++i) {
        if (outcomes[i] == ArgumentOutcome::Changed) continue;
        const ReportList list = ListFor(outcomes[i]);
        notChanged.push_back({list, programs[i].ruleName, programs[i].path});
        unchanged[i] = IsNotChanged(list);
      }
    }
  }
  host.PumpMessages();
  progress.Finish();
  // Every argument counts, the skipped ones too, but none whose program is
  // listed as not changed.
  auto count = static_cast<long long>(arguments.size());
  for (std::size_t i = 0; i < accepted.size(); ++i) count -= unchanged[programOf[lastOfFile[i]]];
  const int exitCode = ShowReport(count, notChanged, action, version, received, services, pumpMessages);
  host.PumpMessages();
  host.StartCloseTimer(kCloseDelayMilliseconds);
  return {.descriptionMode = false, .exitCode = exitCode};
}

}  // namespace zelvane::tools
