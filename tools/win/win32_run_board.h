// The tables of the tools' shared runs: a section of the session's memory, a
// mutex around it and an event for each offer, named in the session. Limited
// tools share one made with the lock's descriptor; elevated ones one that
// only elevated processes can reach, which a tool trusts only when no other
// process could have made it. What Windows says of the tools' processes.
#pragma once

#include <optional>

#include "shared/win/unique_handle.h"
#include "tools/core/sharing/shared_run.h"

namespace zelvane::tools::win {

struct RunTableNames {
  const wchar_t* section;
  const wchar_t* mutex;
  const wchar_t* offered;
};

// The layout is in the names, so that tools of another layout never meet this one.
inline constexpr RunTableNames kLimitedRunTable = {L"Local\\ZelvaneFirewallKitToolRuns.3",
                                                   L"Local\\ZelvaneFirewallKitToolRuns.3.lock",
                                                   L"Local\\ZelvaneFirewallKitToolRuns.3.offered"};
inline constexpr RunTableNames kElevatedRunTable = {L"Local\\ZelvaneFirewallKitElevatedToolRuns.3",
                                                    L"Local\\ZelvaneFirewallKitElevatedToolRuns.3.lock",
                                                    L"Local\\ZelvaneFirewallKitElevatedToolRuns.3.offered"};

class Win32RunBoard final : public RunBoard {
 public:
  // `elevated`: the process has an administrator's full rights, which picks
  // the table; `beforeVista`: there an administrator's objects may belong to
  // their creator.
  Win32RunBoard(bool elevated, bool beforeVista) : elevated_(elevated), beforeVista_(beforeVista) {}
  Win32RunBoard(const Win32RunBoard&) = delete;
  Win32RunBoard& operator=(const Win32RunBoard&) = delete;

  // Made or opened on first use.
  RunTable* Table() override;
  bool LockTable() override;
  void UnlockTable() override;
  ToolIdentity Self() override;
  ProcessFacts FactsOf(std::uint32_t processId) override;
  bool WaitForEnd(const ToolIdentity& tool, const PumpMessagesFunction& pumpMessages,
                  std::uint32_t timeoutMilliseconds) override;
  // By the process snapshot: the same parent and the same program file name.
  std::vector<ToolIdentity> StartedWithThis() override;
  void SignalOffer() override;
  void ResetOfferSignal() override;
  bool WaitForOffer(const std::vector<ToolIdentity>& tools, const PumpMessagesFunction& pumpMessages,
                    std::uint32_t timeoutMilliseconds) override;

 private:
  bool OpenSessionTable();
  bool OpenElevatedTable();

  bool elevated_;
  bool beforeVista_;
  bool opened_ = false;
  zelvane::win::UniqueKernelHandle mutex_;
  zelvane::win::UniqueKernelHandle section_;
  zelvane::win::UniqueKernelHandle offered_;  // manual reset
  zelvane::win::UniqueMappedView view_;
  std::optional<ToolIdentity> self_;
};

}  // namespace zelvane::tools::win
