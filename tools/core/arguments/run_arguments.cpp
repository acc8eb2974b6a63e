#include "tools/core/arguments/run_arguments.h"

#include "tools/core/arguments/program_arguments.h"
#include "tools/core/firewall/path_keys.h"

namespace zelvane::tools {
namespace {

// Plain calls take folders below this length (MAX_PATH less room for an 8.3
// name); longer paths go through the \\?\ form.
constexpr std::size_t kLongestPlainFolder = kMaxPath - 12;

std::optional<std::uint32_t> ConfirmedCount(TextView lowered) {
  if (!lowered.starts_with(kConfirmedSwitch)) return std::nullopt;
  const TextView digits = lowered.substr(kConfirmedSwitch.size());
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char16_t digit : digits) {
    if (digit < u'0' || digit > u'9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(digit - u'0');
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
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

RunArguments ReadRunArguments(const std::vector<Text>& arguments, FileSystem& files) {
  RunArguments run;
  std::size_t at = 0;
  for (; at < arguments.size(); ++at) {
    const Text lowered = ToLower(arguments[at]);
    if (lowered == kFolderSwitch) {
      run.folderSwitch = true;
    } else if (lowered == kRetriedSwitch) {
      run.retried = true;
    } else if (const std::optional<std::uint32_t> confirmed = ConfirmedCount(lowered)) {
      // The first one counts: a retry puts its own before the tail it received.
      if (!run.confirmed) run.confirmed = confirmed;
    } else {
      break;
    }
  }
  for (; at < arguments.size(); ++at) {
    const Text& argument = arguments[at];
    const bool folder = run.folderSwitch ||
                        (!IsAccepted(argument) && files.IsFolder(ForFileCalls(CanonicalSpelling(AsFolder(argument)))));
    (folder ? run.folders : run.files).push_back(argument);
  }
  return run;
}

}  // namespace zelvane::tools
