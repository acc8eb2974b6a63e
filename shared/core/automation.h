// Late-bound automation as the kit uses it: objects made by ProgID (or bound by
// moniker) and driven by member name, with values of a few fixed types.
// The Windows layer maps this onto IDispatch; tests use in-memory fakes.
#pragma once

#include <cstdint>
#include <memory>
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

class ObjectFactory {
 public:
  virtual ~ObjectFactory() = default;
  virtual HResult Create(TextView progId, DispatchPtr& object) = 0;
  virtual HResult Bind(TextView moniker, DispatchPtr& object) = 0;
};

// Helpers that turn a Value into what the caller expects; false when the value
// does not have that form.
DispatchPtr AsObject(const Value& value);
// "Take it as text": a string as it is, an empty or null value as the empty text.
bool AsText(const Value& value, Text& text);

}  // namespace zelvane
