// Who may write the elevated tools' table of shared runs: the descriptor its
// objects are made with, and whether one found already there can be trusted,
// both as SDDL text.
#pragma once

#include "shared/core/text.h"

namespace zelvane::tools {

// Only the administrators and the system may reach the object, under the
// administrators' ownership, and the high label keeps every process of a
// lower level from writing it. `rights` is the SDDL access mask each is
// granted. Without the owner where it is refused; without the label where
// the system knows none (XP).
Text ElevatedObjectSddl(TextView rights, bool withOwner, bool withLabel);

// Whether an object that was already there, as Windows renders its owner,
// DACL and label, could only have been made by an elevated process: owned by
// the administrators or the system, with a DACL that lets no one else in,
// and no label below high that allows writing up. `ownUserSid` only before
// Vista, where an administrator's objects may belong to their creator: the
// tool's own user (empty from Vista on).
bool TrustedElevatedObject(TextView sddl, TextView ownUserSid);

}  // namespace zelvane::tools
