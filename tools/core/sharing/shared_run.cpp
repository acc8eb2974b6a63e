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

// Held for one step; a holder that is killed leaves it to the next one
// (abandoned), with the table as the last finished store left it.
class TableLock {
 public:
  explicit TableLock(RunBoard& board) : board_(board), held_(board.LockTable()) {}
  ~TableLock() {
    if (held_) board_.UnlockTable();
  }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
  explicit operator bool() const { return held_; }

 private:
  RunBoard& board_;
  bool held_;
};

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

// As the Win32 argument rules read it back: in quotes, backslashes doubled
// where a quote follows them, and each quote escaped.
Text Quoted(TextView argument) {
  Text quoted = u"\"";
  std::size_t backslashes = 0;
  for (const char16_t unit : argument) {
    if (unit == u'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(unit == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    quoted += unit;
    backslashes = 0;
  }
  quoted.append(backslashes * 2, u'\\');
  quoted += u'"';
  return quoted;
}

RunRecords::Claim ClaimOf(RunRecords::Claim::Kind kind) {
  RunRecords::Claim claim;
  claim.kind = kind;
  return claim;
}

RunSharing::Turn TurnWith(LockOutcome lock) {
  RunSharing::Turn turn;
  turn.lock = lock;
  return turn;
}

}  // namespace

void RunRecords::Publish(std::uint32_t& state, RecordState to) {
  std::atomic_ref<std::uint32_t>(state).store(static_cast<std::uint32_t>(to), std::memory_order_release);
  board_.Stored();
}

std::optional<std::size_t> RunRecords::FreeRecord(RunTable& table) {
  for (std::size_t i = 0; i < kRunRecords; ++i) {
    if (StateOf(table.records[i]) == RecordState::Free) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> RunRecords::Offer(std::uint32_t program, std::uint32_t elevation,
                                             const std::vector<Text>& arguments, bool shares) {
  RunTable* const table = board_.Table();
  if (!table) return std::nullopt;
  Text text;
  if (shares) {
    for (const Text& argument : arguments) text += argument + u'\0';
    if (text.size() > kRecordTextUnits) shares = false;
  }
  const TableLock lock(board_);
  if (!lock) return std::nullopt;
  std::optional<std::size_t> free = FreeRecord(*table);
  if (!free) {
    // The records of tools that ended without tidying up.
    for (RunRecord& record : table->records) {
      if (StateOf(record) != RecordState::Free && !board_.IsRunning(record.owner))
        Publish(record.state, RecordState::Free);
    }
    free = FreeRecord(*table);
  }
  if (!free) return std::nullopt;
  RunRecord& record = table->records[*free];
  const ToolIdentity self = board_.Self();
  Store(record.owner, self);
  if (!shares) {
    Publish(record.state, RecordState::Passing);
    board_.SignalOffer();
    return std::nullopt;
  }
  Publish(record.state, RecordState::Writing);
  Store(record.program, program);
  Store(record.elevation, elevation);
  Store(record.sequence, table->nextSequence);
  Store(table->nextSequence, table->nextSequence + 1);
  std::copy(text.begin(), text.end(), record.text);
  board_.Stored();
  Store(record.textUnits, static_cast<std::uint32_t>(text.size()));
  Store(record.argumentCount, static_cast<std::uint32_t>(arguments.size()));
  Publish(record.state, RecordState::Waiting);
  board_.SignalOffer();
  return free;
}

std::vector<ToolIdentity> RunRecords::Unoffered(const std::vector<ToolIdentity>& tools) {
  RunTable* const table = board_.Table();
  const TableLock lock(board_);
  if (!table || !lock) return {};
  std::vector<ToolIdentity> unoffered;
  for (const ToolIdentity& tool : tools) {
    const bool offered = std::any_of(std::begin(table->records), std::end(table->records), [&](RunRecord& record) {
      return StateOf(record) != RecordState::Free && StateOf(record) != RecordState::Writing && record.owner == tool;
    });
    if (!offered && board_.IsRunning(tool)) unoffered.push_back(tool);
  }
  return unoffered;
}

bool RunRecords::Waiting(std::size_t record) {
  RunTable* const table = board_.Table();
  const TableLock lock(board_);
  return table && lock && StateOf(table->records[record]) == RecordState::Waiting &&
         table->records[record].owner == board_.Self();
}

RunRecords::Claim RunRecords::ClaimTurn(std::size_t record, bool mayLead) {
  RunTable* const table = board_.Table();
  const TableLock lock(board_);
  if (!table || !lock) return {};
  RunRecord& own = table->records[record];
  const ToolIdentity self = board_.Self();
  if (!(own.owner == self)) return {};
  switch (StateOf(own)) {
    case RecordState::Taken:
    case RecordState::Done: {
      Claim claim = ClaimOf(Claim::TakenBy);
      claim.taker = own.taker;
      return claim;
    }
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
  std::vector<std::size_t> members = {record};
  for (std::size_t i = 0; i < kRunRecords; ++i) {
    RunRecord& other = table->records[i];
    if (i != record && StateOf(other) == RecordState::Waiting && other.program == own.program &&
        other.elevation == own.elevation && board_.IsRunning(other.owner)) {
      members.push_back(i);
    }
  }
  const auto startOrder = [table](std::size_t i) {
    const RunRecord& member = table->records[i];
    return std::tuple(member.owner.startTime, member.sequence);
  };
  std::sort(members.begin(), members.end(),
            [&](std::size_t left, std::size_t right) { return startOrder(left) < startOrder(right); });
  Claim claim = ClaimOf(Claim::Lead);
  claim.tools = members.size();
  for (const std::size_t i : members) {
    for (Text& argument : ArgumentsOf(table->records[i])) claim.arguments.push_back(std::move(argument));
  }
  for (const std::size_t i : members) {
    if (i == record) continue;
    Store(table->records[i].taker, self);
    Publish(table->records[i].state, RecordState::Taken);
  }
  Publish(own.state, RecordState::Leading);
  return claim;
}

std::optional<int> RunRecords::Settle(std::size_t record) {
  RunTable* const table = board_.Table();
  const TableLock lock(board_);
  if (!table || !lock) return std::nullopt;
  RunRecord& own = table->records[record];
  if (!(own.owner == board_.Self())) return std::nullopt;
  if (StateOf(own) == RecordState::Done) {
    const int exitCode = own.exitCode;
    Publish(own.state, RecordState::Passing);
    return exitCode;
  }
  // Left Taken by a taker that is gone: no one else may take it now.
  Publish(own.state, RecordState::Leading);
  return std::nullopt;
}

void RunRecords::Finish(std::size_t record, int exitCode) {
  RunTable* const table = board_.Table();
  const TableLock lock(board_);
  if (!table || !lock) return;
  const ToolIdentity self = board_.Self();
  for (std::size_t i = 0; i < kRunRecords; ++i) {
    RunRecord& other = table->records[i];
    if (i == record || StateOf(other) != RecordState::Taken || !(other.taker == self)) continue;
    Store(other.exitCode, exitCode);
    Publish(other.state, RecordState::Done);
  }
  RunRecord& own = table->records[record];
  if (own.owner == self) Publish(own.state, RecordState::Passing);
}

std::vector<Text> RetryTails(const std::vector<Text>& arguments, std::size_t room) {
  std::vector<Text> tails;
  Text tail;
  for (const Text& argument : arguments) {
    const Text quoted = Quoted(argument);
    if (!tail.empty() && tail.size() + 1 + quoted.size() > room) tails.push_back(std::exchange(tail, Text()));
    if (!tail.empty()) tail += u' ';
    tail += quoted;
  }
  tails.push_back(std::move(tail));
  return tails;
}

ElevatedRun RunElevatedInTurn(Elevation& elevation, const std::vector<Text>& tails,
                              const PumpMessagesFunction& pumpMessages) {
  ElevatedRun all{.start = ElevatedRun::Start::Ran, .exitCode = 0};
  for (const Text& tail : tails) {
    const ElevatedRun part = elevation.RunElevatedAndWait(Text(kRetriedSwitch) + u" " + tail, pumpMessages);
    if (part.start != ElevatedRun::Start::Ran) return part;
    if (all.exitCode == 0) all.exitCode = part.exitCode;
  }
  return all;
}

void RunSharing::Offer(std::uint32_t program, std::uint32_t elevation, const std::vector<Text>& arguments) {
  if (offered_) return;
  offered_ = true;
  const bool works =
      (program & kFolderRunKind) ? !arguments.empty() : std::any_of(arguments.begin(), arguments.end(), IsAccepted);
  record_ = records_.Offer(program, elevation, arguments, works);
}

void RunSharing::WaitForTheSelection(const PumpMessagesFunction& pumpMessages) {
  for (;;) {
    // Asked anew each time: a tool that ended without offering is no longer
    // among them, and waiting on it again would never end.
    const std::vector<ToolIdentity> started = board_.StartedWithThis();
    if (started.empty()) return;
    board_.ResetOfferSignal();
    const std::vector<ToolIdentity> unoffered = records_.Unoffered(started);
    if (unoffered.empty()) return;
    if (!board_.WaitForOffer(unoffered, pumpMessages)) return;
  }
}

RunSharing::Turn RunSharing::TakeTurn(std::uint32_t program, std::uint32_t elevation,
                                      const std::vector<Text>& arguments, const std::function<LockOutcome()>& acquire,
                                      const std::function<void()>& release, const PumpMessagesFunction& pumpMessages) {
  Offer(program, elevation, arguments);
  for (;;) {
    const LockOutcome lock = acquire();
    if (!record_) return TurnWith(lock);
    // The tools Explorer started for the same selection come to the table
    // one after another; the lead takes them all.
    if (lock == LockOutcome::Acquired && records_.Waiting(*record_)) WaitForTheSelection(pumpMessages);
    RunRecords::Claim claim = records_.ClaimTurn(*record_, lock == LockOutcome::Acquired);
    switch (claim.kind) {
      case RunRecords::Claim::Withdrawn:
        record_.reset();
        return TurnWith(lock);
      case RunRecords::Claim::Lead: {
        Turn turn = TurnWith(lock);
        if (claim.tools < 2) return turn;
        turn.retryTails = RetryTails(claim.arguments, board_.CommandTailRoom());
        turn.arguments = std::move(claim.arguments);
        return turn;
      }
      case RunRecords::Claim::TakenBy:
        break;
    }
    // The lock was only the moment to look; the taker's run is over when its
    // process ends.
    if (lock == LockOutcome::Acquired) release();
    board_.WaitForEnd(claim.taker, pumpMessages);
    if (const std::optional<int> exitCode = records_.Settle(*record_)) {
      record_.reset();
      Turn turn;
      turn.handedOver = true;
      turn.exitCode = *exitCode;
      return turn;
    }
  }
}

void RunSharing::Finish(int exitCode) {
  if (record_) records_.Finish(*record_, exitCode);
  record_.reset();
}

}  // namespace zelvane::tools
