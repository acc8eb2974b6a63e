/*
 * Finds the Windows version, first by the direct call and otherwise by a WMI query whose `Version`
 * text is parsed. Each failure on the WMI path before the first item returns 0.0, which
 * `OffersElevatedRetry` treats as too old for a retry. Messages are pumped after the query and
 * after each item.
 */
#include "shared/core/windows_version.h"

#include <limits>

namespace zelvane {
namespace {

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// Reads the decimal number at the front of text; false when there is none or
// it does not fit.
bool TakeNumber(TextView& text, std::int32_t& number) {
  if (text.empty() || !IsDigit(text.front())) return false;
  // Wider than the result, so one more digit cannot overflow before the range check below stops
  // the loop.
  std::int64_t value = 0;
  while (!text.empty() && IsDigit(text.front())) {
    value = value * 10 + (text.front() - u'0');
    if (value > std::numeric_limits<std::int32_t>::max()) return false;
    text.remove_prefix(1);
  }
  number = static_cast<std::int32_t>(value);
  return true;
}

}  // namespace

OsVersion ParseVersionText(TextView version) {
  TextView rest = TrimBlanks(version);
  OsVersion parsed;
  // Without a major number the whole version is 0.0, whatever follows.
  if (!TakeNumber(rest, parsed.OsMajorVersion)) return {};
  // "6.1.7601" gives 6 and 1; the rest is left unread.
  if (!rest.empty() && rest.front() == u'.') {
    rest.remove_prefix(1);
    if (!TakeNumber(rest, parsed.OsMinorVersion)) parsed.OsMinorVersion = 0;
  }
  return parsed;
}

OsVersion ProbeWindowsVersion(VersionApi& api, ObjectFactory& objects, const PumpMessagesFunction& pumpMessages) {
  OsVersion version;
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  if (api.CallGetVersionEx(major, minor) == 1) {
    version.OsMajorVersion = static_cast<std::int32_t>(major);
    version.OsMinorVersion = static_cast<std::int32_t>(minor);
    return version;
  }

  DispatchPtr service;
  if (!Succeeded(RequireObject(objects.Bind(kWmiMoniker, service), service))) return version;
  Value queryResult;
  // The skipped middle argument must stay in the list, or the flags would move into its position.
  const HResult queried = service->Call(u"ExecQuery", {Text(kWmiQuery), Omitted{}, kWmiQueryFlags}, queryResult);
  pumpMessages();
  if (!Succeeded(queried)) return version;
  // The last item's version counts; one that cannot be read gives none.
  ForEachItem(AsObject(queryResult), [&](const DispatchPtr& system) {
    Text text;
    version = Succeeded(ReadText(system, u"Version", text)) ? ParseVersionText(text) : OsVersion{};
    pumpMessages();
  });
  // The walk's own result is not used: if it breaks off, the version from the last item visited
  // stands.
  return version;
}

}  // namespace zelvane
