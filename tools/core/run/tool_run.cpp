#include "tools/core/run/tool_run.h"

#include <algorithm>
#include <optional>

#include "tools/core/arguments/program_arguments.h"
#include "tools/core/firewall/firewall_action.h"
#include "tools/core/firewall/kit_rules.h"
#include "tools/core/firewall/program_rules.h"
#include "tools/core/folders/agreed_programs.h"
#include "tools/core/folders/folder_listing.h"
#include "tools/core/run/program_table.h"
#include "tools/core/run/report.h"
#include "tools/core/run/rules_box.h"
#include "tools/core/run/tool_texts.h"
#include "tools/core/sharing/shared_run.h"

namespace zelvane::tools {
namespace {

// The retry's answer when it did not run: a prompt the user declined ends
// the run, a start that failed otherwise is told.
int EndWithoutRetry(const ElevatedRun& retry, ToolWindowHost& host) {
  if (retry.start == ElevatedRun::Start::Failed) {
    host.ShowMessage(kNotStartedBefore + DecimalText(retry.error) + kNotStartedAfter, MessageIcon::Warning);
  }
  return 1;
}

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

// The question over the kit's rules, with the programs they name.
Text KitRulesQuestion(const KitRules& found) {
  std::vector<Text> paths;
  for (const KitProgram& program : found.programs) paths.push_back(program.program.path);
  return kKitRulesQuestionBefore + CountedText(found.RuleCount(), kOneKitRule, kKitRules) + kKitRulesMadeFor +
         CountedText(found.programs.size(), kKitRulesOneProgram, kKitRulesPrograms) + u"\n" + kKitRulesConsequence +
         u"\n\n" + NameLines(paths);
}

// Rules' box when the lock was not had: nothing could be read.
Report RulesNotReadBox(ReportList list) {
  return {.text = list == ReportList::Busy ? kRulesBusy : kRulesLockNotTaken, .icon = MessageIcon::Warning};
}

std::uint32_t TokenOf(ToolServices& services) { return static_cast<std::uint32_t>(services.elevation.ProcessToken()); }

// Where a quiet run's progress goes: nowhere, so that no window ever shows.
class NoProgressWindow final : public ProgressHost {
 public:
  void WakeEvery(unsigned) override {}
  void Show(const ProgressView&) override {}
  void Hide() override {}
};

// One run of a tool, phase by phase: share, list and ask, take the lock,
// apply, report. Each phase that ends the run gives its outcome.
class ToolRun {
 public:
  ToolRun(FirewallAction action, const ToolCommandLine& commandLine, ToolServices& services)
      : action_(action),
        received_(commandLine.received),
        run_(commandLine.run),
        services_(services),
        host_(services.host),
        sharing_(run_.quiet ? nullptr : services.sharing),
        progress_(run_.quiet ? noProgressWindow_ : services.progress, services.clock, services.processStart, sharing_),
        paths_(services.paths) {}

  ToolOutcome Run();

 private:
  bool WithFolders() const { return !run_.folders.empty(); }
  // Every question and every box of the run goes through these two, so that
  // a quiet run asks nothing (its caller agreed beforehand) and shows nothing.
  bool Agreed(const Text& question, MessageIcon icon = MessageIcon::Question);
  void Tell(const Text& text, MessageIcon icon);
  ToolOutcome Close(int exitCode, unsigned delay = kCloseDelayMilliseconds);
  ToolOutcome HandedOver(const RunSharing::Turn& turn);
  std::optional<ToolOutcome> ShareFolders();
  std::optional<ToolOutcome> ListAndAsk();
  std::optional<ToolOutcome> FindAndAskKitRules();
  FirewallContext FirewallOf(ObjectMaker& objects, MessagePump& messagePump);
  // `found`: the programs the folders' listing found.
  std::optional<int> RefuseOrAsk(const std::vector<Text>& found);
  bool HasWork() const;
  std::optional<ToolOutcome> TakeLock();
  RunSharing::Turn TakeTurn();
  void Apply();
  int Report();
  int ShowRules();
  int ShowReport(const std::vector<ListedProgram>& notChanged);
  RefusalAdvice AdviceFor(const std::vector<ListedProgram>& notChanged, bool& tooLongToRetry);

  const FirewallAction action_;
  const Text& received_;
  RunArguments run_;
  ToolServices& services_;
  ToolWindowHost& host_;
  // A quiet run shares with no tool: it neither gives its arguments nor takes others'.
  RunSharing* const sharing_;
  NoProgressWindow noProgressWindow_;
  RunProgress progress_;
  const PumpMessagesFunction pumpMessages_ = [this] {
    host_.PumpMessages();
    progress_.Tick();
  };
  // Each variable and long form is asked once however many rules and
  // arguments need it.
  RunPathFacts paths_;
  OsVersion version_;
  bool foldersOfOthers_ = false;
  FolderListing listing_;
  std::optional<ProgramTable> table_;
  // A run on folders also takes the rules of programs gone from them.
  VanishedPrograms vanished_;
  // What a run over the kit's own rules found before the lock.
  KitRules kitRules_;
  // What Rules read, or why it read nothing when the lock was not had.
  RulesView rulesView_;
  std::optional<ReportList> rulesNotRead_;
  // Each carries this run's arguments: the command tail as it was received,
  // unless the run took other tools' arguments.
  std::vector<Text> retryTails_;
};

ToolOutcome ToolRun::Run() {
  version_ = ProbeWindowsVersion(services_.version, services_.objects, pumpMessages_);
  host_.PumpMessages();
  if (received_.empty()) {
    if (!host_.CloseRequested()) return {.descriptionMode = true};
    host_.StartCloseTimer(kCloseDelayMilliseconds);
    return {};
  }
  if (run_.ShowsDescription()) return {.descriptionMode = true};
  host_.Hide();
  if (run_.kitRules) {
    if (std::optional<ToolOutcome> ended = FindAndAskKitRules()) return *ended;
  } else if (WithFolders()) {
    if (std::optional<ToolOutcome> ended = ShareFolders()) return *ended;
    if (std::optional<ToolOutcome> ended = ListAndAsk()) return *ended;
  }
  if (HasWork()) {
    if (std::optional<ToolOutcome> ended = TakeLock()) return *ended;
  } else if (!table_) {
    table_.emplace(run_.files, listing_, paths_);
  }
  host_.PumpMessages();
  progress_.Finish();
  return Close(Report());
}

// A quiet run's process ends with the run: no window showed that could linger.
ToolOutcome ToolRun::Close(int exitCode, unsigned delay) {
  if (!run_.quiet) host_.StartCloseTimer(delay);
  return {.descriptionMode = false, .exitCode = exitCode};
}

bool ToolRun::Agreed(const Text& question, MessageIcon icon) { return run_.quiet || host_.AskYesNo(question, icon); }

void ToolRun::Tell(const Text& text, MessageIcon icon) {
  if (!run_.quiet) host_.ShowMessage(text, icon);
}

// Another tool's run took this one's arguments and finished: this one ends
// at once with its exit code, having shown nothing.
ToolOutcome ToolRun::HandedOver(const RunSharing::Turn& turn) {
  progress_.Finish();
  return Close(turn.exitCode, 0);
}

// The tools Explorer starts for folders selected together ask one question:
// the first of them takes the others' folders before it lists them, with no
// lock to wait for; the others' run is then its own.
std::optional<ToolOutcome> ToolRun::ShareFolders() {
  const ShareablePart part = ShareableOf(run_);
  if (!sharing_ || !part.folders) return std::nullopt;
  const RunSharing::Turn turn = sharing_->TakeTurnBeforeQuestion(RunKind(static_cast<std::uint32_t>(action_), true),
                                                                 TokenOf(services_), part.arguments, pumpMessages_);
  if (turn.handedOver) return HandedOver(turn);
  foldersOfOthers_ = !turn.arguments.empty();
  if (foldersOfOthers_) run_.folders = turn.arguments;
  return std::nullopt;
}

// Folders are listed, and refused or agreed to, before the lock: no tool
// queued behind this one waits on the question.
std::optional<ToolOutcome> ToolRun::ListAndAsk() {
  listing_ = ListFolders(run_.folders, services_.files, paths_);
  table_.emplace(run_.files, listing_, paths_);
  const std::vector<Text> found = table_->FoundPrograms();
  host_.PumpMessages();
  if (const std::optional<int> stopped = RefuseOrAsk(found)) {
    host_.PumpMessages();
    return Close(*stopped);
  }
  for (const Text& folder : listing_.folders) vanished_.folders.push_back(FolderKey(folder, paths_));
  for (const FolderNote& note : listing_.notes) {
    if (note.problem == FolderProblem::Unreadable) vanished_.unread.push_back(FolderKey(note.folder, paths_));
  }
  vanished_.files = &services_.files;
  // The elevated run is not asked again about the programs agreed to here,
  // as long as its folders hold those very programs; it gets every folder of
  // a shared question, in one tail.
  const Text folderTail =
      foldersOfOthers_ ? Text(kFolderSwitch) + u" " + RetryTails(run_.folders, Text().max_size())[0] : received_;
  retryTails_ = {ConfirmedSwitch(found, paths_) + u" " + folderTail};
  return std::nullopt;
}

// A run with folders stops at a refused folder, when it has nothing to do
// but folders it could not work on, or at No to the question over the
// programs found; the exit code when it stops. A run that says the user
// agreed to these programs (or, without a digest, to as many) is not asked
// again.
std::optional<int> ToolRun::RefuseOrAsk(const std::vector<Text>& found) {
  if (!listing_.refusals.empty() || table_->Empty()) {
    Tell(RefusalText(listing_.sentences), MessageIcon::Warning);
    return 1;
  }
  if (found.empty() || (run_.confirmed && Confirms(*run_.confirmed, found, paths_))) return std::nullopt;
  if (!Agreed(QuestionText(action_, listing_, found))) return 1;
  return std::nullopt;
}

// The kit's rules are found, and agreed to, before the lock, as a folder's
// programs are; a run that says the user agreed to as many programs is not
// asked again. The look changes nothing, so a failed one ends the run.
std::optional<ToolOutcome> ToolRun::FindAndAskKitRules() {
  MessagePump messagePump(pumpMessages_, services_.clock);
  ObjectMaker objects(services_.objects);
  kitRules_ = FindKitRules(FirewallOf(objects, messagePump));
  host_.PumpMessages();
  if (!Succeeded(kitRules_.walked)) {
    Tell(kKitRulesUnreadBefore + HexText(static_cast<std::uint32_t>(kitRules_.walked)) + kKitRulesUnreadAfter,
         MessageIcon::Warning);
    return Close(1);
  }
  if (kitRules_.programs.empty()) {
    Tell(kNoKitRules, MessageIcon::Information);
    return Close(0);
  }
  std::vector<ProgramArgument> programs;
  for (const KitProgram& program : kitRules_.programs) programs.push_back(program.program);
  table_.emplace(programs);
  const bool confirmed = run_.confirmed && run_.confirmed->count == programs.size();
  if (!confirmed && !Agreed(KitRulesQuestion(kitRules_), MessageIcon::WarningQuestion)) return Close(1);
  retryTails_ = {Text(kConfirmedSwitch) + DecimalText(static_cast<long long>(programs.size())) + u" " +
                 Text(kKitRulesSwitch)};
  return std::nullopt;
}

bool ToolRun::HasWork() const {
  if (table_) return !table_->Empty() || !vanished_.folders.empty();
  return std::any_of(run_.files.begin(), run_.files.end(), IsAccepted);
}

// Taken before the first firewall call and given back before any box, so
// that tools queued behind this one never wait on an open report.
std::optional<ToolOutcome> ToolRun::TakeLock() {
  progress_.WaitingForLock(kLockTimeoutMilliseconds);
  RunSharing::Turn turn = TakeTurn();
  if (turn.handedOver) return HandedOver(turn);
  // A run of files knows all its arguments once it has the lock.
  if (!table_) {
    const bool shared = !turn.arguments.empty();
    if (shared) run_.files = std::move(turn.arguments);
    table_.emplace(run_.files, listing_, paths_);
    retryTails_ = shared ? RetryTails(table_->Files(), RetryTailRoom(services_.elevation.ProgramPath()))
                         : std::vector<Text>{received_};
  }
  LockOutcome lock = turn.lock;
  if (lock == LockOutcome::Acquired && host_.CloseRequested()) {
    services_.lock.Release();
    lock = LockOutcome::Stopped;
  }
  const LockDecision decision = DecideOnLock(lock);
  if (decision.work) {
    Apply();
  } else if (decision.list) {
    table_->RecordAll(*decision.list);
    rulesNotRead_ = decision.list;
  } else {
    progress_.Finish();
    return Close(1);
  }
  return std::nullopt;
}

// A run of files shares them at the lock; a run with folders shared before its question.
RunSharing::Turn ToolRun::TakeTurn() {
  const auto acquire = [this](const std::function<bool()>& alsoStop) {
    const auto stopWaiting = [&] { return host_.CloseRequested() || alsoStop(); };
    return host_.CloseRequested() ? LockOutcome::Stopped
                                  : services_.lock.Acquire(pumpMessages_, stopWaiting, kLockTimeoutMilliseconds);
  };
  if (!sharing_ || WithFolders() || run_.kitRules) {
    RunSharing::Turn alone;
    alone.lock = acquire([] { return false; });
    return alone;
  }
  return sharing_->TakeTurnAtLock(
      static_cast<std::uint32_t>(action_), TokenOf(services_), run_.files, acquire,
      [this] { services_.lock.Release(); }, pumpMessages_);
}

// A close request meanwhile waits for the end of the work: it never leaves
// a program half-way.
void ToolRun::Apply() {
  const std::vector<ProgramArgument> programs = table_->Programs();
  progress_.Working(action_, programs.size());
  MessagePump messagePump(pumpMessages_, services_.clock);
  ObjectMaker objects(services_.objects);
  const FirewallContext firewall = FirewallOf(objects, messagePump);
  if (!ChangesRules(action_)) {
    rulesView_ = ReadProgramsRules(firewall, programs);
  } else {
    table_->RecordOutcomes(run_.kitRules ? RemoveKitRules(firewall, kitRules_)
                                         : ApplyFirewallAction(firewall, programs, &vanished_));
  }
  services_.lock.Release();
  table_->RecordVanished(vanished_, action_);
}

FirewallContext ToolRun::FirewallOf(ObjectMaker& objects, MessagePump& messagePump) {
  return {objects, messagePump, paths_, version_.OsMajorVersion, action_, services_.uniqueSuffix, [this] {
            progress_.ProgramDone();
          }};
}

// Asked to close, the run ends without a box, with the outcome it had.
int ToolRun::Report() {
  if (!ChangesRules(action_)) return ShowRules();
  const std::vector<ListedProgram> notChanged = table_->NotChanged();
  const int exitCode = host_.CloseRequested() ? (notChanged.empty() ? 0 : 1) : ShowReport(notChanged);
  host_.PumpMessages();
  return exitCode;
}

// The rules read, one box for every program, with nothing to retry: Rules
// needs no administrator.
int ToolRun::ShowRules() {
  const int exitCode = !rulesNotRead_ && rulesView_.Whole() ? 0 : 1;
  if (!host_.CloseRequested()) {
    const tools::Report box = rulesNotRead_ ? RulesNotReadBox(*rulesNotRead_) : ComposeRulesBox(rulesView_);
    Tell(box.text, box.icon);
  }
  host_.PumpMessages();
  return exitCode;
}

// What the access refusal's heading says can be done; `tooLongToRetry` when
// the retry could not carry this run's arguments whole.
RefusalAdvice ToolRun::AdviceFor(const std::vector<ListedProgram>& notChanged, bool& tooLongToRetry) {
  tooLongToRetry = false;
  const bool accessRefused = std::any_of(notChanged.begin(), notChanged.end(), [](const ListedProgram& program) {
    return program.list == ReportList::RefusedAccess;
  });
  if (!accessRefused) return RefusalAdvice::AdministratorMust;
  const bool elevated = services_.elevation.ProcessIsElevated(version_.OsMajorVersion);
  RefusalAdvice advice = AdviceForAccessRefusal(services_.elevation.ProcessToken(), elevated, version_);
  // A run that is itself the retry never offers another; a quiet run, which
  // could not ask, offers none.
  if (advice == RefusalAdvice::OfferRetry && (run_.retried || run_.quiet)) {
    advice = elevated ? RefusalAdvice::AlsoToAdministrator : RefusalAdvice::AdministratorMust;
  }
  // Each retry's tail is whole, or there is no retry: one cut short would
  // lose its last programs.
  const std::size_t room = RetryTailRoom(services_.elevation.ProgramPath());
  const auto fits = [room](const Text& tail) { return tail.size() <= room; };
  tooLongToRetry = advice == RefusalAdvice::OfferRetry && !std::all_of(retryTails_.begin(), retryTails_.end(), fits);
  return advice;
}

// The report, with the offer to try again as administrator where it applies;
// the run's exit code. A box closed on a close request counts as OK or No.
int ToolRun::ShowReport(const std::vector<ListedProgram>& notChanged) {
  const int outcome = notChanged.empty() ? 0 : 1;
  bool tooLongToRetry = false;
  const RefusalAdvice advice = AdviceFor(notChanged, tooLongToRetry);
  const tools::Report report = ComposeReport(table_->Count(), TextsFor(action_).reportSuffix, table_->Listed(), advice);
  if (tooLongToRetry) {
    Tell(report.text + u"\n\n" + kRunAsAdministrator, report.icon);
    return outcome;
  }
  if (advice != RefusalAdvice::OfferRetry) {
    Tell(report.text, report.icon);
    return outcome;
  }
  // An offer, not a question a caller could agree to beforehand: a quiet run
  // never makes it (see AdviceFor).
  if (!host_.AskYesNo(WithRetryOffer(report.text), MessageIcon::Warning) || host_.CloseRequested()) return 1;
  const ElevatedRun retry = RunElevatedInTurn(services_.elevation, retryTails_, pumpMessages_);
  return retry.start == ElevatedRun::Start::Ran ? static_cast<int>(retry.exitCode) : EndWithoutRetry(retry, host_);
}

}  // namespace

ToolCommandLine ReadToolCommandLine(CommandLineSource& source, FileSystem& files, FirewallAction action) {
  ToolCommandLine commandLine{.received = ArgumentsAsReceived(source.CommandLine()), .run = {}};
  if (!commandLine.received.empty()) {
    commandLine.run = ReadRunArguments(source.GetWideArguments(), files,
                                       {.kitRules = action == FirewallAction::Remove, .folders = ChangesRules(action)});
  }
  return commandLine;
}

ShareablePart ShareableOf(const RunArguments& run) {
  if (run.retried || run.confirmed || run.kitRules || run.quiet) return {};
  if (run.folders.empty()) return {.folders = false, .arguments = run.files};
  if (run.files.empty()) return {.folders = true, .arguments = run.folders};
  return {};
}

ToolOutcome RunTool(FirewallAction action, const ToolCommandLine& commandLine, ToolServices& services) {
  return ToolRun(action, commandLine, services).Run();
}

}  // namespace zelvane::tools
