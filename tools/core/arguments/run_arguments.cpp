#include "tools/core/arguments/run_arguments.h"

#include <algorithm>

#include "tools/core/arguments/program_arguments.h"
#include "tools/core/firewall/path_keys.h"

namespace zelvane::tools {
namespace {

// Plain calls take folders below this length (MAX_PATH less room for an 8.3
// name); longer paths go through the \\?\ form.
constexpr std::size_t kLongestPlainFolder = kMaxPath - 12;

std::optional<std::uint32_t> DecimalCount(TextView digits) {
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char16_t digit : digits) {
    if (digit < u'0' || digit > u'9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(digit - u'0');
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// "N" or "N:D" after the switch, lowered; nothing unless it is exactly one of them.
std::optional<Confirmation> ReadConfirmation(TextView lowered) {
  if (!lowered.starts_with(kConfirmedSwitch)) return std::nullopt;
  const TextView value = lowered.substr(kConfirmedSwitch.size());
  const std::size_t colon = value.find(u':');
  const std::optional<std::uint32_t> count = DecimalCount(value.substr(0, colon));
  if (!count) return std::nullopt;
  if (colon == TextView::npos) return Confirmation{.count = *count, .digest = std::nullopt};
  const TextView digest = value.substr(colon + 1);
  if (digest.size() != kConfirmedDigestDigits || !std::all_of(digest.begin(), digest.end(), IsHexDigit))
    return std::nullopt;
  return Confirmation{.count = *count, .digest = Text(digest)};
}

}  // namespace

Text AsFolder(TextView argument) {
  Text folder(argument);
  if (!folder.empty() && folder.back() == u'"') folder.back() = u'\\';
  return folder;
}

Text ForFileCalls(const Text& path) {
  if (path.size() >= kLongestPlainFolder && HasDrive(path) && path[2] == u'\\') return u"\\\\?\\" + path;
  return path;
}

RunArguments ReadRunArguments(const std::vector<Text>& arguments, FileSystem& files, ArgumentKinds takes) {
  RunArguments run;
  std::optional<std::size_t> kitRulesAt;
  std::size_t at = 0;
  for (; at < arguments.size(); ++at) {
    const Text lowered = ToLower(arguments[at]);
    if (lowered == kFolderSwitch) {
      run.folderSwitch = true;
    } else if (lowered == kRetriedSwitch) {
      run.retried = true;
    } else if (takes.kitRules && lowered == kKitRulesSwitch && !kitRulesAt) {
      kitRulesAt = at;
    } else if (lowered == kQuietSwitch) {
      run.quiet = true;
    } else if (std::optional<Confirmation> confirmed = ReadConfirmation(lowered)) {
      // The first one counts: a retry puts its own before the tail it received.
      if (!run.confirmed) run.confirmed = std::move(confirmed);
    } else {
      break;
    }
  }
  for (; at < arguments.size(); ++at) {
    const Text& argument = arguments[at];
    const bool folder =
        takes.folders && (run.folderSwitch || (!IsAccepted(argument) &&
                                               files.IsFolder(ForFileCalls(CanonicalSpelling(AsFolder(argument))))));
    (folder ? run.folders : run.files).push_back(argument);
  }
  run.kitRules = kitRulesAt && run.files.empty() && run.folders.empty();
  if (kitRulesAt && !run.kitRules) run.files.insert(run.files.begin(), arguments[*kitRulesAt]);
  return run;
}

}  // namespace zelvane::tools
