// The table of shared runs in memory, one board per simulated tool: the
// session's table and its lock, which tools run, and a writer that can be
// killed after any store into the table.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "shared/core/elevated_retry.h"
#include "tests/support/tools_core_fakes.h"
#include "tools/core/sharing/shared_run.h"

namespace zelvane::testing {

// What every tool of one session sees.
struct FakeSession {
  std::unique_ptr<tools::RunTable> table = std::make_unique<tools::RunTable>();
  // What Windows says of each process id; an id not here has no process.
  std::map<std::uint32_t, tools::ProcessFacts> processes;
  bool locked = false;
  int abandoned = 0;  // the table's lock left by a killed holder
  int offerSignals = 0;
};

// Thrown where the simulated tool is killed; its stores so far stay.
struct Killed {};

class FakeRunBoard final : public tools::RunBoard {
 public:
  // Started by process 1 from the tools' program file, with a limited token
  // unless told otherwise.
  static constexpr std::uint32_t kParent = 1;
  static constexpr TextView kImage = u"C:\\Kit\\Block.exe";
  FakeRunBoard(FakeSession& session, tools::ToolIdentity self,
               std::uint32_t elevation = static_cast<std::uint32_t>(TokenElevation::Limited))
      : session_(session), self_(self) {
    session_.processes[self.processId] = {.seen = tools::ProcessFacts::Seen::Running,
                                          .startTime = self.startTime,
                                          .image = Text(kImage),
                                          .parentProcessId = kParent,
                                          .elevation = elevation};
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
  // Whether the signal came.
  std::function<bool(const std::vector<tools::ToolIdentity>&)> whileWaitingForOffers =
      [](const std::vector<tools::ToolIdentity>&) {
        ADD_FAILURE() << "waited for an offer that never comes";
        return true;
      };
  std::vector<std::uint32_t> offerTimeouts;
  // The clock the waits move, when a test follows the time.
  FakeClock* clock = nullptr;

  tools::RunTable* Table() override { return session_.table.get(); }
  bool LockTable() override {
    EXPECT_FALSE(session_.locked) << "the table's lock taken twice";
    session_.locked = true;
    return true;
  }
  void UnlockTable() override { session_.locked = false; }
  tools::ToolIdentity Self() override { return self_; }
  tools::ProcessFacts FactsOf(std::uint32_t processId) override {
    const auto found = session_.processes.find(processId);
    return found == session_.processes.end() ? tools::ProcessFacts{.seen = tools::ProcessFacts::Seen::Ended}
                                             : found->second;
  }
  // Each wait lets the clock move by its timeout, unless the tool has ended.
  bool WaitForEnd(const tools::ToolIdentity& tool, const PumpMessagesFunction& pumpMessages,
                  std::uint32_t timeoutMilliseconds) override {
    if (waitedFor.empty() || !(waitedFor.back() == tool)) waitedFor.push_back(tool);
    whileWaiting(tool);
    pumpMessages();
    if (Running(tool)) {
      if (clock) clock->now += timeoutMilliseconds;
      return false;
    }
    return true;
  }
  std::vector<tools::ToolIdentity> StartedWithThis() override { return startedWithThis; }
  void SignalOffer() override { ++session_.offerSignals; }
  void ResetOfferSignal() override {}
  bool WaitForOffer(const std::vector<tools::ToolIdentity>& tools, const PumpMessagesFunction&,
                    std::uint32_t timeoutMilliseconds) override {
    offerTimeouts.push_back(timeoutMilliseconds);
    return whileWaitingForOffers(tools);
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
    if (!seemsRunningWhenKilled) session_.processes.erase(self_.processId);
  }
  bool Running(const tools::ToolIdentity& tool) const {
    const auto found = session_.processes.find(tool.processId);
    return found != session_.processes.end() && found->second.seen == tools::ProcessFacts::Seen::Running &&
           found->second.startTime == tool.startTime;
  }

 private:
  FakeSession& session_;
  tools::ToolIdentity self_;
};

}  // namespace zelvane::testing
