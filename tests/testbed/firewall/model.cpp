/*
 * Converts a firewall's rules and application entries to tab-separated text lines and back, and
 * keeps them on disk as a state file with a journal of later changes beside it. Load parses the
 * state text into a scratch Firewall, replays the journal over it if the header matches the
 * state's size and hash, and hands the result over once both steps succeed. Save goes the other
 * way: it replaces the state file first and then deletes the journal. State lines, journal records
 * and single-field puts share the same field writers and readers, so a change to one key's format
 * touches all three. The rest decides which calls to refuse and reads the call log, using the same
 * splitting and escaping helpers.
 */
#include "tests/testbed/firewall/model.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <type_traits>

namespace zelvane::standin {
namespace {

// Both letter cases are accepted, so %2c and %2C decode alike, although the writers here produce
// upper case.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `count` hex digits at `at`, or -1.
long HexAt(std::string_view text, size_t at, size_t count) {
  // Testing the whole width first lets the loop index freely. An escape cut off by the end of the
  // text, such as "%0", gives -1, and UnescapeText then keeps its percent sign as text.
  if (at + count > text.size()) return -1;
  long value = 0;
  for (size_t i = 0; i < count; ++i) {
    const int digit = HexDigit(text[at + i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The four-iterator form of std::equal also compares lengths, so a prefix does not match. The
// casts keep bytes from 0x80 up from turning negative when they are widened.
bool AsciiEqualsIgnoringCase(std::string_view left, std::string_view right) {
  return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
    return LowerUnit(static_cast<unsigned char>(a)) == LowerUnit(static_cast<unsigned char>(b));
  });
}

// The result has one part more than there are separators, so it is never empty and callers may
// read part 0 unchecked: "a,,b" gives "a", "" and "b", and an empty text gives one empty part. The
// parts are views into the text, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool ParseInt(std::string_view text, std::int32_t& value) {
  long long parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The end check refuses trailing characters such as "12x"; an empty text already fails in
  // from_chars, which also takes no leading blank or plus sign.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  // The range spans signed and unsigned 32-bit numbers together. 4294967295 passes and is stored
  // as -1, and 2147483648 as -2147483648.
  if (parsed < INT32_MIN || parsed > UINT32_MAX) return false;
  value = static_cast<std::int32_t>(static_cast<std::uint32_t>(parsed));  // 0xFFFFFFFF-style masks too
  return true;
}

std::string Number(long long value) { return std::to_string(value); }
// True is written as -1, the value Automation uses for a true VARIANT_BOOL; the readers take any
// number but 0 as true.
std::string Flag(bool value) { return value ? "-1" : "0"; }

// The value must be escaped already, since a raw tab or line feed in it would split the record
// when it is read back.
void Field(std::string& line, std::string_view key, const std::string& value) {
  line += '\t';
  line += key;
  line += '=';
  line += value;
}

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

std::string EscapeText(TextView text, bool escapeBlanks) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // The percent sign has to be escaped along with the separators, or a text that really contains
    // "%41" would come back as "A".
    if (unit == u'%' || unit == u'\t' || unit == u'\n' || unit == u'\r' || (escapeBlanks && unit == u' ')) {
      out += '%';
      // Two digits are enough because each unit that gets here is below 0x80; a tab, for example,
      // becomes %09.
      out += kHex[unit >> 4];
      out += kHex[unit & 0xF];
    } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      // A proper surrogate pair becomes one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600. The extra step of i skips the low half.
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      // A surrogate without its partner has no valid UTF-8 form, so its four hex digits are
      // written instead, highest first.
      out += "%u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

Text UnescapeText(std::string_view text) {
  Text out;
  for (size_t i = 0; i < text.size();) {
    // A percent sign that starts no complete escape falls through to the plain path and stays in
    // the text as it is, so "%zz" reads as "%zz".
    if (text[i] == '%') {
      if (i + 1 < text.size() && text[i + 1] == 'u') {
        const long unit = HexAt(text, i + 2, 4);
        if (unit >= 0) {
          out += static_cast<char16_t>(unit);
          i += 6;
          continue;
        }
      } else if (const long unit = HexAt(text, i + 1, 2); unit >= 0) {
        // The two digits name a UTF-16 unit, not a UTF-8 byte: %E9 is U+00E9 by itself.
        out += static_cast<char16_t>(unit);
        i += 3;
        continue;
      }
    }
    // Plain UTF-8; a broken sequence decodes as U+FFFD.
    const auto lead = static_cast<unsigned char>(text[i]);
    // The count of continuation bytes follows from the lead byte; -1 marks a byte that cannot
    // start a sequence, namely 0x80 to 0xBF and 0xF8 upwards.
    const int extra = lead < 0x80 ? 0 : lead < 0xC0 ? -1 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3 : -1;
    // The negative case must be tested first, because adding -1 to the unsigned index would wrap.
    // The second test catches a sequence that the end of the text cuts short.
    if (extra < 0 || i + extra >= text.size()) {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    // The shifted mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
    // three further bytes. E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    bool valid = true;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Just the lead byte is given up, so the byte that broke the sequence is read again by itself:
    // C3 41 gives U+FFFD and then "A".
    if (!valid) {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    i += extra + 1;
    AppendUtf16(out, cp);
  }
  return out;
}

void RuleList::push_back(RulePtr rule) {
  if (!rule) throw std::invalid_argument("a null rule cannot be stored");
  // The place is registered before the rule is appended, while size() is still the index it will
  // get. A duplicate is thus refused with both containers unchanged.
  if (!places_.emplace(rule.get(), items_.size()).second) {
    throw std::invalid_argument("that rule object is stored already");
  }
  items_.push_back(std::move(rule));
}

void RuleList::erase(std::size_t position) {
  // The place must go while the item is still there to supply the key. A position out of range
  // throws from at() before anything has changed.
  places_.erase(items_.at(position).get());
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
  // Like the vector's own erase: the rules after it move up one place.
  for (std::size_t i = position; i < items_.size(); ++i) places_.find(items_[i].get())->second = i;
}

// Rules are matched by address, not by content, so an equal copy of a stored rule is not found.
std::size_t RuleList::Find(const Rule* rule) const {
  const auto found = places_.find(rule);
  return found == places_.end() ? npos : found->second;
}

void RuleList::Assign(std::vector<RulePtr> rules) {
  // The new list is built apart and moved in at the end, so a null or repeated rule that makes
  // push_back throw leaves the old contents in place.
  RuleList built;
  built.items_.reserve(rules.size());
  for (RulePtr& rule : rules) built.push_back(std::move(rule));
  *this = std::move(built);
}

RulePtr Firewall::FindRule(TextView name) const {
  for (const auto& rule : rules) {
    if (EqualsIgnoringCase(rule->name, name)) return rule;
  }
  return nullptr;
}

// The returned index is the one RemoveRuleRecord needs, because replay erases by place; a name
// would not do, as several rules may share it.
std::size_t Firewall::RemoveRule(TextView name) {
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (EqualsIgnoringCase(rules[i]->name, name)) {
      rules.erase(i);
      return i;
    }
  }
  return RuleList::npos;
}

// The pointer leads into the profile's vector, so it must not be kept across an AddApp or
// RemoveApp on the same profile.
const AppEntry* Firewall::FindApp(TextView imageFileName, LegacyProfile profile) const {
  for (const auto& app : AppsOf(profile)) {
    if (EqualsIgnoringCase(app.processImageFileName, imageFileName)) return &app;
  }
  return nullptr;
}

void Firewall::AddApp(const AppEntry& entry, LegacyProfile profile) {
  std::vector<AppEntry>& list = AppsOf(profile);
  for (auto& app : list) {
    if (EqualsIgnoringCase(app.processImageFileName, entry.processImageFileName)) {
      // The whole entry is overwritten, including the spelling of the path, but it keeps its place
      // in the list and so its place in the state file.
      app = entry;
      return;
    }
  }
  list.push_back(entry);
}

HResult Firewall::RemoveApp(TextView imageFileName, LegacyProfile profile) {
  std::vector<AppEntry>& list = AppsOf(profile);
  const auto found = std::find_if(list.begin(), list.end(), [&](const AppEntry& app) {
    return EqualsIgnoringCase(app.processImageFileName, imageFileName);
  });
  if (found == list.end()) return kFileNotFound;
  list.erase(found);
  return kOk;
}

namespace {

// The last column must equal the initial value of the same member in Rule. A field equal to it is
// left out of the record, and reading then leaves the Rule initializer standing, so a mismatch
// would change the value on the way. A key also has to be in kRuleKeys for RuleLine to write it.
constexpr RuleText kRuleTexts[] = {
    {"LocalPorts", u"LocalPorts", &Rule::localPorts, u""},
    {"RemotePorts", u"RemotePorts", &Rule::remotePorts, u""},
    {"LocalAddresses", u"LocalAddresses", &Rule::localAddresses, u"*"},
    {"RemoteAddresses", u"RemoteAddresses", &Rule::remoteAddresses, u"*"},
    {"IcmpTypesAndCodes", u"IcmpTypesAndCodes", &Rule::icmpTypesAndCodes, u""},
    {"InterfaceTypes", u"InterfaceTypes", &Rule::interfaceTypes, u"All"},
    {"Grouping", u"Grouping", &Rule::grouping, u""},
    {"LocalAppPackageId", u"LocalAppPackageId", &Rule::localAppPackageId, u""},
    {"LocalUserOwner", u"LocalUserOwner", &Rule::localUserOwner, u""},
    {"LocalUserAuthorizedList", u"LocalUserAuthorizedList", &Rule::localUserAuthorizedList, u""},
    {"RemoteUserAuthorizedList", u"RemoteUserAuthorizedList", &Rule::remoteUserAuthorizedList, u""},
    {"RemoteMachineAuthorizedList", u"RemoteMachineAuthorizedList", &Rule::remoteMachineAuthorizedList, u""},
};

// Keys in records are matched exactly, case included, whereas FindRuleText ignores case in member
// names.
const RuleText* FindRuleTextByKey(std::string_view key) {
  for (const RuleText& text : kRuleTexts) {
    if (text.key == key) return &text;
  }
  return nullptr;
}

}  // namespace

std::span<const RuleText> RuleTexts() { return kRuleTexts; }

const RuleText* FindRuleText(TextView member) {
  for (const RuleText& text : kRuleTexts) {
    if (EqualsIgnoringCase(text.member, member)) return &text;
  }
  return nullptr;
}

// The setters never leave 1 in the options, but a rule whose fields were assigned directly may
// hold it, so both forms count as on.
bool EdgeTraversalOf(const Rule& rule) { return rule.edgeTraversal || rule.edgeTraversalOptions == 1; }

std::int32_t EdgeTraversalOptionsOf(const Rule& rule) { return rule.edgeTraversal ? 1 : rule.edgeTraversalOptions; }

// Either value drops the stored options: a rule with options 2 that is switched off reads 0
// afterwards, not 2.
void SetEdgeTraversal(Rule& rule, bool on) {
  rule.edgeTraversal = on;
  rule.edgeTraversalOptions = 0;
}

// Options 1 is kept as the flag with options 0, the same form SetEdgeTraversal(rule, true) leaves,
// so rules that reached this state by either way compare equal.
void SetEdgeTraversalOptions(Rule& rule, std::int32_t options) {
  rule.edgeTraversal = options == 1;
  rule.edgeTraversalOptions = options == 1 ? 0 : options;
}

namespace {

// The rule's fields in the state file's order. Those after EdgeTraversal came
// later and are written only where they differ from a new rule's (ServiceName:
// only for a rule that has one), so older files stay byte for byte.
constexpr std::string_view kRuleKeys[] = {"Name",
                                          "Description",
                                          "ApplicationName",
                                          "Protocol",
                                          "Enabled",
                                          "Profiles",
                                          "Action",
                                          "Direction",
                                          "EdgeTraversal",
                                          "ServiceName",
                                          "LocalPorts",
                                          "RemotePorts",
                                          "LocalAddresses",
                                          "RemoteAddresses",
                                          "IcmpTypesAndCodes",
                                          "Interfaces",
                                          "InterfaceTypes",
                                          "Grouping",
                                          "EdgeTraversalOptions",
                                          "LocalAppPackageId",
                                          "LocalUserOwner",
                                          "LocalUserAuthorizedList",
                                          "RemoteUserAuthorizedList",
                                          "RemoteMachineAuthorizedList",
                                          "SecureFlags"};

// Interfaces: the names escaped and joined by commas, a comma in a name as %2C.
std::string InterfacesValue(const std::vector<Text>& names) {
  std::string value;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) value += ',';
    // The comma is replaced after escaping, so the new percent sign is not escaped again: "a,b"
    // and "c" give "a%2Cb,c". A name that contains "%2C" itself becomes "%252C" and cannot be
    // confused with it.
    for (const char c : EscapeText(names[i])) value += c == ',' ? std::string("%2C") : std::string(1, c);
  }
  return value;
}

std::vector<Text> InterfacesFrom(std::string_view value) {
  std::vector<Text> names;
  // Split would return one empty part here, and "Interfaces=" would become a list with one
  // nameless interface instead of a list that is set but empty.
  if (value.empty()) return names;
  // The split comes before the unescaping, so a comma written as %2C stays inside its name.
  for (std::string_view name : Split(value, ',')) names.push_back(UnescapeText(name));
  return names;
}

// Whether the state file's record of the rule has the field.
bool Written(const Rule& rule, std::string_view key) {
  // A null service name leaves the key out altogether, while a null application name is still
  // written, as a bare key.
  if (key == "ServiceName") return rule.serviceNameSet;
  if (key == "Interfaces") return rule.interfaces.has_value();
  if (key == "EdgeTraversalOptions") return rule.edgeTraversalOptions != 0;
  if (key == "SecureFlags") return rule.secureFlags != 0;
  if (const RuleText* text = FindRuleTextByKey(key)) return rule.*text->field != text->fresh;
  // What is left is Name to EdgeTraversal in kRuleKeys, which a rule line carries whatever their
  // values are.
  return true;
}

// `Key=Value` as the state file writes it; a null text is the bare key.
std::string RuleField(const Rule& rule, std::string_view key) {
  const auto text = [&](const Text& value) { return std::string(key) + "=" + EscapeText(value); };
  // The equals sign carries the difference between null and empty: "ServiceName=" is an empty text
  // that was set, and "ServiceName" alone is null. ApplyRuleField reads it the same way.
  const auto nullable = [&](const Text& value, bool set) { return set ? text(value) : std::string(key); };
  const auto number = [&](long long value) { return std::string(key) + "=" + Number(value); };
  const auto flag = [&](bool value) { return std::string(key) + "=" + Flag(value); };
  if (key == "Name") return text(rule.name);
  if (key == "Description") return text(rule.description);
  if (key == "ApplicationName") return nullable(rule.applicationName, rule.applicationNameSet);
  if (key == "Protocol") return number(rule.protocol);
  if (key == "Enabled") return flag(rule.enabled);
  if (key == "Profiles") return number(rule.profiles);
  if (key == "Action") return number(rule.action);
  if (key == "Direction") return number(rule.direction);
  if (key == "EdgeTraversal") return flag(rule.edgeTraversal);
  if (key == "ServiceName") return nullable(rule.serviceName, rule.serviceNameSet);
  if (key == "Interfaces")
    return rule.interfaces ? std::string(key) + "=" + InterfacesValue(*rule.interfaces) : "Interfaces";
  // Put records write what the options read; EdgeTraversal is written apart.
  if (key == "EdgeTraversalOptions") return number(EdgeTraversalOptionsOf(rule));
  if (key == "SecureFlags") return number(rule.secureFlags);
  // The key must be one of kRuleKeys, spelled exactly so; whatever reaches this line is taken to
  // be in kRuleTexts.
  return text(rule.*FindRuleTextByKey(key)->field);
}

std::string RuleLine(const Rule& rule) {
  std::string line = "rule";
  for (std::string_view key : kRuleKeys) {
    if (!Written(rule, key)) continue;
    line += '\t';
    // The line takes the options as stored, whereas RuleField gives them as they read, which is 1
    // when the flag is on. For a rule changed through the setters the two agree here, since
    // options other than 0 go with the flag off.
    line += key == "EdgeTraversalOptions" ? "EdgeTraversalOptions=" + Number(rule.edgeTraversalOptions)
                                          : RuleField(rule, key);
  }
  return line;
}

// The standard profile's entries are `app` records, the domain profile's
// `domain-app` ones, written after them.
std::string_view AppKind(LegacyProfile profile) { return profile == LegacyProfile::kDomain ? "domain-app" : "app"; }

// Unlike a rule line, an application line carries each field even when it still has its initial
// value.
std::string AppLine(const AppEntry& app, LegacyProfile profile = LegacyProfile::kStandard) {
  std::string line(AppKind(profile));
  Field(line, "Name", EscapeText(app.name));
  Field(line, "ProcessImageFileName", EscapeText(app.processImageFileName));
  Field(line, "IPVersion", Number(app.ipVersion));
  Field(line, "RemoteAddresses", EscapeText(app.remoteAddresses));
  Field(line, "Scope", Number(app.scope));
  Field(line, "Enabled", Flag(app.enabled));
  return line;
}

// One `Key=Value` field (or a bare key) applied to a record; empty when it
// took, else why not.
template <typename Target>
bool SetNumber(std::string_view raw, Target& target) {
  std::int32_t number = 0;
  // A text that does not parse leaves the target as it was.
  if (!ParseInt(raw, number)) return false;
  if constexpr (std::is_same_v<Target, bool>) {
    target = number != 0;
  } else {
    target = number;
  }
  return true;
}

// A bare key: the null value of a nullable field.
std::string ApplyRuleNull(Rule& rule, std::string_view key) {
  if (key == "ApplicationName") {
    // The text is cleared along with its flag because the defaulted comparison looks at both; a
    // leftover text would make the rule differ from one whose name was never set.
    rule.applicationName.clear();
    rule.applicationNameSet = false;
  } else if (key == "ServiceName") {
    rule.serviceName.clear();
    rule.serviceNameSet = false;
  } else if (key == "Interfaces") {
    // This is the null state, distinct from the empty list that "Interfaces=" produces.
    rule.interfaces.reset();
  } else {
    return "field without '=': " + std::string(key);
  }
  return {};
}

// The fields that take a number; false for any other key.
bool IsRuleNumber(std::string_view key) {
  for (std::string_view number : {"Protocol", "Enabled", "Profiles", "Action", "Direction", "EdgeTraversal",
                                  "EdgeTraversalOptions", "SecureFlags"}) {
    if (key == number) return true;
  }
  return false;
}

// EdgeTraversal and its options couple as puts do; a later field wins.
void ApplyRuleNumber(Rule& rule, std::string_view key, std::int32_t number) {
  // The order of fields matters for the coupled pair: EdgeTraversal=-1 followed by
  // EdgeTraversalOptions=2 ends with the flag off and the options at 2.
  if (key == "Protocol") rule.protocol = number;
  else if (key == "Enabled") rule.enabled = number != 0;
  else if (key == "Profiles") rule.profiles = number;
  else if (key == "Action") rule.action = number;
  else if (key == "Direction") rule.direction = number;
  else if (key == "EdgeTraversal") SetEdgeTraversal(rule, number != 0);
  else if (key == "EdgeTraversalOptions") SetEdgeTraversalOptions(rule, number);
  else rule.secureFlags = number;
}

std::string ApplyRuleField(Rule& rule, std::string_view field) {
  // The first equals sign ends the key, so a value may contain more of them; EscapeText leaves
  // them as they are.
  const std::size_t equals = field.find('=');
  const std::string_view key = field.substr(0, equals);
  if (equals == std::string_view::npos) return ApplyRuleNull(rule, key);
  const std::string_view raw = field.substr(equals + 1);
  if (IsRuleNumber(key)) {
    std::int32_t number = 0;
    if (!ParseInt(raw, number)) return "not a number: " + std::string(field);
    ApplyRuleNumber(rule, key, number);
  } else if (const RuleText* text = FindRuleTextByKey(key)) {
    rule.*text->field = UnescapeText(raw);
  } else if (key == "Interfaces") {
    rule.interfaces = InterfacesFrom(raw);
  } else if (key == "Name") {
    rule.name = UnescapeText(raw);
  } else if (key == "Description") {
    rule.description = UnescapeText(raw);
  } else if (key == "ApplicationName") {
    rule.applicationName = UnescapeText(raw);
    // Even an empty value counts as set here; the bare key is what makes the name null.
    rule.applicationNameSet = true;
  } else if (key == "ServiceName") {
    rule.serviceName = UnescapeText(raw);
    rule.serviceNameSet = true;
  } else {
    // An unknown key is reported rather than skipped, so a misspelled field cannot silently leave
    // the initial value in force.
    return "unknown rule field " + std::string(key);
  }
  return {};
}

std::string ApplyAppField(AppEntry& app, std::string_view field) {
  const std::size_t equals = field.find('=');
  const std::string_view key = field.substr(0, equals);
  // No application field is nullable, so a bare key is an error here, unlike in ApplyRuleField.
  if (equals == std::string_view::npos) return "field without '=': " + std::string(key);
  const std::string_view raw = field.substr(equals + 1);
  bool ok = true;
  if (key == "Name") app.name = UnescapeText(raw);
  else if (key == "ProcessImageFileName") app.processImageFileName = UnescapeText(raw);
  else if (key == "IPVersion") ok = SetNumber(raw, app.ipVersion);
  else if (key == "RemoteAddresses") app.remoteAddresses = UnescapeText(raw);
  else if (key == "Scope") ok = SetNumber(raw, app.scope);
  else if (key == "Enabled") ok = SetNumber(raw, app.enabled);
  else return "unknown app field " + std::string(key);
  return ok ? std::string() : "not a number: " + std::string(field);
}

// A `rule` or `app` record's fields after the first; empty when it took.
std::string ParseRule(const std::vector<std::string_view>& fields, std::size_t from, Rule& rule) {
  // Reading stops at the first bad field and leaves the rule partly filled; the callers drop the
  // object in that case and do not store it.
  for (std::size_t i = from; i < fields.size(); ++i) {
    if (std::string why = ApplyRuleField(rule, fields[i]); !why.empty()) return why;
  }
  return {};
}

std::string ParseApp(const std::vector<std::string_view>& fields, AppEntry& app) {
  // Fields the record does not mention keep the values AppEntry starts with, such as IP version 2
  // and remote addresses "*".
  for (std::size_t i = 1; i < fields.size(); ++i) {
    if (std::string why = ApplyAppField(app, fields[i]); !why.empty()) return why;
  }
  return {};
}

// `Key=<value>` with that key, or nothing.
bool KeyedValue(std::string_view field, std::string_view key, std::string_view& value) {
  // The length test makes the read at key.size() valid. "At=" passes with an empty value, which
  // ParseInt then refuses, and "Atx=3" fails on the missing equals sign.
  if (field.size() <= key.size() || field.substr(0, key.size()) != key || field[key.size()] != '=') return false;
  value = field.substr(key.size() + 1);
  return true;
}

bool ParsePosition(std::string_view field, std::size_t limit, std::size_t& position) {
  std::string_view raw;
  std::int32_t number = 0;
  // The sign test also catches large unsigned numbers: 4294967295 comes out of ParseInt as -1.
  if (!KeyedValue(field, "At", raw) || !ParseInt(raw, number) || number < 0) return false;
  position = static_cast<std::size_t>(number);
  // The limit is exclusive, so an empty rule list accepts no position at all.
  return position < limit;
}

// Positions in put and remove records count the rules as they stand when the record is reached, so
// records have to be applied in the order they were written: "remove At=0" twice drops the first
// two rules.
std::string ApplyRecord(std::string_view line, Firewall& firewall) {
  const auto fields = Split(line, '\t');
  const std::string_view kind = fields[0];
  if (kind == "rule") {
    auto rule = std::make_shared<Rule>();
    if (std::string why = ParseRule(fields, 1, *rule); !why.empty()) return why;
    firewall.rules.push_back(std::move(rule));
    return {};
  }
  if (kind == "app" || kind == "domain-app") {
    AppEntry app;
    if (std::string why = ParseApp(fields, app); !why.empty()) return why;
    // AddApp replaces an entry of the same image file, so one kind of record serves for both a new
    // entry and a changed one.
    firewall.AddApp(app, kind == "app" ? LegacyProfile::kStandard : LegacyProfile::kDomain);
    return {};
  }
  std::size_t position = 0;
  if (kind == "put") {
    if (fields.size() != 3 || !ParsePosition(fields[1], firewall.rules.size(), position)) return "put: no such rule";
    // A scratch copy first: a field that does not parse changes nothing.
    Rule changed = *firewall.rules[position];
    // The finished copy is assigned into the stored object instead of replacing its pointer, so
    // whoever holds that rule sees the change and its place in the list stays valid.
    if (std::string why = ApplyRuleField(changed, fields[2]); !why.empty()) return why;
    *firewall.rules[position] = std::move(changed);
    return {};
  }
  if (kind == "remove") {
    if (fields.size() != 2 || !ParsePosition(fields[1], firewall.rules.size(), position)) return "remove: no such rule";
    firewall.rules.erase(position);
    return {};
  }
  std::string_view image;
  if ((kind == "remove-app" || kind == "remove-domain-app") && fields.size() == 2 &&
      KeyedValue(fields[1], "ProcessImageFileName", image)) {
    const LegacyProfile profile = kind == "remove-app" ? LegacyProfile::kStandard : LegacyProfile::kDomain;
    // A removal that finds nothing is an error here, since it means the record does not fit the
    // state it is applied to.
    if (firewall.RemoveApp(UnescapeText(image), profile) != kOk) return std::string(kind) + ": not listed";
    return {};
  }
  return "unknown record " + std::string(kind);
}

std::string Hex64(std::uint64_t value) {
  std::string text(16, '0');
  // Digits are filled from the right, lowest four bits first, and the leading zeros stay: 0x1F
  // becomes fourteen zeros and "1F". The fixed width matters because the journal header is
  // compared as text.
  for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kHex[value & 0xF];
  return text;
}

}  // namespace

void PrintTo(const Rule& rule, std::ostream* out) { *out << RuleLine(rule); }
void PrintTo(const AppEntry& entry, std::ostream* out) { *out << AppLine(entry); }

std::string Serialize(const Firewall& firewall) {
  std::string out;
  for (const auto& rule : firewall.rules) out += RuleLine(*rule) + '\n';
  for (const auto& app : firewall.apps) out += AppLine(app) + '\n';
  for (const auto& app : firewall.domainApps) out += AppLine(app, LegacyProfile::kDomain) + '\n';
  return out;
}

bool Parse(std::string_view text, Firewall& firewall, std::string& error) {
  // Everything is collected in a scratch object, so a malformed line leaves the caller's firewall
  // untouched.
  Firewall parsed;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  int lineNumber = 0;
  for (std::string_view line : Split(text, '\n')) {
    // Blank lines are counted too, so the number in the message agrees with what an editor shows.
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // edited on Windows
    // The line feed after the last record yields an empty final part, which has to pass as no
    // record.
    if (line.empty()) continue;
    const auto fields = Split(line, '\t');
    std::string why;
    if (fields[0] == "rule") {
      auto rule = std::make_shared<Rule>();
      why = ParseRule(fields, 1, *rule);
      if (why.empty()) parsed.rules.push_back(std::move(rule));
    } else if (fields[0] == "app" || fields[0] == "domain-app") {
      AppEntry app;
      why = ParseApp(fields, app);
      // Entries are appended as they come, without AddApp's replacement, so the list mirrors the
      // file's records one for one.
      if (why.empty()) (fields[0] == "app" ? parsed.apps : parsed.domainApps).push_back(std::move(app));
    } else {
      why = "record is neither rule nor app";
    }
    if (!why.empty()) {
      error = "line " + std::to_string(lineNumber) + ": " + why;
      return false;
    }
  }
  firewall = std::move(parsed);
  return true;
}

std::filesystem::path JournalPath(const std::filesystem::path& statePath) {
  std::filesystem::path journal = statePath;
  // The suffix is added to the full file name: "state.txt" becomes "state.txt.journal", with its
  // own extension kept.
  journal += ".journal";
  return journal;
}

StateIdentity IdentityOf(std::string_view stateText) { return {stateText.size(), Fnv1a(stateText)}; }

// ReplayJournal compares these values as text, so the decimal size and the sixteen-digit hash must
// be formatted the same way in both places.
std::string JournalHeader(const StateIdentity& state) {
  return "journal\tSize=" + std::to_string(state.size) + "\tHash=" + Hex64(state.hash);
}

std::string AddRuleRecord(const Rule& rule) { return RuleLine(rule); }

// The record takes the rule's current value, so it has to be built after the change. For options
// put as 1, the rule holds just the flag, RuleField still writes 1, and replay sets the flag
// again.
std::string PutRuleRecord(std::size_t position, const Rule& rule, std::string_view member) {
  return "put\tAt=" + std::to_string(position) + "\t" + RuleField(rule, member);
}

// The position is the one the rule had before it was erased, as replay looks it up in a list that
// still contains it.
std::string RemoveRuleRecord(std::size_t position) { return "remove\tAt=" + std::to_string(position); }

std::string AddAppRecord(const AppEntry& entry, LegacyProfile profile) { return AppLine(entry, profile); }

std::string RemoveAppRecord(TextView imageFileName, LegacyProfile profile) {
  return "remove-" + std::string(AppKind(profile)) + "\tProcessImageFileName=" + EscapeText(imageFileName);
}

Replay ReplayJournal(std::string_view text, bool fromStart, const StateIdentity& state, Firewall& firewall) {
  Replay replay;
  std::size_t at = 0;
  int record = 0;
  if (fromStart) {
    const std::size_t end = text.find('\n');
    // Nothing is used and the journal is not called stale, so a caller can try again once the
    // header has been completed.
    if (end == std::string_view::npos) return replay;  // not even the header is whole
    const auto fields = Split(text.substr(0, end), '\t');
    std::string_view size, hash;
    if (fields.size() != 3 || fields[0] != "journal" || !KeyedValue(fields[1], "Size", size) ||
        !KeyedValue(fields[2], "Hash", hash) || size != std::to_string(state.size) || hash != Hex64(state.hash)) {
      replay.stale = true;
      return replay;
    }
    at = end + 1;
  }
  for (;;) {
    const std::size_t end = text.find('\n', at);
    // The offset stays at the start of the unfinished line, so a later replay from there gets the
    // whole record.
    if (end == std::string_view::npos) break;
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Numbering starts at 1 with the first line after the header, or with the first line of the
    // text when reading resumes further on; blank lines count.
    ++record;
    if (!line.empty()) {
      // ApplyRecord runs before the test for an earlier error, so the records after a failed one
      // are still applied while the first message is kept.
      if (std::string why = ApplyRecord(line, firewall); !why.empty() && replay.error.empty()) {
        replay.error = "record " + std::to_string(record) + ": " + why;
      }
    }
    at = end + 1;
  }
  // The offset is relative to the given text and includes the header if one was read; a caller
  // that resumes has to add it to its own starting point.
  replay.used = at;
  return replay;
}

std::string ReadWhole(const std::filesystem::path& path, bool* unreadable) {
  if (unreadable) *unreadable = false;
  // Binary mode prevents line-end translation, so the size and hash are taken from the bytes
  // actually on disk.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ignored;
    // A file that exists but did not open is unreadable; one that does not exist is merely empty.
    // Without this difference, Load would take a locked state file for an empty firewall.
    if (unreadable) *unreadable = std::filesystem::exists(path, ignored);
    return {};
  }
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool Load(const std::filesystem::path& path, Firewall& firewall, std::string& error) {
  bool unreadable = false;
  const std::string state = ReadWhole(path, &unreadable);
  if (unreadable) {
    error = "cannot read the state file";
    return false;
  }
  Firewall loaded;
  // A missing state file arrives as empty text, which parses into an empty firewall without an
  // error.
  if (!Parse(state, loaded, error)) return false;
  const std::string journal = ReadWhole(JournalPath(path), &unreadable);
  if (unreadable) {
    error = "cannot read the journal";
    return false;
  }
  if (!journal.empty()) {
    // A stale journal comes back without an error and with nothing applied, so the state file then
    // counts alone. A record that fails makes the whole load fail, although replay went on past
    // it.
    const Replay replay = ReplayJournal(journal, true, IdentityOf(state), loaded);
    if (!replay.error.empty()) {
      error = "journal: " + replay.error;
      return false;
    }
  }
  // The caller's firewall is replaced at this point and not before, so each failure above leaves
  // it as it was.
  firewall = std::move(loaded);
  return true;
}

namespace {
std::atomic<std::uint64_t> g_stateFilesSaved{0};
}  // namespace

bool Save(const std::filesystem::path& path, const Firewall& firewall) { return Save(path, Serialize(firewall)); }

bool Save(const std::filesystem::path& path, std::string_view stateText) {
  std::filesystem::path written = path;
  // The temporary file lies in the same directory, so the rename stays within one file system and
  // readers find either the old file or the complete new one.
  written += ".tmp";
  {
    std::ofstream out(written, std::ios::binary | std::ios::trunc);
    out << stateText;
    // Flushing before the check brings buffered write errors, such as a full disk, into the
    // stream's state. The end of the block then closes the file, as Windows may refuse to rename
    // one that is still open.
    out.flush();
    if (!out) return false;
  }
  std::error_code failed;
  std::filesystem::rename(written, path, failed);
  if (failed) {
    std::filesystem::remove(written, failed);
    return false;
  }
  // The journal goes after the rename, never before, or a crash in between would lose its changes.
  // If it survives, its header names the old state and replay treats it as stale, so a failure to
  // delete it is not reported.
  std::filesystem::remove(JournalPath(path), failed);
  g_stateFilesSaved.fetch_add(1);
  return true;
}

std::uint64_t StateFilesSaved() { return g_stateFilesSaved.load(); }

Refusals::Refusals(std::string_view list) {
  for (std::string_view item : Split(list, ',')) {
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.empty()) continue;
    Entry entry;
    const size_t at = item.rfind('@');
    if (at != std::string_view::npos) {
      std::int32_t nth = 0;
      // A suffix that is not a positive number is not taken as a count, and the "@" then stays
      // part of the member.
      if (ParseInt(item.substr(at + 1), nth) && nth > 0) {
        entry.nth = nth;
        item = item.substr(0, at);
      }
    }
    // The member is everything after the second dot: ProgIDs have dots of their own.
    const size_t first = item.find('.');
    // The guard keeps npos + 1 from wrapping to 0 and starting the search again. In "A.b.C.D" the
    // class is "A", the kind "b" and the member "C.D".
    const size_t second = first == std::string_view::npos ? first : item.find('.', first + 1);
    // An item with fewer than two dots is passed over without a message.
    if (second == std::string_view::npos) continue;
    entry.className = std::string(item.substr(0, first));
    entry.kind = std::string(item.substr(first + 1, second - first - 1));
    entry.member = FromUtf8(item.substr(second + 1));
    entries_.push_back(std::move(entry));
  }
}

bool Refusals::Refuse(std::string_view className, std::string_view kind, TextView member) {
  bool refused = false;
  for (auto& entry : entries_) {
    if (!AsciiEqualsIgnoringCase(entry.className, className) || !AsciiEqualsIgnoringCase(entry.kind, kind)) continue;
    // The star stands for any member; class and kind have no such wildcard and must be spelled
    // out.
    if (entry.member != u"*" && !EqualsIgnoringCase(entry.member, member)) continue;
    // Each matching entry has to count the call, even when another has already refused it, so the
    // loop does not return early. With @2 the first call passes, the second is refused and the
    // third passes again.
    ++entry.seen;
    if (entry.nth == 0 || entry.nth == entry.seen) refused = true;
  }
  return refused;
}

bool ParseLogLine(std::string_view line, LoggedCall& call) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const auto tokens = Split(line, ' ');
  // #id Class kind member [args...] -> result
  if (tokens.size() < 6 || tokens[0].size() < 2 || tokens[0][0] != '#') return false;
  const auto arrow = std::find(tokens.begin() + 4, tokens.end(), "->");
  // Exactly one token must follow the arrow. This relies on blanks inside values being written as
  // %20.
  if (arrow == tokens.end() || arrow + 2 != tokens.end()) return false;
  std::int32_t id = 0;
  if (!ParseInt(tokens[0].substr(1), id)) return false;
  LoggedCall parsed;
  parsed.objectId = id;
  parsed.className = std::string(tokens[1]);
  parsed.kind = std::string(tokens[2]);
  parsed.member = ToUtf8(UnescapeText(tokens[3]));
  if (arrow != tokens.begin() + 4) {
    const std::string_view argument = tokens[4];
    // The first colon ends the type, so "BSTR:a:b" has the value "a:b". Without a colon the whole
    // token is the type and the value stays empty.
    const size_t colon = argument.find(':');
    parsed.argType = std::string(argument.substr(0, colon));
    if (colon != std::string_view::npos) parsed.argValue = UnescapeText(argument.substr(colon + 1));
  }
  parsed.result = std::string(*(arrow + 1));
  // The caller's object is written after all checks have passed; a line that is no call leaves it
  // unchanged.
  call = std::move(parsed);
  return true;
}

std::vector<LoggedCall> ParseLog(std::string_view text) {
  std::vector<LoggedCall> calls;
  for (std::string_view line : Split(text, '\n')) {
    LoggedCall call;
    if (ParseLogLine(line, call)) calls.push_back(std::move(call));
  }
  return calls;
}

// A log that does not exist reads as empty text and so gives no calls.
std::vector<LoggedCall> ReadLog(const std::filesystem::path& path) { return ParseLog(ReadWhole(path)); }

int StoreChangingCalls(const std::vector<LoggedCall>& calls) {
  std::set<std::string> stored;  // "#<id>" of the rules the store handed out
  int changes = 0;
  for (const LoggedCall& call : calls) {
    // The prefix has ten characters but nine are cut, so the "#" stays: "DISPATCH:#7" is stored as
    // "#7", the form the next test builds from the object id.
    if ((call.kind == "next" || call.member == "Item") && call.result.rfind("DISPATCH:#", 0) == 0)
      stored.insert(call.result.substr(9));
    // The calls must be in log order, because a put counts from the moment the store has handed
    // the rule out. Puts on a rule the program is still filling in before its Add are not counted.
    if (call.className == "Rule" && call.kind == "put" && stored.count("#" + std::to_string(call.objectId))) ++changes;
    if ((call.className == "Rules" || call.className == "AuthorizedApplications") && call.kind == "call" &&
        (call.member == "Add" || call.member == "Remove"))
      ++changes;
  }
  return changes;
}

}  // namespace zelvane::standin
