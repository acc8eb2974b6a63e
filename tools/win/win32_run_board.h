// The table of the tools' shared runs: a section of the session's memory and
// a mutex around it, both named in the session and made with the lock's
// descriptor, and the processes of the tools as the system knows them.
#pragma once

#include <optional>

#include "shared/win/unique_handle.h"
#include "tools/core/sharing/shared_run.h"

namespace zelvane::tools::win {

// The layout is in the names, so that tools of another layout never meet this one.
inline constexpr wchar_t kRunTableName[] = L"Local\\ZelvaneFirewallKitToolRuns.2";
inline constexpr wchar_t kRunTableMutexName[] = L"Local\\ZelvaneFirewallKitToolRuns.2.lock";
inline constexpr wchar_t kRunOfferEventName[] = L"Local\\ZelvaneFirewallKitToolRuns.2.offered";

class Win32RunBoard final : public RunBoard {
 public:
  Win32RunBoard() = default;
  Win32RunBoard(const Win32RunBoard&) = delete;
  Win32RunBoard& operator=(const Win32RunBoard&) = delete;

  // Made or opened on first use.
  RunTable* Table() override;
  bool LockTable() override;
  void UnlockTable() override;
  ToolIdentity Self() override;
  bool IsRunning(const ToolIdentity& tool) override;
  void WaitForEnd(const ToolIdentity& tool, const PumpMessagesFunction& pumpMessages) override;
  // By the process snapshot: the same parent and the same program file name.
  std::vector<ToolIdentity> StartedWithThis() override;
  void SignalOffer() override;
  void ResetOfferSignal() override;
  bool WaitForOffer(const std::vector<ToolIdentity>& tools, const PumpMessagesFunction& pumpMessages) override;

 private:
  bool opened_ = false;
  zelvane::win::UniqueKernelHandle mutex_;
  zelvane::win::UniqueKernelHandle section_;
  zelvane::win::UniqueKernelHandle offered_;  // manual reset
  zelvane::win::UniqueMappedView view_;
  std::optional<ToolIdentity> self_;
};

}  // namespace zelvane::tools::win
