#include "shared/core/automation.h"

namespace zelvane {

DispatchPtr AsObject(const Value& value) {
  if (const auto* object = std::get_if<DispatchPtr>(&value)) return *object;
  return nullptr;
}

HResult ObjectFactory::GetClassFactory(const ClassId&, std::unique_ptr<ClassFactory>&) { return kNoInterface; }

ObjectMaker::Found& ObjectMaker::Look(TextView progId) {
  for (Found& found : found_) {
    if (found.type.progId == progId) return found;
  }
  Found looked;
  looked.result = factory_.FindClass(progId, looked.type);
  looked.type.progId = Text(progId);
  return found_.emplace_back(std::move(looked));
}

HResult ObjectMaker::Create(TextView progId, DispatchPtr& object) {
  const Found& found = Look(progId);
  if (!Succeeded(found.result)) return found.result;
  object = nullptr;
  return RequireObject(factory_.CreateObject(found.type, object), object);
}

HResult ObjectMaker::CreateOneOfMany(TextView progId, DispatchPtr& object) {
  Found& found = Look(progId);
  if (!Succeeded(found.result)) return found.result;
  if (!found.factoryAsked) {
    found.factoryAsked = true;
    if (!Succeeded(factory_.GetClassFactory(found.type, found.factory))) found.factory = nullptr;
  }
  object = nullptr;
  const HResult made = found.factory ? found.factory->CreateObject(object) : factory_.CreateObject(found.type, object);
  return RequireObject(made, object);
}

bool AsText(const Value& value, Text& text) {
  if (const auto* string = std::get_if<Text>(&value)) {
    text = *string;
    return true;
  }
  if (std::holds_alternative<std::monostate>(value)) {
    text.clear();
    return true;
  }
  // Numbers, flags, objects and `Omitted` are refused, and `text` keeps its old content.
  return false;
}

DispatchPtr ReadObject(const DispatchPtr& object, TextView member, HResult* result) {
  if (!object) return nullptr;
  Value value;
  const HResult read = object->Get(member, value);
  const DispatchPtr found = Succeeded(read) ? AsObject(value) : nullptr;
  if (result) *result = RequireObject(read, found);
  return found;
}

HResult ReadText(const DispatchPtr& object, TextView member, Text& text) {
  if (!object) return kFail;
  Value value;
  const HResult read = object->Get(member, value);
  if (!Succeeded(read)) return read;
  return AsText(value, text) ? kOk : kFail;
}

HResult WriteProperties(const DispatchPtr& object, const std::vector<Property>& values) {
  if (!object) return kFail;
  for (const auto& [member, value] : values) {
    const HResult written = object->Put(member, value);
    if (!Succeeded(written)) return written;
  }
  return kOk;
}

HResult CallWith(const DispatchPtr& object, TextView member, Value argument) {
  if (!object) return kFail;
  Value ignored;
  return object->Call(member, {std::move(argument)}, ignored);
}

HResult ForEachItem(const DispatchPtr& collection, const std::function<void(const DispatchPtr&)>& visit) {
  if (!collection) return kFail;
  std::unique_ptr<Enumerator> walk;
  const HResult started = RequireObject(collection->Enumerate(walk), walk);
  if (!Succeeded(started)) return started;
  Value item;
  for (;;) {
    const HResult next = walk->Next(item);
    // Tested before `Succeeded`, because `kFalse` is 1 and would count as success.
    if (next == kFalse) return kOk;
    if (!Succeeded(next)) return next;
    const DispatchPtr object = AsObject(item);
    item = {};
    visit(object);
  }
}

}  // namespace zelvane
