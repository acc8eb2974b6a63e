// What a run asks of the platform's object factory, counted: ProgIDs looked
// up, objects made one by one, class factories asked for and held, and the
// objects each made. A class named in `givesNoFactory` gives none, as a
// class whose server offers no factory does.
#pragma once

#include <map>
#include <memory>
#include <set>

#include "shared/core/automation.h"

namespace zelvane::testing {

struct CountedObjects final : ObjectFactory {
  ObjectFactory& inner;
  std::set<Text> givesNoFactory;
  std::map<Text, int> lookUps, madeOneByOne, factoryRequests, madeByFactory;
  int factoriesHeld = 0;

  explicit CountedObjects(ObjectFactory& inner) : inner(inner) {}
  HResult FindClass(TextView progId, ClassId& found) override {
    ++lookUps[Text(progId)];
    return inner.FindClass(progId, found);
  }
  HResult CreateObject(const ClassId& type, DispatchPtr& object) override {
    ++madeOneByOne[type.progId];
    return inner.CreateObject(type, object);
  }
  HResult GetClassFactory(const ClassId& type, std::unique_ptr<ClassFactory>& factory) override {
    ++factoryRequests[type.progId];
    if (givesNoFactory.count(type.progId)) return kClassNotRegistered;
    std::unique_ptr<ClassFactory> found;
    const HResult result = inner.GetClassFactory(type, found);
    if (Succeeded(result)) factory = std::make_unique<Held>(*this, std::move(found), type.progId);
    return result;
  }
  HResult Bind(TextView moniker, DispatchPtr& object) override { return inner.Bind(moniker, object); }

 private:
  class Held final : public ClassFactory {
   public:
    Held(CountedObjects& owner, std::unique_ptr<ClassFactory> inner, Text progId)
        : owner_(owner), inner_(std::move(inner)), progId_(std::move(progId)) {
      ++owner_.factoriesHeld;
    }
    ~Held() override { --owner_.factoriesHeld; }
    HResult CreateObject(DispatchPtr& object) override {
      ++owner_.madeByFactory[progId_];
      return inner_->CreateObject(object);
    }

   private:
    CountedObjects& owner_;
    std::unique_ptr<ClassFactory> inner_;
    Text progId_;
  };
};

}  // namespace zelvane::testing
