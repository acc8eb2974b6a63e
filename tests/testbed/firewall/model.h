// The stand-in firewall's data: rules, authorized applications, the state
// file that tests seed and read, its journal, the refusal list and the
// call-log format. Portable, so that native tests and the Windows COM server
// share one model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "shared/core/automation.h"
#include "shared/core/text.h"

namespace zelvane::standin {

inline constexpr HResult kTypeMismatch = static_cast<HResult>(0x80020005);
inline constexpr HResult kUnknownName = static_cast<HResult>(0x80020006);
inline constexpr HResult kMemberNotFound = static_cast<HResult>(0x80020003);
inline constexpr HResult kBadParamCount = static_cast<HResult>(0x8002000E);
inline constexpr HResult kInvalidArg = static_cast<HResult>(0x80070057);
inline constexpr HResult kClassNotAvailable = static_cast<HResult>(0x80040111);
inline constexpr std::uint32_t kParamNotFound = 0x80020004;

inline constexpr std::int32_t kProfileDomain = 1;
inline constexpr std::int32_t kProfilePrivate = 2;
inline constexpr std::int32_t kProfilePublic = 4;
inline constexpr std::int32_t kProfileAll = 2147483647;

struct Rule {
  Text name{};
  Text description{};
  Text applicationName{};
  bool applicationNameSet = false;  // never set: reads as a null string
  std::int32_t protocol = 256;
  bool enabled = false;
  std::int32_t profiles = kProfileAll;
  std::int32_t action = 1;
  std::int32_t direction = 1;
  bool edgeTraversal = false;
  Text serviceName{};
  bool serviceNameSet = false;  // never set: reads as a null string
  Text localPorts{};
  Text remotePorts{};
  Text localAddresses = u"*";
  Text remoteAddresses = u"*";
  Text icmpTypesAndCodes{};
  std::optional<std::vector<Text>> interfaces{};  // never set: reads as VT_EMPTY
  Text interfaceTypes = u"All";
  Text grouping{};
  // The options while edgeTraversal is off (2 defer to application, 3 defer
  // to user); with it on the options read 1 and this stays 0. Read both
  // through EdgeTraversalOf and EdgeTraversalOptionsOf, and change them
  // through SetEdgeTraversal and SetEdgeTraversalOptions, which couple them
  // as the platform does.
  std::int32_t edgeTraversalOptions = 0;
  Text localAppPackageId{};
  Text localUserOwner{};
  Text localUserAuthorizedList{};
  Text remoteUserAuthorizedList{};
  Text remoteMachineAuthorizedList{};
  std::int32_t secureFlags = 0;
  friend bool operator==(const Rule&, const Rule&) = default;
};
// The rule's text properties that are neither nullable nor among the first
// ones, by member name (also their state-file key), with what a new rule
// reads; the state file writes them only when they differ from that.
struct RuleText {
  std::string_view key;
  std::u16string_view member;
  Text Rule::*field;
  std::u16string_view fresh;
};
std::span<const RuleText> RuleTexts();
const RuleText* FindRuleText(TextView member);

bool EdgeTraversalOf(const Rule& rule);
std::int32_t EdgeTraversalOptionsOf(const Rule& rule);
// Putting EdgeTraversal sets the options to 1 or 0; putting the options
// reads EdgeTraversal true for 1 and false for anything else.
void SetEdgeTraversal(Rule& rule, bool on);
void SetEdgeTraversalOptions(Rule& rule, std::int32_t options);
using RulePtr = std::shared_ptr<Rule>;
// For test messages: the record as the state file writes it.
void PrintTo(const Rule& rule, std::ostream* out);

struct AppEntry {
  Text name{};
  Text processImageFileName{};
  std::int32_t ipVersion = 2;
  Text remoteAddresses = u"*";
  std::int32_t scope = 0;
  bool enabled = true;
  friend bool operator==(const AppEntry&, const AppEntry&) = default;
};
void PrintTo(const AppEntry& entry, std::ostream* out);

// The stored rules in order, with each rule object's place beside them, so
// that "is this object stored, and where" costs constant time. An object is
// stored at most once; storing it again, or a null one, throws.
class RuleList {
 public:
  using value_type = RulePtr;
  using const_iterator = std::vector<RulePtr>::const_iterator;
  using iterator = const_iterator;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  RuleList() = default;
  RuleList(std::initializer_list<RulePtr> rules) { Assign(std::vector<RulePtr>(rules)); }
  RuleList(std::vector<RulePtr> rules) { Assign(std::move(rules)); }  // NOLINT: reads like the vector it wraps
  RuleList& operator=(std::initializer_list<RulePtr> rules) {
    Assign(std::vector<RulePtr>(rules));
    return *this;
  }

  void push_back(RulePtr rule);
  void erase(std::size_t position);
  void erase(const_iterator position) { erase(static_cast<std::size_t>(position - items_.begin())); }
  void clear() {
    items_.clear();
    places_.clear();
  }

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const RulePtr& operator[](std::size_t position) const { return items_[position]; }
  const RulePtr& at(std::size_t position) const { return items_.at(position); }
  const RulePtr& front() const { return items_.front(); }
  const RulePtr& back() const { return items_.back(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  const std::vector<RulePtr>& items() const { return items_; }
  operator const std::vector<RulePtr>&() const { return items_; }  // NOLINT: for code that takes the vector

  // Where the object is stored, or npos.
  std::size_t Find(const Rule* rule) const;
  bool Holds(const RulePtr& rule) const { return rule && Find(rule.get()) != npos; }

  friend bool operator==(const RuleList& left, const RuleList& right) { return left.items_ == right.items_; }
  friend bool operator==(const RuleList& left, const std::vector<RulePtr>& right) { return left.items_ == right; }

 private:
  void Assign(std::vector<RulePtr> rules);

  std::vector<RulePtr> items_;
  std::unordered_map<const Rule*, std::size_t> places_;
};

// The legacy policy's two profiles, by the numbers GetProfileByType takes.
enum class LegacyProfile : std::int32_t { kDomain = 0, kStandard = 1 };

class Firewall {
 public:
  // Rule objects are shared: whoever holds one writes straight into the store.
  RuleList rules;
  std::vector<AppEntry> apps;        // the standard profile's, which is the current one
  std::vector<AppEntry> domainApps;  // the domain profile's
  std::vector<AppEntry>& AppsOf(LegacyProfile profile) { return profile == LegacyProfile::kDomain ? domainApps : apps; }
  const std::vector<AppEntry>& AppsOf(LegacyProfile profile) const {
    return profile == LegacyProfile::kDomain ? domainApps : apps;
  }

  // The first rule whose name matches ignoring case, or none.
  RulePtr FindRule(TextView name) const;
  // Drops the first rule of that name and says where it stood; like the real
  // collection, no match (RuleList::npos) is no error.
  std::size_t RemoveRule(TextView name);
  void AddRule(RulePtr rule) { rules.push_back(std::move(rule)); }
  bool Holds(const RulePtr& rule) const { return rules.Holds(rule); }

  // In one profile's list; the standard one unless told.
  const AppEntry* FindApp(TextView imageFileName, LegacyProfile profile = LegacyProfile::kStandard) const;
  // Stores a copy, replacing the entry of the same image file (ignoring case).
  void AddApp(const AppEntry& entry, LegacyProfile profile = LegacyProfile::kStandard);
  // kOk, or kFileNotFound when the image file is not listed.
  HResult RemoveApp(TextView imageFileName, LegacyProfile profile = LegacyProfile::kStandard);
};

// A rule set shaped like a Windows 10 machine's own, a few hundred rules:
// system programs under %SystemRoot%, %ProgramFiles% and %SystemDrive%,
// service rules of %SystemRoot%\system32\svchost.exe with their ServiceName,
// protocol and app-package rules without a program, installed programs by
// absolute path, and names shared by several rules (one per profile, per
// protocol or per direction), with both directions, actions and many
// profile sets. The same every time.
Firewall Windows10Rules();

// State file: UTF-8, one `rule`/`app`/`domain-app` record per line,
// TAB-separated Key=Value fields.
std::string Serialize(const Firewall& firewall);
// False with a message naming the line when the text is malformed.
bool Parse(std::string_view text, Firewall& firewall, std::string& error);
// The state file, then what its journal adds (see below). A missing file is
// an empty firewall.
bool Load(const std::filesystem::path& path, Firewall& firewall, std::string& error);
// Writes the whole state beside the file and renames it over the file, then
// drops the journal, which the new file contains.
bool Save(const std::filesystem::path& path, const Firewall& firewall);
// The same with the state already serialized, for a caller that needs its
// identity too.
bool Save(const std::filesystem::path& path, std::string_view stateText);
// How many state files Save has written in this process: stores in the same
// process take a new one for a change to read, as a seed saved beside them.
std::uint64_t StateFilesSaved();

// The file's bytes; a missing file reads as empty. `unreadable` is set when
// the file is there but cannot be read, which reads as empty too.
std::string ReadWhole(const std::filesystem::path& path, bool* unreadable = nullptr);

// The journal beside the state file, `<state>.journal`: the changes made
// since the state file was written, one record per line. It starts with a
// header naming the state file it extends (size and hash of its bytes), so a
// journal left over from an interrupted rewrite is known and ignored; a last
// line without its LF (a writer that died) is not a record.
std::filesystem::path JournalPath(const std::filesystem::path& statePath);
struct StateIdentity {
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  friend bool operator==(const StateIdentity&, const StateIdentity&) = default;
};
StateIdentity IdentityOf(std::string_view stateText);
// 64-bit FNV-1a over the units of a string, each taken as its unsigned value.
template <typename Units>
std::uint64_t Fnv1a(const Units& units) {
  using Unit = typename Units::value_type;
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (const Unit unit : units) {
    hash ^= static_cast<std::make_unsigned_t<Unit>>(unit);
    hash *= 0x100000001B3ULL;
  }
  return hash;
}
std::string JournalHeader(const StateIdentity& state);
// One record each, without the line end.
std::string AddRuleRecord(const Rule& rule);
std::string PutRuleRecord(std::size_t position, const Rule& rule, std::string_view member);
std::string RemoveRuleRecord(std::size_t position);
std::string AddAppRecord(const AppEntry& entry, LegacyProfile profile = LegacyProfile::kStandard);
std::string RemoveAppRecord(TextView imageFileName, LegacyProfile profile = LegacyProfile::kStandard);

struct Replay {
  std::size_t used = 0;  // bytes of whole lines taken; a torn last line is left
  bool stale = false;    // the header names another state file: nothing was applied
  std::string error;     // the first record that could not be applied (later ones still are)
};
// Applies the whole lines of `text`, journal bytes from the start (`fromStart`,
// header included) or from a record boundary further on.
Replay ReplayJournal(std::string_view text, bool fromStart, const StateIdentity& state, Firewall& firewall);

// UTF-16 to UTF-8 with `%` TAB LF CR as %25 %09 %0A %0D and lone surrogates as
// %uD800, so that any UTF-16 text survives a line-based file exactly.
// The call log also writes blanks as %20, so that its fields split on blanks.
std::string EscapeText(TextView text, bool escapeBlanks = false);
Text UnescapeText(std::string_view text);

// Refusal list: comma-separated `<Class>.<kind>.<member>[@N]`; see README.md.
class Refusals {
 public:
  Refusals() = default;
  explicit Refusals(std::string_view list);
  // Counts the call against every matching entry; true when one refuses it.
  bool Refuse(std::string_view className, std::string_view kind, TextView member);

 private:
  struct Entry {
    std::string className;
    std::string kind;
    Text member;
    int nth = 0;  // 0: every matching call
    int seen = 0;
  };
  std::vector<Entry> entries_;
};

// One line of the call log:
//   #<objid> <Class> <kind> <member> [<TYPE>[:<value>] ...] -> <result>
// Fields split on blanks; values are escaped as above, blanks as %20.
struct LoggedCall {
  int objectId = -1;
  std::string className;
  std::string kind;
  std::string member;
  std::string argType;  // empty when the call had no argument
  Text argValue;        // of the first argument, unescaped (no member takes more)
  std::string result;   // as logged: ok, refused, 0x..., TYPE:value, #id
};
bool ParseLogLine(std::string_view line, LoggedCall& call);
// Every call line of a log text, in order; other lines are skipped.
std::vector<LoggedCall> ParseLog(std::string_view text);
std::vector<LoggedCall> ReadLog(const std::filesystem::path& path);

// The calls of one process's log that go to the firewall service on Windows,
// each changing the stored set: Add, Remove, and a put on a stored rule (one
// a walk or Item handed out), whether or not it was refused. The reads of a
// walk come from one enumeration and are not among them.
int StoreChangingCalls(const std::vector<LoggedCall>& calls);

}  // namespace zelvane::standin
