// The installer's registry on HKEY_CLASSES_ROOT, through the wide routines so
// that paths outside the ANSI code page are stored exactly.
#pragma once

#include "installer/core/registry.h"

namespace zelvane::installer::win {

class ClassesRootRegistry final : public Registry {
 public:
  WriteOutcome CreateKey(const Text& path) override;
  WriteOutcome SetString(const Text& path, const Text& valueName, const Text& data) override;
  DeleteOutcome DeleteKey(const Text& path) override;
  std::vector<Text> SubkeyNames(const Text& path) override;
};

}  // namespace zelvane::installer::win
