// The few registry operations the installer makes, all on keys below
// HKEY_CLASSES_ROOT. The Windows layer maps them onto the wide registry
// routines; tests use an in-memory registry.
#pragma once

#include "shared/core/text.h"

namespace zelvane::installer {

enum class DeleteOutcome {
  Deleted,
  NotFound,  // the key, or a key above it, does not exist
  Refused,   // subkeys below it, no right to delete, or any other refusal
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Creates the key and any missing keys above it, or opens it when it exists;
  // its values and subkeys stay as they are. True when the registry agreed.
  virtual bool CreateKey(const Text& path) = 0;
  // As CreateKey, then stores `data` as the REG_SZ value `valueName` (the
  // empty name is the key's default value). True when both were accepted.
  virtual bool SetString(const Text& path, const Text& valueName, const Text& data) = 0;
  // Deletes a key without subkeys, together with its values.
  virtual DeleteOutcome DeleteKey(const Text& path) = 0;
};

}  // namespace zelvane::installer
