// Cases the fuzz targets found, kept as plain tests: each failed before its fix.
#include <gtest/gtest.h>

#include "tests/support/firewall_refusals.h"
#include "tests/support/firewall_run.h"
#include "tests/support/intercepted_automation.h"
#include "tests/testbed/firewall/core_fake.h"
#include "tools/core/firewall/firewall_action.h"

namespace zelvane::tools {
namespace {

using standin::AppEntry;
using standin::FakeFirewall;
using testing::FirewallRun;

constexpr char16_t kPath[] = u"C:\\Games\\game.exe";
constexpr char16_t kName[] = u"game.exe";

bool Apply(ObjectFactory& objects, FirewallAction action, std::int32_t major) {
  return FirewallRun().Apply(objects, action, {{kPath, kName}}, major).at(0) == ArgumentOutcome::Changed;
}

// A legacy entry whose program path was refused used to be added all the
// same, under the empty path: a stray entry, or one replacing the entry of
// another program listed under that path.
TEST(FuzzRegressions, LegacyEntryWithoutItsPathIsNotAdded) {
  for (const FirewallAction action : {FirewallAction::Block, FirewallAction::Allow}) {
    for (const bool otherListed : {false, true}) {
      FakeFirewall firewall;
      testing::ListedRefusals refusals("AuthorizedApplication.put.ProcessImageFileName");
      testing::InterceptedAutomation refusing(firewall.factory(), refusals);
      if (otherListed) firewall.model().apps = {AppEntry{u"other", u"", 2, u"*", 0, true}};
      const std::vector<AppEntry> before = firewall.model().apps;
      EXPECT_FALSE(Apply(refusing.factory(), action, 5));
      EXPECT_EQ(firewall.model().apps, before) << "other listed: " << otherListed;
    }
  }
}

}  // namespace
}  // namespace zelvane::tools
