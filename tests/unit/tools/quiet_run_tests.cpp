// Quiet runs, as scripts start the tools: the switch, each outcome told by
// the exit code alone with nothing shown or asked, and no run shared with
// the tools started from the menu.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/fake_run_board.h"
#include "tests/support/firewall_rules.h"
#include "tests/support/tool_run_fakes.h"
#include "tests/testbed/firewall/core_fake.h"
#include "tools/core/arguments/program_arguments.h"
#include "tools/core/run/tool_run.h"
#include "tools/core/sharing/shared_run.h"

namespace zelvane::tools {
namespace {

using testing::KitPair;
using testing::RulesOf;

// The switch counts just among the leading switches. Behind a path it is read as a file like other
// text, and /quieter shows that the whole word has to match.
TEST(QuietSwitch, LeadsInAnyCaseAndOrderAndIsNeverAnArgument) {
  testing::FakeFileSystem files;
  files.AddFile(u"C:\\Games\\Foo\\foo.exe");
  // In the third case the switch stands between two others, and all three are consumed. The path
  // comes out as a folder there with no /folder before it. A second /quiet changes nothing and
  // does not become an argument.
  const struct {
    std::vector<Text> arguments;
    bool quiet;
    std::vector<Text> files;
    std::vector<Text> folders;
  } cases[] = {
      {{u"/quiet", u"C:\\App\\app.exe"}, true, {u"C:\\App\\app.exe"}, {}},
      {{u"/QUIET", u"/folder", u"C:\\Games\\Foo"}, true, {}, {u"C:\\Games\\Foo"}},
      {{u"/retried", u"/Quiet", u"/confirmed:2", u"C:\\Games\\Foo"}, true, {}, {u"C:\\Games\\Foo"}},
      {{u"/quiet", u"/quiet"}, true, {}, {}},
      {{u"C:\\App\\app.exe", u"/quiet"}, false, {u"C:\\App\\app.exe", u"/quiet"}, {}},
      {{u"/quieter", u"C:\\App\\app.exe"}, false, {u"/quieter", u"C:\\App\\app.exe"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.arguments.front()) + " " + ToUtf8(c.arguments.back()));
    const RunArguments run = ReadRunArguments(c.arguments, files);
    EXPECT_EQ(run.quiet, c.quiet);
    EXPECT_EQ(run.files, c.files);
    EXPECT_EQ(run.folders, c.folders);
  }
}

// A limited administrator, whom a refusal would offer the retry, and who
// would say Yes to anything asked; a wait at the lock long enough for the
// progress window. A quiet run shows none of it, whatever the outcome.
TEST(QuietRun, EachOutcomeIsTheExitCodeAloneWithNothingShownOrAsked) {
  // The member locks tells whether the run gets as far as the lock, which is apart from the lock's
  // outcome: a refused folder or an empty command line ends before it. The member changed lists
  // the programs that must end up with the kit's rules, and it is empty where the run changes
  // nothing.
  const struct {
    const char* name;
    std::vector<Text> arguments;
    standin::FakeFirewall::Options firewall;
    LockOutcome lock;
    int exitCode;
    bool locks;
    std::vector<Text> changed;
  } cases[] = {
      {"every program changed",
       {u"/quiet", u"C:\\App\\app.exe"},
       {},
       LockOutcome::Acquired,
       0,
       true,
       {u"C:\\App\\app.exe"}},
      {"refused for want of rights",
       {u"/QUIET", u"C:\\App\\app.exe"},
       {.callerMayChange = false},
       LockOutcome::Acquired,
       1,
       true,
       {}},
      {"no firewall to take the change",
       {u"/Quiet", u"C:\\App\\app.exe"},
       {.absent = true},
       LockOutcome::Acquired,
       1,
       true,
       {}},
      {"the lock kept busy", {u"/quiet", u"C:\\App\\app.exe"}, {}, LockOutcome::TimedOut, 1, true, {}},
      {"a folder, without its question",
       {u"/folder", u"/quiet", u"C:\\Games\\Foo"},
       {},
       LockOutcome::Acquired,
       0,
       true,
       {u"C:\\Games\\Foo\\foo.exe", u"C:\\Games\\Foo\\setup.exe"}},
      {"a refused folder",
       {u"/quiet", u"/folder", u"C:\\Games\\Foo", u"C:\\"},
       {},
       LockOutcome::Acquired,
       1,
       false,
       {}},
      {"nothing after the switch", {u"/quiet"}, {}, LockOutcome::Acquired, 0, false, {}},
      {"nothing after the folder switch", {u"/quiet", u"/folder"}, {}, LockOutcome::Acquired, 0, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new firewall and new fakes for each case, so that events and rules left by one case cannot
    // count in the next.
    standin::FakeFirewall firewall(c.firewall);
    testing::ToolRunFakes fakes;
    fakes.version.major = 10;
    fakes.version.minor = 0;
    fakes.elevation.token = TokenElevation::Limited;
    fakes.host.answerYes = true;
    // The lock writes into the host's event list, so one list tells about messages, questions,
    // timers and the lock together.
    fakes.lock.events = &fakes.host.events;
    fakes.lock.outcome = c.lock;
    // A wait moves the fake clock on by 1000, so time passes without a real delay. The lambda
    // refers to fakes, which owns the lock and outlives the run.
    fakes.lock.whileWaiting = [&fakes] { fakes.clock.now += 1000; };
    fakes.files.AddFile(u"C:\\Games\\Foo\\foo.exe");
    fakes.files.AddFile(u"C:\\Games\\Foo\\setup.exe");
    fakes.commandLine.arguments = c.arguments;
    // The raw line is built from the same arguments, each in quotes, so that it agrees with the
    // list already split.
    fakes.commandLine.line = u"\"C:\\Kit\\Block.exe\"";
    for (const Text& argument : c.arguments) fakes.commandLine.line += u" \"" + argument + u"\"";
    ToolServices services = fakes.Services(firewall.factory());

    const ToolOutcome outcome = fakes.RunTool(FirewallAction::Block, services);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_FALSE(outcome.descriptionMode);
    const std::vector<std::string>& events = fakes.host.events;
    // Counted by name, because the list also holds the lock's own event and so cannot be expected
    // to be empty.
    for (const char* shown : {"message", "ask", "timer"}) {
      EXPECT_EQ(std::count(events.begin(), events.end(), shown), 0) << shown;
    }
    EXPECT_TRUE(fakes.progress.shown.empty()) << "no progress window";
    EXPECT_EQ(fakes.progress.hides + fakes.progress.wakeMilliseconds, 0u) << "nor anything done to one";
    EXPECT_TRUE(fakes.elevation.retries.empty()) << "no retry as administrator";
    // The lock is taken once at most; in the three cases with locks false it must not be asked for
    // at all.
    EXPECT_EQ(std::count(events.begin(), events.end(), "lock"), c.locks ? 1 : 0) << "the lock, as every run takes it";
    for (const Text& program : c.changed) {
      // The last argument, 0, is the action of the expected rules, here a block as the run asks
      // for. Comparing with the whole pair checks name, path and action together.
      EXPECT_EQ(RulesOf(firewall.model(), program), KitPair(DeriveRuleName(program), program, 0));
    }
    // Each program gets two rules, so the folder with two programs leaves four, and a case with
    // nothing changed leaves none. An extra rule for another program would show here.
    EXPECT_EQ(firewall.model().rules.size(), 2 * c.changed.size()) << "nothing else";
  }
}

// A quiet tool between two tools started from the menu, files or folders:
// it runs its own arguments only, offers the table none, and the menu's
// tools share among themselves as if it were not there. The run keeps to
// itself also when the tool's start offered nothing at all.
TEST(QuietRun, SharesWithNoToolStartedFromTheMenu) {
  // The kind of run and the token are passed to the records as plain 32-bit numbers, hence the
  // casts.
  constexpr auto kBlock = static_cast<std::uint32_t>(FirewallAction::Block);
  constexpr auto kLimited = static_cast<std::uint32_t>(TokenElevation::Limited);
  // The earlier and later arguments are files in one case and folders in the other. quietProgram
  // is the program that must get the rules, which for a folder is the file inside it and not the
  // folder named on the quiet line.
  const struct {
    const char* name;
    bool folders;
    Text earlier, later;
    std::vector<Text> quietLine;
    Text quietProgram;
  } cases[] = {
      {"files", false, u"C:\\a\\one.exe", u"C:\\c\\three.exe", {u"/quiet", u"C:\\b\\two.exe"}, u"C:\\b\\two.exe"},
      {"folders", true, u"C:\\a", u"C:\\c", {u"/quiet", u"/folder", u"C:\\b"}, u"C:\\b\\two.exe"},
  };
  // Both cases run twice, with and without an offer at the start. Without one the run reaches
  // RunTool with a sharing object to which nothing was offered, and must keep to itself all the
  // same.
  for (const auto& [c, offeredAtStart] :
       {std::pair{cases[0], true}, std::pair{cases[1], true}, std::pair{cases[0], false}, std::pair{cases[1], false}}) {
    SCOPED_TRACE(std::string(c.name) + (offeredAtStart ? "" : ", nothing offered at the start"));
    testing::FakeSession session;
    const std::uint32_t kind = RunKind(kBlock, c.folders);
    // Plays the start of a tool from the menu: a board of its own in the common session, and a
    // record with one argument. The board is returned with the record because later RunRecords are
    // built on that same board.
    const auto offer = [&](std::uint32_t pid, std::uint64_t started, const Text& argument) {
      auto board = std::make_unique<testing::FakeRunBoard>(session, ToolIdentity{pid, started});
      testing::FakePaths paths;
      RunRecords records(*board, paths);
      const std::optional<std::size_t> record = records.Offer(kind, kLimited, {argument});
      return std::make_pair(std::move(board), record);
    };
    // The start times are 100 here, 500 for the quiet tool and 600 for the later one, so the quiet
    // tool stands between the two.
    auto [earlierBoard, earlierRecord] = offer(2, 100, c.earlier);
    ASSERT_TRUE(earlierRecord);

    standin::FakeFirewall firewall;
    testing::ToolRunFakes quiet;
    quiet.elevation.token = TokenElevation::Limited;
    // All three programs exist for the quiet run. If it took the earlier tool's argument, that
    // program's rules would appear in the firewall and the count of 2 below would fail.
    for (const TextView file : {u"C:\\a\\one.exe", u"C:\\b\\two.exe", u"C:\\c\\three.exe"}) {
      quiet.files.AddFile(Text(file));
    }
    quiet.commandLine.arguments = c.quietLine;
    quiet.commandLine.line = u"Block.exe quietly";
    testing::FakeRunBoard quietBoard(session, {4, 500});
    quietBoard.clock = &quiet.clock;
    RunSharing sharing(quietBoard, quiet.paths, quiet.clock);
    ToolServices services = quiet.Services(firewall.factory(), nullptr, &sharing);
    // As the tool's start offers what it shares, and its end tells the exit code.
    const ToolCommandLine read = ReadToolCommandLine(quiet.commandLine, quiet.files, FirewallAction::Block);
    // A quiet command line yields an empty list to share. The offer below therefore goes through
    // the same call as that of a tool from the menu, but with no arguments in it.
    const ShareablePart part = ShareableOf(read.run);
    EXPECT_TRUE(part.arguments.empty());
    if (offeredAtStart) sharing.Offer(RunKind(kBlock, part.folders), kLimited, part.arguments);
    const ToolOutcome outcome = RunTool(FirewallAction::Block, read, services);
    // Comes after the run, as it passes on the exit code that the run produced.
    sharing.Finish(outcome.exitCode);

    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(RulesOf(firewall.model(), c.quietProgram).size(), 2u);
    EXPECT_EQ(firewall.model().rules.size(), 2u) << "only its own";
    EXPECT_TRUE(quiet.host.messages.empty());
    // Looks at the earlier tool's record through its own board, after the quiet run has finished.
    // A record still waiting was claimed by nobody.
    RunRecords earlierRecords(*earlierBoard, quiet.paths);
    EXPECT_TRUE(earlierRecords.Waiting(*earlierRecord)) << "not taken";

    // The next tool from the menu leads, and takes the earlier one's only.
    auto [laterBoard, laterRecord] = offer(3, 600, c.later);
    ASSERT_TRUE(laterRecord);
    RunRecords laterRecords(*laterBoard, quiet.paths);
    const RunRecords::Claim claim = laterRecords.ClaimTurn(*laterRecord, true);
    EXPECT_EQ(claim.kind, RunRecords::Claim::Lead);
    // The claim holds the earlier tool's argument, then its own, and nothing from the quiet tool
    // that started between them.
    EXPECT_EQ(claim.arguments, (std::vector<Text>{c.earlier, c.later}));
  }
}

}  // namespace
}  // namespace zelvane::tools
