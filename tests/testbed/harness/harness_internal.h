// What the harness's own files share: how often they poll, and the system
// icon a part of the screen shows.
#pragma once

#include <windows.h>

#include <optional>

namespace zelvane::harness {

inline constexpr DWORD kPollMs = 25;

// The IconKind of the system icon drawn in the rectangle, compared pixel by
// pixel with each system icon drawn here the same size; kIconNone is never
// returned, nullopt when none matches clearly.
std::optional<int> SystemIconShownIn(const RECT& screenRect);

}  // namespace zelvane::harness
