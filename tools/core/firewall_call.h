// What both firewall procedures share: the property tables of what the kit
// stores, and the outcome of one program's change as its steps go.
#pragma once

#include <utility>
#include <vector>

#include "tools/core/firewall_action.h"

namespace zelvane::tools {

using Property = std::pair<const char16_t*, Value>;

// Reads an object-valued property; nothing when the read failed.
DispatchPtr ReadObject(const DispatchPtr& object, TextView member, HResult* result = nullptr);

// Reads a text property: the read's failure, or kFail for no object or a
// value that is not text.
HResult ReadText(const DispatchPtr& object, TextView member, Text& text);

// Writes the properties in order and stops at the first that does not take.
HResult WriteProperties(const DispatchPtr& object, const std::vector<Property>& values);

HResult CallWith(const DispatchPtr& object, TextView member, Value argument);

// How one program's change went, step by step.
class ChangeRecord {
 public:
  // Notes a failed step; returns whether the step succeeded.
  bool Check(HResult result) {
    if (Succeeded(result)) return true;
    failed_ = true;
    if (result == kAccessDenied) accessRefused_ = true;
    return false;
  }
  // Something stored for the program that could not be taken back.
  void NoteLeftChanged() { leftChanged_ = true; }
  bool Failed() const { return failed_; }

  ArgumentOutcome Outcome() const {
    if (!failed_) return ArgumentOutcome::Changed;
    if (leftChanged_) return ArgumentOutcome::ChangedInPart;
    return accessRefused_ ? ArgumentOutcome::RefusedAccess : ArgumentOutcome::NotAccepted;
  }

 private:
  bool failed_ = false;
  bool accessRefused_ = false;
  bool leftChanged_ = false;
};

// The two procedures, after the common start.
// `profileResult` says why the profile is missing when it is.
std::vector<ArgumentOutcome> ApplyToAuthorizedApplications(const FirewallContext& context, const DispatchPtr& profile,
                                                           HResult profileResult,
                                                           const std::vector<ProgramArgument>& arguments);
std::vector<ArgumentOutcome> ApplyToRuleSet(const FirewallContext& context,
                                            const std::vector<ProgramArgument>& arguments);

}  // namespace zelvane::tools
