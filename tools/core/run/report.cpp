#include "tools/core/run/report.h"

#include <algorithm>
#include <array>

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

Text Shortened(Text text) {
  if (text.size() <= kLongestNameShown) return text;
  text.resize(kLongestNameShown - 1);
  // Never split a surrogate pair.
  if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
  return text + u"\u2026";
}

// The rule name, with the folder when another listed program has that name.
Text ShownName(const ListedProgram& program, const std::vector<ListedProgram>& all) {
  for (const ListedProgram& other : all) {
    if (&other != &program && EqualsIgnoringCase(other.ruleName, program.ruleName) &&
        !EqualsIgnoringCase(other.path, program.path)) {
      return Shortened(program.ruleName + u" (" + Text(FolderOf(program.path)) + u")");
    }
  }
  return Shortened(program.ruleName);
}

}  // namespace

Report ComposeReport(long long count, TextView suffix, const std::vector<ListedProgram>& listed, RefusalAdvice advice) {
  Report report{DecimalText(count) + Text(suffix)};
  if (std::any_of(listed.begin(), listed.end(),
                  [](const ListedProgram& program) { return !IsInformation(program.list); }))
    report.icon = MessageIcon::Warning;
  std::size_t shown = 0;
  for (const auto& [list, heading] : kHeadings) {
    bool headed = false;
    for (const ListedProgram& program : listed) {
      if (program.list != list || shown == kMostNamesShown) continue;
      if (!headed) report.text += Text(u"\n\n") + (heading ? heading : RefusedAccessHeading(advice));
      headed = true;
      report.text += u"\n" + ShownName(program, listed);
      ++shown;
    }
  }
  if (shown < listed.size()) {
    report.text += Text(u"\n") + kMoreBefore + DecimalText(static_cast<long long>(listed.size() - shown)) + kMoreAfter;
  }
  return report;
}

Text NameLines(const std::vector<Text>& paths) {
  std::vector<ListedProgram> programs;
  programs.reserve(paths.size());
  // Only the names and paths count here: these are no list of the report.
  for (const Text& path : paths) programs.push_back({ReportList::VanishedRemoved, DeriveRuleName(path), path});
  Text lines;
  const std::size_t shown = std::min(programs.size(), kMostNamesShown);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) lines += u"\n";
    lines += ShownName(programs[i], programs);
  }
  if (shown < programs.size())
    lines += Text(u"\n") + kMoreBefore + DecimalText(static_cast<long long>(programs.size() - shown)) + kMoreAfter;
  return lines;
}

}  // namespace zelvane::tools
