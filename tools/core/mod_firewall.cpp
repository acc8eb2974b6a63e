#include "mod_firewall.h"

#include <utility>
#include <vector>

namespace zelvane {
namespace {

using Property = std::pair<const char16_t*, Value>;

constexpr std::int16_t kIpVersionAny = 2;
constexpr std::int16_t kScopeAll = 0;
constexpr std::int16_t kProtocolAny = 256;
constexpr std::int32_t kAllProfiles = 0x7FFFFFFF;
constexpr std::int16_t kActionBlock = 0;
constexpr std::int16_t kActionAllow = 1;
constexpr std::int16_t kDirectionIn = 1;
constexpr std::int16_t kDirectionOut = 2;

std::vector<Property> LegacyEntryProperties(FirewallAction action, const Text& ruleName, const Text& path) {
  return {{u"Name", ruleName},
          {u"ProcessImageFileName", path},
          {u"IPVersion", kIpVersionAny},
          {u"RemoteAddresses", Text(u"*")},
          {u"Scope", kScopeAll},
          {u"Enabled", action == FirewallAction::Allow}};
}

std::vector<Property> AdvancedRuleProperties(FirewallAction action, bool inbound, const Text& ruleName,
                                             const Text& path) {
  std::vector<Property> properties = {
      {u"Name", ruleName},
      {u"Description", ruleName},
      {u"ApplicationName", path},
      {u"Protocol", kProtocolAny},
      {u"Enabled", true},
      {u"Profiles", kAllProfiles},
      {u"Action", action == FirewallAction::Allow ? kActionAllow : kActionBlock},
      {u"Direction", inbound ? kDirectionIn : kDirectionOut}};
  if (inbound) properties.push_back({u"EdgeTraversal", true});
  return properties;
}

// One call's object references. Members are destroyed in reverse order of
// declaration, which releases them in the kit's fixed order: legacy entry,
// legacy list, profile, policy, manager, rule set, rule last examined,
// inbound rule, outbound rule.
struct HeldObjects {
  DispatchPtr outboundRule;
  DispatchPtr inboundRule;
  DispatchPtr examinedRule;
  std::unique_ptr<Enumerator> ruleWalk;
  DispatchPtr ruleSet;
  DispatchPtr manager;
  DispatchPtr policy;
  DispatchPtr profile;
  DispatchPtr legacyList;
  DispatchPtr legacyEntry;
};

class FirewallCall {
 public:
  FirewallCall(const FirewallContext& context, const Text& ruleName, const Text& programPath)
      : context_(context), ruleName_(ruleName), programPath_(programPath) {}

  bool Run() {
    context_.objects.Create(kFwMgr, held_.manager);
    if (held_.manager) held_.profile = ReadObject(ReadObject(held_.manager, u"LocalPolicy"), u"CurrentProfile");
    ProcessMessages();
    if (context_.OsMajorVersion < 6) {
      RunLegacy();
    } else {
      RunAdvanced();
    }
    return allSucceeded_;
  }

 private:
  void ProcessMessages() { context_.host.ProcessMessages(); }

  bool Check(HResult result) {
    if (!Succeeded(result)) allSucceeded_ = false;
    return Succeeded(result);
  }

  // Reads an object-valued property; a failure here leaves nothing to go on with.
  DispatchPtr ReadObject(const DispatchPtr& object, TextView member) {
    if (!object) return nullptr;
    Value value;
    if (!Succeeded(object->Get(member, value))) return nullptr;
    return AsObject(value);
  }

  DispatchPtr CreateRequired(TextView progId) {
    DispatchPtr object;
    if (!Check(context_.objects.Create(progId, object)) || !object) allSucceeded_ = false;
    return object;
  }

  // Writes the properties in order; every write is tried. Returns whether the
  // one that names the program took.
  bool WriteProperties(const DispatchPtr& object, const std::vector<Property>& values,
                       TextView programMember) {
    bool programWritten = false;
    for (const auto& [member, value] : values) {
      const bool written = object && Check(object->Put(member, value));
      if (written && TextView(member) == programMember) programWritten = true;
    }
    if (!object) allSucceeded_ = false;
    return programWritten;
  }

  bool CallWith(const DispatchPtr& object, TextView member, Value argument, HResult accepted = kOk) {
    if (!object) {
      allSucceeded_ = false;
      return false;
    }
    Value ignored;
    const HResult result = object->Call(member, {std::move(argument)}, ignored);
    if (result == accepted) return true;
    return Check(result);
  }

  void RunLegacy() {
    const bool adds = context_.action != FirewallAction::Remove;
    DispatchPtr entry;
    context_.objects.Create(kFwAuthorizedApplication, entry);
    held_.legacyEntry = entry;
    // The list keys its entries by program path: an entry whose path did not
    // take would be stored under another path, possibly replacing its entry.
    bool entryReady = true;
    if (adds) {
      entryReady = WriteProperties(entry, LegacyEntryProperties(context_.action, ruleName_, programPath_),
                                   u"ProcessImageFileName");
    } else if (entry) {
      // The entry is filled as for the other builds; the list's Remove takes the path.
      for (const auto& [member, value] : LegacyEntryProperties(context_.action, ruleName_, programPath_)) {
        entry->Put(member, value);
      }
    }
    held_.legacyList = ReadObject(held_.profile, u"AuthorizedApplications");
    if (adds) {
      if (entryReady) CallWith(held_.legacyList, u"Add", held_.legacyEntry);
    } else {
      // A program that is not listed is already where Remove wants it.
      CallWith(held_.legacyList, u"Remove", programPath_, kFileNotFound);
    }
    ProcessMessages();
  }

  void RunAdvanced() {
    ProcessMessages();
    held_.policy = CreateRequired(kFwPolicy2);
    held_.ruleSet = ReadObject(held_.policy, u"Rules");
    if (!held_.ruleSet) allSucceeded_ = false;
    ProcessMessages();

    const bool adds = context_.action != FirewallAction::Remove;
    // Both new rules are ready before any old one goes, so a refused creation
    // or program write cannot leave the program without its rules.
    bool replacementReady = true;
    if (adds) {
      replacementReady &= FillNewRule(held_.inboundRule, true);
      replacementReady &= FillNewRule(held_.outboundRule, false);
    }
    if (!replacementReady || !held_.ruleSet) return;

    if (!Check(held_.ruleSet->Enumerate(held_.ruleWalk)) || !held_.ruleWalk) {
      allSucceeded_ = false;
      return;  // nothing was removed, so nothing needs replacing
    }
    WalkAndRemoveMatches();
    if (!adds) {
      ProcessMessages();
      return;
    }
    CallWith(held_.ruleSet, u"Add", held_.inboundRule);
    CallWith(held_.ruleSet, u"Add", held_.outboundRule);
    ProcessMessages();
  }

  bool FillNewRule(DispatchPtr& rule, bool inbound) {
    rule = CreateRequired(kFwRule);
    const bool ready = WriteProperties(
        rule, AdvancedRuleProperties(context_.action, inbound, ruleName_, programPath_), u"ApplicationName");
    ProcessMessages();
    return rule && ready;
  }

  void WalkAndRemoveMatches() {
    const Text wantedPath = ToLower(programPath_);
    Value item;
    for (;;) {
      const HResult next = held_.ruleWalk->Next(item);
      if (next == kFalse) break;
      if (!Check(next)) break;
      held_.examinedRule = AsObject(item);
      item = {};
      Value application;
      Text applicationText;
      if (!held_.examinedRule || !Check(held_.examinedRule->Get(u"ApplicationName", application)) ||
          !AsText(application, applicationText)) {
        // A rule we cannot read may be one of this program's.
        allSucceeded_ = false;
      } else if (ToLower(applicationText) == wantedPath) {
        RemoveExamined();
        ProcessMessages();
      }
      ProcessMessages();
    }
  }

  // The rule set removes by name, and another program's rule may share it:
  // the matched rule first gets a name of its own, then that name goes.
  void RemoveExamined() {
    const DispatchPtr& rule = held_.examinedRule;
    Value nameValue;
    Text name;
    if (!Check(rule->Get(u"Name", nameValue)) || !AsText(nameValue, name)) {
      allSucceeded_ = false;
      return;
    }
    const Text uniqueName = name + context_.uniqueSuffix();
    if (!Check(rule->Put(u"Name", uniqueName))) return;
    if (!CallWith(held_.ruleSet, u"Remove", uniqueName)) rule->Put(u"Name", name);
  }

  const FirewallContext& context_;
  const Text& ruleName_;
  const Text& programPath_;
  HeldObjects held_;
  bool allSucceeded_ = true;
};

}  // namespace

bool ApplyFirewallAction(const FirewallContext& context, const Text& ruleName, const Text& programPath) {
  return FirewallCall(context, ruleName, programPath).Run();
}

}  // namespace zelvane
