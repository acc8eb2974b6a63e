// Cases the fuzz targets found, kept as plain tests: each failed before its fix.
#include <gtest/gtest.h>

#include "tests/support/core_fakes.h"
#include "tests/testbed/firewall/core_fake.h"
#include "tools/core/firewall_action.h"

namespace zelvane::tools {
namespace {

using standin::AppEntry;
using standin::FakeFirewall;
using testing::RecordingHost;

constexpr char16_t kPath[] = u"C:\\Games\\game.exe";
constexpr char16_t kName[] = u"game.exe";

bool Apply(FakeFirewall& firewall, FirewallAction action, std::int32_t major) {
  RecordingHost host;
  testing::FakeClock clock;
  testing::FakePaths paths;
  Breather breather(host.Breathe(), clock);
  int suffixes = 0;
  const FirewallContext context{firewall.factory(), breather, paths, major, action, [&suffixes] {
                                  return u" {unique-" + DecimalText(++suffixes) + u"}";
                                }};
  return ApplyFirewallAction(context, {{kPath, kName}}).at(0) == ArgumentOutcome::Changed;
}

// A legacy entry whose program path was refused used to be added all the
// same, under the empty path: a stray entry, or one replacing the entry of
// another program listed under that path.
TEST(FuzzRegressions, LegacyEntryWithoutItsPathIsNotAdded) {
  for (const FirewallAction action : {FirewallAction::Block, FirewallAction::Allow}) {
    for (const bool otherListed : {false, true}) {
      FakeFirewall firewall(FakeFirewall::Options{{}, "AuthorizedApplication.put.ProcessImageFileName", false});
      if (otherListed) firewall.model().apps = {AppEntry{u"other", u"", 2, u"*", 0, true}};
      const std::vector<AppEntry> before = firewall.model().apps;
      EXPECT_FALSE(Apply(firewall, action, 5));
      EXPECT_EQ(firewall.model().apps, before) << "other listed: " << otherListed;
    }
  }
}

}  // namespace
}  // namespace zelvane::tools
