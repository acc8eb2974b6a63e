#include "tools/core/sharing/run_table_access.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace zelvane::tools {
namespace {

// The parts of an SDDL string, each without its tag; absent when the string
// has none. `wellFormed` is false for an unknown tag, text before the first
// one or unbalanced parentheses.
struct SddlParts {
  bool wellFormed = true;
  std::optional<TextView> owner;
  std::optional<TextView> group;
  std::optional<TextView> dacl;
  std::optional<TextView> sacl;
};

std::optional<TextView>* PartOf(SddlParts& parts, char16_t tag) {
  switch (tag) {
    case u'O':
      return &parts.owner;
    case u'G':
      return &parts.group;
    case u'D':
      return &parts.dacl;
    case u'S':
      return &parts.sacl;
    default:
      return nullptr;
  }
}

SddlParts Malformed() {
  SddlParts parts;
  parts.wellFormed = false;
  return parts;
}

// A part begins with its letter and a colon outside any ACE; no SID, flag or
// ACE of a part holds a colon outside parentheses.
SddlParts SplitSddl(TextView sddl) {
  SddlParts parts;
  std::optional<TextView>* current = nullptr;
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t i = 0; i < sddl.size(); ++i) {
    if (sddl[i] == u'(') ++depth;
    if (sddl[i] == u')' && --depth < 0) return Malformed();
    if (depth != 0 || i + 1 >= sddl.size() || sddl[i + 1] != u':') continue;
    if (current) {
      *current = sddl.substr(start, i - start);
    } else if (i != 0) {
      return Malformed();  // text before the first tag
    }
    current = PartOf(parts, sddl[i]);
    if (!current || current->has_value()) return Malformed();  // unknown or repeated
    start = i + 2;
    ++i;
  }
  if (depth != 0 || (!current && !sddl.empty())) return Malformed();
  if (current) *current = sddl.substr(start);
  return parts;
}

// One ACE's fields: type, flags, rights, object, inherited object, SID,
// and a condition on some.
struct Ace {
  TextView type;
  TextView rights;
  TextView sid;
};

// The flags of an ACL and its ACEs; nothing when the text after the flags is
// not a row of parenthesised ACEs of six fields at least.
struct Acl {
  TextView flags;
  std::vector<Ace> aces;
};

std::optional<Ace> ParseAce(TextView text) {
  std::vector<TextView> fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == u';') {
      fields.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (fields.size() < 6) return std::nullopt;
  return Ace{fields[0], fields[2], fields[5]};
}

std::optional<Acl> ParseAcl(TextView text) {
  Acl acl;
  const std::size_t first = std::min(text.find(u'('), text.size());
  acl.flags = text.substr(0, first);
  std::size_t at = first;
  while (at < text.size()) {
    if (text[at] != u'(') return std::nullopt;
    int depth = 0;
    std::size_t end = at;
    for (; end < text.size(); ++end) {
      if (text[end] == u'(') ++depth;
      if (text[end] == u')' && --depth == 0) break;
    }
    if (end == text.size()) return std::nullopt;
    const std::optional<Ace> ace = ParseAce(text.substr(at + 1, end - at - 1));
    if (!ace) return std::nullopt;
    acl.aces.push_back(*ace);
    at = end + 1;
  }
  return acl;
}

bool IsSid(TextView sid, TextView alias, TextView full) {
  return EqualsIgnoringCase(sid, alias) || EqualsIgnoringCase(sid, full);
}

bool AdministratorsOrSystem(TextView sid) {
  return IsSid(sid, u"BA", u"S-1-5-32-544") || IsSid(sid, u"SY", u"S-1-5-18");
}

bool TrustedOwner(const std::optional<TextView>& owner, TextView ownUserSid) {
  if (!owner) return false;
  return AdministratorsOrSystem(*owner) || (!ownUserSid.empty() && EqualsIgnoringCase(*owner, ownUserSid));
}

// A deny ACE only keeps someone out; any other kind lets its SID in.
bool DeniesOnly(const Ace& ace) { return ace.type == u"D" || ace.type == u"OD" || ace.type == u"XD"; }

bool TrustedDacl(const std::optional<TextView>& text) {
  if (!text) return false;
  const std::optional<Acl> dacl = ParseAcl(*text);
  // A null DACL lets everyone in.
  if (!dacl || dacl->flags.find(u"NO_ACCESS_CONTROL") != TextView::npos) return false;
  return std::all_of(dacl->aces.begin(), dacl->aces.end(),
                     [](const Ace& ace) { return DeniesOnly(ace) || AdministratorsOrSystem(ace.sid); });
}

// NW as a two-letter right, or bit 0x1 of a number.
bool ForbidsWriteUp(TextView rights) {
  if (rights.starts_with(u"0x") || rights.starts_with(u"0X")) {
    const TextView digits = rights.substr(2);
    return !digits.empty() &&
           std::string_view("13579bBdDfF").find(static_cast<char>(digits.back())) != std::string_view::npos;
  }
  for (std::size_t i = 0; i + 1 < rights.size(); i += 2) {
    if (rights.substr(i, 2) == u"NW") return true;
  }
  return false;
}

// A label only when one is reported: Wine reports none, and a process that
// could make the administrators the object's owner is elevated anyway.
bool TrustedLabel(const std::optional<TextView>& text) {
  if (!text) return true;
  const std::optional<Acl> sacl = ParseAcl(*text);
  if (!sacl) return false;
  return std::all_of(sacl->aces.begin(), sacl->aces.end(), [](const Ace& ace) {
    if (ace.type != u"ML") return true;
    const bool highEnough = IsSid(ace.sid, u"HI", u"S-1-16-12288") || IsSid(ace.sid, u"SI", u"S-1-16-16384");
    return highEnough && ForbidsWriteUp(ace.rights);
  });
}

}  // namespace

Text ElevatedObjectSddl(TextView rights, bool withOwner, bool withLabel) {
  Text sddl = withOwner ? u"O:BA" : u"";
  sddl += u"D:";
  for (const TextView sid : {TextView(u"BA"), TextView(u"SY")}) {
    sddl += u"(A;;" + Text(rights) + u";;;" + Text(sid) + u")";
  }
  if (withLabel) sddl += u"S:(ML;;NW;;;HI)";
  return sddl;
}

bool TrustedElevatedObject(TextView sddl, TextView ownUserSid) {
  const SddlParts parts = SplitSddl(sddl);
  return parts.wellFormed && TrustedOwner(parts.owner, ownUserSid) && TrustedDacl(parts.dacl) &&
         TrustedLabel(parts.sacl);
}

}  // namespace zelvane::tools
