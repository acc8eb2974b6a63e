// How one program's change goes as the firewall procedures take its steps.
#pragma once

#include "tools/core/firewall/firewall_action.h"

namespace zelvane::tools {

// How one program's change went, step by step.
class ChangeRecord {
 public:
  // Takes a step's result in; returns whether the step took.
  bool Record(HResult result) {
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

}  // namespace zelvane::tools
