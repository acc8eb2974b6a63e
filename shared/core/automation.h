// Late-bound automation as the kit uses it: objects made by ProgID (or bound by
// moniker) and driven by member name, with values of a few fixed types.
// The Windows layer maps this onto IDispatch; tests use in-memory fakes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "shared/core/text.h"

namespace zelvane {

// COM-style result codes, so that the core can tell success from failure
// and the adapters can pass the platform's codes through unchanged.
using HResult = std::int32_t;
inline constexpr HResult kOk = 0;
inline constexpr HResult kFalse = 1;  // enumeration finished
inline constexpr HResult kFail = static_cast<HResult>(0x80004005);
inline constexpr HResult kAccessDenied = static_cast<HResult>(0x80070005);
inline constexpr HResult kFileNotFound = static_cast<HResult>(0x80070002);
inline constexpr HResult kClassNotRegistered = static_cast<HResult>(0x80040154);
inline constexpr HResult kNoInterface = static_cast<HResult>(0x80004002);
inline constexpr bool Succeeded(HResult result) { return result >= 0; }

class Dispatch;
using DispatchPtr = std::shared_ptr<Dispatch>;

// An argument left out, so that the callee applies its own default.
struct Omitted {
  friend bool operator==(Omitted, Omitted) = default;
};

// The automation value types the kit passes: VT_EMPTY, VT_ERROR (omitted),
// VT_BSTR, VT_I2, VT_I4, VT_BOOL (-1/0) and VT_DISPATCH.
using Value = std::variant<std::monostate, Omitted, Text, std::int16_t, std::int32_t, bool, DispatchPtr>;

class Enumerator {
 public:
  virtual ~Enumerator() = default;
  // kOk with the next item, kFalse at the end, or a failure code.
  virtual HResult Next(Value& item) = 0;
};

class Dispatch {
 public:
  virtual ~Dispatch() = default;
  virtual HResult Get(TextView member, Value& result) = 0;
  virtual HResult Put(TextView member, const Value& value) = 0;
  virtual HResult Call(TextView member, const std::vector<Value>& arguments, Value& result) = 0;
  // The walk of a collection through its _NewEnum member.
  virtual HResult Enumerate(std::unique_ptr<Enumerator>& enumerator) = 0;
};

// A class as FindClass found it: its ProgID, and what the platform needs to
// make its objects (the CLSID on Windows).
struct ClassId {
  Text progId;
  std::array<std::uint8_t, 16> platformId{};
};

// One class's own maker of objects, kept while it is held.
class ClassFactory {
 public:
  virtual ~ClassFactory() = default;
  virtual HResult CreateObject(DispatchPtr& object) = 0;
};

class ObjectFactory {
 public:
  virtual ~ObjectFactory() = default;
  // Looks the ProgID up (on Windows in the registry, which is what costs).
  virtual HResult FindClass(TextView progId, ClassId& found) = 0;
  // Each creation finds the class's server anew (under Wine it reads the
  // registry again each time).
  virtual HResult CreateObject(const ClassId& type, DispatchPtr& object) = 0;
  // The class's own factory, found once; a failure where the class gives
  // none. A platform without class factories gives none for any class.
  virtual HResult GetClassFactory(const ClassId& type, std::unique_ptr<ClassFactory>& factory);
  virtual HResult Bind(TextView moniker, DispatchPtr& object) = 0;
};

// Makes objects by ProgID for one run, looking each ProgID up once: a run
// makes many objects of few classes.
class ObjectMaker {
 public:
  explicit ObjectMaker(ObjectFactory& factory) : factory_(factory) {}
  // An object of a class the run makes once (the firewall's policy, its
  // manager). An object that was made, or the failure; "made" without an
  // object is kFail.
  HResult Create(TextView progId, DispatchPtr& object);
  // An object of a class the run makes many of (a rule per program and
  // direction): through the class's factory, asked for once and kept until
  // the maker goes; where the class gives none, as Create makes it.
  HResult CreateOneOfMany(TextView progId, DispatchPtr& object);

 private:
  struct Found {
    HResult result = kFail;
    ClassId type;
    bool factoryAsked = false;
    std::unique_ptr<ClassFactory> factory;  // none when the class gives none
  };
  Found& Look(TextView progId);
  ObjectFactory& factory_;
  std::vector<Found> found_;
};

// Helpers that turn a Value into what the caller expects; false when the value
// does not have that form.
DispatchPtr AsObject(const Value& value);
// "Take it as text": a string as it is, an empty or null value as the empty text.
bool AsText(const Value& value, Text& text);

// The result of a call that hands out an object (or an enumerator), with an
// object missing after success counted as kFail: the caller cannot go on.
template <typename Pointer>
HResult RequireObject(HResult result, const Pointer& object) {
  return Succeeded(result) && !object ? kFail : result;
}

// The late-bound steps, each on an object that may be missing (kFail or
// nothing then), so that a chain of reads needs no check between its links.

// Reads an object-valued property; nothing when the read failed.
DispatchPtr ReadObject(const DispatchPtr& object, TextView member, HResult* result = nullptr);

// Reads a text property: the read's failure, or kFail for no object or a
// value that is not text.
HResult ReadText(const DispatchPtr& object, TextView member, Text& text);

// A member and the value it is to get.
using Property = std::pair<const char16_t*, Value>;

// Writes the properties in order and stops at the first that does not take.
HResult WriteProperties(const DispatchPtr& object, const std::vector<Property>& values);

// Calls a method with one argument, its result unused.
HResult CallWith(const DispatchPtr& object, TextView member, Value argument);

// Walks the collection's items, each handed to `visit` as an object (null
// for an item that is not one) after the walk has let go of it. kOk when the
// walk came to its end; otherwise the failure that stopped it, kFail for a
// collection that gave no walk.
HResult ForEachItem(const DispatchPtr& collection, const std::function<void(const DispatchPtr&)>& visit);

}  // namespace zelvane
