// The stand-in firewall's data: rules, authorized applications, the state
// file that tests seed and read, the refusal list and the call-log format.
// Portable, so that native tests and the Windows COM server share one model.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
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

struct Rule {
  Text name{};
  Text description{};
  Text applicationName{};
  bool applicationNameSet = false;  // never set: reads as a null string
  std::int32_t protocol = 256;
  bool enabled = false;
  std::int32_t profiles = 2147483647;
  std::int32_t action = 1;
  std::int32_t direction = 1;
  bool edgeTraversal = false;
  friend bool operator==(const Rule&, const Rule&) = default;
};
using RulePtr = std::shared_ptr<Rule>;

struct AppEntry {
  Text name{};
  Text processImageFileName{};
  std::int32_t ipVersion = 2;
  Text remoteAddresses = u"*";
  std::int32_t scope = 0;
  bool enabled = true;
  friend bool operator==(const AppEntry&, const AppEntry&) = default;
};

class Firewall {
 public:
  // Rule objects are shared: whoever holds one writes straight into the store.
  std::vector<RulePtr> rules;
  std::vector<AppEntry> apps;

  // The first rule whose name matches ignoring case, or none.
  RulePtr FindRule(TextView name) const;
  // Drops the first rule of that name; like the real collection, no match is no error.
  void RemoveRule(TextView name);
  void AddRule(RulePtr rule) { rules.push_back(std::move(rule)); }
  bool Holds(const RulePtr& rule) const;

  const AppEntry* FindApp(TextView imageFileName) const;
  // Stores a copy, replacing the entry of the same image file (ignoring case).
  void AddApp(const AppEntry& entry);
  // kOk, or kFileNotFound when the image file is not listed.
  HResult RemoveApp(TextView imageFileName);
};

// State file: UTF-8, one `rule`/`app` record per line, TAB-separated Key=Value fields.
std::string Serialize(const Firewall& firewall);
// False with a message naming the line when the text is malformed.
bool Parse(std::string_view text, Firewall& firewall, std::string& error);
// A missing file is an empty firewall.
bool Load(const std::filesystem::path& path, Firewall& firewall, std::string& error);
bool Save(const std::filesystem::path& path, const Firewall& firewall);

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

}  // namespace zelvane::standin
