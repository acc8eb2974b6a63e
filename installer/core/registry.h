// The few registry operations the installer makes, all on keys below
// HKEY_CLASSES_ROOT. The Windows layer maps them onto the wide registry
// routines; tests use an in-memory registry.
#pragma once

#include <vector>

#include "shared/core/text.h"

namespace zelvane::installer {

// How the registry answered a write.
enum class WriteOutcome {
  Written,
  AccessDenied,  // ERROR_ACCESS_DENIED: no right to the key
  Refused,       // any other refusal
};

enum class DeleteOutcome {
  Deleted,
  NotFound,      // the key, or a key above it, does not exist
  AccessDenied,  // ERROR_ACCESS_DENIED: no right to delete, or subkeys below it
  Refused,       // any other refusal
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Creates the key and any missing keys above it, or opens it when it exists;
  // its values and subkeys stay as they are.
  virtual WriteOutcome CreateKey(const Text& path) = 0;
  // As CreateKey, then stores `data` as the REG_SZ value `valueName` (the
  // empty name is the key's default value). Written when both were accepted.
  virtual WriteOutcome SetString(const Text& path, const Text& valueName, const Text& data) = 0;
  // Deletes a key without subkeys, together with its values.
  virtual DeleteOutcome DeleteKey(const Text& path) = 0;
  // The names of the key's subkeys; none when it cannot be read.
  virtual std::vector<Text> SubkeyNames(const Text& path) = 0;
};

}  // namespace zelvane::installer
