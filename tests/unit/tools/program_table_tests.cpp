// The run's one table: which arguments and found programs are one program,
// the spelling its rules carry, and the report's number.
#include <gtest/gtest.h>

#include "tests/support/tools_core_fakes.h"
#include "tools/core/run/program_table.h"

namespace zelvane::tools {
namespace {

// Gives the path of each row in row order, so one comparison checks the grouping, the order and
// the spelling chosen.
std::vector<Text> SpellingsOf(const ProgramTable& table) {
  std::vector<Text> spellings;
  for (const ProgramRow& row : table.Rows()) spellings.push_back(row.program.path);
  return spellings;
}

TEST(ProgramTable, OneRowPerFileUnderTheLastArgumentThatNamesIt) {
  testing::FakePaths paths;
  paths.longNames[u"c:\\progra~1\\g.exe"] = u"C:\\Program Files\\g.exe";
  // Nine arguments make five rows. Numbers 0 and 2 are a.exe, 1 and 3 g.exe, 4 and 5 h.exe, 6 and
  // 7 k.exe, and 8 is b.exe. The last argument of each group gives the row its spelling, whether
  // it is the plain one or the one with the variable.
  const ProgramTable table({u"C:\\a.exe", u"C:\\Program Files\\g.exe", u"c:\\A.EXE",
                            u"C:\\PROGRA~1\\g.exe",  // its long form names the earlier one
                            u"%ProgramFiles%\\h.exe",
                            u"C:\\Program Files\\h.exe",  // it would take the earlier one's rules
                            u"C:\\Program Files\\k.exe",
                            u"%ProgramFiles%\\k.exe",  // the same, the plain spelling first
                            u"C:\\b.exe"},
                           {}, paths);
  EXPECT_EQ(SpellingsOf(table), (std::vector<Text>{u"c:\\A.EXE", u"C:\\PROGRA~1\\g.exe", u"C:\\Program Files\\h.exe",
                                                   u"%ProgramFiles%\\k.exe", u"C:\\b.exe"}));
  // The row keeps the positions of its arguments as received, counted from 0.
  EXPECT_EQ(table.Rows()[3].arguments, (std::vector<std::size_t>{6, 7}));
}

TEST(ProgramTable, AProgramFoundInAFolderIsTheRowOfTheArgumentsThatNameIt) {
  testing::FakePaths paths;
  FolderListing listing;
  listing.folders = {u"C:\\Program Files\\Foo"};
  listing.programs = {u"C:\\Program Files\\Foo\\a.exe", u"C:\\Program Files\\Foo\\b.exe"};
  const ProgramTable table({u"%ProgramFiles%\\Foo\\a.exe", u"notes.txt"}, listing, paths);
  ASSERT_EQ(table.Rows().size(), 2u);
  // The row of a.exe carries the path found in the folder, not the argument's spelling with the
  // variable.
  EXPECT_EQ(SpellingsOf(table), listing.programs) << "found programs come after the arguments";
  // The row counts once, for the argument, and not again for being found. With notes.txt, which
  // gets no row, and b.exe the number is 3.
  EXPECT_EQ(table.Rows()[0].counted, 1u);
  EXPECT_EQ(table.FoundPrograms(), listing.programs);
  EXPECT_EQ(table.Count(), 3) << "the argument, the .txt and b.exe";
}

// The report's number: every argument received, less those naming a
// program not changed; a program changed in part still counts.
TEST(ProgramTable, TheCountSubtractsEachArgumentOfAProgramNotChanged) {
  testing::FakePaths paths;
  FolderListing listing;
  listing.programs = {u"C:\\F\\found.exe", u"C:\\F\\part.exe"};
  listing.notes = {{FolderProblem::Unreadable, u"C:\\F\\Private"}};
  // Four arguments and two found programs start the number at 6. The first two arguments share a
  // row and skip.txt has none, which leaves four rows: GAME.exe, ok.exe, found.exe and part.exe.
  ProgramTable table({u"C:\\game.exe", u"c:\\GAME.exe", u"C:\\skip.txt", u"C:\\ok.exe"}, listing, paths);
  ASSERT_EQ(table.Rows().size(), 4u);
  // Outcomes are given in row order. GAME.exe takes 2 off, one per argument, and found.exe takes
  // 1, while part.exe stays counted: 6 - 3 = 3.
  table.RecordOutcomes({ArgumentOutcome::RefusedAccess, ArgumentOutcome::Changed, ArgumentOutcome::NotAccepted,
                        ArgumentOutcome::ChangedInPart});
  VanishedPrograms vanished;
  // The programs and their outcomes are two lists matched by position. Under Remove gone.exe adds
  // 1, which makes 4, and kept.exe is listed as not changed.
  vanished.found = {{u"C:\\F\\gone.exe", u"gone.exe"}, {u"C:\\F\\kept.exe", u"kept.exe"}};
  vanished.outcomes = {ArgumentOutcome::Changed, ArgumentOutcome::NotAccepted};
  table.RecordVanished(vanished, FirewallAction::Remove);
  EXPECT_EQ(table.Count(), 4) << "skip.txt, ok.exe, part.exe and gone.exe";
  const std::vector<ListedProgram> listed = table.NotChanged();
  std::vector<Text> names;
  for (const ListedProgram& program : listed) names.push_back(program.ruleName);
  // part.exe is listed here although it counts. The unreadable folder comes last, with its full
  // path in place of a rule name.
  EXPECT_EQ(names, (std::vector<Text>{u"GAME.exe", u"found.exe", u"part.exe", u"kept.exe", u"C:\\F\\Private"}));
  EXPECT_EQ(listed.back().list, ReportList::FolderUnreadable);

  EXPECT_EQ(table.Listed().size(), listed.size()) << "Remove counts gone.exe instead of listing it";

  // This replaces the outcomes of all four rows, so ok.exe and part.exe now come off as well: 6 -
  // 5 = 1. The vanished gone.exe keeps its place in the number, giving 2.
  table.RecordAll(ReportList::Busy);
  EXPECT_EQ(table.Count(), 2) << "skip.txt and gone.exe";
}

// Allow and Block do not count the vanished programs whose rules went: the
// report lists them first, for information, apart from those not changed.
TEST(ProgramTable, AllowAndBlockListTheVanishedProgramsInsteadOfCountingThem) {
  testing::FakePaths paths;
  FolderListing listing;
  listing.folders = {u"C:\\F"};
  listing.programs = {u"C:\\F\\found.exe"};
  for (const FirewallAction action : {FirewallAction::Allow, FirewallAction::Block}) {
    ProgramTable table({}, listing, paths);
    table.RecordOutcomes({ArgumentOutcome::Changed});
    VanishedPrograms vanished;
    // The refused program stands before the removed one, so the order expected from Listed cannot
    // come from the input order.
    vanished.found = {{u"C:\\F\\kept.exe", u"kept.exe"}, {u"C:\\F\\gone.exe", u"gone.exe"}};
    vanished.outcomes = {ArgumentOutcome::RefusedAccess, ArgumentOutcome::Changed};
    table.RecordVanished(vanished, action);
    EXPECT_EQ(table.Count(), 1) << "found.exe only";
    const std::vector<ListedProgram> notChanged = table.NotChanged();
    ASSERT_EQ(notChanged.size(), 1u);
    EXPECT_EQ(notChanged[0].list, ReportList::RefusedAccess);
    EXPECT_EQ(notChanged[0].ruleName, u"kept.exe");
    const std::vector<ListedProgram> listed = table.Listed();
    // NotChanged leaves gone.exe out, while Listed puts it ahead of kept.exe.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].list, ReportList::VanishedRemoved);
    EXPECT_EQ(listed[0].path, u"C:\\F\\gone.exe");
  }
}

}  // namespace
}  // namespace zelvane::tools
