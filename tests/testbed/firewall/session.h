// The stand-in's object layer: the firewall objects by class and member name,
// with refusals, validation, the call log and the store. Both adapters (the
// core fake and the COM server) only translate their values into Variant and
// back, so the two behave and log alike.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tests/testbed/firewall/model.h"
#include "tests/testbed/firewall/store.h"

namespace zelvane::standin {

enum class ObjectClass {
  FwMgr,
  LocalPolicy,
  Profile,
  AuthorizedApplications,
  AuthorizedApplication,
  FwPolicy2,
  Rules,
  Rule,
  Enum,
};
std::string_view ClassName(ObjectClass objectClass);

struct Node;
using NodePtr = std::shared_ptr<Node>;

struct NullText {};  // a null BSTR: what an unset ApplicationName reads as
// A SAFEARRAY of VARIANTs that each hold a BSTR (VT_ARRAY | VT_VARIANT), as
// Interfaces takes and reads it.
struct TextList {
  std::vector<Text> items;
};
struct ErrorCode {  // VT_ERROR; DISP_E_PARAMNOTFOUND marks an omitted argument
  std::uint32_t code = kParamNotFound;
};
// Any other argument type the caller passed, kept for the log, with the text
// and number it converts to, if it does.
struct Other {
  std::string type;
  std::optional<Text> text;
  std::optional<std::int32_t> number;
};
using Variant =
    std::variant<std::monostate, ErrorCode, Text, NullText, std::int16_t, std::int32_t, bool, NodePtr, TextList, Other>;

struct Node {
  int id = 0;
  ObjectClass objectClass = ObjectClass::FwMgr;
  // Made by its ProgID: a rule or entry of the caller's own, which the store
  // only ever copies; its puts are refused only by validation.
  bool fresh = false;
  RulePtr rule;                   // Rule: the stored rule itself when handed out by the store
  std::shared_ptr<AppEntry> app;  // AuthorizedApplication: always a detached copy
  // Profile, AuthorizedApplications and a walk of entries: whose list.
  LegacyProfile profile = LegacyProfile::kStandard;
  // Enum: what _NewEnum saw, and how far the walk got.
  bool walksRules = true;
  std::vector<RulePtr> rules;
  std::vector<AppEntry> apps;
  size_t position = 0;
};

struct Member {
  std::u16string_view name;
  enum Kind { kReadOnly, kReadWrite, kMethod } kind;
};
// Index + 1 is the member's DISPID; _NewEnum is also reachable as DISPID_NEWENUM.
std::span<const Member> Members(ObjectClass objectClass);
const Member* FindMember(ObjectClass objectClass, TextView name);

class Session {
 public:
  struct Options {
    std::filesystem::path statePath{};  // empty: in memory only
    std::string refusals{};             // E_ACCESSDENIED; see README.md
    std::string invalid{};              // E_INVALIDARG for puts on objects not stored; same syntax
    // False, as for a caller whose token is not elevated: every change of the
    // stored set (Add, Remove, a put on a stored rule) is E_ACCESSDENIED.
    bool callerMayChange = true;
    std::function<void(const std::string& line)> logSink{};
    bool keepLog = true;                      // also in log(); false: only to the sink
    std::unique_ptr<StoreSharing> sharing{};  // null: stores of this process share the state file
  };
  Session() : Session(Options()) {}
  explicit Session(Options options);

  // The store, loaded on first use, for seeding and inspecting directly: with
  // a state file, what is edited here is written out whole at the next change.
  Firewall& firewall();
  const std::vector<std::string>& log() const { return log_; }
  // Lets go of the state file (see Store::Close); the store is read again on next use.
  void Close() { store_.Close(); }

  HResult Create(TextView progId, NodePtr& object);
  // `new:<ProgID>`, also at the end of a longer moniker; anything else is not registered.
  HResult Bind(TextView moniker, NodePtr& object);
  HResult Get(const NodePtr& object, TextView member, Variant& result);
  HResult Put(const NodePtr& object, TextView member, const Variant& value);
  HResult Call(const NodePtr& object, TextView member, const std::vector<Variant>& arguments, Variant& result);
  // One step of a walk from _NewEnum: kOk with the item, kFalse at the end.
  HResult Next(const NodePtr& walk, Variant& item);
  void Reset(const NodePtr& walk) { walk->position = 0; }

  // A line that is not a call (state file trouble); the log parser skips it.
  void Note(const std::string& text);

 private:
  NodePtr MakeNode(ObjectClass objectClass);
  NodePtr MakeRuleNode(RulePtr rule, bool fresh = false);
  NodePtr MakeAppNode(const AppEntry& entry, bool fresh = false);
  NodePtr MakeProfileNode(ObjectClass objectClass, LegacyProfile profile);
  void Write(const NodePtr& object, std::string_view kind, TextView member, const std::vector<Variant>& arguments,
             const std::string& result);
  HResult GetValue(const Node& object, TextView member, Variant& result);
  HResult PutValue(Node& object, TextView member, const Variant& value);
  HResult Invoke(const Node& object, TextView member, const std::vector<Variant>& arguments, Variant& result);
  HResult InvokeOnApps(const Node& object, TextView member, const Variant& argument, Variant& result);
  HResult InvokeOnRules(TextView member, const Variant& argument, Variant& result);

  Options options_;
  Refusals refusals_;
  Refusals invalid_;
  Store store_;
  int nextId_ = 1;
  std::vector<std::string> log_;
};

// How a value appears in the log: TYPE:value, e.g. I2:256, BSTR:C:\x\a.exe, DISPATCH:#5.
std::string LogForm(const Variant& value);
std::string ResultForm(HResult result);

}  // namespace zelvane::standin
