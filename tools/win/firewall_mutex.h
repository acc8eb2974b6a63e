// The tools' firewall lock: a named mutex of the session, which an elevated
// and a limited tool of the same user can both wait on.
#pragma once

#include <windows.h>

#include <functional>

#include "shared/win/unique_handle.h"
#include "tools/core/tool_host.h"

namespace zelvane::tools::win {

inline constexpr wchar_t kFirewallMutexName[] = L"Local\\ZelvaneFirewallKitTools";

// A named object of the session made with the lock's descriptor, `rights`
// being the SDDL access mask it grants; `create` is called with the
// attributes to try, last with none.
zelvane::win::UniqueKernelHandle CreateWithSessionDescriptor(const wchar_t* rights,
                                                             const std::function<HANDLE(SECURITY_ATTRIBUTES*)>& create);

class FirewallMutex final : public FirewallLock {
 public:
  LockOutcome Acquire(const PumpMessagesFunction& pumpMessages, std::uint32_t timeoutMilliseconds) override;
  void Release() override;

 private:
  zelvane::win::UniqueKernelHandle mutex_;
};

}  // namespace zelvane::tools::win
