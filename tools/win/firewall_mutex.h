// The tools' firewall lock: a named mutex of the session, which every tool
// of the interactive session can wait on, elevated or not, under whichever
// account.
#pragma once

#include <windows.h>

#include <functional>

#include "shared/win/unique_handle.h"
#include "tools/core/tool_ports.h"

namespace zelvane::tools::win {

inline constexpr wchar_t kFirewallMutexName[] = L"Local\\ZelvaneFirewallKitTools";

// A named object of the session made with the lock's descriptor, `rights`
// being the SDDL access mask it grants; `create` is called with the
// attributes to try. Nothing, with the failure's code in `error`, when it
// could not be made: never an object of a looser descriptor.
zelvane::win::UniqueKernelHandle CreateWithSessionDescriptor(const wchar_t* rights,
                                                             const std::function<HANDLE(SECURITY_ATTRIBUTES*)>& create,
                                                             DWORD* error = nullptr);

class FirewallMutex final : public FirewallLock {
 public:
  LockOutcome Acquire(const PumpMessagesFunction& pumpMessages, const std::function<bool()>& stopWaiting,
                      std::uint32_t timeoutMilliseconds) override;
  void Release() override;

 private:
  zelvane::win::UniqueKernelHandle mutex_;
};

}  // namespace zelvane::tools::win
