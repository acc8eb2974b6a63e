// Refusals keyed by member and rule rather than by call count, so that two
// procedures that make different calls meet the same refusals: a call is
// refused when its member is listed with the key of the rule it concerns
// (the rule's program path, or its name without a temporary suffix, lower
// case).
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>

#include "shared/core/automation.h"
#include "tests/testbed/firewall/model.h"

namespace zelvane::testing {

// Puts a layer over automation objects that answers chosen calls with kAccessDenied before the
// inner object sees them. The factory wraps what CreateObject returns, and a wrapper wraps the
// objects and walks it returns in turn, so the layer follows the caller down to single rules. For
// each call a key is worked out from the rule concerned and looked up together with the member.
// Wrapped arguments are unwrapped on the way in, so the inner objects meet their own kind.
// Factory, wrappers and walks refer back to this object, which must outlive them.
class KeyedRefusals {
 public:
  // "put Name", "get ApplicationName", "call Remove", "call Add", "next Next"...
  using Refusal = std::pair<std::string, Text>;

  // The inner factory and the store are held by reference and must outlive this object; the
  // refusals are its own.
  KeyedRefusals(ObjectFactory& inner, const standin::Firewall& store, std::set<Refusal> refusals)
      : inner_(inner), store_(store), refusals_(std::move(refusals)) {}

  ObjectFactory& factory() { return factory_; }

  // The key of a rule: its program path when it has one, else its name up to
  // a temporary suffix.
  static Text KeyOf(const standin::Rule& rule) {
    // The path goes first, so a rule keeps its key while it is being renamed.
    if (!rule.applicationName.empty()) return ToLower(rule.applicationName);
    // Without a suffix, find gives npos and the whole name stays: u"Kit {unique-1}" and u"Kit"
    // both give u"kit".
    const auto suffix = rule.name.find(u" {");
    return ToLower(rule.name.substr(0, suffix));
  }

 private:
  // An exact comparison: KeyOf gives lower case, so a listed key must be lower case to match.
  bool Refused(const std::string& call, const Text& key) const { return refusals_.count({call, key}) > 0; }
  const standin::Rule* Stored(TextView name) const {
    // The first match in store order wins where names repeat. The pointer is valid only as long as
    // the store keeps the rule.
    for (const auto& rule : store_.rules) {
      if (EqualsIgnoringCase(rule->name, name)) return rule.get();
    }
    return nullptr;
  }

  class Object;
  DispatchPtr Wrap(DispatchPtr object);

  class Factory final : public ObjectFactory {
   public:
    explicit Factory(KeyedRefusals& owner) : owner_(owner) {}
    HResult FindClass(TextView progId, ClassId& found) override { return owner_.inner_.FindClass(progId, found); }
    HResult CreateObject(const ClassId& type, DispatchPtr& object) override {
      const HResult result = owner_.inner_.CreateObject(type, object);
      // Wrap passes null on, so a failed creation needs no check of its own.
      object = owner_.Wrap(object);
      return result;
    }
    // The bound object is returned unwrapped: no refusal applies to calls on it.
    HResult Bind(TextView moniker, DispatchPtr& object) override { return owner_.inner_.Bind(moniker, object); }

   private:
    KeyedRefusals& owner_;
  };

  // Reads a rule's properties without the refusals, through the inner object.
  static standin::Rule Peek(Dispatch& rule) {
    standin::Rule seen;
    Value value;
    // A property that cannot be read leaves its field at the default, and the key is then built
    // from the other one.
    if (Succeeded(rule.Get(u"ApplicationName", value))) AsText(value, seen.applicationName);
    if (Succeeded(rule.Get(u"Name", value))) AsText(value, seen.name);
    return seen;
  }

  class Object final : public Dispatch {
   public:
    Object(KeyedRefusals& owner, DispatchPtr inner) : owner_(owner), inner_(std::move(inner)) {}
    const DispatchPtr& inner() const { return inner_; }

    HResult Get(TextView member, Value& result) override {
      if (IsRule() && owner_.Refused("get " + ToUtf8(member), KeyOf(Peek(*inner_)))) return kAccessDenied;
      const HResult outcome = inner_->Get(member, result);
      Rewrap(result);
      return outcome;
    }
    HResult Put(TextView member, const Value& value) override {
      if (IsRule()) {
        // A put is judged by the rule as it would be afterwards: setting ApplicationName to
        // C:\A.exe on a rule without a path is looked up under c:\a.exe. A new name counts only
        // while there is no path.
        standin::Rule seen = Peek(*inner_);
        const Text* text = std::get_if<Text>(&value);
        if (member == u"ApplicationName" && text) seen.applicationName = *text;
        if (member == u"Name" && text && seen.applicationName.empty()) seen.name = *text;
        if (owner_.Refused("put " + ToUtf8(member), KeyOf(seen))) return kAccessDenied;
      }
      return inner_->Put(member, Unwrap(value));
    }
    HResult Call(TextView member, const std::vector<Value>& arguments, Value& result) override {
      // Stays empty when the first argument is neither an object nor text.
      Text key;
      if (!arguments.empty()) {
        if (const auto* object = std::get_if<DispatchPtr>(&arguments[0]); object && *object) {
          const auto* wrapped = dynamic_cast<const Object*>(object->get());
          key = KeyOf(Peek(wrapped ? *wrapped->inner() : **object));
        } else if (const auto* name = std::get_if<Text>(&arguments[0])) {
          // A call by name, such as Remove, is keyed by the stored rule's path if the store has
          // that name, else by the name itself.
          const standin::Rule* stored = owner_.Stored(*name);
          key = stored ? KeyOf(*stored) : KeyOf(standin::Rule{*name});
        }
      }
      if (owner_.Refused("call " + ToUtf8(member), key)) return kAccessDenied;
      std::vector<Value> passed;
      for (const Value& argument : arguments) passed.push_back(Unwrap(argument));
      const HResult outcome = inner_->Call(member, passed, result);
      Rewrap(result);
      return outcome;
    }
    HResult Enumerate(std::unique_ptr<Enumerator>& enumerator) override {
      std::unique_ptr<Enumerator> inner;
      const HResult outcome = inner_->Enumerate(inner);
      if (inner) enumerator = std::make_unique<Walk>(owner_, std::move(inner));
      return outcome;
    }

   private:
    bool IsRule() {
      Value probe;
      // Answering to Direction is what marks an object as a rule; the value read is dropped.
      return Succeeded(inner_->Get(u"Direction", probe));
    }
    void Rewrap(Value& value) {
      if (auto* object = std::get_if<DispatchPtr>(&value)) *object = owner_.Wrap(*object);
    }
    static Value Unwrap(const Value& value) {
      if (const auto* object = std::get_if<DispatchPtr>(&value)) {
        // The cast gives null for a null object or one not wrapped here, and the value then passes
        // through unchanged.
        if (const auto* wrapped = dynamic_cast<const Object*>(object->get())) return wrapped->inner();
      }
      return value;
    }
    KeyedRefusals& owner_;
    DispatchPtr inner_;
  };

  class Walk final : public Enumerator {
   public:
    Walk(KeyedRefusals& owner, std::unique_ptr<Enumerator> inner) : owner_(owner), inner_(std::move(inner)) {}
    HResult Next(Value& item) override {
      // The inner walk steps first, because the key comes from the item. A refused rule is
      // therefore already passed, and the following call goes on to the one after it.
      const HResult result = inner_->Next(item);
      if (auto* object = std::get_if<DispatchPtr>(&item); object && *object) {
        if (owner_.Refused("next Next", KeyOf(Peek(**object)))) {
          item = {};
          return kAccessDenied;
        }
        *object = owner_.Wrap(*object);
      }
      return result;
    }

   private:
    KeyedRefusals& owner_;
    std::unique_ptr<Enumerator> inner_;
  };

  ObjectFactory& inner_;
  const standin::Firewall& store_;
  std::set<Refusal> refusals_;
  Factory factory_{*this};
};

// Each call makes a new wrapper, so two wrappers can stand for one inner object; compare inner()
// rather than the wrappers.
inline DispatchPtr KeyedRefusals::Wrap(DispatchPtr object) {
  if (!object) return object;
  return std::make_shared<Object>(*this, std::move(object));
}

}  // namespace zelvane::testing
