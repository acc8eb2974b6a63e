// The tools' firewall lock: a named mutex of the session, which every tool
// of the interactive session can wait on, elevated or not, under whichever
// account.
#pragma once

#include <functional>

#include "shared/win/unique_handle.h"
#include "tools/core/tool_ports.h"

namespace zelvane::tools::win {

inline constexpr wchar_t kFirewallMutexName[] = L"Local\\ZelvaneFirewallKitTools";

class FirewallMutex final : public FirewallLock {
 public:
  LockOutcome Acquire(const PumpMessagesFunction& pumpMessages, const std::function<bool()>& stopWaiting,
                      std::uint32_t timeoutMilliseconds) override;
  void Release() override;

 private:
  zelvane::win::UniqueKernelHandle mutex_;
};

}  // namespace zelvane::tools::win
