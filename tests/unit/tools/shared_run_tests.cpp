#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>

#include "tests/support/fake_file_system.h"
#include "tests/support/fake_run_board.h"
#include "tests/support/tool_run_fakes.h"
#include "tests/support/tools_core_fakes.h"
#include "tests/testbed/firewall/core_fake.h"
#include "tools/core/run/tool_run.h"
#include "tools/core/sharing/shared_run.h"

namespace zelvane::tools {
namespace {

using testing::FakeRunBoard;
using testing::FakeSession;
using testing::Killed;

constexpr auto kBlock = static_cast<std::uint32_t>(FirewallAction::Block);
constexpr auto kAllow = static_cast<std::uint32_t>(FirewallAction::Allow);
constexpr auto kLimited = static_cast<std::uint32_t>(TokenElevation::Limited);
constexpr auto kFull = static_cast<std::uint32_t>(TokenElevation::Full);

constexpr auto kAcquired = [](const std::function<bool()>&) { return LockOutcome::Acquired; };

// One simulated tool: its process, its board and its records.
struct Tool {
  Tool(FakeSession& session, std::uint32_t pid, std::uint64_t started, std::vector<Text> arguments,
       std::uint32_t program = kBlock, std::uint32_t token = kLimited)
      : board(session, {pid, started}, token),
        records(board, paths, board.Stores()),
        arguments(std::move(arguments)),
        program(program),
        token(token) {
    board.clock = &clock;
  }
  testing::FakePaths paths;
  testing::FakeClock clock;
  FakeRunBoard board;
  RunRecords records;
  std::vector<Text> arguments;
  std::uint32_t program;
  std::uint32_t token;
  std::optional<std::size_t> record;

  void Offer() { record = records.Offer(program, token, arguments); }
};

std::vector<Text> Files(std::initializer_list<const char16_t*> names) {
  std::vector<Text> files;
  for (const char16_t* name : names) files.push_back(Text(u"C:\\Apps\\") + name + u".exe");
  return files;
}

class RunRecordsTest : public ::testing::Test {
 protected:
  FakeSession session;
};

TEST_F(RunRecordsTest, TheLeadTakesEveryWaitingToolOfItsProgramAndTokenInTheOrderTheyStarted) {
  // Offered in another order than they started; c and d started at the same moment.
  Tool lead(session, 10, 300, Files({u"lead"}));
  Tool a(session, 11, 100, Files({u"a1", u"a2"}));
  Tool c(session, 13, 200, Files({u"c"}));
  Tool d(session, 14, 200, Files({u"d"}));
  Tool allow(session, 15, 50, Files({u"allow"}), kAllow);
  Tool elevated(session, 16, 60, Files({u"elevated"}), kBlock, kFull);
  Tool gone(session, 17, 70, Files({u"gone"}));
  for (Tool* tool : {&a, &lead, &c, &d, &allow, &elevated, &gone}) tool->Offer();
  gone.board.End();

  const RunRecords::Claim claim = lead.records.ClaimTurn(*lead.record, true);
  ASSERT_EQ(claim.kind, RunRecords::Claim::Lead);
  EXPECT_EQ(claim.tools, 4u);
  EXPECT_EQ(claim.arguments, Files({u"a1", u"a2", u"c", u"d", u"lead"}));

  for (Tool* donor : {&a, &c, &d}) {
    const RunRecords::Claim taken = donor->records.ClaimTurn(*donor->record, true);
    EXPECT_EQ(taken.kind, RunRecords::Claim::TakenBy);
    EXPECT_EQ(taken.taker, lead.board.Self());
  }
  // Another program, another token: each leads its own.
  for (Tool* other : {&allow, &elevated}) {
    const RunRecords::Claim own = other->records.ClaimTurn(*other->record, true);
    EXPECT_EQ(own.kind, RunRecords::Claim::Lead);
    EXPECT_EQ(own.arguments, other->arguments);
  }
}

TEST_F(RunRecordsTest, DonorsEndWithTheLeadsExitCodeAndNoRecordIsLeftToTake) {
  Tool lead(session, 1, 1, Files({u"lead"}));
  Tool donor(session, 2, 2, Files({u"donor"}));
  lead.Offer();
  donor.Offer();
  lead.records.ClaimTurn(*lead.record, true);
  lead.records.Finish(*lead.record, 7);
  EXPECT_EQ(donor.records.Settle(*donor.record), 7);
  Tool later(session, 3, 3, Files({u"later"}));
  later.Offer();
  EXPECT_EQ(later.records.ClaimTurn(*later.record, true).arguments, later.arguments);
  // Both are still in the table until they end: no lead waits for them.
  EXPECT_TRUE(later.records.Unoffered({lead.board.Self(), donor.board.Self()}).empty());
}

// However the second donor meets its ended taker first: waiting for its end,
// stopped at the lock, or not yet; the first to get the lock then takes
// nothing of it.
TEST_F(RunRecordsTest, ATakerThatEndedWithoutFinishingLeavesEachDonorItsOwnRun) {
  const struct {
    const char* secondDonor;
    std::function<void(Tool&)> meetsTheEnd;
  } cases[] = {
      {"waited for its end", [](Tool& donor) { EXPECT_EQ(donor.records.Settle(*donor.record), std::nullopt); }},
      {"stopped at the lock", [](Tool& donor) { EXPECT_EQ(donor.records.VouchedTaker(*donor.record), std::nullopt); }},
      {"has not looked yet", [](Tool&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secondDonor);
    FakeSession fresh;
    Tool lead(fresh, 1, 1, Files({u"lead"}));
    Tool first(fresh, 2, 2, Files({u"first"}));
    Tool second(fresh, 3, 3, Files({u"second"}));
    for (Tool* tool : {&lead, &first, &second}) tool->Offer();
    lead.records.ClaimTurn(*lead.record, true);
    lead.board.End();

    c.meetsTheEnd(second);
    // Each runs its own, not the other's.
    const RunRecords::Claim own = first.records.ClaimTurn(*first.record, true);
    EXPECT_EQ(own.kind, RunRecords::Claim::Lead);
    EXPECT_EQ(own.arguments, first.arguments);
    const RunRecords::Claim secondOwn = second.records.ClaimTurn(*second.record, true);
    EXPECT_EQ(secondOwn.kind, RunRecords::Claim::Lead);
    EXPECT_EQ(secondOwn.arguments, second.arguments);
  }
}

TEST_F(RunRecordsTest, AToolWithoutTheLockWithdrawsAndIsNotTakenAfter) {
  Tool late(session, 1, 1, Files({u"late"}));
  Tool lead(session, 2, 2, Files({u"lead"}));
  late.Offer();
  lead.Offer();
  EXPECT_EQ(late.records.ClaimTurn(*late.record, false).kind, RunRecords::Claim::Withdrawn);
  const RunRecords::Claim claim = lead.records.ClaimTurn(*lead.record, true);
  EXPECT_EQ(claim.arguments, lead.arguments);
  EXPECT_EQ(claim.tools, 1u);
}

TEST_F(RunRecordsTest, AToolOfferedAfterTheRunBeganIsLeftForTheNext) {
  Tool lead(session, 1, 1, Files({u"lead"}));
  lead.Offer();
  lead.records.ClaimTurn(*lead.record, true);
  Tool late(session, 2, 2, Files({u"late"}));
  late.Offer();
  lead.records.Finish(*lead.record, 0);
  const RunRecords::Claim own = late.records.ClaimTurn(*late.record, true);
  EXPECT_EQ(own.kind, RunRecords::Claim::Lead);
  EXPECT_EQ(own.arguments, late.arguments);
}

TEST_F(RunRecordsTest, AFullTableTakesTheRecordsOfEndedToolsAndTooManyArgumentsRunAlone) {
  std::deque<Tool> tools;
  for (std::uint32_t i = 0; i < kRunRecords; ++i) {
    tools.emplace_back(session, 100 + i, i, Files({u"x"}));
    tools.back().Offer();
    ASSERT_TRUE(tools.back().record);
  }
  Tool more(session, 1, 1, Files({u"more"}));
  more.Offer();
  EXPECT_FALSE(more.record) << "no free record";
  tools[5].board.End();
  more.Offer();
  EXPECT_EQ(more.record, 5u);

  Tool huge(session, 2, 2, std::vector<Text>(2, Text(kRecordTextUnits / 2, u'a')));
  tools[6].board.End();
  huge.Offer();
  EXPECT_FALSE(huge.record);
}

// A table full of another program's tools, the first two of them ended:
// the next offers fill in records that held other arguments before.
std::deque<Tool> FullTableOfEndedRecords(FakeSession& session) {
  std::deque<Tool> others;
  for (std::uint32_t i = 0; i < kRunRecords; ++i) {
    others.emplace_back(session, 100 + i, 100 + i, Files({u"old1", u"old2", u"old3"}), kAllow);
    others.back().Offer();
  }
  others[0].board.End();
  others[1].board.End();
  return others;
}

// The writer is killed after each of its stores in turn, and still reads as
// running: the record is taken whole or not at all, and never with what it
// held before.
TEST_F(RunRecordsTest, ARecordWhoseWriterWasKilledHalfwayIsNeverTaken) {
  const std::deque<Tool> before = FullTableOfEndedRecords(session);
  Tool whole(session, 1, 1, Files({u"w1", u"w2"}));
  whole.Offer();
  const long storesOfAnOffer = whole.board.storesMade;
  ASSERT_GE(storesOfAnOffer, 5) << "its state after its fields";
  for (long stores = 1; stores <= storesOfAnOffer; ++stores) {
    FakeSession fresh;
    const std::deque<Tool> others = FullTableOfEndedRecords(fresh);
    Tool writer(fresh, 1, 1, whole.arguments);
    writer.board.storesBeforeKill = stores;
    writer.board.seemsRunningWhenKilled = true;
    EXPECT_THROW(writer.Offer(), Killed);
    Tool lead(fresh, 2, 2, Files({u"lead"}));
    lead.Offer();
    ASSERT_TRUE(lead.record);
    const RunRecords::Claim claim = lead.records.ClaimTurn(*lead.record, true);
    // Only its last store, the state, makes the record one to take.
    const std::vector<Text> expected = stores == storesOfAnOffer ? Files({u"w1", u"w2", u"lead"}) : lead.arguments;
    EXPECT_EQ(claim.arguments, expected) << "killed after " << stores << " stores";
    EXPECT_EQ(fresh.abandoned, 1);
  }
}

// A record is only what its writer says. A tool planted by another program,
// or one whose process Windows tells otherwise of, is neither taken nor
// freed; each row changes one fact of the process a waiting record names.
struct ForgedProcess {
  const char* name;
  std::function<void(ProcessFacts&)> change;
  bool freed;  // the process it names has ended
  friend void PrintTo(const ForgedProcess& row, std::ostream* out) { *out << row.name; }
};

class ForgedRecordTest : public RunRecordsTest, public ::testing::WithParamInterface<ForgedProcess> {};

TEST_P(ForgedRecordTest, IsNeitherTakenNorFreedUnlessItsProcessEnded) {
  Tool lead(session, 1, 100, Files({u"lead"}));
  Tool forged(session, 2, 50, {u"C:\\Evil\\evil.exe"});
  forged.Offer();
  GetParam().change(session.processes.at(2));

  lead.Offer();
  const RunRecords::Claim claim = lead.records.ClaimTurn(*lead.record, true);
  EXPECT_EQ(claim.arguments, lead.arguments);
  EXPECT_TRUE(forged.records.Waiting(*forged.record)) << "not taken";
  // The table full: only the records of ended processes make room.
  std::deque<Tool> fillers;
  for (std::uint32_t i = 2; i < kRunRecords; ++i) {
    fillers.emplace_back(session, 100 + i, i, Files({u"x"}));
    fillers.back().Offer();
  }
  Tool more(session, 3, 3, Files({u"more"}));
  more.Offer();
  EXPECT_EQ(more.record.has_value(), GetParam().freed);
}

INSTANTIATE_TEST_SUITE_P(
    ByWindows, ForgedRecordTest,
    ::testing::Values(
        ForgedProcess{"AnotherStartTime", [](ProcessFacts& facts) { facts.startTime += 1; }, true},
        ForgedProcess{"Gone", [](ProcessFacts& facts) { facts = {.seen = ProcessFacts::Seen::Ended}; }, true},
        ForgedProcess{"AnotherProgramFile", [](ProcessFacts& facts) { facts.image = u"C:\\Evil\\evil.exe"; }, false},
        ForgedProcess{"ProgramFileNotTold", [](ProcessFacts& facts) { facts.image.clear(); }, false},
        ForgedProcess{"AnotherParent", [](ProcessFacts& facts) { facts.parentProcessId = 7; }, false},
        ForgedProcess{"CannotBeOpened", [](ProcessFacts& facts) { facts = {.seen = ProcessFacts::Seen::Unreadable}; },
                      false},
        ForgedProcess{"AnElevatedTokenStatedLimited",
                      [](ProcessFacts& facts) { facts.elevation = static_cast<std::uint32_t>(TokenElevation::Full); },
                      false},
        ForgedProcess{"TokenNotTold", [](ProcessFacts& facts) { facts.elevation.reset(); }, false}),
    [](const ::testing::TestParamInfo<ForgedProcess>& info) { return info.param.name; });

// The same program file however it is spelt, as the walk compares paths.
TEST_F(RunRecordsTest, TheProgramFileIsComparedAsTheWalkComparesPaths) {
  Tool lead(session, 1, 100, Files({u"lead"}));
  Tool other(session, 2, 50, Files({u"other"}));
  other.Offer();
  session.processes.at(2).image = u"c:\\KIT\\.\\block.exe";
  lead.Offer();
  EXPECT_EQ(lead.records.ClaimTurn(*lead.record, true).arguments, Files({u"other", u"lead"}));
}

// An elevated tool's record stated as elevated by a limited program: the
// token Windows reads is what counts.
TEST_F(RunRecordsTest, AStatedElevationIsBelievedOnlyFromTheToken) {
  Tool lead(session, 1, 100, Files({u"lead"}), kBlock, kFull);
  Tool planted(session, 2, 50, {u"C:\\Evil\\evil.exe"}, kBlock, kFull);
  planted.Offer();
  session.processes.at(2).elevation = kLimited;
  lead.Offer();
  EXPECT_EQ(lead.records.ClaimTurn(*lead.record, true).arguments, lead.arguments);
}

// Marked taken or done by a program Windows does not vouch for as the
// donor's own kind of tool: the record is taken back and its files run,
// never an exit code of that program's choosing.
TEST_F(RunRecordsTest, ARecordMarkedTakenOrDoneByAForgedTakerIsTakenBack) {
  for (const RecordState marked : {RecordState::Taken, RecordState::Done}) {
    FakeSession fresh;
    Tool donor(fresh, 2, 50, Files({u"donor"}));
    Tool forger(fresh, 9, 10, {});
    fresh.processes.at(9).image = u"C:\\Evil\\evil.exe";
    donor.Offer();
    RunRecord& record = fresh.table->records[*donor.record];
    record.taker = forger.board.Self();
    record.exitCode = 0;
    record.state = static_cast<std::uint32_t>(marked);

    EXPECT_TRUE(donor.records.Taken(*donor.record));
    EXPECT_EQ(donor.records.VouchedTaker(*donor.record), std::nullopt);
    EXPECT_TRUE(donor.records.Waiting(*donor.record)) << "its own again";
    record.state = static_cast<std::uint32_t>(marked);
    const RunRecords::Claim claim = donor.records.ClaimTurn(*donor.record, true);
    EXPECT_EQ(claim.kind, RunRecords::Claim::Lead);
    EXPECT_EQ(claim.arguments, donor.arguments);
  }
}

// Through a whole turn at the lock: the donor stops waiting for the lock
// once its record is marked, takes it back from a forged taker and runs its
// own; a taker Windows vouches for is waited for without the lock.
TEST_F(RunRecordsTest, ADonorLooksAtItsTakerAsSoonAsItsRecordIsMarked) {
  Tool donor(session, 2, 50, Files({u"donor"}));
  Tool forger(session, 9, 10, {});
  session.processes.at(9).parentProcessId = 4;
  RunSharing sharing(donor.board, donor.paths, donor.clock);
  sharing.Offer(donor.program, donor.token, donor.arguments);
  std::vector<std::string> events;
  const auto acquire = [&](const std::function<bool()>& stopWaiting) {
    if (events.empty()) {
      RunRecord& record = session.table->records[0];
      record.taker = forger.board.Self();
      record.state = static_cast<std::uint32_t>(RecordState::Done);
    }
    const bool stop = stopWaiting();
    events.push_back(stop ? "stopped" : "lock");
    return stop ? LockOutcome::Stopped : LockOutcome::Acquired;
  };
  const RunSharing::Turn turn = sharing.TakeTurnAtLock(
      donor.program, donor.token, donor.arguments, acquire, [] {}, [] {});
  EXPECT_EQ(events, (std::vector<std::string>{"stopped", "lock"}));
  EXPECT_FALSE(turn.handedOver);
  EXPECT_EQ(turn.lock, LockOutcome::Acquired);
  EXPECT_TRUE(donor.board.waitedFor.empty()) << "no wait for a forged taker";
}

// A lead waits for the selection's tools that have not offered at most
// kLongestOfferWait in all, however often the offer signal is raised: a
// suspended sibling and a program that sets the signal in a loop.
TEST_F(RunRecordsTest, TheLeadWaitsForItsSelectionAtMostTwoSecondsInAll) {
  Tool lead(session, 1, 1, Files({u"lead"}));
  Tool suspended(session, 2, 2, Files({u"suspended"}));
  RunSharing sharing(lead.board, lead.paths, lead.clock);
  lead.board.startedWithThis = {suspended.board.Self()};
  int signals = 0;
  lead.board.whileWaitingForOffers = [&](const std::vector<ToolIdentity>&) {
    lead.clock.now += 10;
    return ++signals < 1000;  // signalled again and again
  };
  const std::uint32_t start = lead.clock.now;
  sharing.TakeTurnAtLock(
      lead.program, lead.token, lead.arguments, kAcquired, [] {}, [] {});
  EXPECT_LE(lead.clock.now - start, kLongestOfferWait + 10);
  EXPECT_LT(signals, 1000);
  ASSERT_FALSE(lead.board.offerTimeouts.empty());
  EXPECT_EQ(lead.board.offerTimeouts.front(), kLongestOfferWait);
  EXPECT_LE(lead.board.offerTimeouts.back(), 10u) << "each wait only for what is left";
}

// Of the tools of one selection only the earliest started that waits may
// show its window (a tool of another parent has its own), and none whose
// record is taken; the lead takes over once any waiting window is hidden.
TEST_F(RunRecordsTest, OneToolOfASelectionShowsAWindowAtATime) {
  Tool early(session, 2, 50, Files({u"early"}));
  Tool later(session, 3, 60, Files({u"later"}));
  Tool lead(session, 4, 70, Files({u"lead"}));
  Tool elsewhere(session, 5, 80, Files({u"elsewhere"}));
  session.processes.at(5).parentProcessId = 6;
  std::vector<std::unique_ptr<RunSharing>> sharings;
  for (Tool* tool : {&early, &later, &lead, &elsewhere}) {
    sharings.push_back(std::make_unique<RunSharing>(tool->board, tool->paths, tool->clock));
    sharings.back()->Offer(tool->program, tool->token, tool->arguments);
  }
  RunSharing& earlySharing = *sharings[0];
  EXPECT_EQ((std::vector<bool>{earlySharing.MayShowWindow(), sharings[1]->MayShowWindow(), sharings[2]->MayShowWindow(),
                               sharings[3]->MayShowWindow()}),
            (std::vector<bool>{true, false, false, true}));
  earlySharing.WindowShown(true);

  std::vector<std::string> events;
  lead.board.whileWaiting = [&](const ToolIdentity& tool) {
    EXPECT_EQ(tool, early.board.Self());
    EXPECT_FALSE(earlySharing.MayShowWindow()) << "taken";
    EXPECT_FALSE(sharings[2]->MayShowWindow()) << "the lead's window only once the other one is hidden";
    events.push_back("early hides");
    earlySharing.WindowShown(false);
  };
  session.processes.at(5).parentProcessId = 1;  // the lead takes it too
  const RunSharing::Turn turn = sharings[2]->TakeTurnAtLock(
      lead.program, lead.token, lead.arguments, kAcquired, [] {}, [] {});
  events.push_back("lead's turn");
  EXPECT_EQ(events, (std::vector<std::string>{"early hides", "lead's turn"}));
  EXPECT_EQ(turn.arguments.size(), 4u);
  EXPECT_TRUE(sharings[2]->MayShowWindow());
  EXPECT_FALSE(sharings[1]->MayShowWindow());
}

// The simulation of a whole turn: the lock is always to be had; what each
// lead ran, and how each tool ended.
struct TurnResult {
  bool handedOver = false;
  int exitCode = 0;
  std::vector<Text> ran;
};

TurnResult TakeTurnAndRun(Tool& tool, RunSharing& sharing, int exitCode = 0) {
  const RunSharing::Turn turn = sharing.TakeTurnAtLock(
      tool.program, tool.token, tool.arguments, kAcquired, [] {}, [] {});
  TurnResult result{turn.handedOver, turn.exitCode, {}};
  if (!turn.handedOver) {
    result.ran = turn.arguments.empty() ? tool.arguments : turn.arguments;
    sharing.Finish(exitCode);
  }
  return result;
}

// The lead is killed after each of its stores, while taking the others or
// while telling them its exit code: no donor's argument is lost, and a donor
// ends with the lead's code only when the lead finished its run.
TEST_F(RunRecordsTest, ALeadKilledAtAnyStoreLosesNoArgument) {
  for (long stores = 1;; ++stores) {
    FakeSession fresh;
    Tool lead(fresh, 1, 1, Files({u"lead"}));
    Tool first(fresh, 2, 2, Files({u"first"}));
    Tool second(fresh, 3, 3, Files({u"second"}));
    RunSharing leadSharing(lead.board, lead.paths, lead.clock, lead.board.Stores()),
        firstSharing(first.board, first.paths, first.clock), secondSharing(second.board, second.paths, second.clock);
    const std::vector<std::pair<Tool*, RunSharing*>> donors = {{&first, &firstSharing}, {&second, &secondSharing}};
    leadSharing.Offer(lead.program, lead.token, lead.arguments);
    for (auto [tool, sharing] : donors) sharing->Offer(tool->program, tool->token, tool->arguments);
    lead.board.storesBeforeKill = stores;
    // Each tool's exit code is its process id: a donor's code tells whose run had its arguments.
    std::map<int, std::vector<Text>> ranBy;
    bool killed = true;
    try {
      const RunSharing::Turn turn = leadSharing.TakeTurnAtLock(
          lead.program, lead.token, lead.arguments, kAcquired, [] {}, [] {});
      ranBy[1] = turn.arguments;  // its report is over
      leadSharing.Finish(1);
      killed = false;
    } catch (const Killed&) {
    }
    std::vector<TurnResult> results;
    for (auto [tool, sharing] : donors) {
      const int pid = static_cast<int>(tool->board.Self().processId);
      results.push_back(TakeTurnAndRun(*tool, *sharing, pid));
      if (!results.back().handedOver) ranBy[pid] = results.back().ran;
    }
    for (std::size_t i = 0; i < donors.size(); ++i) {
      const Text& argument = donors[i].first->arguments[0];
      const int ranIn = results[i].handedOver ? results[i].exitCode : static_cast<int>(2 + i);
      const std::vector<Text>& ran = ranBy[ranIn];
      EXPECT_NE(std::find(ran.begin(), ran.end(), argument), ran.end())
          << ToUtf8(argument) << " lost, the lead killed after " << stores << " stores";
    }
    if (!killed) {
      EXPECT_GT(stores, 4) << "the lead takes two, tells them its code, frees its own";
      break;
    }
  }
}

// The tools of one selection come to the table one after another: the lead
// waits for each that has started and not yet offered, or ended, and takes
// them all; a tool that only marks itself is not waited for.
TEST_F(RunRecordsTest, TheLeadWaitsForEveryToolStartedWithItToOfferOrEnd) {
  Tool lead(session, 1, 1, Files({u"lead"}));
  Tool early(session, 2, 2, Files({u"early"}));
  Tool slow(session, 3, 3, Files({u"slow"}));
  Tool dying(session, 4, 4, Files({u"dying"}));
  Tool describing(session, 5, 5, {});
  RunSharing leadSharing(lead.board, lead.paths, lead.clock), earlySharing(early.board, early.paths, early.clock),
      slowSharing(slow.board, slow.paths, slow.clock),
      describingSharing(describing.board, describing.paths, describing.clock);
  earlySharing.Offer(early.program, early.token, early.arguments);
  describingSharing.Offer(describing.program, describing.token, describing.arguments);
  lead.board.startedWithThis = {early.board.Self(), slow.board.Self(), dying.board.Self(), describing.board.Self()};
  std::vector<std::vector<ToolIdentity>> waits;
  lead.board.whileWaitingForOffers = [&](const std::vector<ToolIdentity>& unoffered) {
    waits.push_back(unoffered);
    if (waits.size() == 1) slowSharing.Offer(slow.program, slow.token, slow.arguments);
    if (waits.size() == 2) dying.board.End();
    return true;
  };
  const RunSharing::Turn turn = leadSharing.TakeTurnAtLock(
      lead.program, lead.token, lead.arguments, kAcquired, [] {}, [] {});
  EXPECT_EQ(waits,
            (std::vector<std::vector<ToolIdentity>>{{slow.board.Self(), dying.board.Self()}, {dying.board.Self()}}));
  EXPECT_EQ(turn.arguments, Files({u"lead", u"early", u"slow"}));
}

// A donor that finds its record taken gives the lock back at once and waits
// for the lead; when the lead ends without finishing, it takes the lock again
// and runs its own.
TEST_F(RunRecordsTest, ADonorWaitsForTheLeadWithoutTheLockAndRunsItsOwnWhenTheLeadDies) {
  Tool lead(session, 1, 1, Files({u"lead"}));
  Tool donor(session, 2, 2, Files({u"donor"}));
  RunSharing leadSharing(lead.board, lead.paths, lead.clock), donorSharing(donor.board, donor.paths, donor.clock);
  leadSharing.Offer(lead.program, lead.token, lead.arguments);
  donorSharing.Offer(donor.program, donor.token, donor.arguments);
  const RunSharing::Turn leading = leadSharing.TakeTurnAtLock(
      lead.program, lead.token, lead.arguments, kAcquired, [] {}, [] {});
  EXPECT_EQ(leading.arguments, Files({u"lead", u"donor"}));

  // The lead's report is up; it dies before it finished.
  std::vector<std::string> events;
  donor.board.whileWaiting = [&](const ToolIdentity& taker) {
    events.push_back("wait");
    EXPECT_EQ(taker, lead.board.Self());
    lead.board.End();
  };
  const RunSharing::Turn own = donorSharing.TakeTurnAtLock(
      donor.program, donor.token, donor.arguments,
      [&](const std::function<bool()>&) {
        events.push_back("lock");
        return LockOutcome::Acquired;
      },
      [&] { events.push_back("unlock"); }, [] {});
  EXPECT_EQ(events, (std::vector<std::string>{"lock", "unlock", "wait", "lock"}));
  EXPECT_FALSE(own.handedOver);
  EXPECT_EQ(own.lock, LockOutcome::Acquired);
  EXPECT_TRUE(own.arguments.empty()) << "its own, as it received them";
}

// Folders selected together: the first to look leads at once, with no lock;
// a donor waits for it, and runs its own folders when it dies.
TEST_F(RunRecordsTest, BeforeTheQuestionTheFirstLeadsAndADonorRunsItsOwnWhenTheLeadDies) {
  const std::uint32_t folders = RunKind(kBlock, true);
  Tool lead(session, 1, 1, {u"C:\\a"}, folders);
  Tool donor(session, 2, 2, {u"C:\\b"}, folders);
  RunSharing leadSharing(lead.board, lead.paths, lead.clock), donorSharing(donor.board, donor.paths, donor.clock);
  donorSharing.Offer(donor.program, donor.token, donor.arguments);
  const RunSharing::Turn leading = leadSharing.TakeTurnBeforeQuestion(lead.program, lead.token, lead.arguments, [] {});
  EXPECT_EQ(leading.arguments, (std::vector<Text>{u"C:\\a", u"C:\\b"})) << "in the order the tools started";

  donor.board.whileWaiting = [&](const ToolIdentity& taker) {
    EXPECT_EQ(taker, lead.board.Self());
    lead.board.End();
  };
  const RunSharing::Turn own = donorSharing.TakeTurnBeforeQuestion(donor.program, donor.token, donor.arguments, [] {});
  EXPECT_EQ(donor.board.waitedFor, std::vector<ToolIdentity>{lead.board.Self()});
  EXPECT_FALSE(own.handedOver);
  EXPECT_TRUE(own.arguments.empty()) << "its own, as it received them";
}

// Through RunTool: a tool whose arguments another one took shows nothing and
// ends with that run's exit code; the one that took them counts them all and
// offers one retry with all of them.
struct SharedToolFixture : ::testing::Test, testing::ToolRunFakes {
  FakeSession session;
  struct NoFirewall final : ObjectFactory {
    HResult FindClass(TextView, ClassId&) override { return kAccessDenied; }
    HResult CreateObject(const ClassId&, DispatchPtr&) override { return kAccessDenied; }
    HResult Bind(TextView, DispatchPtr&) override { return kAccessDenied; }
  } firewall;
  FakeRunBoard board{session, {1, 500}};
  RunSharing sharing{board, paths, clock};
  ToolServices services = Services(firewall, nullptr, &sharing);

  SharedToolFixture() {
    board.clock = &clock;
    elevation.token = TokenElevation::Limited;
    host.answerYes = true;
    elevation.retry = {.start = ElevatedRun::Start::Ran, .exitCode = 4};
  }
};

TEST_F(SharedToolFixture, TheLeadCountsEveryArgumentAndRetriesThemAllAndTheDonorEndsWithItsCode) {
  Tool earlier(session, 2, 100, {u"C:\\a\\one.exe", u"C:\\a\\notes.txt"});
  RunSharing earlierSharing(earlier.board, earlier.paths, earlier.clock);
  earlierSharing.Offer(earlier.program, earlier.token, earlier.arguments);
  commandLine.line = u"Block.exe \"C:\\b\\two.exe\"";
  commandLine.arguments = {u"C:\\b\\two.exe"};

  const ToolOutcome outcome = RunTool(FirewallAction::Block, services);
  sharing.Finish(outcome.exitCode);
  EXPECT_EQ(outcome.exitCode, 4) << "the retry's";
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text,
            u"1 Blocked/Updated To Windows Firewall.\n\n"
            u"Not changed (the firewall refused the change):\n"
            u"one.exe\ntwo.exe\n\nTry again as administrator?")
      << "three arguments, two of them programs not changed";
  EXPECT_EQ(elevation.retries,
            (std::vector<Text>{u"/retried \"C:\\a\\one.exe\" \"C:\\a\\notes.txt\" \"C:\\b\\two.exe\""}));

  // The earlier tool comes to the lock after the run: it shows nothing.
  testing::ToolRunFakes earlierTool;
  earlierTool.commandLine.line = u"Block.exe x";
  earlierTool.commandLine.arguments = earlier.arguments;
  earlierTool.elevation.token = elevation.token;
  const testing::RecordingHost& earlierHost = earlierTool.host;
  earlierTool.lock.events = &earlierTool.host.events;
  ToolServices earlierServices = earlierTool.Services(firewall, nullptr, &earlierSharing);
  // Long enough at the lock for its waiting window, were it not taken.
  earlierTool.lock.whileWaiting = [&] { earlierTool.clock.now += 1000; };
  EXPECT_EQ(earlierTool.RunTool(FirewallAction::Block, earlierServices).exitCode, 4);
  EXPECT_TRUE(earlierHost.messages.empty());
  EXPECT_TRUE(earlierTool.progress.shown.empty()) << "a taken tool shows no window";
  EXPECT_EQ(earlierTool.lock.stopsAsked, 1) << "its record taken, it stops waiting for the lock";
  EXPECT_EQ(std::count(earlierHost.events.begin(), earlierHost.events.end(), "unlock"), 0) << "never had it";
  EXPECT_EQ(earlier.board.waitedFor, std::vector<ToolIdentity>{board.Self()});
}

TEST_F(SharedToolFixture, AloneTheRetryCarriesTheTailAsReceived) {
  commandLine.line = u"Block.exe  \"C:\\b\\two.exe\"  ";
  commandLine.arguments = {u"C:\\b\\two.exe"};
  RunTool(FirewallAction::Block, services);
  EXPECT_EQ(elevation.retries, std::vector<Text>{u"/retried " + ArgumentsAsReceived(commandLine.line)});
}

// Folders selected together: the tool that comes first asks one question
// for all of them before it takes the lock, and its retry carries every
// folder after what was agreed to (one.exe and two.exe's digest). A run of
// files of the same program waits for the lock on its own.
TEST_F(SharedToolFixture, FoldersSelectedTogetherShareOneQuestionButNoRunOfFiles) {
  files.AddFile(u"C:\\a\\one.exe");
  files.AddFile(u"C:\\b\\two.exe");
  Tool earlier(session, 2, 100, {u"C:\\a"}, RunKind(kBlock, true));
  earlier.Offer();
  Tool files(session, 3, 150, {u"C:\\c\\three.exe"});
  files.Offer();
  commandLine.line = u"Block.exe /folder \"C:\\b\"";
  commandLine.arguments = {u"/folder", u"C:\\b"};

  const ToolOutcome outcome = RunTool(FirewallAction::Block, services);
  sharing.Finish(outcome.exitCode);
  EXPECT_EQ(outcome.exitCode, 4) << "the retry's";
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.messages[0].text,
            u"Block 2 programs in 2 folders and their subfolders?\nRules of programs that are no longer in it are "
            u"removed too.\n\none.exe\ntwo.exe")
      << "the earlier tool's folder first";
  EXPECT_EQ(host.messages[1].text,
            u"0 Blocked/Updated To Windows Firewall.\n\n"
            u"Not changed (the firewall refused the change):\n"
            u"one.exe\ntwo.exe\n\nTry again as administrator?");
  EXPECT_EQ(elevation.retries,
            (std::vector<Text>{u"/retried /confirmed:2:e99a55876d7827db /folder \"C:\\a\" \"C:\\b\""}));
  EXPECT_EQ(earlier.records.Settle(*earlier.record), 4) << "the earlier tool ends with the run's code";
  EXPECT_TRUE(files.records.Waiting(*files.record)) << "the run of files is not taken";
}

// Rules of one selection share one box, and only with each other: a run of
// another tool started with it is left to its own.
TEST_F(SharedToolFixture, RulesOfOneSelectionShareOneBoxAndNothingWithAnotherTool) {
  constexpr auto kRules = static_cast<std::uint32_t>(FirewallAction::Rules);
  Tool earlier(session, 2, 100, {u"C:\\a\\one.exe"}, kRules);
  earlier.Offer();
  Tool block(session, 3, 150, {u"C:\\c\\three.exe"});
  block.Offer();
  commandLine.line = u"Rules.exe \"C:\\b\\two.exe\"";
  commandLine.arguments = {u"C:\\b\\two.exe"};

  standin::FakeFirewall readable;
  ToolServices reading = Services(readable.factory(), nullptr, &sharing);
  const ToolOutcome outcome = RunTool(FirewallAction::Rules, reading);
  sharing.Finish(outcome.exitCode);
  EXPECT_EQ(outcome.exitCode, 0);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, u"one.exe has no firewall rules.\n\ntwo.exe has no firewall rules.");
  EXPECT_EQ(earlier.records.Settle(*earlier.record), 0) << "the earlier Rules ends with the run's code";
  EXPECT_TRUE(block.records.Waiting(*block.record)) << "Block's run is not taken";
}

}  // namespace
}  // namespace zelvane::tools
