// The argument walk's pure parts on arbitrary UTF-16: acceptance, rule-name
// derivation, the command-line tail, the "/confirmed:" and "/quiet" switches
// and the report.
#include <algorithm>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "tests/support/fake_file_system.h"
#include "tools/core/arguments/program_arguments.h"
#include "tools/core/arguments/run_arguments.h"
#include "tools/core/run/report.h"
#include "tools/core/run/tool_run.h"

namespace zelvane::tools {
namespace {

char16_t AsciiLower(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? unit + 32 : unit; }

// Only ASCII letters can spell the suffixes: no other capital lowers onto them.
bool ReferenceAccepted(TextView argument) {
  if (argument.size() < 3) return false;
  Text ending(argument.substr(argument.size() - 3));
  for (char16_t& unit : ending) unit = AsciiLower(unit);
  return ending == u"exe" || ending == u"com" || ending == u"icd";
}

bool IsBlankOrTab(char16_t unit) { return unit == u' ' || unit == u'\t'; }

void CheckArgument(const Text& argument) {
  const bool accepted = IsAccepted(argument);
  FUZZ_CHECK(accepted == ReferenceAccepted(argument));
  // Whatever comes before the last three units does not matter.
  FUZZ_CHECK(IsAccepted(u"x\\" + argument) == accepted || argument.size() < 3);

  const Text name = DeriveRuleName(argument);
  FUZZ_CHECK(name.find(u'\\') == Text::npos);
  FUZZ_CHECK(name.empty() || (name.front() != u' ' && name.back() != u' '));
  // The last piece of the argument is the name with blanks around it only.
  const auto separator = argument.rfind(u'\\');
  const TextView lastPiece = separator == Text::npos ? TextView(argument) : TextView(argument).substr(separator + 1);
  const auto at = lastPiece.find(name);
  FUZZ_CHECK(at != TextView::npos);
  FUZZ_CHECK(lastPiece.substr(0, at).find_first_not_of(u' ') == TextView::npos);
  FUZZ_CHECK(lastPiece.substr(at + name.size()).find_first_not_of(u' ') == TextView::npos);
  if (accepted) {
    FUZZ_CHECK(name.size() >= 3);
    FUZZ_CHECK(TextView(name).substr(name.size() - 3) == TextView(argument).substr(argument.size() - 3));
  }
}

Text TrimBlanksAndTabs(TextView text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsBlankOrTab(text[first])) ++first;
  while (last > first && IsBlankOrTab(text[last - 1])) --last;
  return Text(text.substr(first, last - first));
}

void CheckCommandTail(const Text& line, const Text& program, const Text& rest) {
  const Text tail = CommandTail(line);
  FUZZ_CHECK(tail.size() <= line.size());
  FUZZ_CHECK(TextView(line).find(tail) != TextView::npos);
  FUZZ_CHECK(tail.empty() || (!IsBlankOrTab(tail.front()) && !IsBlankOrTab(tail.back())));
  // A quoted program name ends at its closing quote, whatever it holds.
  if (program.find(u'"') == Text::npos) {
    FUZZ_CHECK(CommandTail(u"\"" + program + u"\"" + rest) == TrimBlanksAndTabs(rest));
  }
  // An unquoted one ends at the first blank or tab.
  if (!program.empty() && program.front() != u'"' && program.find_first_of(u" \t") == Text::npos) {
    FUZZ_CHECK(CommandTail(program + u" " + rest) == TrimBlanksAndTabs(rest));
    FUZZ_CHECK(CommandTail(program).empty());
  }
}

// Whatever the lists hold (information lists among them), the report starts
// with the count, names at most the allowed number with no line over the
// allowed length, and accounts for every program it does not name.
constexpr std::size_t kReportLists = static_cast<std::size_t>(ReportList::ChangedInPart) + 1;

bool IsAsciiDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }
bool IsHexDigit(char16_t unit) { return IsAsciiDigit(unit) || (AsciiLower(unit) >= u'a' && AsciiLower(unit) <= u'f'); }

// N: one to ten decimal digits of at most 4294967295, compared as text.
bool IsCount(TextView digits) {
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsAsciiDigit)) return false;
  return digits.size() < 10 || (digits.size() == 10 && digits <= TextView(u"4294967295"));
}

// "/confirmed:" and `value` confirm only as N or N:D, D exactly 16
// hexadecimal digits; anything else is no switch at all, so that the run
// after it confirms nothing and asks.
void CheckConfirmedSwitch(const Text& value) {
  const Text argument = Text(kConfirmedSwitch) + value;
  testing::FakeFileSystem noFolders;
  const RunArguments run = ReadRunArguments({argument, u"/folder", u"C:\\f"}, noFolders);
  const std::size_t colon = value.find(u':');
  const TextView count = TextView(value).substr(0, colon);
  const TextView digest = colon == Text::npos ? TextView() : TextView(value).substr(colon + 1);
  const bool digestFits =
      colon == Text::npos || (digest.size() == 16 && std::all_of(digest.begin(), digest.end(), IsHexDigit));
  const bool confirms = IsCount(count) && digestFits;
  FUZZ_CHECK(run.confirmed.has_value() == confirms);
  FUZZ_CHECK(run.folderSwitch == confirms);
  if (!confirms) {
    FUZZ_CHECK(!run.files.empty() && run.files.front() == argument);
    return;
  }
  FUZZ_CHECK(run.files.empty() && run.folders == std::vector<Text>{u"C:\\f"});
  FUZZ_CHECK(DecimalText(run.confirmed->count) ==
             Text(count.substr(std::min(count.find_first_not_of(u'0'), count.size() - 1))));
  FUZZ_CHECK(run.confirmed->digest.has_value() == (colon != Text::npos));
  if (run.confirmed->digest) {
    Text lowered(digest);
    for (char16_t& unit : lowered) unit = AsciiLower(unit);
    FUZZ_CHECK(*run.confirmed->digest == lowered);
  }
}

// A leading argument is "/quiet" exactly when it spells it in ASCII letters
// of any case: no other unit lowers onto them. It is never an argument.
void CheckQuietSwitch(const Text& argument) {
  testing::FakeFileSystem noFolders;
  const RunArguments run = ReadRunArguments({argument, u"C:\\f.exe"}, noFolders);
  Text lowered(argument);
  for (char16_t& unit : lowered) unit = AsciiLower(unit);
  const bool quiet = lowered == kQuietSwitch;
  FUZZ_CHECK(run.quiet == quiet);
  if (quiet) FUZZ_CHECK(run.files == std::vector<Text>{u"C:\\f.exe"});
  FUZZ_CHECK(!run.ShowsDescription());
}

bool IsHeading(TextView line) {
  return line == kVanishedRemovedHeading || line == kRefusedAccessHeadingWithOffer ||
         line == kRefusedAccessHeadingNotElevated || line == kRefusedAccessHeadingElevated ||
         line == kNotAcceptedHeading || line == kBusyHeading || line == kLockNotTakenHeading ||
         line == kFolderUnreadableHeading || line == kNoProgramsHeading || line == kNoSuchFolderHeading ||
         line == kChangedInPartHeading;
}

void CheckReport(long long count, const Text& suffix, const std::vector<Text>& candidates) {
  // Rule names are never empty, and never one of the headings.
  std::vector<Text> failed;
  for (const Text& name : candidates) {
    if (!name.empty() && !IsHeading(name) && name.find(u'\n') == Text::npos) failed.push_back(name);
  }
  std::vector<ListedProgram> listed;
  for (std::size_t i = 0; i < failed.size(); ++i) {
    listed.push_back(
        {static_cast<ReportList>(i % kReportLists), failed[i], u"C:\\" + DecimalText(i % 3) + u"\\" + failed[i]});
  }
  const auto advice = static_cast<RefusalAdvice>(static_cast<std::size_t>(count) % 3);
  const Report report = ComposeReport(count, suffix, listed, advice);
  const Text head = DecimalText(count) + suffix;
  if (failed.empty()) {
    FUZZ_CHECK(report.text == head);
    FUZZ_CHECK(report.icon == MessageIcon::Information);
    return;
  }
  // Only a program under a cause warns; the information lists do not.
  const bool warns = std::any_of(listed.begin(), listed.end(),
                                 [](const ListedProgram& program) { return !IsInformation(program.list); });
  FUZZ_CHECK(report.icon == (warns ? MessageIcon::Warning : MessageIcon::Information));
  FUZZ_CHECK(report.text.compare(0, head.size(), head) == 0);
  std::size_t names = 0;
  std::size_t start = head.size();
  bool sawMore = false;
  while (start < report.text.size()) {
    FUZZ_CHECK(report.text[start] == u'\n');
    const auto end = std::min(report.text.find(u'\n', start + 1), report.text.size());
    const TextView line = TextView(report.text).substr(start + 1, end - start - 1);
    start = end;
    if (line.empty() || IsHeading(line)) continue;
    if (end == report.text.size() && failed.size() > kMostNamesShown) {
      sawMore = true;
      FUZZ_CHECK(line == Text(kMoreBefore) + DecimalText(static_cast<long long>(failed.size() - names)) + kMoreAfter);
      continue;
    }
    ++names;
    FUZZ_CHECK(line.size() <= kLongestNameShown);
  }
  FUZZ_CHECK(names == std::min(failed.size(), kMostNamesShown));
  FUZZ_CHECK(sawMore == (failed.size() > kMostNamesShown));
}

}  // namespace
}  // namespace zelvane::tools

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelvane;
  using namespace zelvane::tools;
  const Text whole = fuzz::UnitsOf(data, size);
  CheckArgument(whole);
  CheckConfirmedSwitch(whole);
  CheckQuietSwitch(whole);
  // The bytes as units too, so that digits, colons and letters are easy to reach.
  if (size <= 40) {
    CheckConfirmedSwitch(Text(data, data + size));
    CheckQuietSwitch(Text(data, data + size));
  }

  FuzzedDataProvider input(data, size);
  const Text program = fuzz::TakeUnits(input, 64);
  const Text rest = fuzz::TakeUnits(input, 256);
  CheckCommandTail(whole, program, rest);
  CheckCommandTail(program + rest, program, rest);

  const long long count = input.ConsumeIntegral<long long>();
  std::vector<Text> failed;
  const int failures = input.ConsumeIntegralInRange<int>(0, 6);
  for (int i = 0; i < failures; ++i) {
    const Text argument = fuzz::TakeUnits(input, 32);
    CheckArgument(argument);
    failed.push_back(DeriveRuleName(argument));
  }
  CheckReport(count, u" Allowed/Updated To Windows Firewall.", failed);
  return 0;
}
