#include <gtest/gtest.h>

#include <vector>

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

// The command line of a retry, built as Windows gets it: the longest tail
// RetryTailRoom gives makes it exactly as long as Windows starts, and
// FitsCommandLine admits that one and not one character more.
TEST(RetryTailRoom, TheLongestTailFillsTheLongestCommandLineAndFitsOnlyJust) {
  for (const Text& program : {Text(u"C:\\Kit\\Block.exe"), Text(u"C:\\") + Text(300, u'k') + u"\\Allow.exe"}) {
    const std::size_t room = RetryTailRoom(program);
    const Text parameters = Text(kRetriedSwitch) + u" " + Text(room, u'a');
    const Text commandLine = u"\"" + program + u"\" " + parameters;
    EXPECT_EQ(commandLine.size() + 1, kLongestCommandLine) << "with its NUL";
    EXPECT_TRUE(FitsCommandLine(program, parameters));
    EXPECT_FALSE(FitsCommandLine(program, parameters + u"a"));
  }
  EXPECT_EQ(RetryTailRoom(Text(kLongestCommandLine, u'k')), 0u) << "a path that leaves no room";
}

TEST(RetryTails, EachArgumentComesBackAsItWasAndTheTailsSplitOnlyWhereTheyMust) {
  const std::vector<Text> arguments = {u"C:\\Games\\my game.exe", u"C:\\dir\\", u"a\"b.exe", u"a\\\"b", u"", u"x\\\\y"};
  EXPECT_EQ(RetryTails(arguments, 1000),
            std::vector<Text>{u"\"C:\\Games\\my game.exe\" \"C:\\dir\\\\\" \"a\\\"b.exe\" \"a\\\\\\\"b\" \"\" "
                              u"\"x\\\\y\""});

  // Each quoted in 17 characters or more: two and a blank fit exactly in 35.
  const std::vector<Text> files = {u"C:\\Apps\\one.exe", u"C:\\Apps\\two.exe", u"C:\\Apps\\three.exe"};
  EXPECT_EQ(RetryTails(files, 35),
            (std::vector<Text>{u"\"C:\\Apps\\one.exe\" \"C:\\Apps\\two.exe\"", u"\"C:\\Apps\\three.exe\""}));
  EXPECT_EQ(RetryTails(files, 34).size(), 3u);
}

TEST(RunElevatedInTurn, EachPartInTurnTheFirstFailureCountsAndADeclinedPartStops) {
  struct Scripted final : Elevation {
    std::vector<ElevatedRun> runs;
    std::vector<Text> started;
    TokenElevation ProcessToken() override { return TokenElevation::Limited; }
    bool ProcessIsElevated(std::int32_t) override { return false; }
    Text ProgramPath() override { return u"C:\\Kit\\Block.exe"; }
    ElevatedRun RunElevatedAndWait(TextView parameters, const PumpMessagesFunction&) override {
      started.emplace_back(parameters);
      const ElevatedRun run = runs.front();
      runs.erase(runs.begin());
      return run;
    }
  };
  const auto ran = [](std::uint32_t code) { return ElevatedRun{.start = ElevatedRun::Start::Ran, .exitCode = code}; };
  Scripted elevation;
  elevation.runs = {ran(0), ran(3), ran(1)};
  const ElevatedRun all = RunElevatedInTurn(elevation, {u"a", u"b", u"c"}, [] {});
  EXPECT_EQ(all.start, ElevatedRun::Start::Ran);
  EXPECT_EQ(all.exitCode, 3u);
  EXPECT_EQ(elevation.started, (std::vector<Text>{u"/retried a", u"/retried b", u"/retried c"})) << "each a retry";

  elevation.runs = {ran(0), {.start = ElevatedRun::Start::Declined}, ran(0)};
  elevation.started.clear();
  EXPECT_EQ(RunElevatedInTurn(elevation, {u"a", u"b", u"c"}, [] {}).start, ElevatedRun::Start::Declined);
  EXPECT_EQ(elevation.started.size(), 2u);
}

}  // namespace
}  // namespace zelvane
