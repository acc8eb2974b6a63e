// Policies of the intercepted automation that make a firewall refuse calls:
// by the stand-in's list of members, or by member and the rule concerned.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "tests/support/intercepted_automation.h"
#include "tests/testbed/firewall/model.h"

namespace zelvane::testing {

// The stand-in firewall's name of the class an object belongs to, told from
// how it was reached; "-" for the factory's own calls.
inline std::string FirewallClassOf(const ObjectPath& path) {
  if (path.empty()) return "-";
  if (path.size() == 1) {
    const Text made = ToLower(path[0]);
    const std::size_t at = made.rfind(u"new:");  // a moniker names its class last
    const Text progId = at == Text::npos ? made : made.substr(at + 4);
    if (progId == u"hnetcfg.fwrule") return "Rule";
    if (progId == u"hnetcfg.fwauthorizedapplication") return "AuthorizedApplication";
    if (progId == u"hnetcfg.fwpolicy2") return "FwPolicy2";
    if (progId == u"hnetcfg.fwmgr") return "FwMgr";
    return ToUtf8(path[0]);
  }
  const Text& member = path.back();
  if (member == u"_NewEnum") return "Enum";
  if (member == u"CurrentProfile" || member == u"GetProfileByType") return "Profile";
  if (member == u"Next" || member == u"Item") {
    // An item of the collection, itself reached directly or through its walk.
    const std::size_t collection =
        path.size() >= 3 && path[path.size() - 2] == u"_NewEnum" ? path.size() - 3 : path.size() - 2;
    const std::string of = FirewallClassOf(ObjectPath(path.begin(), path.begin() + collection + 1));
    if (of == "Rules") return "Rule";
    if (of == "AuthorizedApplications") return "AuthorizedApplication";
    return of + " item";
  }
  return ToUtf8(member);
}

// Made by the caller, not handed out by the firewall.
inline bool MadeByTheCaller(const ObjectPath& path) { return path.size() == 1; }

// The stand-in's refusal list, `<Class>.<kind>.<member>[@N]` (see
// tests/testbed/firewall/README.md), each refusal E_ACCESSDENIED. A new rule
// asks the firewall nothing: its puts are neither refused nor counted.
class ListedRefusals final : public AutomationPolicy {
 public:
  explicit ListedRefusals(std::string_view list) : list_(list) {}
  int refused() const { return refused_; }

  Verdict Decide(const AutomationCall& call) override {
    const std::string className = FirewallClassOf(call.path);
    if (call.kind == CallKind::Put && className == "Rule" && MadeByTheCaller(call.path)) return Verdict::Passed();
    if (!list_.Refuse(className, KindName(call.kind), call.member)) return Verdict::Passed();
    ++refused_;
    return Verdict::Refused();
  }

 private:
  standin::Refusals list_;
  int refused_ = 0;
};

// Refusals keyed by member and rule rather than by call count, so that two
// procedures that make different calls meet the same refusals: a call is
// refused when its member is listed with the key of the rule it concerns
// (the rule's program path, or its name without a temporary suffix, lower
// case).
class RuleKeyRefusals final : public AutomationPolicy {
 public:
  // "put Name", "get ApplicationName", "call Remove", "call Add", "next Next"...
  using Refusal = std::pair<std::string, Text>;

  RuleKeyRefusals(const standin::Firewall& store, std::set<Refusal> refusals)
      : store_(store), refusals_(std::move(refusals)) {}

  // The key of a rule: its program path when it has one, else its name up to
  // a temporary suffix.
  static Text KeyOf(const standin::Rule& rule) {
    if (!rule.applicationName.empty()) return ToLower(rule.applicationName);
    const auto suffix = rule.name.find(u" {");
    return ToLower(rule.name.substr(0, suffix));
  }

  Verdict Decide(const AutomationCall& call) override {
    const std::string listed = std::string(KindName(call.kind)) + " " + ToUtf8(call.member);
    const auto refusedFor = [&](const Text& key) {
      return refusals_.count({listed, key}) > 0 ? Verdict::Refused() : Verdict::Passed();
    };
    const bool onARule = FirewallClassOf(call.path) == "Rule";
    switch (call.kind) {
      case CallKind::Get:
        return onARule ? refusedFor(KeyOf(Peek(*call.object))) : Verdict::Passed();
      case CallKind::Put:
        return onARule ? refusedFor(KeyOf(AfterPut(*call.object, call.member, call.arguments.at(0))))
                       : Verdict::Passed();
      case CallKind::Call:
        return refusedFor(KeyOfArgument(call.arguments));
      case CallKind::Next:
        if (const auto* object = std::get_if<DispatchPtr>(&call.item); object && *object)
          return refusedFor(KeyOf(Peek(**object)));
        return Verdict::Passed();
      default:
        return Verdict::Passed();
    }
  }

 private:
  // A rule's properties as the object reads them, past the refusals.
  static standin::Rule Peek(Dispatch& rule) {
    standin::Rule seen;
    Value value;
    if (Succeeded(rule.Get(u"ApplicationName", value))) AsText(value, seen.applicationName);
    if (Succeeded(rule.Get(u"Name", value))) AsText(value, seen.name);
    return seen;
  }
  // The rule as the put would leave it: a name keys it only without a path.
  static standin::Rule AfterPut(Dispatch& rule, TextView member, const Value& value) {
    standin::Rule seen = Peek(rule);
    const Text* text = std::get_if<Text>(&value);
    if (member == u"ApplicationName" && text) seen.applicationName = *text;
    if (member == u"Name" && text && seen.applicationName.empty()) seen.name = *text;
    return seen;
  }
  // The rule a collection's method is given: the object, or the name of a stored rule.
  Text KeyOfArgument(const std::vector<Value>& arguments) const {
    if (arguments.empty()) return {};
    if (const auto* object = std::get_if<DispatchPtr>(&arguments[0]); object && *object) return KeyOf(Peek(**object));
    if (const auto* name = std::get_if<Text>(&arguments[0])) {
      for (const auto& rule : store_.rules) {
        if (EqualsIgnoringCase(rule->name, *name)) return KeyOf(*rule);
      }
      return KeyOf(standin::Rule{*name});
    }
    return {};
  }

  const standin::Firewall& store_;
  std::set<Refusal> refusals_;
};

}  // namespace zelvane::testing
