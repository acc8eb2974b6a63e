#include "tools/win/firewall_mutex.h"

#include "shared/win/message_pump.h"
#include "tools/win/session_descriptor.h"

namespace zelvane::tools::win {
namespace {

using zelvane::win::UniqueKernelHandle;

// Waiting and releasing. Made by another tool whose descriptor grants the
// wait and the release, if not all access, it is opened with those; held by
// another kind of object, it is not the lock at all.
UniqueKernelHandle CreateSharedMutex() {
  DWORD error = 0;
  UniqueKernelHandle mutex = CreateWithSessionDescriptor(
      L"0x1F0001", [](SECURITY_ATTRIBUTES* attributes) { return CreateMutexW(attributes, FALSE, kFirewallMutexName); },
      &error);
  if (!mutex && error != ERROR_INVALID_HANDLE) {
    mutex.reset(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kFirewallMutexName));
  }
  return mutex;
}

}  // namespace

LockOutcome FirewallMutex::Acquire(const PumpMessagesFunction& pumpMessages, const std::function<bool()>& stopWaiting,
                                   std::uint32_t timeoutMilliseconds) {
  mutex_ = CreateSharedMutex();
  if (!mutex_) return LockOutcome::Unavailable;
  const DWORD result = zelvane::win::WaitPumpingMessages(mutex_.get(), timeoutMilliseconds, pumpMessages, stopWaiting);
  // A tool killed while holding it leaves it abandoned: it is ours now.
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0) return LockOutcome::Acquired;
  mutex_.reset();
  if (result == zelvane::win::kWaitStopped) return LockOutcome::Stopped;
  return result == WAIT_TIMEOUT ? LockOutcome::TimedOut : LockOutcome::Unavailable;
}

void FirewallMutex::Release() {
  if (mutex_) ReleaseMutex(mutex_.get());
  mutex_.reset();
}

}  // namespace zelvane::tools::win
