// Objects that stop answering after a given number of automation calls, as
// if the process had been killed there: the calls before it took effect,
// none after it does, and nothing is taken back.
#pragma once

#include <memory>

#include "shared/core/automation.h"

namespace zelvane::testing {

// Passes automation calls on to the real objects until a set number has been made, then answers
// kFail without touching them. The factory, the objects and the walks share one counter through
// Allow, which they ask before passing a call on, so the limit holds across everything reached
// from the factory. Returned objects are wrapped to stay under the count, and wrapped arguments
// are unwrapped before they go in. The parts refer back to this object, which must outlive them,
// as must the inner factory.
class KillSwitch {
 public:
  KillSwitch(ObjectFactory& inner, long callsBeforeKill) : inner_(inner), left_(callsBeforeKill) {}

  ObjectFactory& factory() { return factory_; }
  // Counts only the calls let through; those after the kill do not add to it.
  long callsMade() const { return made_; }

  // False from the kill on; counts the call otherwise.
  bool Allow() {
    // A negative limit never kills. With a limit of 3 the calls that find made_ at 0, 1 and 2
    // pass; the fourth is refused and made_ stays 3.
    if (left_ >= 0 && made_ >= left_) return false;
    ++made_;
    return true;
  }
  DispatchPtr Wrap(DispatchPtr object);

 private:
  class Factory final : public ObjectFactory {
   public:
    explicit Factory(KillSwitch& owner) : owner_(owner) {}
    // A look-up asks the firewall nothing: only creations count.
    HResult FindClass(TextView progId, ClassId& found) override { return owner_.inner_.FindClass(progId, found); }
    HResult CreateObject(const ClassId& type, DispatchPtr& object) override {
      if (!owner_.Allow()) return kFail;
      const HResult result = owner_.inner_.CreateObject(type, object);
      object = owner_.Wrap(object);
      return result;
    }
    HResult Bind(TextView moniker, DispatchPtr& object) override {
      if (!owner_.Allow()) return kFail;
      const HResult result = owner_.inner_.Bind(moniker, object);
      object = owner_.Wrap(object);
      return result;
    }

   private:
    KillSwitch& owner_;
  };

  class Walk final : public Enumerator {
   public:
    Walk(KillSwitch& owner, std::unique_ptr<Enumerator> inner) : owner_(owner), inner_(std::move(inner)) {}
    HResult Next(Value& item) override {
      // Each step of a walk counts as a call, so the kill can fall in the middle of an
      // enumeration.
      if (!owner_.Allow()) return kFail;
      const HResult result = inner_->Next(item);
      if (auto* object = std::get_if<DispatchPtr>(&item)) *object = owner_.Wrap(*object);
      return result;
    }

   private:
    KillSwitch& owner_;
    std::unique_ptr<Enumerator> inner_;
  };

  class Object final : public Dispatch {
   public:
    Object(KillSwitch& owner, DispatchPtr inner) : owner_(owner), inner_(std::move(inner)) {}
    const DispatchPtr& inner() const { return inner_; }
    HResult Get(TextView member, Value& result) override {
      if (!owner_.Allow()) return kFail;
      const HResult outcome = inner_->Get(member, result);
      if (auto* object = std::get_if<DispatchPtr>(&result)) *object = owner_.Wrap(*object);
      return outcome;
    }
    HResult Put(TextView member, const Value& value) override {
      if (!owner_.Allow()) return kFail;
      // Only the put itself is counted; unwrapping the value makes no call on it.
      return inner_->Put(member, Unwrap(value));
    }
    HResult Call(TextView member, const std::vector<Value>& arguments, Value& result) override {
      if (!owner_.Allow()) return kFail;
      std::vector<Value> passed;
      for (const Value& argument : arguments) passed.push_back(Unwrap(argument));
      const HResult outcome = inner_->Call(member, passed, result);
      if (auto* object = std::get_if<DispatchPtr>(&result)) *object = owner_.Wrap(*object);
      return outcome;
    }
    HResult Enumerate(std::unique_ptr<Enumerator>& enumerator) override {
      if (!owner_.Allow()) return kFail;
      std::unique_ptr<Enumerator> inner;
      const HResult outcome = inner_->Enumerate(inner);
      // Without an inner walk the caller's enumerator is left as it was.
      if (inner) enumerator = std::make_unique<Walk>(owner_, std::move(inner));
      return outcome;
    }

   private:
    static Value Unwrap(const Value& value) {
      if (const auto* object = std::get_if<DispatchPtr>(&value)) {
        // The inner object must get back its own kind, not the wrapper; null, or an object not
        // wrapped here, passes unchanged.
        if (const auto* wrapped = dynamic_cast<const Object*>(object->get())) return wrapped->inner();
      }
      return value;
    }
    KillSwitch& owner_;
    DispatchPtr inner_;
  };

  ObjectFactory& inner_;
  long left_;
  long made_ = 0;
  Factory factory_{*this};
};

// Null stays null, so callers can wrap the result of a failed call unchecked.
inline DispatchPtr KillSwitch::Wrap(DispatchPtr object) {
  if (!object) return object;
  return std::make_shared<Object>(*this, std::move(object));
}

}  // namespace zelvane::testing
