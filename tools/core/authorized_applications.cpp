// Below Windows 6.0: the legacy firewall's list of authorized applications,
// which keys its entries by program path.
#include "tools/core/firewall_call.h"

namespace zelvane::tools {
namespace {

constexpr std::int16_t kIpVersionAny = 2;
constexpr std::int16_t kScopeAll = 0;

std::vector<Property> EntryProperties(FirewallAction action, const Text& ruleName, const Text& path) {
  return {{u"Name", ruleName},           {u"ProcessImageFileName", path},
          {u"IPVersion", kIpVersionAny}, {u"RemoteAddresses", Text(u"*")},
          {u"Scope", kScopeAll},         {u"Enabled", action == FirewallAction::Allow}};
}

}  // namespace

void ApplyToAuthorizedApplications(FirewallCall& call) {
  HeldObjects& held = call.held;
  const FirewallAction action = call.context.action;
  const bool adds = action != FirewallAction::Remove;
  DispatchPtr entry;
  call.context.objects.Create(kFwAuthorizedApplication, entry);
  held.legacyEntry = entry;
  // An entry whose path did not take would be stored under another path,
  // possibly replacing that program's entry.
  bool entryReady = true;
  if (adds) {
    entryReady =
        call.WriteProperties(entry, EntryProperties(action, call.ruleName, call.programPath), u"ProcessImageFileName");
  } else if (entry) {
    // The entry is filled as for the other builds; the list's Remove takes the path.
    for (const auto& [member, value] : EntryProperties(action, call.ruleName, call.programPath)) {
      entry->Put(member, value);
    }
  }
  held.legacyList = call.ReadObject(held.profile, u"AuthorizedApplications");
  if (adds) {
    if (entryReady) call.CallWith(held.legacyList, u"Add", held.legacyEntry);
  } else {
    // A program that is not listed is already where Remove wants it.
    call.CallWith(held.legacyList, u"Remove", call.programPath, kFileNotFound);
  }
  call.LetWindowBreathe();
}

}  // namespace zelvane::tools
