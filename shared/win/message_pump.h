// Pumping the thread's messages, on its own or while waiting, so that the
// window stays responsive while the program works or waits.
#pragma once

#include <windows.h>

#include <functional>
#include <span>

#include "shared/core/window_host.h"

namespace zelvane::win {

// Dispatches what is pending on this thread's queue, once. A WM_QUIT met on
// the way is put back for the main loop.
void PumpMessages();

// What WaitPumpingMessages answers when `stopWaiting` ended the wait.
inline constexpr DWORD kWaitStopped = 0xFFFFFFFE;

// Waits for any of the objects (at most MAXIMUM_WAIT_OBJECTS - 1) up to the
// time limit (INFINITE: without one), pumping messages whenever they arrive,
// and after each pump asks `stopWaiting`, when given, whether to go on.
// WAIT_OBJECT_0 or WAIT_ABANDONED_0 plus the index of one that was
// signalled, WAIT_TIMEOUT when the time ran out, kWaitStopped when told to
// stop, WAIT_FAILED otherwise.
DWORD WaitPumpingMessages(std::span<const HANDLE> objects, DWORD timeoutMilliseconds,
                          const PumpMessagesFunction& pumpMessages, const std::function<bool()>& stopWaiting = {});

// The same for one object.
inline DWORD WaitPumpingMessages(HANDLE object, DWORD timeoutMilliseconds, const PumpMessagesFunction& pumpMessages,
                                 const std::function<bool()>& stopWaiting = {}) {
  return WaitPumpingMessages(std::span<const HANDLE>(&object, 1), timeoutMilliseconds, pumpMessages, stopWaiting);
}

}  // namespace zelvane::win
