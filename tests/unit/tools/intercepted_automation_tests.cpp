// The intercepting automation the firewall tests run through: its list of
// refusals meets the calls the stand-in's own list meets, and a kill stops
// every call from it on.
#include <gtest/gtest.h>

#include "tests/support/firewall_refusals.h"
#include "tests/support/firewall_run.h"
#include "tests/support/intercepted_automation.h"
#include "tests/testbed/firewall/core_fake.h"
#include "tools/core/firewall/firewall_action.h"

namespace zelvane::tools {
namespace {

using standin::FakeFirewall;

constexpr char16_t kPath[] = u"C:\\Games\\game.exe";
constexpr char16_t kName[] = u"game.exe";

void Seed(FakeFirewall& firewall) {
  auto rule = std::make_shared<standin::Rule>();
  rule->name = u"old";
  rule->applicationName = kPath;
  rule->applicationNameSet = true;
  firewall.model().rules = {rule};
  firewall.model().apps.push_back({kName, kPath, 2, u"*", 0, true});
}

struct Ran {
  ArgumentOutcome outcome;
  std::string store;  // the rules and entries afterwards
};

Ran ApplyThrough(ObjectFactory& objects, FakeFirewall& firewall, FirewallAction action, std::int32_t major) {
  const ArgumentOutcome outcome = testing::FirewallRun().Apply(objects, action, {{kPath, kName}}, major).at(0);
  return {outcome, standin::Serialize(firewall.model())};
}

// Every class and kind the stand-in names, counted calls and new rules'
// puts (which its list leaves alone) among them, on both branches.
TEST(ListedRefusals, MeetTheCallsTheStandInsOwnListMeets) {
  const char* const lists[] = {"-.create.HNetCfg.FwPolicy2",
                               "FwPolicy2.get.Rules",
                               "Rules.get._NewEnum",
                               "Enum.next.Next@2",
                               "Rule.get.ApplicationName@1",
                               "Rule.put.Name@1",
                               "Rule.put.*",
                               "Rules.call.Remove@2",
                               "Rules.call.Add@2,Rule.put.Name@1",
                               "-.create.HNetCfg.FwMgr",
                               "FwMgr.get.LocalPolicy",
                               "LocalPolicy.get.CurrentProfile",
                               "Profile.get.AuthorizedApplications",
                               "AuthorizedApplication.put.Enabled",
                               "AuthorizedApplications.call.Remove",
                               "AuthorizedApplications.call.Add"};
  for (const char* list : lists) {
    for (const std::int32_t major : {5, 6}) {
      for (const FirewallAction action : {FirewallAction::Allow, FirewallAction::Block, FirewallAction::Remove}) {
        SCOPED_TRACE(std::string(list) + " on " + std::to_string(major) + ", action " +
                     std::to_string(static_cast<int>(action)));
        FakeFirewall listedByTheStandIn(FakeFirewall::Options{.refusals = list});
        Seed(listedByTheStandIn);
        const Ran expected = ApplyThrough(listedByTheStandIn.factory(), listedByTheStandIn, action, major);

        FakeFirewall firewall;
        Seed(firewall);
        testing::ListedRefusals refusals(list);
        testing::InterceptedAutomation refusing(firewall.factory(), refusals);
        const Ran ran = ApplyThrough(refusing.factory(), firewall, action, major);
        EXPECT_EQ(ran.outcome, expected.outcome);
        EXPECT_EQ(ran.store, expected.store);
        int refusedByTheStandIn = 0;
        for (const standin::LoggedCall& call : listedByTheStandIn.calls())
          refusedByTheStandIn += call.result == "refused";
        EXPECT_EQ(refusals.refused(), refusedByTheStandIn);
      }
    }
  }
}

// From the kill on nothing reaches the firewall, and nothing more is counted.
TEST(KillAfter, NoCallReachesTheFirewallFromTheKillOn) {
  for (const long kill : {0L, 1L, 5L, 20L}) {
    SCOPED_TRACE(kill);
    FakeFirewall firewall;
    Seed(firewall);
    testing::KillAfter killAfter(kill);
    testing::InterceptedAutomation killing(firewall.factory(), killAfter);
    ApplyThrough(killing.factory(), firewall, FirewallAction::Allow, 6);
    EXPECT_TRUE(killing.killed());
    EXPECT_EQ(killing.calls(), kill);
    // Each call that went through logged one line. A walk's step is judged
    // on the item it yields, so the step the kill fell on was made: a read.
    const auto calls = firewall.calls();
    EXPECT_LE(calls.size(), static_cast<std::size_t>(kill) + 1);
    for (std::size_t i = kill; i < calls.size(); ++i) EXPECT_EQ(calls[i].kind, "next");
  }
}

}  // namespace
}  // namespace zelvane::tools
