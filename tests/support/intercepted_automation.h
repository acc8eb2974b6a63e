// Automation objects that ask a policy about each call before it reaches the
// objects they wrap: the call goes through, is refused with a result code, or
// kills the run, as if the process had died at that call: what went before
// took effect, nothing from it on does, and nothing is taken back.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/core/automation.h"

namespace zelvane::testing {

// The walk of a collection is a get of its _NewEnum member, as over COM.
enum class CallKind { Create, Bind, Get, Put, Call, Next };

inline std::string_view KindName(CallKind kind) {
  switch (kind) {
    case CallKind::Create:
      return "create";
    case CallKind::Bind:
      return "bind";
    case CallKind::Get:
      return "get";
    case CallKind::Put:
      return "put";
    case CallKind::Call:
      return "call";
    case CallKind::Next:
      return "next";
  }
  return "";
}

// How an object was reached: the ProgID or moniker that made it, then each
// member that handed it out ("_NewEnum" for a walk, "Next" for its items).
using ObjectPath = std::vector<Text>;

// The path of an object reached from the one at `path` through `member`.
inline ObjectPath Extended(ObjectPath path, TextView member) {
  path.emplace_back(member);
  return path;
}

struct AutomationCall {
  CallKind kind;
  TextView member;                      // for Create and Bind the ProgID or moniker
  const ObjectPath& path;               // of the object called; empty for Create and Bind
  Dispatch* object;                     // the object called, undecorated; null for Create, Bind and Next
  const std::vector<Value>& arguments;  // undecorated: a call's arguments, a put's value
  // A walk's step is judged on the item it yields, so it is asked after the
  // step (empty at the end of the walk); empty for every other kind.
  const Value& item;
  long callsBefore;  // calls judged before this one
};

struct Verdict {
  enum class Action { Pass, Refuse, Kill };
  Action action = Action::Pass;
  HResult result = kOk;  // of a refusal

  static Verdict Passed() { return {}; }
  static Verdict Refused(HResult result = kAccessDenied) { return {Action::Refuse, result}; }
  static Verdict Killed() { return {Action::Kill, kFail}; }
};

class AutomationPolicy {
 public:
  virtual ~AutomationPolicy() = default;
  virtual Verdict Decide(const AutomationCall& call) = 0;
};

// Every call goes through: the decorator then only counts.
class PassEveryCall final : public AutomationPolicy {
 public:
  Verdict Decide(const AutomationCall&) override { return Verdict::Passed(); }
};

// The run dies at the call that follows the first `calls` (never when negative).
class KillAfter final : public AutomationPolicy {
 public:
  explicit KillAfter(long calls) : calls_(calls) {}
  Verdict Decide(const AutomationCall& call) override {
    return calls_ >= 0 && call.callsBefore >= calls_ ? Verdict::Killed() : Verdict::Passed();
  }

 private:
  long calls_;
};

class InterceptedAutomation {
 public:
  InterceptedAutomation(ObjectFactory& inner, AutomationPolicy& policy) : inner_(inner), policy_(policy) {}
  InterceptedAutomation(const InterceptedAutomation&) = delete;
  InterceptedAutomation& operator=(const InterceptedAutomation&) = delete;

  ObjectFactory& factory() { return factory_; }
  // The calls that went through or were refused; none counts after a kill.
  long calls() const { return judged_; }
  bool killed() const { return killed_; }

 private:
  class Object;
  class Walk;
  class Factory;

  // Nothing when the call is to go through; else what it returns.
  std::optional<HResult> Intercept(CallKind kind, TextView member, const ObjectPath& path, Dispatch* object,
                                   const std::vector<Value>& arguments = {}, const Value& item = {}) {
    if (killed_) return kFail;
    const Verdict verdict = policy_.Decide({kind, member, path, object, arguments, item, judged_});
    if (verdict.action == Verdict::Action::Kill) {
      killed_ = true;
      return kFail;
    }
    ++judged_;
    if (verdict.action == Verdict::Action::Refuse) return verdict.result;
    return std::nullopt;
  }
  DispatchPtr Wrap(DispatchPtr object, ObjectPath path);
  static Value Unwrap(const Value& value);
  // A creation or binding, judged first; the object it hands out wrapped.
  template <typename Make>
  HResult Made(CallKind kind, const Text& name, DispatchPtr& object, const Make& make) {
    if (const auto refused = Intercept(kind, name, {}, nullptr)) return *refused;
    const HResult result = make();
    object = Wrap(object, {name});
    return result;
  }

  class OneClass final : public ClassFactory {
   public:
    OneClass(InterceptedAutomation& owner, std::unique_ptr<ClassFactory> inner, Text progId)
        : owner_(owner), inner_(std::move(inner)), progId_(std::move(progId)) {}
    HResult CreateObject(DispatchPtr& object) override {
      return owner_.Made(CallKind::Create, progId_, object, [&] { return inner_->CreateObject(object); });
    }

   private:
    InterceptedAutomation& owner_;
    std::unique_ptr<ClassFactory> inner_;
    Text progId_;
  };

  class Factory final : public ObjectFactory {
   public:
    explicit Factory(InterceptedAutomation& owner) : owner_(owner) {}
    // A look-up asks the firewall nothing: it is neither judged nor counted.
    HResult FindClass(TextView progId, ClassId& found) override { return owner_.inner_.FindClass(progId, found); }
    HResult CreateObject(const ClassId& type, DispatchPtr& object) override {
      return owner_.Made(CallKind::Create, type.progId, object,
                         [&] { return owner_.inner_.CreateObject(type, object); });
    }
    // Each object its factory makes is judged and counted as a creation.
    HResult GetClassFactory(const ClassId& type, std::unique_ptr<ClassFactory>& factory) override {
      std::unique_ptr<ClassFactory> inner;
      const HResult result = owner_.inner_.GetClassFactory(type, inner);
      if (!Succeeded(result)) return result;
      factory = std::make_unique<OneClass>(owner_, std::move(inner), type.progId);
      return result;
    }
    HResult Bind(TextView moniker, DispatchPtr& object) override {
      return owner_.Made(CallKind::Bind, Text(moniker), object, [&] { return owner_.inner_.Bind(moniker, object); });
    }

   private:
    InterceptedAutomation& owner_;
  };

  class Walk final : public Enumerator {
   public:
    Walk(InterceptedAutomation& owner, std::unique_ptr<Enumerator> inner, ObjectPath path)
        : owner_(owner), inner_(std::move(inner)), path_(std::move(path)) {}
    HResult Next(Value& item) override {
      if (owner_.killed_) return kFail;
      const HResult result = inner_->Next(item);
      if (const auto refused = owner_.Intercept(CallKind::Next, u"Next", path_, nullptr, {}, item)) {
        item = {};
        return *refused;
      }
      if (auto* object = std::get_if<DispatchPtr>(&item)) *object = owner_.Wrap(*object, Extended(path_, u"Next"));
      return result;
    }

   private:
    InterceptedAutomation& owner_;
    std::unique_ptr<Enumerator> inner_;
    ObjectPath path_;
  };

  class Object final : public Dispatch {
   public:
    Object(InterceptedAutomation& owner, DispatchPtr inner, ObjectPath path)
        : owner_(owner), inner_(std::move(inner)), path_(std::move(path)) {}
    const DispatchPtr& inner() const { return inner_; }

    HResult Get(TextView member, Value& result) override {
      if (const auto refused = owner_.Intercept(CallKind::Get, member, path_, inner_.get())) return *refused;
      const HResult outcome = inner_->Get(member, result);
      Rewrap(result, member);
      return outcome;
    }
    HResult Put(TextView member, const Value& value) override {
      const std::vector<Value> passed = {Unwrap(value)};
      if (const auto refused = owner_.Intercept(CallKind::Put, member, path_, inner_.get(), passed)) return *refused;
      return inner_->Put(member, passed[0]);
    }
    HResult Call(TextView member, const std::vector<Value>& arguments, Value& result) override {
      std::vector<Value> passed;
      for (const Value& argument : arguments) passed.push_back(Unwrap(argument));
      if (const auto refused = owner_.Intercept(CallKind::Call, member, path_, inner_.get(), passed)) return *refused;
      const HResult outcome = inner_->Call(member, passed, result);
      Rewrap(result, member);
      return outcome;
    }
    HResult Enumerate(std::unique_ptr<Enumerator>& enumerator) override {
      if (const auto refused = owner_.Intercept(CallKind::Get, u"_NewEnum", path_, inner_.get())) return *refused;
      std::unique_ptr<Enumerator> inner;
      const HResult outcome = inner_->Enumerate(inner);
      if (inner) enumerator = std::make_unique<Walk>(owner_, std::move(inner), Extended(path_, u"_NewEnum"));
      return outcome;
    }

   private:
    void Rewrap(Value& value, TextView member) {
      if (auto* object = std::get_if<DispatchPtr>(&value)) *object = owner_.Wrap(*object, Extended(path_, member));
    }
    InterceptedAutomation& owner_;
    DispatchPtr inner_;
    ObjectPath path_;
  };

  ObjectFactory& inner_;
  AutomationPolicy& policy_;
  long judged_ = 0;
  bool killed_ = false;
  Factory factory_{*this};
};

inline DispatchPtr InterceptedAutomation::Wrap(DispatchPtr object, ObjectPath path) {
  if (!object) return object;
  return std::make_shared<Object>(*this, std::move(object), std::move(path));
}

inline Value InterceptedAutomation::Unwrap(const Value& value) {
  if (const auto* object = std::get_if<DispatchPtr>(&value)) {
    if (const auto* wrapped = dynamic_cast<const Object*>(object->get())) return wrapped->inner();
  }
  return value;
}

}  // namespace zelvane::testing
