// Pumping the thread's messages, on its own or while waiting, so that the
// window stays responsive while the program works or waits.
#pragma once

#include <windows.h>

#include "shared/core/window_host.h"

namespace zelvane::win {

// Dispatches what is pending on this thread's queue, once. A WM_QUIT met on
// the way is put back for the main loop.
void PumpMessages();

// Waits for the object up to the time limit (INFINITE: without one),
// pumping messages whenever they arrive. WAIT_OBJECT_0 or WAIT_ABANDONED_0
// when it was signalled, WAIT_TIMEOUT when the time ran out, WAIT_FAILED
// otherwise.
DWORD WaitPumpingMessages(HANDLE object, DWORD timeoutMilliseconds, const PumpMessagesFunction& pumpMessages);

}  // namespace zelvane::win
