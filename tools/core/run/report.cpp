#include "tools/core/run/report.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "tools/core/arguments/program_arguments.h"
#include "tools/core/run/tool_texts.h"

namespace zelvane::tools {
namespace {

constexpr std::array<std::pair<ReportList, const char16_t*>, 9> kHeadings = {{
    {ReportList::VanishedRemoved, kVanishedRemovedHeading},
    {ReportList::RefusedAccess, nullptr},  // by the advice
    {ReportList::NotAccepted, kNotAcceptedHeading},
    {ReportList::Busy, kBusyHeading},
    {ReportList::LockNotTaken, kLockNotTakenHeading},
    {ReportList::FolderUnreadable, kFolderUnreadableHeading},
    {ReportList::NoProgramsInFolder, kNoProgramsHeading},
    {ReportList::NoSuchFolder, kNoSuchFolderHeading},
    {ReportList::ChangedInPart, kChangedInPartHeading},
}};
// Every list has its heading, in the order of the lists.
static_assert(kHeadings.size() == static_cast<std::size_t>(ReportList::ChangedInPart) + 1);
static_assert(std::all_of(kHeadings.begin(), kHeadings.end(), [](const auto& entry) {
  return static_cast<std::size_t>(entry.first) == static_cast<std::size_t>(&entry - kHeadings.data());
}));

const char16_t* RefusedAccessHeading(RefusalAdvice advice) {
  switch (advice) {
    case RefusalAdvice::OfferRetry:
      return kRefusedAccessHeadingWithOffer;
    case RefusalAdvice::AlsoToAdministrator:
      return kRefusedAccessHeadingElevated;
    case RefusalAdvice::AdministratorMust:
      break;
  }
  return kRefusedAccessHeadingNotElevated;
}

TextView FolderOf(TextView path) {
  const auto separator = path.rfind(u'\\');
  return separator == TextView::npos ? TextView() : path.substr(0, separator);
}

}  // namespace

Report ComposeReport(long long count, TextView suffix, const std::vector<ListedProgram>& listed, RefusalAdvice advice) {
  Report report{DecimalText(count) + Text(suffix)};
  if (std::any_of(listed.begin(), listed.end(),
                  [](const ListedProgram& program) { return !IsInformation(program.list); }))
    report.icon = MessageIcon::Warning;
  std::vector<NamedPath> named;
  named.reserve(listed.size());
  for (const ListedProgram& program : listed) named.push_back({program.ruleName, program.path});
  const std::vector<Text> names = ShownNames(named);
  std::size_t shown = 0;
  for (const auto& [list, heading] : kHeadings) {
    bool headed = false;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      if (listed[i].list != list || shown == kMostNamesShown) continue;
      if (!headed) report.text += Text(u"\n\n") + (heading ? heading : RefusedAccessHeading(advice));
      headed = true;
      report.text += u"\n" + names[i];
      ++shown;
    }
  }
  if (shown < listed.size()) {
    report.text += u"\n" + MoreNamesText(listed.size() - shown);
  }
  return report;
}

Text MoreNamesText(std::size_t left) { return kMoreBefore + DecimalText(static_cast<long long>(left)) + kMoreAfter; }

Text NameLines(const std::vector<Text>& paths) {
  std::vector<Text> ruleNames;
  ruleNames.reserve(paths.size());
  for (const Text& path : paths) ruleNames.push_back(DeriveRuleName(path));
  std::vector<NamedPath> named;
  named.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) named.push_back({ruleNames[i], paths[i]});
  const std::vector<Text> names = ShownNames(named);
  Text lines;
  const std::size_t shown = std::min(names.size(), kMostNamesShown);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) lines += u"\n";
    lines += names[i];
  }
  if (shown < names.size()) lines += u"\n" + MoreNamesText(names.size() - shown);
  return lines;
}

std::vector<Text> ShownNames(const std::vector<NamedPath>& programs) {
  // One pass finds the names that more than one path bears, so that long
  // lists cost no comparison of every pair.
  std::unordered_map<Text, Text> firstPathOf;
  std::unordered_set<Text> shared;
  for (const NamedPath& program : programs) {
    const auto [first, added] = firstPathOf.emplace(ToLower(program.ruleName), ToLower(program.path));
    if (!added && first->second != ToLower(program.path)) shared.insert(first->first);
  }
  std::vector<Text> names;
  names.reserve(programs.size());
  for (const NamedPath& program : programs) {
    Text name(program.ruleName);
    if (shared.contains(ToLower(program.ruleName))) name += u" (" + Text(FolderOf(program.path)) + u")";
    names.push_back(ShortenedName(std::move(name)));
  }
  return names;
}

Text ShortenedName(Text text) {
  if (text.size() <= kLongestNameShown) return text;
  text.resize(kLongestNameShown - 1);
  // Never split a surrogate pair.
  if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
  return text + u"\u2026";
}

}  // namespace zelvane::tools
