#include "shared/core/automation.h"

namespace zelvane {

DispatchPtr AsObject(const Value& value) {
  if (const auto* object = std::get_if<DispatchPtr>(&value)) return *object;
  return nullptr;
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
  return false;
}

}  // namespace zelvane
