#include "shared/win/message_pump.h"

namespace zelvane::win {

void PumpMessages() {
  MSG message;
  bool quit = false;
  int exitCode = 0;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      quit = true;
      exitCode = static_cast<int>(message.wParam);
      // Stops here, as a quit posted again inside the loop would be fetched again.
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (quit) PostQuitMessage(exitCode);
}

DWORD WaitPumpingMessages(std::span<const HANDLE> objects, DWORD timeoutMilliseconds,
                          const PumpMessagesFunction& pumpMessages, const std::function<bool()>& stopWaiting) {
  const auto count = static_cast<DWORD>(objects.size());
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD waited = GetTickCount() - start;
    const DWORD left = timeoutMilliseconds == INFINITE ? INFINITE
                       : waited >= timeoutMilliseconds ? 0
                                                       : timeoutMilliseconds - waited;
    const DWORD result = MsgWaitForMultipleObjects(count, objects.data(), FALSE, left, QS_ALLINPUT);
    if (result < WAIT_OBJECT_0 + count) return result;
    if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count) return result;
    if (result == WAIT_OBJECT_0 + count && left > 0) {
      pumpMessages();
      if (stopWaiting && stopWaiting()) return kWaitStopped;
      continue;
    }
    return result == WAIT_TIMEOUT || left == 0 ? WAIT_TIMEOUT : WAIT_FAILED;
  }
}

}  // namespace zelvane::win
