/*
 * Pins down, through a table of cases, when a refused run offers to start again as administrator,
 * and how WithRetryOffer appends that offer to a report.
 */
#include <gtest/gtest.h>

#include "shared/core/elevated_retry.h"

namespace zelvane {
namespace {

struct OfferCase {
  const char* name;
  bool accessRefused;
  TokenElevation token;
  OsVersion version;
  bool offered;
};

constexpr OsVersion kXp{5, 1};
constexpr OsVersion kVista{6, 0};
constexpr OsVersion kWindows10{10, 0};
// Lies below Vista's 6.0, and the table expects an unknown version to withhold the offer just as
// XP's 5.1 does.
constexpr OsVersion kUnknownVersion{0, 0};

class OfferTest : public ::testing::TestWithParam<OfferCase> {};

TEST_P(OfferTest, OnlyALimitedAdministratorRefusedOnUacWindowsIsOffered) {
  const OfferCase& c = GetParam();
  EXPECT_EQ(OffersElevatedRetry(c.accessRefused, c.token, c.version), c.offered);
}

// Each row that expects no offer departs from LimitedOnWindows10 in one input only, so a failing
// row points at the condition that was dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, OfferTest,
    ::testing::Values(OfferCase{"LimitedOnVista", true, TokenElevation::Limited, kVista, true},
                      OfferCase{"LimitedOnWindows10", true, TokenElevation::Limited, kWindows10, true},
                      OfferCase{"NoAccessRefusal", false, TokenElevation::Limited, kWindows10, false},
                      OfferCase{"AlreadyElevated", true, TokenElevation::Full, kWindows10, false},
                      OfferCase{"UacOffOrStandardUser", true, TokenElevation::Default, kWindows10, false},
                      OfferCase{"TokenNotKnown", true, TokenElevation::Unknown, kWindows10, false},
                      OfferCase{"Xp", true, TokenElevation::Limited, kXp, false},
                      OfferCase{"VersionNotKnown", true, TokenElevation::Limited, kUnknownVersion, false}),
    [](const ::testing::TestParamInfo<OfferCase>& info) { return std::string(info.param.name); });

// The sample has a blank line inside and no final line break, so the offer must go to the very
// end, after two added breaks.
TEST(RetryOffer, IsTheReportsLastLineAfterABlankOne) {
  EXPECT_EQ(WithRetryOffer(u"1 Removed From Windows Firewall.\n\nNot changed:\nx.exe"),
            u"1 Removed From Windows Firewall.\n\nNot changed:\nx.exe\n\nTry again as administrator?");
}

}  // namespace
}  // namespace zelvane
