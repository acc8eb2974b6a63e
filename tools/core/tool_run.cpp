#include "tools/core/tool_run.h"

#include <algorithm>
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

// The report, with the offer to try again as administrator where it applies;
// the run's exit code.
// `retryTails` carry this run's arguments: the command tail as it was received.
int ShowReport(const Report& report, const std::vector<ListedProgram>& notChanged, OsVersion version,
               const std::vector<Text>& retryTails, ToolServices& services, const PumpMessagesFunction& pumpMessages) {
  const bool accessRefused = std::any_of(notChanged.begin(), notChanged.end(), [](const ListedProgram& program) {
    return program.list == ReportList::RefusedAccess;
  });
  ToolWindowHost& host = services.host;
  if (!OffersElevatedRetry(accessRefused, services.elevation.ProcessToken(), version)) {
    host.ShowMessage(report.text, report.icon);
    return notChanged.empty() ? 0 : 1;
  }
  if (!host.AskYesNo(WithRetryOffer(report.text), MessageIcon::Warning)) return 1;
  const std::optional<std::uint32_t> retry = RunElevatedInTurn(services.elevation, retryTails, pumpMessages);
  return retry ? static_cast<int>(*retry) : 1;
}

// The accepted arguments, the last of each file.
std::vector<ProgramArgument> ProgramsOf(const std::vector<Text>& arguments, PathFacts& paths) {
  std::vector<ProgramArgument> accepted;
  for (const Text& argument : arguments) {
    if (IsAccepted(argument)) accepted.push_back({argument, DeriveRuleName(argument)});
  }
  return LastOfEachFile(accepted, paths);
}

// Takes the lock, sharing the run with the other tools of this program that
// wait for it at the same time.
RunSharing::Turn TakeTurn(FirewallAction action, ToolServices& services, const std::vector<Text>& arguments,
                          const PumpMessagesFunction& pumpMessages) {
  const auto acquire = [&] { return services.lock.Acquire(pumpMessages, kLockTimeoutMilliseconds); };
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

  host.Hide();
  std::vector<Text> arguments = services.commandLine.GetWideArguments();
  // Each variable and long form is asked once however many rules and
  // arguments need it.
  RunPathFacts paths(services.paths);
  std::vector<ProgramArgument> programs = ProgramsOf(arguments, paths);

  std::vector<ListedProgram> notChanged;
  std::vector<Text> retryTails = {received};
  if (!programs.empty()) {
    // Taken before the first firewall call and given back before any box, so
    // that tools queued behind this one never wait on an open report.
    RunSharing::Turn turn = TakeTurn(action, services, arguments, pumpMessages);
    if (turn.handedOver) {
      host.StartCloseTimer(0);
      return {.descriptionMode = false, .exitCode = turn.exitCode};
    }
    if (!turn.arguments.empty()) {
      arguments = std::move(turn.arguments);
      programs = ProgramsOf(arguments, paths);
      retryTails = std::move(turn.retryTails);
    }
    const LockOutcome lock = turn.lock;
    if (lock == LockOutcome::TimedOut) {
      for (const ProgramArgument& program : programs)
        notChanged.push_back({ReportList::Busy, program.ruleName, program.path});
    } else {
      MessagePump messagePump(pumpMessages, services.clock);
      ObjectMaker objects(services.objects);
      const FirewallContext firewall{objects, messagePump,          paths, version.OsMajorVersion,
                                     action,  services.uniqueSuffix};
      const std::vector<ArgumentOutcome> outcomes = ApplyFirewallAction(firewall, programs);
      if (lock == LockOutcome::Acquired) services.lock.Release();
      for (std::size_t i = 0; i < programs.size(); ++i) {
        if (outcomes[i] != ArgumentOutcome::Changed) {
          notChanged.push_back({ListFor(outcomes[i]), programs[i].ruleName, programs[i].path});
        }
      }
    }
  }
  host.PumpMessages();
  // Every argument counts, the skipped ones too.
  const auto argumentCount = static_cast<long long>(arguments.size());
  const Report report = ComposeReport(argumentCount, TextsFor(action).reportSuffix, notChanged);
  const int exitCode = ShowReport(report, notChanged, version, retryTails, services, pumpMessages);
  host.PumpMessages();
  host.StartCloseTimer(kCloseDelayMilliseconds);
  return {.descriptionMode = false, .exitCode = exitCode};
}

}  // namespace zelvane::tools
