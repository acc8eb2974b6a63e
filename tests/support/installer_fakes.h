// Stand-ins for what the installer asks of its platform besides the
// registry: where it runs from, and the objects it never makes.
#pragma once

#include "installer/core/installer_host.h"
#include "shared/core/automation.h"

namespace zelvane::installer::testing {

// The running executable's path, as the test sets it.
struct FixedLocation final : ProgramLocation {
  Text ModulePath() override { return path; }
  Text path = uR"(C:\Kit\Verbhook.exe)";
};

// No automation object is registered.
struct NoObjects final : ObjectFactory {
  HResult FindClass(TextView, ClassId&) override { return kClassNotRegistered; }
  HResult CreateObject(const ClassId&, DispatchPtr&) override { return kClassNotRegistered; }
  HResult Bind(TextView, DispatchPtr&) override { return kClassNotRegistered; }
};

}  // namespace zelvane::installer::testing
