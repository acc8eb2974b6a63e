#include "tests/testbed/firewall/session.h"

#include <charconv>
#include <cstdio>
#include <optional>

namespace zelvane::standin {
namespace {

using enum Member::Kind;

constexpr Member kFwMgr[] = {{u"LocalPolicy", kReadOnly}};
constexpr Member kLocalPolicy[] = {{u"CurrentProfile", kReadOnly}, {u"GetProfileByType", kMethod}};
constexpr Member kProfile[] = {{u"AuthorizedApplications", kReadOnly}, {u"Type", kReadOnly}};
constexpr Member kCollection[] = {
    {u"Count", kReadOnly}, {u"Add", kMethod}, {u"Remove", kMethod}, {u"Item", kMethod}, {u"_NewEnum", kReadOnly}};
constexpr Member kApp[] = {{u"Name", kReadWrite},      {u"ProcessImageFileName", kReadWrite},
                           {u"IPVersion", kReadWrite}, {u"RemoteAddresses", kReadWrite},
                           {u"Scope", kReadWrite},     {u"Enabled", kReadWrite}};
constexpr Member kFwPolicy2[] = {{u"Rules", kReadOnly}};
constexpr Member kRule[] = {{u"Name", kReadWrite},
                            {u"Description", kReadWrite},
                            {u"ApplicationName", kReadWrite},
                            {u"Protocol", kReadWrite},
                            {u"Enabled", kReadWrite},
                            {u"Profiles", kReadWrite},
                            {u"Action", kReadWrite},
                            {u"Direction", kReadWrite},
                            {u"EdgeTraversal", kReadWrite},
                            {u"ServiceName", kReadWrite},
                            // The rest of INetFwRule, then INetFwRule2 and INetFwRule3.
                            {u"LocalPorts", kReadWrite},
                            {u"RemotePorts", kReadWrite},
                            {u"LocalAddresses", kReadWrite},
                            {u"RemoteAddresses", kReadWrite},
                            {u"IcmpTypesAndCodes", kReadWrite},
                            {u"Interfaces", kReadWrite},
                            {u"InterfaceTypes", kReadWrite},
                            {u"Grouping", kReadWrite},
                            {u"EdgeTraversalOptions", kReadWrite},
                            {u"LocalAppPackageId", kReadWrite},
                            {u"LocalUserOwner", kReadWrite},
                            {u"LocalUserAuthorizedList", kReadWrite},
                            {u"RemoteUserAuthorizedList", kReadWrite},
                            {u"RemoteMachineAuthorizedList", kReadWrite},
                            {u"SecureFlags", kReadWrite}};

struct ProgId {
  std::u16string_view name;
  ObjectClass objectClass;
};
// The classes a caller can create by name. The others are reached through Get: FwMgr leads through
// LocalPolicy and CurrentProfile to the applications, FwPolicy2 straight to the rules.
constexpr ProgId kProgIds[] = {{u"HNetCfg.FwMgr", ObjectClass::FwMgr},
                               {u"HNetCfg.FwAuthorizedApplication", ObjectClass::AuthorizedApplication},
                               {u"HNetCfg.FwPolicy2", ObjectClass::FwPolicy2},
                               {u"HNetCfg.FWRule", ObjectClass::Rule}};

// Ten characters and the terminator fit the buffer: kTypeMismatch becomes 0x80020005.
std::string Hex(HResult result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
  return text;
}

// Conversions of a put value, as late binding coerces it: numbers and flags
// become text, numeric text becomes a number; objects and errors convert to nothing.
bool ParseNumber(TextView text, std::int32_t& number) {
  // from_chars skips no leading blanks, so they are trimmed first. It takes no plus sign either,
  // so "+5" fails, and the end check rejects "12x".
  const std::string digits = ToUtf8(TrimBlanks(text));
  long long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return false;
  // The wider type lets 2147483648 parse, and this check then rejects it. On each failure number
  // keeps its old value.
  if (value < INT32_MIN || value > INT32_MAX) return false;
  number = static_cast<std::int32_t>(value);
  return true;
}

// Empty and null values become empty text, and true becomes "-1", as automation stores it. An
// Other value converts when it carries text; one with just a number does not. On failure text is
// unchanged.
bool ToText(const Variant& value, Text& text) {
  if (const auto* string = std::get_if<Text>(&value)) text = *string;
  else if (std::holds_alternative<NullText>(value) || std::holds_alternative<std::monostate>(value)) text.clear();
  else if (const auto* small = std::get_if<std::int16_t>(&value)) text = DecimalText(*small);
  else if (const auto* number = std::get_if<std::int32_t>(&value)) text = DecimalText(*number);
  else if (const auto* flag = std::get_if<bool>(&value)) text = *flag ? u"-1" : u"0";
  else if (const auto* other = std::get_if<Other>(&value); other && other->text) text = *other->text;
  else return false;
  return true;
}

// An empty or null value counts as 0, but an empty string goes through ParseNumber and fails.
bool ToNumber(const Variant& value, std::int32_t& number) {
  if (const auto* small = std::get_if<std::int16_t>(&value)) number = *small;
  else if (const auto* wide = std::get_if<std::int32_t>(&value)) number = *wide;
  else if (const auto* flag = std::get_if<bool>(&value)) number = *flag ? -1 : 0;
  else if (std::holds_alternative<std::monostate>(value) || std::holds_alternative<NullText>(value)) number = 0;
  else if (const auto* string = std::get_if<Text>(&value)) return ParseNumber(*string, number);
  else if (const auto* other = std::get_if<Other>(&value); other && other->number) number = *other->number;
  else return false;
  return true;
}

// The words come first because ParseNumber would reject them. After that, whatever converts to a
// number is a flag: "2" and -1 are true, "0" is false, and "yes" fails.
bool ToFlag(const Variant& value, bool& flag) {
  if (const auto* string = std::get_if<Text>(&value)) {
    if (EqualsIgnoringCase(*string, u"true")) return flag = true, true;
    if (EqualsIgnoringCase(*string, u"false")) return flag = false, true;
  }
  std::int32_t number = 0;
  if (!ToNumber(value, number)) return false;
  flag = number != 0;
  return true;
}

}  // namespace

// The refusal lists are matched against these names and the log prints them, so renaming one also
// affects the lists and the readers of the log.
std::string_view ClassName(ObjectClass objectClass) {
  switch (objectClass) {
    case ObjectClass::FwMgr:
      return "FwMgr";
    case ObjectClass::LocalPolicy:
      return "LocalPolicy";
    case ObjectClass::Profile:
      return "Profile";
    case ObjectClass::AuthorizedApplications:
      return "AuthorizedApplications";
    case ObjectClass::AuthorizedApplication:
      return "AuthorizedApplication";
    case ObjectClass::FwPolicy2:
      return "FwPolicy2";
    case ObjectClass::Rules:
      return "Rules";
    case ObjectClass::Rule:
      return "Rule";
    case ObjectClass::Enum:
      return "Enum";
  }
  return "?";
}

// The tables have static storage, so the span, and the pointer FindMember returns, stay valid for
// the whole run. A walk has no members: it is driven through Next, and a Get, Put or Call on it
// ends in kUnknownName.
std::span<const Member> Members(ObjectClass objectClass) {
  switch (objectClass) {
    case ObjectClass::FwMgr:
      return kFwMgr;
    case ObjectClass::LocalPolicy:
      return kLocalPolicy;
    case ObjectClass::Profile:
      return kProfile;
    case ObjectClass::AuthorizedApplications:
    case ObjectClass::Rules:
      return kCollection;
    case ObjectClass::AuthorizedApplication:
      return kApp;
    case ObjectClass::FwPolicy2:
      return kFwPolicy2;
    case ObjectClass::Rule:
      return kRule;
    case ObjectClass::Enum:
      return {};
  }
  return {};
}

const Member* FindMember(ObjectClass objectClass, TextView name) {
  for (const Member& member : Members(objectClass)) {
    if (EqualsIgnoringCase(member.name, name)) return &member;
  }
  return nullptr;
}

std::string LogForm(const Variant& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "EMPTY"; }
    std::string operator()(ErrorCode error) const { return "ERROR:" + Hex(static_cast<HResult>(error.code)); }
    std::string operator()(const Text& text) const { return "BSTR:" + EscapeText(text, true); }
    std::string operator()(NullText) const { return "BSTR"; }
    std::string operator()(std::int16_t number) const { return "I2:" + std::to_string(number); }
    std::string operator()(std::int32_t number) const { return "I4:" + std::to_string(number); }
    std::string operator()(bool flag) const { return flag ? "BOOL:-1" : "BOOL:0"; }
    std::string operator()(const NodePtr& node) const {
      if (!node) return "DISPATCH:null";
      return (node->objectClass == ObjectClass::Enum ? "UNKNOWN:#" : "DISPATCH:#") + std::to_string(node->id);
    }
    std::string operator()(const TextList& list) const {
      std::string form = "ARRAY|VARIANT:";
      for (std::size_t i = 0; i < list.items.size(); ++i) {
        if (i > 0) form += ',';
        for (const char c : EscapeText(list.items[i], true)) form += c == ',' ? std::string("%2C") : std::string(1, c);
      }
      return form;
    }
    std::string operator()(const Other& other) const {
      if (other.text) return other.type + ":" + EscapeText(*other.text, true);
      if (other.number) return other.type + ":" + std::to_string(*other.number);
      return other.type;
    }
  };
  return std::visit(Visitor{}, value);
}

// Denied access has a word of its own, whether a refusal list or callerMayChange caused it; other
// failures show their code.
std::string ResultForm(HResult result) {
  if (result == kAccessDenied) return "refused";
  return Succeeded(result) ? "ok" : Hex(result);
}

// Members are initialized in declaration order, so options_ must be declared ahead of those built
// from it. The store takes over options_.sharing, which is not to be read afterwards. The callback
// keeps `this`, so the session must stay at its address while the store can call it.
Session::Session(Options options)
    : options_(std::move(options)),
      refusals_(options_.refusals),
      invalid_(options_.invalid),
      store_(options_.statePath, std::move(options_.sharing), [this](const std::string& text) { Note(text); }) {}

// The reference lets a caller write without Put or Invoke, so no journal record describes the
// change; the store is told of the edit in advance instead.
Firewall& Session::firewall() {
  Firewall& store = store_.firewall();  // opened first: opening reads the files afresh
  store_.MarkEdited();
  return store;
}

// Call lines start with #, so the "! " start lets ParseLog skip notes.
void Session::Note(const std::string& text) {
  std::string line = "! " + text;
  if (options_.logSink) options_.logSink(line);
  if (options_.keepLog) log_.push_back(std::move(line));
}

// Builds a line such as "#3 Rule put Protocol I4:6 -> ok". Calls without an object, creating and
// binding, get id 0 and class "-". The member is escaped because an unknown name comes straight
// from the caller and may contain blanks.
void Session::Write(const NodePtr& object, std::string_view kind, TextView member,
                    const std::vector<Variant>& arguments, const std::string& result) {
  std::string line;
  line.reserve(64);
  line += '#';
  line += std::to_string(object ? object->id : 0);
  line += ' ';
  line += object ? ClassName(object->objectClass) : "-";
  line += ' ';
  line += kind;
  line += ' ';
  line += EscapeText(member, true);
  for (const Variant& argument : arguments) {
    line += ' ';
    line += LogForm(argument);
  }
  line += " -> ";
  line += result;
  if (options_.logSink) options_.logSink(line);
  if (options_.keepLog) log_.push_back(std::move(line));
}

// Each node takes a new id, even when two nodes stand for the same stored rule, so an id in the
// log names the object handed out and not the rule behind it.
NodePtr Session::MakeNode(ObjectClass objectClass) {
  auto node = std::make_shared<Node>();
  node->id = nextId_++;
  node->objectClass = objectClass;
  return node;
}

// Shares the rule instead of copying it, so a put on a node for a stored rule changes the store
// itself.
NodePtr Session::MakeRuleNode(RulePtr rule, bool fresh) {
  NodePtr node = MakeNode(ObjectClass::Rule);
  node->rule = std::move(rule);
  node->fresh = fresh;
  return node;
}

NodePtr Session::MakeProfileNode(ObjectClass objectClass, LegacyProfile profile) {
  NodePtr node = MakeNode(objectClass);
  node->profile = profile;
  return node;
}

// Copies the entry, unlike a rule node: a put changes the node's own copy, and the collection
// learns of it through Add.
NodePtr Session::MakeAppNode(const AppEntry& entry, bool fresh) {
  NodePtr node = MakeNode(ObjectClass::AuthorizedApplication);
  node->app = std::make_shared<AppEntry>(entry);
  node->fresh = fresh;
  return node;
}

namespace {

// Objects whose members read the stored set: collections, walks and rules
// the store handed out.
bool ReadsStore(const Node& object) {
  switch (object.objectClass) {
    case ObjectClass::Rules:
    case ObjectClass::AuthorizedApplications:
    case ObjectClass::Enum:
      return true;
    case ObjectClass::Rule:
      return !object.fresh;
    // The remaining objects either just lead to others or carry their own copy of an entry.
    default:
      return false;
  }
}

}  // namespace

HResult Session::Create(TextView progId, NodePtr& object) {
  store_.CatchUp();  // the store is read when the first object is made
  const ProgId* found = nullptr;
  for (const ProgId& known : kProgIds) {
    if (EqualsIgnoringCase(known.name, progId)) found = &known;
  }
  const TextView shown = found ? found->name : progId;
  // An unknown id fails before the refusal list is asked, so it uses up no count of an entry with
  // @N.
  if (!found) {
    Write(nullptr, "create", shown, {}, Hex(kClassNotRegistered));
    return kClassNotRegistered;
  }
  if (refusals_.Refuse("-", "create", shown)) {
    Write(nullptr, "create", shown, {}, "refused");
    return kAccessDenied;
  }
  switch (found->objectClass) {
    case ObjectClass::Rule:
      object = MakeRuleNode(std::make_shared<Rule>(), true);
      break;
    case ObjectClass::AuthorizedApplication:
      object = MakeAppNode(AppEntry(), true);
      break;
    default:
      object = MakeNode(found->objectClass);
  }
  Write(nullptr, "create", shown, {}, "#" + std::to_string(object->id));
  return kOk;
}

HResult Session::Bind(TextView moniker, NodePtr& object) {
  const Text lower = ToLower(moniker);
  // The last "new:" counts and whatever precedes it is ignored: "Elevation:Administrator!new:X"
  // leads to Create with "X". The position found in the lowercase copy is applied to the original,
  // so both must have the same length.
  const size_t at = lower.rfind(u"new:");
  if (refusals_.Refuse("-", "bind", moniker)) {
    Write(nullptr, "bind", moniker, {}, "refused");
    return kAccessDenied;
  }
  // A bind that gets this far with a "new:" part logs two lines, this one and the one from Create,
  // which can still refuse or fail by itself.
  Write(nullptr, "bind", moniker, {}, at == Text::npos ? Hex(kClassNotRegistered) : "new");
  if (at == Text::npos) return kClassNotRegistered;
  return Create(moniker.substr(at + 4), object);
}

HResult Session::Get(const NodePtr& object, TextView member, Variant& result) {
  if (ReadsStore(*object)) store_.CatchUp();
  const Member* found = FindMember(object->objectClass, member);
  const TextView shown = found ? found->name : member;
  HResult outcome = kOk;
  // Unknown names and methods are sorted out before Refuse, so they do not advance the counts of
  // the refusal list.
  if (!found) outcome = kUnknownName;
  else if (found->kind == kMethod) outcome = kMemberNotFound;
  else if (refusals_.Refuse(ClassName(object->objectClass), "get", shown)) outcome = kAccessDenied;
  else outcome = GetValue(*object, shown, result);
  Write(object, "get", shown, {}, Succeeded(outcome) ? LogForm(result) : ResultForm(outcome));
  return outcome;
}

HResult Session::Put(const NodePtr& object, TextView member, const Variant& value) {
  // A rule the store handed out writes into the store: under the lock.
  std::optional<Store::Turn> turn;
  // The turn lasts until the method returns, so the change and its journal record fall under the
  // same lock.
  if (object->objectClass == ObjectClass::Rule && !object->fresh) turn.emplace(store_);
  const Member* found = FindMember(object->objectClass, member);
  const TextView shown = found ? found->name : member;
  const std::string_view className = ClassName(object->objectClass);
  HResult outcome = kOk;
  // A fresh object may be changed even without callerMayChange. invalid_ is asked for fresh
  // objects and gives kInvalidArg; refusals_ is asked for rules the store handed out and for
  // application entries, fresh or not. A put stopped by one test is not counted by the later ones.
  if (!found) outcome = kUnknownName;
  else if (found->kind != kReadWrite) outcome = kMemberNotFound;
  else if (!object->fresh && !options_.callerMayChange) outcome = kAccessDenied;
  else if (object->fresh && invalid_.Refuse(className, "put", shown)) outcome = kInvalidArg;
  // A new rule asks nobody's leave: only validation can refuse its values.
  // The legacy entries are refused as they always were.
  else if ((!object->fresh || object->objectClass != ObjectClass::Rule) && refusals_.Refuse(className, "put", shown))
    outcome = kAccessDenied;
  else outcome = PutValue(*object, shown, value);
  Write(object, "put", shown, {value}, ResultForm(outcome));
  if (Succeeded(outcome) && turn) {
    // The journal names a rule by its place. A rule removed while the caller still held it has
    // none: the put succeeds on the detached object and there is nothing to record.
    const std::size_t position = store_.firewall().rules.Find(object->rule.get());
    if (position != RuleList::npos)
      store_.Journal([&] { return PutRuleRecord(position, *object->rule, ToUtf8(shown)); });
  }
  return outcome;
}

HResult Session::Call(const NodePtr& object, TextView member, const std::vector<Variant>& arguments, Variant& result) {
  const Member* found = FindMember(object->objectClass, member);
  const TextView shown = found ? found->name : member;
  // Add and Remove change the stored set, under the lock; Item only reads it.
  std::optional<Store::Turn> turn;
  if (ReadsStore(*object) && shown == u"Item") store_.CatchUp();
  else if (ReadsStore(*object)) turn.emplace(store_);
  HResult outcome = kOk;
  result = std::monostate{};
  if (!found) outcome = kUnknownName;
  else if (found->kind != kMethod) outcome = kMemberNotFound;
  else if ((shown == u"Add" || shown == u"Remove") && !options_.callerMayChange) outcome = kAccessDenied;
  else if (refusals_.Refuse(ClassName(object->objectClass), "call", shown)) outcome = kAccessDenied;
  else outcome = Invoke(*object, shown, arguments, result);
  const bool returnsValue = Succeeded(outcome) && !std::holds_alternative<std::monostate>(result);
  Write(object, "call", shown, arguments, returnsValue ? LogForm(result) : ResultForm(outcome));
  return outcome;
}

// Gives kOk with an item, or kFalse at the end with item untouched. A refused call does not move
// the walk, so the following one continues from the same place.
HResult Session::Next(const NodePtr& walk, Variant& item) {
  store_.CatchUp();
  if (refusals_.Refuse("Enum", "next", u"Next")) {
    Write(walk, "next", u"Next", {}, "refused");
    return kAccessDenied;
  }
  HResult outcome = kFalse;
  if (walk->walksRules) {
    // A rule removed since _NewEnum is skipped, as the real walk does.
    const Firewall& store = store_.firewall();
    while (walk->position < walk->rules.size()) {
      // The position moves before the check, so a removed rule is passed over once and the loop
      // comes to an end.
      RulePtr rule = walk->rules[walk->position++];
      if (store.Holds(rule)) {
        item = MakeRuleNode(std::move(rule));
        outcome = kOk;
        break;
      }
    }
  } else if (walk->position < walk->apps.size()) {
    // Entries are not checked against the store, so one removed since _NewEnum is still returned.
    item = MakeAppNode(walk->apps[walk->position++]);
    outcome = kOk;
  }
  Write(walk, "next", u"Next", {}, outcome == kOk ? LogForm(item) : "end");
  return outcome;
}

namespace {

// What a get of the rule's member reads; the member is known.
Variant RuleValue(const Rule& rule, TextView member) {
  if (const RuleText* text = FindRuleText(member)) return rule.*text->field;
  if (member == u"Name") return rule.name;
  if (member == u"Description") return rule.description;
  if (member == u"ApplicationName") return rule.applicationNameSet ? Variant(rule.applicationName) : NullText{};
  if (member == u"ServiceName") return rule.serviceNameSet ? Variant(rule.serviceName) : NullText{};
  if (member == u"Protocol") return rule.protocol;
  if (member == u"Enabled") return rule.enabled;
  if (member == u"Profiles") return rule.profiles;
  if (member == u"Action") return rule.action;
  if (member == u"Direction") return rule.direction;
  if (member == u"EdgeTraversal") return EdgeTraversalOf(rule);
  if (member == u"EdgeTraversalOptions") return EdgeTraversalOptionsOf(rule);
  if (member == u"SecureFlags") return rule.secureFlags;
  // Interfaces
  if (rule.interfaces) return TextList{*rule.interfaces};
  return std::monostate{};
}

}  // namespace

HResult Session::GetValue(const Node& object, TextView member, Variant& result) {
  const Firewall& store = store_.firewall();
  switch (object.objectClass) {
    case ObjectClass::FwMgr:
      result = MakeNode(ObjectClass::LocalPolicy);
      return kOk;
    case ObjectClass::LocalPolicy:
      result = MakeProfileNode(ObjectClass::Profile, LegacyProfile::kStandard);
      return kOk;
    case ObjectClass::Profile:
      if (member == u"Type") result = static_cast<std::int32_t>(object.profile);
      else result = MakeProfileNode(ObjectClass::AuthorizedApplications, object.profile);
      return kOk;
    case ObjectClass::FwPolicy2:
      result = MakeNode(ObjectClass::Rules);
      return kOk;
    case ObjectClass::Rules:
    case ObjectClass::AuthorizedApplications: {
      const bool rules = object.objectClass == ObjectClass::Rules;
      const std::vector<AppEntry>& apps = store.AppsOf(object.profile);
      if (member == u"Count") {
        result = static_cast<std::int32_t>(rules ? store.rules.size() : apps.size());
        return kOk;
      }
      NodePtr walk = MakeProfileNode(ObjectClass::Enum, object.profile);
      walk->walksRules = rules;
      if (rules) walk->rules = store.rules.items();
      else walk->apps = apps;
      result = walk;
      return kOk;
    }
    case ObjectClass::AuthorizedApplication: {
      const AppEntry& app = *object.app;
      if (member == u"Name") result = app.name;
      else if (member == u"ProcessImageFileName") result = app.processImageFileName;
      else if (member == u"IPVersion") result = app.ipVersion;
      else if (member == u"RemoteAddresses") result = app.remoteAddresses;
      else if (member == u"Scope") result = app.scope;
      else result = app.enabled;
      return kOk;
    }
    case ObjectClass::Rule:
      result = RuleValue(*object.rule, member);
      return kOk;
    case ObjectClass::Enum:
      break;
  }
  return kMemberNotFound;
}

namespace {

// Each converts into a scratch value first: a failed conversion changes nothing.
HResult PutText(const Variant& value, Text& target) {
  Text converted;
  if (!ToText(value, converted)) return kTypeMismatch;
  target = std::move(converted);
  return kOk;
}

HResult PutNumber(const Variant& value, std::int32_t& target) {
  std::int32_t converted = 0;
  if (!ToNumber(value, converted)) return kTypeMismatch;
  target = converted;
  return kOk;
}

HResult PutFlag(const Variant& value, bool& target) {
  bool converted = false;
  if (!ToFlag(value, converted)) return kTypeMismatch;
  target = converted;
  return kOk;
}

// An array of names, or VT_EMPTY for none; a name must not be empty.
HResult PutInterfaces(const Variant& value, std::optional<std::vector<Text>>& target) {
  if (std::holds_alternative<std::monostate>(value)) {
    target.reset();
    return kOk;
  }
  const auto* list = std::get_if<TextList>(&value);
  if (!list) return kTypeMismatch;
  for (const Text& name : list->items) {
    if (name.empty()) return kInvalidArg;
  }
  target = list->items;
  return kOk;
}

// EdgeTraversal and its options set each other, as on the platform.
HResult PutEdgeTraversal(const Variant& value, Rule& rule, bool options) {
  std::int32_t number = 0;
  bool flag = false;
  const HResult result = options ? PutNumber(value, number) : PutFlag(value, flag);
  if (!Succeeded(result)) return result;
  if (options) SetEdgeTraversalOptions(rule, number);
  else SetEdgeTraversal(rule, flag);
  return kOk;
}

// A put of the rule's member; the member is known and writable.
HResult PutRuleValue(Rule& rule, TextView member, const Variant& value) {
  if (const RuleText* text = FindRuleText(member)) return PutText(value, rule.*text->field);
  if (member == u"Name") return PutText(value, rule.name);
  if (member == u"Description") return PutText(value, rule.description);
  if (member == u"Protocol") return PutNumber(value, rule.protocol);
  if (member == u"Enabled") return PutFlag(value, rule.enabled);
  if (member == u"Profiles") return PutNumber(value, rule.profiles);
  if (member == u"Action") return PutNumber(value, rule.action);
  if (member == u"Direction") return PutNumber(value, rule.direction);
  if (member == u"SecureFlags") return PutNumber(value, rule.secureFlags);
  if (member == u"EdgeTraversal" || member == u"EdgeTraversalOptions")
    return PutEdgeTraversal(value, rule, member == u"EdgeTraversalOptions");
  if (member == u"Interfaces") return PutInterfaces(value, rule.interfaces);
  const bool application = member == u"ApplicationName";
  const HResult result = PutText(value, application ? rule.applicationName : rule.serviceName);
  if (Succeeded(result)) (application ? rule.applicationNameSet : rule.serviceNameSet) = true;
  return result;
}

}  // namespace

HResult Session::PutValue(Node& object, TextView member, const Variant& value) {
  if (object.objectClass == ObjectClass::Rule) return PutRuleValue(*object.rule, member, value);
  AppEntry& app = *object.app;
  if (member == u"Name") return PutText(value, app.name);
  if (member == u"ProcessImageFileName") return PutText(value, app.processImageFileName);
  if (member == u"IPVersion") return PutNumber(value, app.ipVersion);
  if (member == u"RemoteAddresses") return PutText(value, app.remoteAddresses);
  if (member == u"Scope") return PutNumber(value, app.scope);
  return PutFlag(value, app.enabled);
}

HResult Session::Invoke(const Node& object, TextView member, const std::vector<Variant>& arguments, Variant& result) {
  if (arguments.size() != 1) return kBadParamCount;
  const Variant& argument = arguments[0];
  if (object.objectClass == ObjectClass::Rules) return InvokeOnRules(member, argument, result);
  if (object.objectClass == ObjectClass::AuthorizedApplications) return InvokeOnApps(object, member, argument, result);
  // LocalPolicy.GetProfileByType: 0 the domain profile, 1 the standard one.
  std::int32_t type = 0;
  if (!ToNumber(argument, type)) return kTypeMismatch;
  if (type != static_cast<std::int32_t>(LegacyProfile::kDomain) &&
      type != static_cast<std::int32_t>(LegacyProfile::kStandard))
    return kInvalidArg;
  result = MakeProfileNode(ObjectClass::Profile, static_cast<LegacyProfile>(type));
  return kOk;
}

HResult Session::InvokeOnRules(TextView member, const Variant& argument, Variant& result) {
  Firewall& store = store_.firewall();
  if (member == u"Add") {
    const auto* added = std::get_if<NodePtr>(&argument);
    if (!added || !*added) return kTypeMismatch;
    if ((*added)->objectClass != ObjectClass::Rule) return kInvalidArg;
    // The collection stores a copy: the caller's object stays its own.
    auto copy = std::make_shared<Rule>(*(*added)->rule);
    store.AddRule(copy);
    store_.Journal([&] { return AddRuleRecord(*copy); });
    return kOk;
  }
  Text key;
  if (!ToText(argument, key)) return kTypeMismatch;
  if (member == u"Remove") {
    const std::size_t position = store.RemoveRule(key);
    if (position != RuleList::npos) store_.Journal([&] { return RemoveRuleRecord(position); });
    return kOk;
  }
  // Item
  RulePtr rule = store.FindRule(key);
  if (!rule) return kFileNotFound;
  result = MakeRuleNode(std::move(rule));
  return kOk;
}

HResult Session::InvokeOnApps(const Node& object, TextView member, const Variant& argument, Variant& result) {
  Firewall& store = store_.firewall();
  const LegacyProfile profile = object.profile;
  if (member == u"Add") {
    const auto* added = std::get_if<NodePtr>(&argument);
    if (!added || !*added) return kTypeMismatch;
    if ((*added)->objectClass != ObjectClass::AuthorizedApplication) return kInvalidArg;
    // The list stores a copy: the caller's object stays its own.
    store.AddApp(*(*added)->app, profile);
    store_.Journal([&] { return AddAppRecord(*(*added)->app, profile); });
    return kOk;
  }
  Text key;
  if (!ToText(argument, key)) return kTypeMismatch;
  if (member == u"Remove") {
    const HResult removed = store.RemoveApp(key, profile);
    if (removed == kOk) store_.Journal([&] { return RemoveAppRecord(key, profile); });
    return removed;
  }
  // Item
  const AppEntry* app = store.FindApp(key, profile);
  if (!app) return kFileNotFound;
  result = MakeAppNode(*app);
  return kOk;
}

}  // namespace zelvane::standin
