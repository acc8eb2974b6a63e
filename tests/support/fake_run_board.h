// The table of shared runs in memory, one board per simulated tool: the
// session's table and its lock, which tools run, and a writer that can be
// killed after any store into the table.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "tools/core/sharing/shared_run.h"

namespace zelvane::testing {

// What every tool of one session sees.
struct FakeSession {
  std::unique_ptr<tools::RunTable> table = std::make_unique<tools::RunTable>();
  std::set<std::pair<std::uint32_t, std::uint64_t>> running;
  bool locked = false;
  int abandoned = 0;  // the table's lock left by a killed holder
  int offerSignals = 0;
};

// Thrown where the simulated tool is killed; its stores so far stay.
struct Killed {};

class FakeRunBoard final : public tools::RunBoard {
 public:
  FakeRunBoard(FakeSession& session, tools::ToolIdentity self) : session_(session), self_(self) {
    session_.running.insert({self.processId, self.startTime});
  }

  // Killed right after its n-th store; -1: never.
  long storesBeforeKill = -1;
  long storesMade = 0;
  // A killed tool that still reads as running, as when its process cannot be told apart.
  bool seemsRunningWhenKilled = false;
  // What happens while this tool waits for another to end.
  std::function<void(const tools::ToolIdentity&)> whileWaiting = [](const tools::ToolIdentity&) {};
  std::vector<tools::ToolIdentity> waitedFor;
  // The tools started with this one, and what happens while it waits for their offers.
  std::vector<tools::ToolIdentity> startedWithThis;
  std::function<void(const std::vector<tools::ToolIdentity>&)> whileWaitingForOffers =
      [](const std::vector<tools::ToolIdentity>&) { ADD_FAILURE() << "waited for an offer that never comes"; };

  tools::RunTable* Table() override { return session_.table.get(); }
  bool LockTable() override {
    EXPECT_FALSE(session_.locked) << "the table's lock taken twice";
    session_.locked = true;
    return true;
  }
  void UnlockTable() override { session_.locked = false; }
  tools::ToolIdentity Self() override { return self_; }
  bool IsRunning(const tools::ToolIdentity& tool) override {
    return session_.running.count({tool.processId, tool.startTime}) != 0;
  }
  void WaitForEnd(const tools::ToolIdentity& tool, const PumpMessagesFunction&) override {
    waitedFor.push_back(tool);
    whileWaiting(tool);
  }
  std::vector<tools::ToolIdentity> StartedWithThis() override { return startedWithThis; }
  void SignalOffer() override { ++session_.offerSignals; }
  void ResetOfferSignal() override {}
  bool WaitForOffer(const std::vector<tools::ToolIdentity>& tools, const PumpMessagesFunction&) override {
    whileWaitingForOffers(tools);
    return true;
  }
  // What the records tell after each store, to be given to them.
  tools::StoreObserver Stores() {
    return [this] { Stored(); };
  }
  void Stored() {
    ++storesMade;
    if (storesBeforeKill < 0 || storesMade < storesBeforeKill) return;
    End();
    ++session_.abandoned;
    throw Killed{};
  }
  // The tool's process is gone.
  void End() {
    if (!seemsRunningWhenKilled) session_.running.erase({self_.processId, self_.startTime});
  }

 private:
  FakeSession& session_;
  tools::ToolIdentity self_;
};

}  // namespace zelvane::testing
