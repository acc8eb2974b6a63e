// Tools of one program started together share one run, as Explorer starts
// one tool per selected file: the one that leads (for files the first to get
// the firewall lock, for folders the first to look, before its question)
// takes the waiting ones' arguments and does one walk and one report for
// all; they show nothing and end with its exit code. The records of the
// hand-over live in a table of the session, one for limited tools and one,
// that only elevated processes can write, for elevated ones. A record is
// only what its writer says: what counts is what Windows says of the
// processes it names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "shared/core/text.h"
#include "shared/core/window_host.h"
#include "tools/core/firewall/path_keys.h"
#include "tools/core/run/progress.h"
#include "tools/core/run/pump_by_clock.h"
#include "tools/core/tool_ports.h"

namespace zelvane::tools {

// A process, told apart from a later one with the same id by its start time,
// which also orders the tools as they were started.
struct ToolIdentity {
  std::uint32_t processId = 0;
  std::uint64_t startTime = 0;
  friend bool operator==(const ToolIdentity&, const ToolIdentity&) = default;
};

// The records of the session's table: a tool that finds none free runs on
// its own.
inline constexpr std::size_t kRunRecords = 32;
// Marks the record of a run of folders: only such runs share with each other,
// as their tools ask one question before any firewall work, which no run of
// files must wait on.
inline constexpr std::uint32_t kFolderRunKind = 0x100;

// The kind of run a record offers: the program (the FirewallAction), and
// whether the arguments are folders.
constexpr std::uint32_t RunKind(std::uint32_t program, bool folders) {
  return program | (folders ? kFolderRunKind : 0);
}

// One command line's arguments, each ended by a zero, with room to spare.
inline constexpr std::size_t kRecordTextUnits = 40960;

// Where a record is. Only the owner moves its record out of Free, Done and
// Leading; only a tool holding the firewall lock, or claiming before its
// question, moves one from Waiting to Taken. A record is freed when its
// owner has ended.
enum class RecordState : std::uint32_t {
  Free = 0,  // a new table is all zeros; an offer fills a record in while it is Free
  Waiting,   // its owner waits for its turn; its arguments may be taken
  Leading,   // its owner runs its own arguments, and those it took
  Taken,     // `taker` runs its arguments
  Done,      // `taker` finished that run with `exitCode`
  Passing,   // its owner shares nothing (any more): a tool of the table that no one waits for
};

// One tool's record. The fields beside `state` mean something only in the
// states that name them, and `state` is always stored after them, so a
// record whose writer was killed halfway is in the state it had before.
struct RunRecord {
  std::uint32_t state;
  std::uint32_t program;    // its RunKind
  std::uint32_t elevation;  // the token's TokenElevation
  std::uint32_t sequence;   // the order of the offers, for tools started at the same moment
  // The process that started the owner, and whether the owner's waiting
  // window is up: which tool of a selection shows a window is told by these,
  // never which arguments are taken.
  std::uint32_t parentProcessId;
  std::uint32_t windowShown;
  ToolIdentity owner;
  ToolIdentity taker;
  std::int32_t exitCode;
  std::uint32_t argumentCount;
  std::uint32_t textUnits;
  char16_t text[kRecordTextUnits];
};

// The session's table. Its layout, the states' numbers included, is part of
// the table's name, so that tools of another layout never meet.
struct RunTable {
  std::uint32_t nextSequence;
  RunRecord records[kRunRecords];
};

// How long the lead waits at most, in all, for the tools of its selection
// that have not offered: a tool that never can (its table could not be had,
// it was suspended) must not keep the lead, and the lock it may hold, however
// often the offer signal is raised. It runs on its own afterwards. A lead
// waits as long at most for its donors to read its exit code.
inline constexpr std::uint32_t kLongestOfferWait = 2000;
// How often a donor looks whether its taker has finished while it waits
// for that tool to end, and a lead whether its donors have read that.
inline constexpr std::uint32_t kSettlePollMilliseconds = 50;

// What Windows says of the process with a given id.
struct ProcessFacts {
  enum class Seen {
    Ended,       // no such process, or it has exited
    Unreadable,  // it could not be opened or asked
    Running,
  };
  Seen seen = Seen::Unreadable;
  // The rest only when Running; each empty or zero where it could not be read.
  std::uint64_t startTime = 0;
  Text image;  // its program file's full path
  std::uint32_t parentProcessId = 0;
  std::optional<std::uint32_t> elevation;  // its token's TokenElevation, as records store it
};

// What the hand-over needs of the platform: the session's table and a lock
// around it, what Windows says of the tools' processes, and a signal for
// each offer.
class RunBoard {
 public:
  virtual ~RunBoard() = default;
  // Zero-filled when new; null when it cannot be had: the tool runs on its own.
  virtual RunTable* Table() = 0;
  // Around every look at the table, held for moments only; false when it
  // could not be had.
  virtual bool LockTable() = 0;
  virtual void UnlockTable() = 0;
  virtual ToolIdentity Self() = 0;
  // Of this process too.
  virtual ProcessFacts FactsOf(std::uint32_t processId) = 0;
  // True when the tool has ended (or cannot be waited for) within the
  // timeout, pumping messages meanwhile.
  virtual bool WaitForEnd(const ToolIdentity& tool, const PumpMessagesFunction& pumpMessages,
                          std::uint32_t timeoutMilliseconds) = 0;
  // The other tools of this program that the same process started, as
  // Explorer starts one per selected file, and that are still running.
  virtual std::vector<ToolIdentity> StartedWithThis() = 0;
  // Every offer raises a signal that a wait after the reset sees.
  virtual void SignalOffer() = 0;
  virtual void ResetOfferSignal() = 0;
  // Returns on the signal, or when one of `tools` has ended, pumping messages
  // meanwhile; false when neither came within the timeout.
  virtual bool WaitForOffer(const std::vector<ToolIdentity>& tools, const PumpMessagesFunction& pumpMessages,
                            std::uint32_t timeoutMilliseconds) = 0;
};

// What Windows says of a tool a record names, against this one: it is a
// tool of this one's selection (it runs, started when the record says, from
// this program file, by this tool's parent, with a token of this tool's
// kind, which the record states too), its process has ended, or it cannot
// be told. A record of a process Windows does not vouch for is neither
// taken nor waited for, nor freed.
enum class Vouch { Vouched, Ended, Doubtful };

class ProcessChecks {
 public:
  ProcessChecks(RunBoard& board, PathFacts& paths) : board_(board), paths_(paths) {}
  Vouch Check(const ToolIdentity& tool, std::uint32_t statedElevation);
  // Whether the process that was `tool` has ended (not only: cannot be told).
  bool Ended(const ToolIdentity& tool);
  // This tool's own, read once.
  const ProcessFacts& Own();

 private:
  bool SameProgramFile(TextView image);

  RunBoard& board_;
  PathFacts& paths_;
  std::optional<ProcessFacts> own_;
  std::vector<Text> ownImageKeys_;
};

// Told after each store into the table, so that a test can end the writer
// between any two; none in a tool.
using StoreObserver = std::function<void()>;

// The steps of the hand-over on the table, each under the table's lock.
class RunRecords {
 public:
  RunRecords(RunBoard& board, PathFacts& paths, StoreObserver stored = {})
      : board_(board), checks_(board, paths), stored_(std::move(stored)) {}

  // Puts the tool's arguments up for the taking, or, when it shares none, only
  // marks it as one that will not offer any. The record, or nothing when
  // there is no table or no free record; too many arguments for one share none.
  std::optional<std::size_t> Offer(std::uint32_t program, std::uint32_t elevation, const std::vector<Text>& arguments,
                                   bool shares = true);

  // Those of the tools that have not ended and have no record yet.
  std::vector<ToolIdentity> Unoffered(const std::vector<ToolIdentity>& tools);
  bool Waiting(std::size_t record);

  struct Claim {
    enum Kind { Lead, Withdrawn, TakenBy } kind = Withdrawn;
    // Lead: every taken tool's arguments and its own, in the order the tools
    // started, how many tools they came from, and the records taken.
    std::vector<Text> arguments;
    std::size_t tools = 0;
    std::vector<std::size_t> taken;
    ToolIdentity taker;  // TakenBy
  };
  // When the tool may lead (it holds the lock, or claims before its
  // question) or, without the lock, may not: it leads, taking every waiting
  // record of its program and token whose tool Windows vouches for; or its
  // own record was taken by a tool Windows vouches for; or, without the
  // lock, it withdraws its record. A record marked taken by any other is
  // its own again.
  Claim ClaimTurn(std::size_t record, bool mayLead);

  // Whether another tool has marked the record taken or done.
  bool Taken(std::size_t record);
  // The tool that took it, when Windows vouches for it; otherwise the record
  // waits again and nothing is returned.
  std::optional<ToolIdentity> VouchedTaker(std::size_t record);
  bool Done(std::size_t record);

  // After the taker ended or finished: its exit code, or nothing when it
  // ended without finishing, and the record is the owner's own run again.
  std::optional<int> Settle(std::size_t record);

  // The run is over: every record this tool took ends with the exit code,
  // and its own is free. The records marked done.
  std::vector<std::size_t> Finish(std::size_t record, int exitCode);
  // Of those records, the tools that have neither read the exit code nor ended.
  std::vector<ToolIdentity> Unsettled(const std::vector<std::size_t>& records);

  // Of the tools of one selection (one program file, parent and token kind)
  // one shows a window at a time: the lead, and before any lead took them the
  // earliest started of those that wait. Never one whose record was taken.
  bool MayShowWindow(std::size_t record);
  void MarkWindowShown(std::size_t record, bool shown);
  // Of `records`, the tools whose waiting window is still up.
  std::vector<ToolIdentity> ShowingWindows(const std::vector<std::size_t>& records);

 private:
  // A free record, after freeing those of tools that ended without tidying
  // up when there is none.
  std::optional<std::size_t> FreeRecord(RunTable& table);
  std::vector<std::size_t> WaitingWith(RunTable& table, std::size_t record);
  // Under the table's lock: the record when this tool owns it.
  RunRecord* OwnRecord(RunTable& table, std::size_t record);
  std::optional<ToolIdentity> VouchedTakerOf(RunRecord& own);
  bool EarliestWaiting(RunTable& table, std::size_t record);
  // The owners of those records that are as wanted and whose tools run.
  std::vector<ToolIdentity> RunningOwnersOf(const std::vector<std::size_t>& records,
                                            const std::function<bool(RunRecord&)>& wanted);
  void Stored() {
    if (stored_) stored_();
  }
  template <typename Field, typename Value>
  void Store(Field& field, const Value& value) {
    field = value;
    Stored();
  }
  void Publish(std::uint32_t& state, RecordState to);

  RunBoard& board_;
  ProcessChecks checks_;
  StoreObserver stored_;
};

// When a lead claims the records of the tools that wait with it.
enum class ClaimAt {
  // Folders: the first of the tools to look leads, before its question and
  // without the lock, so that no run queued at the lock waits on the question.
  BeforeQuestion,
  // Files: the tool that gets the firewall lock leads.
  AtFirewallLock,
};

// The firewall lock, waited for until it is had or `stopWaiting` says so.
using AcquireLockFunction = std::function<LockOutcome(const std::function<bool()>& stopWaiting)>;

// One tool's part in the hand-over, from before it takes the lock until its
// run is over, and which of the tools shows its window.
class RunSharing final : public WindowTurn {
 public:
  RunSharing(RunBoard& board, PathFacts& paths, Clock& clock, StoreObserver stored = {})
      : board_(board), clock_(clock), records_(board, paths, std::move(stored)) {}

  struct Turn {
    // At the firewall lock only: how the wait for it ended; Acquired, and
    // the caller holds it.
    LockOutcome lock = LockOutcome::Unavailable;
    // Another tool's run took this one's arguments and finished: `exitCode`.
    bool handedOver = false;
    int exitCode = 0;
    // When this run took other tools' arguments: all of them. Empty when it
    // runs its own only.
    std::vector<Text> arguments;
  };
  // Puts the arguments up for the taking, once, when the tool will work on
  // some (any folder, or a file it accepts): as early as the tool can, so
  // that every tool started for the same selection is there when the first
  // of them claims. `program` is the RunKind.
  void Offer(std::uint32_t program, std::uint32_t elevation, const std::vector<Text>& arguments);
  // Offers the arguments unless that was done, waits for the lock, and then
  // leads, or gives the lock back (or stops waiting for it once its record
  // is taken) and waits for the run that took them; if that run ends without
  // finishing, takes the lock again and runs them itself.
  Turn TakeTurnAtLock(std::uint32_t program, std::uint32_t elevation, const std::vector<Text>& arguments,
                      const AcquireLockFunction& acquire, const std::function<void()>& release,
                      const PumpMessagesFunction& pumpMessages);
  // As at the lock, with no lock: the tool leads at once unless its record
  // was taken.
  Turn TakeTurnBeforeQuestion(std::uint32_t program, std::uint32_t elevation, const std::vector<Text>& arguments,
                              const PumpMessagesFunction& pumpMessages);
  // After the report: the tools whose arguments this run took end too, and
  // this one waits a moment for them to read its exit code, since a donor
  // believes it only from a taker Windows still vouches for.
  void Finish(int exitCode);

  bool MayShowWindow() override;
  void WindowShown(bool shown) override;

 private:
  // `acquire` and `release` only at the firewall lock.
  Turn TakeTurn(ClaimAt at, std::uint32_t program, std::uint32_t elevation, const std::vector<Text>& arguments,
                const AcquireLockFunction& acquire, const std::function<void()>& release,
                const PumpMessagesFunction& pumpMessages);
  // Until every tool started with this one has offered, or ended, or
  // kLongestOfferWait has passed.
  void WaitForTheSelection(const PumpMessagesFunction& pumpMessages);
  // While `pending` names tools, at most kLongestOfferWait.
  void WaitWhileAnyOf(const std::function<std::vector<ToolIdentity>()>& pending,
                      const PumpMessagesFunction& pumpMessages);
  // After its record was taken: the taker's exit code once it finished, or
  // nothing when it ended without finishing.
  std::optional<int> AwaitTaker(const ToolIdentity& taker, const PumpMessagesFunction& pumpMessages);

  RunBoard& board_;
  Clock& clock_;
  RunRecords records_;
  bool offered_ = false;
  bool leading_ = false;
  // While the lead waits for the windows of the tools it took to hide.
  bool yieldingWindow_ = false;
  std::optional<std::size_t> record_;
};

}  // namespace zelvane::tools
