// Rules' box in words: the headings, each rule's line, the lists below 6.0,
// and the room of the box.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

#include "tools/core/run/rules_box.h"

// The cases name only what they change; GCC 12 warns of every member a
// designated initializer leaves to its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zelvane::tools {
namespace {

// Builds a program whose read succeeded and whose rules are named r0, r1 and so on, the names that
// RuleLines expects. The file name is what follows the last backslash; with no backslash, npos + 1
// wraps to 0 and the whole path is the name.
ProgramRules ProgramAt(TextView path, std::size_t rules = 0) {
  ProgramRules program{{Text(path), Text(path.substr(path.rfind(u'\\') + 1))}};
  for (std::size_t i = 0; i < rules; ++i)
    program.rules.push_back({.name = u"r" + DecimalText(static_cast<long long>(i)), .allows = true, .inbound = true});
  return program;
}

// Leaves opened at its default, which the box takes as a firewall that could be read. A test of
// failure sets it afterwards.
RulesView ViewOf(std::vector<ProgramRules> programs, bool legacy = false) {
  return {.legacy = legacy, .programs = std::move(programs)};
}

TEST(RulesBoxTest, EachProgramHasItsHeadingAndItsRulesInOrder) {
  ProgramRules two = ProgramAt(u"C:\\Games\\game.exe");
  two.rules = {{.name = u"Game server", .allows = true, .inbound = true}, {.name = u"Game client", .allows = false}};
  ProgramRules one = ProgramAt(u"C:\\Tools\\tool.exe");
  one.rules = {{.name = u"tool.exe", .allows = true, .inbound = true, .kitShape = true}};
  // game.exe and Game.exe are the same name but for case and lie in different folders, so both
  // headings show the folder. tool.exe is the one program of its name and needs none.
  const Report report = ComposeRulesBox(ViewOf({two, one, ProgramAt(u"D:\\Old\\Game.exe")}));
  EXPECT_EQ(report.text,
            u"game.exe (C:\\Games) has 2 firewall rules:\n"
            u"Allow in \"Game server\"\n"
            u"Block out \"Game client\"\n"
            u"\n"
            u"tool.exe has 1 firewall rule:\n"
            u"Allow in (as this kit makes it)\n"
            u"\n"
            u"Game.exe (D:\\Old) has no firewall rules.");
  EXPECT_EQ(report.icon, MessageIcon::Information);
}

// The same file named twice is one name: no folder. Long names are cut.
TEST(RulesBoxTest, NamesAreShownAsTheReportShowsThem) {
  // The name has 104 characters and is cut to 63 and an ellipsis. The other two paths differ in
  // letter case alone, so they are one file and show no folder, though both keep their heading.
  const Text longName = Text(100, u'n') + u".exe";
  EXPECT_EQ(ComposeRulesBox(ViewOf({ProgramAt(u"C:\\a\\" + longName), ProgramAt(u"C:\\A\\game.exe"),
                                    ProgramAt(u"c:\\a\\GAME.exe")}))
                .text,
            Text(63, u'n') +
                u"\u2026 has no firewall rules.\n\n"
                u"game.exe has no firewall rules.\n\n"
                u"GAME.exe has no firewall rules.");
}

// A rule and the line it must give. The member what also becomes part of the test's name, so it
// has to be unique and made of letters, digits and underscores.
struct RuleLineCase {
  const char* what;
  ShownRule rule;
  const char16_t* line;
};

// GoogleTest finds this function by the type of its argument, so it has to stay in the namespace
// of RuleLineCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RuleLineCase& testCase, std::ostream* out) { *out << testCase.what; }

class RuleLineTest : public testing::TestWithParam<RuleLineCase> {};

// Compares the whole line, so an item too many fails a case just as one left out does.
TEST_P(RuleLineTest, SaysWhatTheRuleDoesAndOnlyWhatDiffersFromAny) {
  EXPECT_EQ(RuleLine(GetParam().rule), GetParam().line);
}

constexpr char16_t kName[] = u"Game server";

// A rule with just a name reads "Block out", so outbound, blocking and enabled are the defaults
// from which the cases depart. Profiles are bits, 1 domain, 2 private and 4 public: 5 gives domain
// and public, while 7 is all three and goes unsaid. Ports need a protocol to be shown. A list or a
// range such as 27015-27030 makes "ports", but the hyphen in RPC-EPMap does not.
INSTANTIATE_TEST_SUITE_P(
    Rules, RuleLineTest,
    testing::Values(
        RuleLineCase{"allow_in", {.name = kName, .allows = true, .inbound = true}, u"Allow in \"Game server\""},
        RuleLineCase{"allow_out", {.name = kName, .allows = true}, u"Allow out \"Game server\""},
        RuleLineCase{"block_in", {.name = kName, .inbound = true}, u"Block in \"Game server\""},
        RuleLineCase{"off", {.name = kName, .enabled = false}, u"Block out (off) \"Game server\""},
        RuleLineCase{"kit_shape_has_no_name",
                     {.name = u"game.exe", .allows = true, .inbound = true, .enabled = false, .kitShape = true},
                     u"Allow in (off) (as this kit makes it)"},
        RuleLineCase{"long_name_cut",
                     {.name = Text(70, u'x')},
                     u"Block out \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\u2026\""},
        RuleLineCase{"protocol_alone", {.name = kName, .protocol = 6}, u"Block out \"Game server\", TCP"},
        RuleLineCase{"any_port",
                     {.name = kName, .protocol = 17, .localPorts = u"*", .remotePorts = u"*"},
                     u"Block out \"Game server\", UDP"},
        RuleLineCase{"local_port",
                     {.name = kName, .protocol = 6, .localPorts = u"80"},
                     u"Block out \"Game server\", TCP local port 80"},
        RuleLineCase{"both_ports",
                     {.name = kName, .protocol = 17, .localPorts = u"80,443", .remotePorts = u"53"},
                     u"Block out \"Game server\", UDP local ports 80,443, remote port 53"},
        RuleLineCase{"remote_ports_alone",
                     {.name = kName, .protocol = 6, .remotePorts = u"27015-27030"},
                     u"Block out \"Game server\", TCP remote ports 27015-27030"},
        RuleLineCase{"port_keyword",
                     {.name = kName, .protocol = 6, .localPorts = u"RPC-EPMap"},
                     u"Block out \"Game server\", TCP local port RPC-EPMap"},
        RuleLineCase{"ports_without_protocol", {.name = kName, .localPorts = u"80"}, u"Block out \"Game server\""},
        RuleLineCase{"icmp4", {.name = kName, .protocol = 1}, u"Block out \"Game server\", ICMPv4"},
        RuleLineCase{"icmp6", {.name = kName, .protocol = 58}, u"Block out \"Game server\", ICMPv6"},
        RuleLineCase{"other_protocol", {.name = kName, .protocol = 47}, u"Block out \"Game server\", protocol 47"},
        RuleLineCase{"three_profiles", {.name = kName, .profiles = 7}, u"Block out \"Game server\""},
        RuleLineCase{"domain", {.name = kName, .profiles = 1}, u"Block out \"Game server\", domain profile"},
        RuleLineCase{"private", {.name = kName, .profiles = 2}, u"Block out \"Game server\", private profile"},
        RuleLineCase{"public", {.name = kName, .profiles = 4}, u"Block out \"Game server\", public profile"},
        RuleLineCase{
            "domain_public", {.name = kName, .profiles = 5}, u"Block out \"Game server\", domain and public profiles"},
        RuleLineCase{"private_public",
                     {.name = kName, .profiles = 6},
                     u"Block out \"Game server\", private and public profiles"},
        RuleLineCase{"no_profile", {.name = kName, .profiles = 0}, u"Block out \"Game server\", no profile"},
        RuleLineCase{"any_address", {.name = kName, .remoteAddresses = u"*"}, u"Block out \"Game server\""},
        RuleLineCase{"addresses",
                     {.name = kName, .remoteAddresses = u"LocalSubnet"},
                     u"Block out \"Game server\", remote addresses LocalSubnet"},
        RuleLineCase{
            "service", {.name = kName, .serviceName = u"Spooler"}, u"Block out \"Game server\", service Spooler"},
        RuleLineCase{
            "every_service", {.name = kName, .serviceName = u"*"}, u"Block out \"Game server\", every service"},
        RuleLineCase{"group",
                     {.name = kName, .grouping = u"@FirewallAPI.dll,-28502"},
                     u"Block out \"Game server\", group \"@FirewallAPI.dll,-28502\""},
        RuleLineCase{
            "same_spelling", {.name = kName, .application = u"C:\\Game\\game.exe"}, u"Block out \"Game server\""},
        RuleLineCase{"other_spelling",
                     {.name = kName, .application = u"%ProgramFiles%\\Game\\game.exe", .otherSpelling = true},
                     u"Block out \"Game server\", path %ProgramFiles%\\Game\\game.exe"},
        RuleLineCase{"duplicate",
                     {.name = kName,
                      .inbound = true,
                      .protocol = 6,
                      .localPorts = u"27015",
                      .profiles = 6,
                      .application = u"C:\\PROGRA~1\\Game\\game.exe",
                      .otherSpelling = true,
                      .duplicate = true},
                     u"Block in \"Game server\", TCP local port 27015, private and public profiles, "
                     u"path C:\\PROGRA~1\\Game\\game.exe (a duplicate)"},
        RuleLineCase{"every_item_in_order",
                     {.name = kName,
                      .allows = true,
                      .enabled = false,
                      .protocol = 17,
                      .localPorts = u"53",
                      .remotePorts = u"1000-2000",
                      .remoteAddresses = u"10.0.0.0/8,LocalSubnet",
                      .profiles = 1,
                      .serviceName = u"Dnscache",
                      .grouping = u"DNS",
                      .application = u"%SystemRoot%\\system32\\svchost.exe",
                      .otherSpelling = true,
                      .duplicate = true,
                      .serviceOnly = true},
                     u"Allow out (off) \"Game server\", UDP local port 53, remote ports 1000-2000, domain profile, "
                     u"remote addresses 10.0.0.0/8,LocalSubnet, service Dnscache, group \"DNS\", "
                     u"path %SystemRoot%\\system32\\svchost.exe (a duplicate) (a service's rule: the kit leaves it "
                     u"alone)"},
        RuleLineCase{"service_only",
                     {.name = kName, .allows = true, .inbound = true, .serviceName = u"Spooler", .serviceOnly = true},
                     u"Allow in \"Game server\", service Spooler (a service's rule: the kit leaves it alone)"},
        RuleLineCase{"unread",
                     {.read = false, .name = kName, .allows = true, .protocol = 6, .duplicate = true},
                     u"a rule that could not be read"}),
    [](const testing::TestParamInfo<RuleLineCase>& info) { return info.param.what; });

// What may be the program's but was not read gets a line after its rules.
TEST(RulesBoxTest, AFailedReadIsToldAfterTheRules) {
  ProgramRules program = ProgramAt(u"C:\\Games\\game.exe");
  // The unread rule is one of the program's own, so it has its line and counts in the heading's 2.
  program.rules = {{.name = kName, .allows = true, .inbound = true}, {.read = false}};
  // The failed read adds a line after the rules but does not change their number. The second
  // program's read succeeded, so it gets no such line.
  program.read = kAccessDenied;
  EXPECT_EQ(ComposeRulesBox(ViewOf({program, ProgramAt(u"C:\\b.exe")})).text,
            u"game.exe has 2 firewall rules:\n"
            u"Allow in \"Game server\"\n"
            u"a rule that could not be read\n"
            u"some rules could not be read, and may be this program's too\n"
            u"\n"
            u"b.exe has no firewall rules.");
}

// What each of the two lists says of game.exe, and the lines expected for it. The text leaves out
// the second program, which the test adds itself.
struct LegacyCase {
  const char* what;
  ListedEntry standard;
  ListedEntry domain;
  const char16_t* text;
};

// As for RuleLineCase, this names the case in GoogleTest's output and must share the namespace of
// its type.
void PrintTo(const LegacyCase& testCase, std::ostream* out) { *out << testCase.what; }

class LegacyLinesTest : public testing::TestWithParam<LegacyCase> {};

// The second program is in neither list, so each case also checks the blank line between programs
// and that one program's entries do not leak into the next.
TEST_P(LegacyLinesTest, ALinePerListTheStandardProfileFirst) {
  ProgramRules program = ProgramAt(u"C:\\Games\\game.exe");
  program.standard = GetParam().standard;
  program.domain = GetParam().domain;
  const Report report = ComposeRulesBox(ViewOf({program, ProgramAt(u"C:\\b.exe")}, true));
  EXPECT_EQ(report.text, GetParam().text + Text(u"\n\nb.exe is not in the firewall's lists."));
  EXPECT_EQ(report.icon, MessageIcon::Information);
}

// A list without the program gets no line as long as the other has something to say. With the
// program in neither, one line speaks for both. An entry that could not be read is told as such,
// not taken for an absent one.
INSTANTIATE_TEST_SUITE_P(Lists, LegacyLinesTest,
                         testing::Values(LegacyCase{"in_neither", ListedEntry::NotListed, ListedEntry::NotListed,
                                                    u"game.exe is not in the firewall's lists."},
                                         LegacyCase{"allowed_standard", ListedEntry::Allowed, ListedEntry::NotListed,
                                                    u"game.exe is allowed in the standard profile."},
                                         LegacyCase{"not_allowed_domain", ListedEntry::NotListed,
                                                    ListedEntry::NotAllowed,
                                                    u"game.exe is listed in the domain profile but not allowed."},
                                         LegacyCase{"both", ListedEntry::NotAllowed, ListedEntry::Allowed,
                                                    u"game.exe is listed in the standard profile but not allowed.\n"
                                                    u"game.exe is allowed in the domain profile."},
                                         LegacyCase{"unread", ListedEntry::Allowed, ListedEntry::Unread,
                                                    u"game.exe is allowed in the standard profile.\n"
                                                    u"game.exe's entry in the domain profile could not be read."}),
                         [](const testing::TestParamInfo<LegacyCase>& info) { return info.param.what; });

// Joins the lines with a break between them and none at the end, so the callers add what follows
// themselves. A count of 0 gives an empty text.
Text Lines(std::size_t count, const std::function<Text(std::size_t)>& line) {
  Text lines;
  for (std::size_t i = 0; i < count; ++i) lines += (i > 0 ? u"\n" : u"") + line(i);
  return lines;
}

// Gives the lines of the first rules that ProgramAt makes, r0 up to count - 1, so a cut that kept
// other rules or another order would fail.
Text RuleLines(std::size_t count) {
  return Lines(count, [](std::size_t i) { return u"Allow in \"r" + DecimalText(static_cast<long long>(i)) + u"\""; });
}

TEST(RulesBoxTest, TwentyProgramsFillTheBox) {
  std::vector<ProgramRules> programs;
  // Programs without rules take one line each, so 20 of the 25 are shown and 5 are left for the
  // last line.
  for (int i = 0; i < 25; ++i) programs.push_back(ProgramAt(u"C:\\p" + DecimalText(i) + u".exe"));
  const Text headings = Lines(
      20, [](std::size_t i) { return u"p" + DecimalText(static_cast<long long>(i)) + u".exe has no firewall rules."; });
  Text expected;
  // Doubles each line break, since programs are set apart by a blank line. Those blank lines do
  // not use up the twenty, and the closing count follows after a single break.
  for (const char16_t unit : headings) expected += unit == u'\n' ? Text(u"\n\n") : Text(1, unit);
  EXPECT_EQ(ComposeRulesBox(ViewOf(programs)).text, expected + u"\n\u2026 and 5 more programs");
}

TEST(RulesBoxTest, AProgramWithManyRulesIsCut) {
  // The heading takes one of the twenty lines, which leaves 19 for rules, and 30 - 19 = 11 are
  // counted at the end. The heading still gives the full 30.
  EXPECT_EQ(ComposeRulesBox(ViewOf({ProgramAt(u"C:\\game.exe", 30)})).text,
            u"game.exe has 30 firewall rules:\n" + RuleLines(19) + u"\n\u2026 and 11 more rules");
}

TEST(RulesBoxTest, ACutInALaterProgramCountsItsRulesAndTheProgramsLeft) {
  // a.exe takes 6 lines with its heading, so b.exe has 14: the heading and 13 rules. Left over are
  // 7 rules of b.exe and 3 of c.exe, together 10. c.exe and d.exe are the 2 programs not shown;
  // b.exe is not among them, as its heading is there.
  const RulesView view = ViewOf(
      {ProgramAt(u"C:\\a.exe", 5), ProgramAt(u"C:\\b.exe", 20), ProgramAt(u"C:\\c.exe", 3), ProgramAt(u"C:\\d.exe")});
  EXPECT_EQ(ComposeRulesBox(view).text, u"a.exe has 5 firewall rules:\n" + RuleLines(5) +
                                            u"\n\nb.exe has 20 firewall rules:\n" + RuleLines(13) +
                                            u"\n\u2026 and 10 more rules; 2 more programs are not shown");
}

// The number of rules of each program and the last line that the box must then show. That is a
// rule when everything fits and the count of the rest otherwise.
struct BudgetCase {
  const char* what;
  std::vector<std::size_t> rules;  // a program each
  bool lastUnread;                 // the last program's read failed
  const char16_t* lastLine;
};

// Counts the lines that have text, as blank ones between programs are outside the limit. For
// "a\n\nb" it passes an empty line at 2 and returns 2.
std::size_t NonBlankLines(TextView text) {
  std::size_t lines = 0;
  for (std::size_t start = 0; start <= text.size();) {
    // At the last line find returns npos, which min turns into the end of the text. The next start
    // then lies past the size and ends the loop.
    const std::size_t end = std::min(text.find(u'\n', start), text.size());
    if (end > start) ++lines;
    start = end + 1;
  }
  return lines;
}

// Prints the case's name on failure in place of its bytes, like the two above.
void PrintTo(const BudgetCase& testCase, std::ostream* out) { *out << testCase.what; }

class RulesBudgetTest : public testing::TestWithParam<BudgetCase> {};

// Twenty lines at most, headings and rules alike, then the count of the rest.
TEST_P(RulesBudgetTest, TheLastLineCountsWhatIsLeft) {
  std::vector<ProgramRules> programs;
  // The size of the list at that moment numbers the program, so the names run p0, p1 and so on and
  // no two are alike.
  for (std::size_t rules : GetParam().rules)
    programs.push_back(ProgramAt(u"C:\\p" + DecimalText(static_cast<long long>(programs.size())) + u".exe", rules));
  // Marks the last program as one whose rules could not all be read, which adds a line to it.
  // back() needs at least one program in the case.
  if (GetParam().lastUnread) programs.back().read = kFail;
  const Text text = ComposeRulesBox(ViewOf(programs)).text;
  // With no line break rfind gives npos, and npos + 1 wraps to 0, so a text of one line is its own
  // last line.
  const Text last = text.substr(text.rfind(u'\n') + 1);
  EXPECT_EQ(last, GetParam().lastLine);
  std::size_t lines = 0;
  // What the box would need without a limit: a heading for each program, its rules, and one more
  // line where the read failed.
  for (const ProgramRules& program : programs) lines += 1 + program.rules.size() + (Succeeded(program.read) ? 0 : 1);
  // The closing count starts with an ellipsis and comes on top of the limit, so it is taken off
  // first. For {18, 3} the need is 23 lines: 20 are shown, and the box has 21 with the count.
  EXPECT_EQ(NonBlankLines(text) - (last.starts_with(u"\u2026") ? 1 : 0), std::min(lines, kMostRuleLinesShown))
      << ToUtf8(text);
}

// A program of 19 rules fills the box with its heading, so one more rule, or the line on a failed
// read, is left out and counted as "1 more rule". For {18, 3} the second heading takes the
// twentieth line: its 3 rules are left, but the program itself counts as shown. For {19, 1} that
// heading finds no room, so the program is counted too.
INSTANTIATE_TEST_SUITE_P(
    Budget, RulesBudgetTest,
    testing::Values(
        BudgetCase{"exactly_full", {19}, false, u"Allow in \"r18\""},
        BudgetCase{"one_rule_left", {20}, false, u"\u2026 and 1 more rule"},
        BudgetCase{"unread_line_counts_as_a_rule", {19}, true, u"\u2026 and 1 more rule"},
        BudgetCase{"one_program_left", std::vector<std::size_t>(21, 0), false, u"\u2026 and 1 more program"},
        BudgetCase{"rules_after_the_last_heading", {18, 3}, false, u"\u2026 and 3 more rules"},
        BudgetCase{"rules_and_a_program_left", {19, 1}, false, u"\u2026 and 1 more rule; 1 more program is not shown"},
        BudgetCase{"rules_of_programs_not_shown",
                   {19, 0, 2},
                   false,
                   u"\u2026 and 2 more rules; 2 more programs are not shown"}),
    [](const testing::TestParamInfo<BudgetCase>& info) { return info.param.what; });

// Below 6.0 a program's lines stay together: a program that does not fit
// whole is left with those after it.
TEST(RulesBoxTest, ProgramsBelowSixAreNotCutApart) {
  std::vector<ProgramRules> programs;
  // These programs take a line each, 19 in all, which leaves room for one more.
  for (int i = 0; i < 19; ++i) programs.push_back(ProgramAt(u"C:\\p" + DecimalText(i) + u".exe"));
  ProgramRules both = ProgramAt(u"C:\\both.exe");
  // Two lists with an entry make two lines, and 19 + 2 is over twenty. last.exe would fit in the
  // one line left but comes after, so it is left out as well and the count says 2.
  both.standard = both.domain = ListedEntry::Allowed;
  programs.push_back(both);
  programs.push_back(ProgramAt(u"C:\\last.exe"));
  const Text text = ComposeRulesBox(ViewOf(programs, true)).text;
  EXPECT_TRUE(text.ends_with(u"p18.exe is not in the firewall's lists.\n\u2026 and 2 more programs")) << ToUtf8(text);
}

TEST(RulesBoxTest, AFirewallNotAvailableIsAllTheBoxSays) {
  for (const bool legacy : {false, true}) {
    RulesView view = ViewOf({ProgramAt(u"C:\\game.exe", 2)}, legacy);
    // The program has two rules, yet neither they nor its heading appear: a firewall that failed
    // to open replaces the whole text and changes the icon to a warning, for the lists below 6.0
    // as well.
    view.opened = kClassNotRegistered;
    const Report report = ComposeRulesBox(view);
    EXPECT_EQ(report.text, u"Windows Firewall is not available; its service may be stopped.");
    EXPECT_EQ(report.icon, MessageIcon::Warning);
  }
}

TEST(RulesBoxTest, NoProgramsHaveNoRulesToShow) {
  // An empty view opened without failure is no error, so the box explains itself under the
  // information icon instead of coming up empty.
  const Report report = ComposeRulesBox(ViewOf({}));
  EXPECT_EQ(report.text, u"None of these files is a program, so there are no rules to show.");
  EXPECT_EQ(report.icon, MessageIcon::Information);
}

}  // namespace
}  // namespace zelvane::tools
