#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>

#include "tests/support/fake_file_system.h"
#include "tests/support/fake_run_board.h"
#include "tests/support/tool_run_fakes.h"
#include "tests/support/tools_core_fakes.h"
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

// One simulated tool: its process, its board and its records.
struct Tool {
  Tool(FakeSession& session, std::uint32_t pid, std::uint64_t started, std::vector<Text> arguments,
       std::uint32_t program = kBlock, std::uint32_t token = kLimited)
      : board(session, {pid, started}),
        records(board, board.Stores()),
        arguments(std::move(arguments)),
        program(program),
        token(token) {}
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

TEST_F(RunRecordsTest, ATakerThatEndedWithoutFinishingLeavesEachDonorItsOwnRun) {
  Tool lead(session, 1, 1, Files({u"lead"}));
  Tool first(session, 2, 2, Files({u"first"}));
  Tool second(session, 3, 3, Files({u"second"}));
  for (Tool* tool : {&lead, &first, &second}) tool->Offer();
  lead.records.ClaimTurn(*lead.record, true);
  lead.board.End();

  EXPECT_EQ(first.records.Settle(*first.record), std::nullopt);
  EXPECT_EQ(second.records.Settle(*second.record), std::nullopt);
  // Each runs its own, not the other's.
  const RunRecords::Claim own = first.records.ClaimTurn(*first.record, true);
  EXPECT_EQ(own.kind, RunRecords::Claim::Lead);
  EXPECT_EQ(own.arguments, first.arguments);
  EXPECT_EQ(second.records.ClaimTurn(*second.record, true).arguments, second.arguments);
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

// The simulation of a whole turn: the lock is always to be had; what each
// lead ran, and how each tool ended.
struct TurnResult {
  bool handedOver = false;
  int exitCode = 0;
  std::vector<Text> ran;
};

TurnResult TakeTurnAndRun(Tool& tool, RunSharing& sharing, int exitCode = 0) {
  const RunSharing::Turn turn = sharing.TakeTurnAtLock(
      tool.program, tool.token, tool.arguments, [] { return LockOutcome::Acquired; }, [] {}, [] {});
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
    RunSharing leadSharing(lead.board, lead.board.Stores()), firstSharing(first.board), secondSharing(second.board);
    const std::vector<std::pair<Tool*, RunSharing*>> donors = {{&first, &firstSharing}, {&second, &secondSharing}};
    leadSharing.Offer(lead.program, lead.token, lead.arguments);
    for (auto [tool, sharing] : donors) sharing->Offer(tool->program, tool->token, tool->arguments);
    lead.board.storesBeforeKill = stores;
    // Each tool's exit code is its process id: a donor's code tells whose run had its arguments.
    std::map<int, std::vector<Text>> ranBy;
    bool killed = true;
    try {
      const RunSharing::Turn turn = leadSharing.TakeTurnAtLock(
          lead.program, lead.token, lead.arguments, [] { return LockOutcome::Acquired; }, [] {}, [] {});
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
  RunSharing leadSharing(lead.board), earlySharing(early.board), slowSharing(slow.board),
      describingSharing(describing.board);
  earlySharing.Offer(early.program, early.token, early.arguments);
  describingSharing.Offer(describing.program, describing.token, describing.arguments);
  lead.board.startedWithThis = {early.board.Self(), slow.board.Self(), dying.board.Self(), describing.board.Self()};
  std::vector<std::vector<ToolIdentity>> waits;
  lead.board.whileWaitingForOffers = [&](const std::vector<ToolIdentity>& unoffered) {
    waits.push_back(unoffered);
    if (waits.size() == 1) slowSharing.Offer(slow.program, slow.token, slow.arguments);
    if (waits.size() == 2) dying.board.End();
  };
  const RunSharing::Turn turn = leadSharing.TakeTurnAtLock(
      lead.program, lead.token, lead.arguments, [] { return LockOutcome::Acquired; }, [] {}, [] {});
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
  RunSharing leadSharing(lead.board), donorSharing(donor.board);
  leadSharing.Offer(lead.program, lead.token, lead.arguments);
  donorSharing.Offer(donor.program, donor.token, donor.arguments);
  const RunSharing::Turn leading = leadSharing.TakeTurnAtLock(
      lead.program, lead.token, lead.arguments, [] { return LockOutcome::Acquired; }, [] {}, [] {});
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
      [&] {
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
  RunSharing leadSharing(lead.board), donorSharing(donor.board);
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
  RunSharing sharing{board};
  ToolServices services = Services(firewall, nullptr, &sharing);

  SharedToolFixture() {
    elevation.token = TokenElevation::Limited;
    host.answerYes = true;
    elevation.retry = {.start = ElevatedRun::Start::Ran, .exitCode = 4};
  }
};

TEST_F(SharedToolFixture, TheLeadCountsEveryArgumentAndRetriesThemAllAndTheDonorEndsWithItsCode) {
  Tool earlier(session, 2, 100, {u"C:\\a\\one.exe", u"C:\\a\\notes.txt"});
  RunSharing earlierSharing(earlier.board);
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
  EXPECT_EQ(earlierTool.RunTool(FirewallAction::Block, earlierServices).exitCode, 4);
  EXPECT_TRUE(earlierHost.messages.empty());
  EXPECT_EQ(std::count(earlierHost.events.begin(), earlierHost.events.end(), "unlock"), 1) << "given back at once";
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
  EXPECT_EQ(host.messages[0].text, u"Block 2 programs in 2 folders and their subfolders?\n\none.exe\ntwo.exe")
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

}  // namespace
}  // namespace zelvane::tools
