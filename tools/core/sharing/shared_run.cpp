#include "tools/core/sharing/shared_run.h"

#include <algorithm>
#include <atomic>
#include <tuple>
#include <utility>

#include "tools/core/arguments/program_arguments.h"

namespace zelvane::tools {
namespace {

RecordState StateOf(RunRecord& record) {
  return static_cast<RecordState>(std::atomic_ref<std::uint32_t>(record.state).load(std::memory_order_acquire));
}

// The session's table under its lock, held for one step; false when either
// could not be had. A holder that is killed leaves the lock to the next one
// (abandoned), with the table as the last finished store left it.
class LockedTable {
 public:
  explicit LockedTable(RunBoard& board) : board_(board), table_(board.Table()), held_(board.LockTable()) {}
  ~LockedTable() {
    if (held_) board_.UnlockTable();
  }
  LockedTable(const LockedTable&) = delete;
  LockedTable& operator=(const LockedTable&) = delete;
  explicit operator bool() const { return table_ && held_; }
  RunTable* operator->() const { return table_; }
  RunTable& operator*() const { return *table_; }

 private:
  RunBoard& board_;
  RunTable* const table_;
  const bool held_;
};

// The order the tools were started in; the offers' order for tools started
// at the same moment.
std::tuple<std::uint64_t, std::uint32_t> StartOrder(const RunRecord& record) {
  return {record.owner.startTime, record.sequence};
}

// The process the identity names has ended, whatever else may be told of it.
bool NamesAnEndedProcess(const ProcessFacts& facts, const ToolIdentity& tool) {
  // Another process with the id means the one named is gone.
  return facts.seen == ProcessFacts::Seen::Ended ||
         (facts.seen == ProcessFacts::Seen::Running && facts.startTime != tool.startTime);
}

std::vector<Text> ArgumentsOf(const RunRecord& record) {
  std::vector<Text> arguments;
  const char16_t* next = record.text;
  const char16_t* const end = record.text + std::min<std::size_t>(record.textUnits, kRecordTextUnits);
  for (std::uint32_t i = 0; i < record.argumentCount && next < end; ++i) {
    const char16_t* const zero = std::find(next, end, u'\0');
    arguments.emplace_back(next, zero);
    next = zero + 1;
  }
  return arguments;
}

RunRecords::Claim ClaimOf(RunRecords::Claim::Kind kind) {
  RunRecords::Claim claim;
  claim.kind = kind;
  return claim;
}

}  // namespace

const ProcessFacts& ProcessChecks::Own() {
  if (!own_) {
    own_ = board_.FactsOf(board_.Self().processId);
    if (!own_->image.empty()) ownImageKeys_ = ArgumentKeys(own_->image, paths_);
  }
  return *own_;
}

// As the walk compares a rule's program with an argument: by any of their
// folded forms.
bool ProcessChecks::SameProgramFile(TextView image) {
  if (image.empty() || ownImageKeys_.empty()) return false;
  const std::vector<Text> keys = ArgumentKeys(image, paths_);
  return std::any_of(keys.begin(), keys.end(), [this](const Text& key) {
    return std::find(ownImageKeys_.begin(), ownImageKeys_.end(), key) != ownImageKeys_.end();
  });
}

Vouch ProcessChecks::Check(const ToolIdentity& tool, std::uint32_t statedElevation) {
  if (tool.processId == 0) return Vouch::Ended;
  const ProcessFacts& own = Own();
  const ProcessFacts facts = board_.FactsOf(tool.processId);
  if (NamesAnEndedProcess(facts, tool)) return Vouch::Ended;
  if (facts.seen != ProcessFacts::Seen::Running) return Vouch::Doubtful;
  const bool sameKind = own.elevation && facts.elevation == own.elevation && statedElevation == *own.elevation;
  const bool sameParent = own.parentProcessId != 0 && facts.parentProcessId == own.parentProcessId;
  return sameKind && sameParent && SameProgramFile(facts.image) ? Vouch::Vouched : Vouch::Doubtful;
}

bool ProcessChecks::Ended(const ToolIdentity& tool) {
  return tool.processId == 0 || NamesAnEndedProcess(board_.FactsOf(tool.processId), tool);
}

RunRecord* RunRecords::OwnRecord(RunTable& table, std::size_t record) {
  RunRecord& own = table.records[record];
  return own.owner == board_.Self() ? &own : nullptr;
}

void RunRecords::Publish(std::uint32_t& state, RecordState to) {
  std::atomic_ref<std::uint32_t>(state).store(static_cast<std::uint32_t>(to), std::memory_order_release);
  Stored();
}

std::optional<std::size_t> RunRecords::FreeRecord(RunTable& table) {
  const auto firstFree = [&table]() -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < kRunRecords; ++i) {
      if (StateOf(table.records[i]) == RecordState::Free) return i;
    }
    return std::nullopt;
  };
  if (const std::optional<std::size_t> free = firstFree()) return free;
  for (RunRecord& record : table.records) {
    if (StateOf(record) != RecordState::Free && checks_.Ended(record.owner)) {
      Publish(record.state, RecordState::Free);
    }
  }
  return firstFree();
}

std::optional<std::size_t> RunRecords::Offer(std::uint32_t program, std::uint32_t elevation,
                                             const std::vector<Text>& arguments, bool shares) {
  if (!board_.Table()) return std::nullopt;
  Text text;
  if (shares) {
    for (const Text& argument : arguments) text += argument + u'\0';
    if (text.size() > kRecordTextUnits) shares = false;
  }
  const LockedTable table(board_);
  if (!table) return std::nullopt;
  const std::optional<std::size_t> free = FreeRecord(*table);
  if (!free) return std::nullopt;
  // Filled in while it is Free: a writer killed halfway leaves a record that
  // no one takes and the next offer fills in anew.
  RunRecord& record = table->records[*free];
  Store(record.owner, board_.Self());
  Store(record.windowShown, 0u);
  if (!shares) {
    Publish(record.state, RecordState::Passing);
    board_.SignalOffer();
    return std::nullopt;
  }
  Store(record.program, program);
  Store(record.elevation, elevation);
  Store(record.parentProcessId, checks_.Own().parentProcessId);
  Store(record.sequence, table->nextSequence);
  Store(table->nextSequence, table->nextSequence + 1);
  std::copy(text.begin(), text.end(), record.text);
  Stored();
  Store(record.textUnits, static_cast<std::uint32_t>(text.size()));
  Store(record.argumentCount, static_cast<std::uint32_t>(arguments.size()));
  Publish(record.state, RecordState::Waiting);
  board_.SignalOffer();
  return free;
}

std::vector<ToolIdentity> RunRecords::Unoffered(const std::vector<ToolIdentity>& tools) {
  const LockedTable table(board_);
  if (!table) return {};
  std::vector<ToolIdentity> unoffered;
  for (const ToolIdentity& tool : tools) {
    const bool offered = std::any_of(std::begin(table->records), std::end(table->records), [&](RunRecord& record) {
      return StateOf(record) != RecordState::Free && record.owner == tool;
    });
    if (!offered && !checks_.Ended(tool)) unoffered.push_back(tool);
  }
  return unoffered;
}

bool RunRecords::Waiting(std::size_t record) {
  const LockedTable table(board_);
  RunRecord* const own = table ? OwnRecord(*table, record) : nullptr;
  return own && StateOf(*own) == RecordState::Waiting;
}

// The record and every other waiting one of its program and token, in the
// order their tools started.
std::vector<std::size_t> RunRecords::WaitingWith(RunTable& table, std::size_t record) {
  const RunRecord& own = table.records[record];
  std::vector<std::size_t> members = {record};
  for (std::size_t i = 0; i < kRunRecords; ++i) {
    RunRecord& other = table.records[i];
    if (i != record && StateOf(other) == RecordState::Waiting && other.program == own.program &&
        other.elevation == own.elevation && checks_.Check(other.owner, other.elevation) == Vouch::Vouched) {
      members.push_back(i);
    }
  }
  std::sort(members.begin(), members.end(), [&table](std::size_t left, std::size_t right) {
    return StartOrder(table.records[left]) < StartOrder(table.records[right]);
  });
  return members;
}

std::optional<ToolIdentity> RunRecords::VouchedTakerOf(RunRecord& own) {
  const RecordState state = StateOf(own);
  if (state != RecordState::Taken && state != RecordState::Done) return std::nullopt;
  switch (checks_.Check(own.taker, own.elevation)) {
    case Vouch::Vouched:
      return own.taker;
    case Vouch::Ended:
      // Its taker ended without finishing: it runs its own, and no other
      // tool takes it meanwhile.
      Publish(own.state, RecordState::Leading);
      return std::nullopt;
    default:
      // Marked by a tool Windows does not vouch for: its arguments are its own.
      Publish(own.state, RecordState::Waiting);
      return std::nullopt;
  }
}

RunRecords::Claim RunRecords::ClaimTurn(std::size_t record, bool mayLead) {
  const LockedTable table(board_);
  RunRecord* const ownRecord = table ? OwnRecord(*table, record) : nullptr;
  if (!ownRecord) return {};
  RunRecord& own = *ownRecord;
  const ToolIdentity self = board_.Self();
  if (const std::optional<ToolIdentity> taker = VouchedTakerOf(own)) {
    Claim claim = ClaimOf(Claim::TakenBy);
    claim.taker = *taker;
    return claim;
  }
  switch (StateOf(own)) {
    case RecordState::Leading: {
      // Its taker ended without finishing: it runs its own, as they were.
      Claim claim = ClaimOf(Claim::Lead);
      claim.arguments = ArgumentsOf(own);
      claim.tools = 1;
      return claim;
    }
    case RecordState::Waiting:
      break;
    default:
      return {};
  }
  if (!mayLead) {
    Publish(own.state, RecordState::Passing);
    return {};
  }
  const std::vector<std::size_t> members = WaitingWith(*table, record);
  Claim claim = ClaimOf(Claim::Lead);
  claim.tools = members.size();
  for (const std::size_t i : members) {
    for (Text& argument : ArgumentsOf(table->records[i])) claim.arguments.push_back(std::move(argument));
  }
  for (const std::size_t i : members) {
    if (i == record) continue;
    Store(table->records[i].taker, self);
    Publish(table->records[i].state, RecordState::Taken);
    claim.taken.push_back(i);
  }
  Publish(own.state, RecordState::Leading);
  return claim;
}

bool RunRecords::Taken(std::size_t record) {
  const LockedTable table(board_);
  RunRecord* const own = table ? OwnRecord(*table, record) : nullptr;
  return own && (StateOf(*own) == RecordState::Taken || StateOf(*own) == RecordState::Done);
}

std::optional<ToolIdentity> RunRecords::VouchedTaker(std::size_t record) {
  const LockedTable table(board_);
  RunRecord* const own = table ? OwnRecord(*table, record) : nullptr;
  return own ? VouchedTakerOf(*own) : std::nullopt;
}

bool RunRecords::Done(std::size_t record) {
  const LockedTable table(board_);
  RunRecord* const own = table ? OwnRecord(*table, record) : nullptr;
  return own && StateOf(*own) == RecordState::Done;
}

std::optional<int> RunRecords::Settle(std::size_t record) {
  const LockedTable table(board_);
  RunRecord* const own = table ? OwnRecord(*table, record) : nullptr;
  if (!own) return std::nullopt;
  if (StateOf(*own) == RecordState::Done) {
    const int exitCode = own->exitCode;
    Publish(own->state, RecordState::Passing);
    return exitCode;
  }
  // Left Taken by a taker that is gone: no one else may take it now.
  Publish(own->state, RecordState::Leading);
  return std::nullopt;
}

std::vector<std::size_t> RunRecords::Finish(std::size_t record, int exitCode) {
  const LockedTable table(board_);
  if (!table) return {};
  const ToolIdentity self = board_.Self();
  std::vector<std::size_t> done;
  for (std::size_t i = 0; i < kRunRecords; ++i) {
    RunRecord& other = table->records[i];
    if (i == record || StateOf(other) != RecordState::Taken || !(other.taker == self)) continue;
    Store(other.exitCode, exitCode);
    Publish(other.state, RecordState::Done);
    done.push_back(i);
  }
  if (RunRecord* const own = OwnRecord(*table, record)) Publish(own->state, RecordState::Passing);
  return done;
}

std::vector<ToolIdentity> RunRecords::Unsettled(const std::vector<std::size_t>& records) {
  const ToolIdentity self = board_.Self();
  return RunningOwnersOf(
      records, [&self](RunRecord& donor) { return StateOf(donor) == RecordState::Done && donor.taker == self; });
}

// By what the records say: the earliest started of the waiting records of
// its program, token and parent whose tools have not ended.
bool RunRecords::EarliestWaiting(RunTable& table, std::size_t record) {
  const RunRecord& own = table.records[record];
  for (std::size_t i = 0; i < kRunRecords; ++i) {
    RunRecord& other = table.records[i];
    if (i != record && StateOf(other) == RecordState::Waiting && other.program == own.program &&
        other.elevation == own.elevation && other.parentProcessId == own.parentProcessId &&
        StartOrder(other) < StartOrder(own) && !checks_.Ended(other.owner)) {
      return false;
    }
  }
  return true;
}

bool RunRecords::MayShowWindow(std::size_t record) {
  const LockedTable table(board_);
  RunRecord* const own = table ? OwnRecord(*table, record) : nullptr;
  if (!own) return true;
  switch (StateOf(*own)) {
    case RecordState::Waiting:
      return EarliestWaiting(*table, record);
    case RecordState::Taken:
    case RecordState::Done:
      return false;
    default:
      return true;
  }
}

void RunRecords::MarkWindowShown(std::size_t record, bool shown) {
  const LockedTable table(board_);
  if (RunRecord* const own = table ? OwnRecord(*table, record) : nullptr) Store(own->windowShown, shown ? 1u : 0u);
}

std::vector<ToolIdentity> RunRecords::ShowingWindows(const std::vector<std::size_t>& records) {
  return RunningOwnersOf(records, [](RunRecord& donor) { return donor.windowShown != 0; });
}

std::vector<ToolIdentity> RunRecords::RunningOwnersOf(const std::vector<std::size_t>& records,
                                                      const std::function<bool(RunRecord&)>& wanted) {
  const LockedTable table(board_);
  if (!table) return {};
  std::vector<ToolIdentity> owners;
  for (const std::size_t i : records) {
    RunRecord& record = table->records[i];
    if (wanted(record) && !checks_.Ended(record.owner)) owners.push_back(record.owner);
  }
  return owners;
}

void RunSharing::Offer(std::uint32_t program, std::uint32_t elevation, const std::vector<Text>& arguments) {
  if (offered_) return;
  offered_ = true;
  const bool works =
      (program & kFolderRunKind) ? !arguments.empty() : std::any_of(arguments.begin(), arguments.end(), IsAccepted);
  record_ = records_.Offer(program, elevation, arguments, works);
}

void RunSharing::WaitForTheSelection(const PumpMessagesFunction& pumpMessages) {
  const std::uint32_t start = clock_.Milliseconds();
  for (;;) {
    // Asked anew each time: a tool that ended without offering is no longer
    // among them, and waiting on it again would never end.
    const std::vector<ToolIdentity> started = board_.StartedWithThis();
    if (started.empty()) return;
    board_.ResetOfferSignal();
    const std::vector<ToolIdentity> unoffered = records_.Unoffered(started);
    const std::uint32_t waited = clock_.Milliseconds() - start;
    if (unoffered.empty() || waited >= kLongestOfferWait) return;
    if (!board_.WaitForOffer(unoffered, pumpMessages, kLongestOfferWait - waited)) return;
  }
}

void RunSharing::WaitWhileAnyOf(const std::function<std::vector<ToolIdentity>()>& pending,
                                const PumpMessagesFunction& pumpMessages) {
  const std::uint32_t start = clock_.Milliseconds();
  // Those that cannot be waited for are not waited for again.
  std::vector<ToolIdentity> givenUp;
  while (clock_.Milliseconds() - start < kLongestOfferWait) {
    std::vector<ToolIdentity> tools = pending();
    std::erase_if(tools, [&](const ToolIdentity& tool) {
      return std::find(givenUp.begin(), givenUp.end(), tool) != givenUp.end();
    });
    if (tools.empty()) return;
    if (board_.WaitForEnd(tools.front(), pumpMessages, kSettlePollMilliseconds)) givenUp.push_back(tools.front());
  }
}

RunSharing::Turn RunSharing::TakeTurnAtLock(std::uint32_t program, std::uint32_t elevation,
                                            const std::vector<Text>& arguments, const AcquireLockFunction& acquire,
                                            const std::function<void()>& release,
                                            const PumpMessagesFunction& pumpMessages) {
  return TakeTurn(ClaimAt::AtFirewallLock, program, elevation, arguments, acquire, release, pumpMessages);
}

RunSharing::Turn RunSharing::TakeTurnBeforeQuestion(std::uint32_t program, std::uint32_t elevation,
                                                    const std::vector<Text>& arguments,
                                                    const PumpMessagesFunction& pumpMessages) {
  return TakeTurn(ClaimAt::BeforeQuestion, program, elevation, arguments, {}, {}, pumpMessages);
}

RunSharing::Turn RunSharing::TakeTurn(ClaimAt at, std::uint32_t program, std::uint32_t elevation,
                                      const std::vector<Text>& arguments, const AcquireLockFunction& acquire,
                                      const std::function<void()>& release, const PumpMessagesFunction& pumpMessages) {
  Offer(program, elevation, arguments);
  // Before the question no lock is waited for: the first tool to look leads.
  const bool atLock = at == ClaimAt::AtFirewallLock;
  for (;;) {
    Turn turn;
    // A tool whose record is taken stops waiting for the lock, to look at
    // its taker while that one still runs.
    bool taken = false;
    if (atLock) turn.lock = acquire([&] { return taken = record_ && records_.Taken(*record_); });
    const bool holdsLock = atLock && turn.lock == LockOutcome::Acquired;
    const bool mayLead = !atLock || holdsLock;
    if (!record_) return turn;
    std::optional<ToolIdentity> taker;
    if (taken && turn.lock == LockOutcome::Stopped) {
      taker = records_.VouchedTaker(*record_);
      if (!taker) continue;  // its own again: it waits for the lock anew
    } else {
      // The tools Explorer started for the same selection come to the table
      // one after another; the lead takes them all.
      if (mayLead && records_.Waiting(*record_)) WaitForTheSelection(pumpMessages);
      RunRecords::Claim claim = records_.ClaimTurn(*record_, mayLead);
      switch (claim.kind) {
        case RunRecords::Claim::Withdrawn:
          record_.reset();
          return turn;
        case RunRecords::Claim::Lead:
          // Until none of the tools it took shows its waiting window any
          // more, and meanwhile none of its own.
          yieldingWindow_ = true;
          WaitWhileAnyOf([&] { return records_.ShowingWindows(claim.taken); }, pumpMessages);
          yieldingWindow_ = false;
          leading_ = true;
          if (claim.tools > 1) turn.arguments = std::move(claim.arguments);
          return turn;
        case RunRecords::Claim::TakenBy:
          taker = claim.taker;
          break;
      }
    }
    // The lock was only the moment to look; the taker's run is over when its
    // process ends.
    if (holdsLock) release();
    if (const std::optional<int> exitCode = AwaitTaker(*taker, pumpMessages)) {
      Turn handedOver;
      handedOver.handedOver = true;
      handedOver.exitCode = *exitCode;
      return handedOver;
    }
  }
}

std::optional<int> RunSharing::AwaitTaker(const ToolIdentity& taker, const PumpMessagesFunction& pumpMessages) {
  // Until the taker ends or, while it still runs (and so is still the tool
  // Windows vouched for), marks the run done.
  while (!board_.WaitForEnd(taker, pumpMessages, kSettlePollMilliseconds) && !records_.Done(*record_)) {
  }
  const std::optional<int> exitCode = records_.Settle(*record_);
  if (exitCode) record_.reset();
  return exitCode;
}

void RunSharing::Finish(int exitCode) {
  if (!record_) return;
  const std::vector<std::size_t> done = records_.Finish(*record_, exitCode);
  record_.reset();
  WaitWhileAnyOf([&] { return records_.Unsettled(done); }, [] {});
}

bool RunSharing::MayShowWindow() {
  return !yieldingWindow_ && (leading_ || !record_ || records_.MayShowWindow(*record_));
}

void RunSharing::WindowShown(bool shown) {
  if (record_ && !leading_) records_.MarkWindowShown(*record_, shown);
}

}  // namespace zelvane::tools
