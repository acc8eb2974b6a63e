#include <gtest/gtest.h>

#include <optional>

#include "shared/core/windows_version.h"
#include "tests/support/shared_core_fakes.h"

namespace zelvane {
namespace {

using testing::FixedVersion;
using testing::RecordingWindowHost;

// A WMI service whose query yields operating-system objects with the given
// Version values (nullopt: the property cannot be read).
struct FakeWmi final : ObjectFactory {
  struct Object final : Dispatch {
    std::optional<Value> version;
    HResult Get(TextView member, Value& result) override {
      // Reading other members fails, so a probe that depended on one would end at 0.0.
      if (member != u"Version" || !version) return kFail;
      result = *version;
      return kOk;
    }
    HResult Put(TextView, const Value&) override { return kFail; }
    HResult Call(TextView, const std::vector<Value>&, Value&) override { return kFail; }
    HResult Enumerate(std::unique_ptr<Enumerator>&) override { return kFail; }
  };
  struct Items final : Enumerator {
    std::vector<DispatchPtr> objects;
    size_t next = 0;
    HResult Next(Value& item) override {
      // kFalse marks the regular end, as opposed to an error, and repeats on later calls because
      // next stays put.
      if (next == objects.size()) return kFalse;
      item = objects[next++];
      return kOk;
    }
  };
  struct Collection final : Dispatch {
    std::vector<DispatchPtr> objects;
    HResult Get(TextView, Value&) override { return kFail; }
    HResult Put(TextView, const Value&) override { return kFail; }
    HResult Call(TextView, const std::vector<Value>&, Value&) override { return kFail; }
    HResult Enumerate(std::unique_ptr<Enumerator>& enumerator) override {
      auto items = std::make_unique<Items>();
      // Copied, so that each enumerator walks from the start with its own position.
      items->objects = objects;
      enumerator = std::move(items);
      return kOk;
    }
  };
  struct Service final : Dispatch {
    // Not owned: the FakeWmi must outlive the services it hands out.
    FakeWmi& wmi;
    explicit Service(FakeWmi& owner) : wmi(owner) {}
    HResult Get(TextView, Value&) override { return kFail; }
    HResult Put(TextView, const Value&) override { return kFail; }
    HResult Call(TextView member, const std::vector<Value>& arguments, Value& result) override {
      // Any member name is answered, so the tests have to check the recorded one.
      wmi.queries.push_back({Text(member), arguments});
      auto collection = std::make_shared<Collection>();
      for (const auto& version : wmi.versions) {
        auto object = std::make_shared<Object>();
        object->version = version;
        collection->objects.push_back(object);
      }
      result = DispatchPtr(collection);
      return kOk;
    }
    HResult Enumerate(std::unique_ptr<Enumerator>&) override { return kFail; }
  };

  // False makes Bind fail, though the moniker is still recorded.
  bool available = true;
  std::vector<std::optional<Value>> versions;
  std::vector<Text> monikers;
  std::vector<std::pair<Text, std::vector<Value>>> queries;

  // The class route is closed, which leaves Bind as the way to the service.
  HResult FindClass(TextView, ClassId&) override { return kClassNotRegistered; }
  HResult CreateObject(const ClassId&, DispatchPtr&) override { return kClassNotRegistered; }
  HResult Bind(TextView moniker, DispatchPtr& object) override {
    monikers.emplace_back(moniker);
    if (!available) return kFail;
    object = std::make_shared<Service>(*this);
    return kOk;
  }
};

TEST(VersionProbeTest, TheVersionCallDecidesWhenItReportsExactlyOne) {
  const std::pair<std::uint32_t, std::uint32_t> reported[] = {{5, 1}, {6, 0}, {6, 1}, {10, 0}, {6, 2}};
  for (const auto& [major, minor] : reported) {
    FixedVersion api;
    api.major = major;
    api.minor = minor;
    FakeWmi wmi;
    RecordingWindowHost host;
    const OsVersion version = ProbeWindowsVersion(api, wmi, host.Pump());
    EXPECT_EQ(version.OsMajorVersion, static_cast<std::int32_t>(major));
    EXPECT_EQ(version.OsMinorVersion, static_cast<std::int32_t>(minor));
    EXPECT_TRUE(wmi.monikers.empty()) << "no query when the call succeeds";
  }
}

TEST(VersionProbeTest, AnyOtherResultAsksWmiWithTheFixedQuery) {
  for (const std::int32_t result : {0, 2, -1}) {
    FixedVersion api;
    api.result = result;
    FakeWmi wmi;
    wmi.versions = {Value(Text(u"6.1.7601"))};
    RecordingWindowHost host;
    const OsVersion version = ProbeWindowsVersion(api, wmi, host.Pump());
    EXPECT_EQ(version.OsMajorVersion, 6);
    EXPECT_EQ(version.OsMinorVersion, 1);
    ASSERT_EQ(wmi.monikers, std::vector<Text>{u"winmgmts:\\\\.\\root\\CIMV2"});
    ASSERT_EQ(wmi.queries.size(), 1u);
    EXPECT_EQ(wmi.queries[0].first, u"ExecQuery");
    const std::vector<Value> expected = {Text(u"SELECT * FROM Win32_OperatingSystem"), Omitted{}, std::int32_t{48}};
    EXPECT_EQ(wmi.queries[0].second, expected);
  }
}

struct ParseCase {
  const char16_t* text;
  std::int32_t major, minor;
};

class VersionTextTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(VersionTextTest, NumbersBeforeAndAfterTheFirstDot) {
  const OsVersion version = ParseVersionText(GetParam().text);
  EXPECT_EQ(version.OsMajorVersion, GetParam().major) << ToUtf8(GetParam().text);
  EXPECT_EQ(version.OsMinorVersion, GetParam().minor) << ToUtf8(GetParam().text);
}

// A major number that cannot be read zeroes the minor one too: 99999999999 exceeds 32 bits, so
// 99999999999.1 gives 0.0, not 0.1. An unreadable minor number costs only itself, as 6.x gives
// 6.0. Leading blanks are skipped, but a tab is not.
INSTANTIATE_TEST_SUITE_P(Cases, VersionTextTest,
                         ::testing::Values(ParseCase{u"10.0.19045", 10, 0}, ParseCase{u"6.1.7601", 6, 1},
                                           ParseCase{u"5.1.2600", 5, 1}, ParseCase{u"  6.3.9600 ", 6, 3},
                                           ParseCase{u"6", 6, 0}, ParseCase{u"6.", 6, 0}, ParseCase{u"", 0, 0},
                                           ParseCase{u"v6.1", 0, 0}, ParseCase{u"6.x", 6, 0}, ParseCase{u".1", 0, 0},
                                           ParseCase{u"99999999999.1", 0, 0}, ParseCase{u"\t6.1", 0, 0}));

TEST(VersionProbeTest, FallbackTakesTheLastObjectAndSurvivesUnreadableOnes) {
  FixedVersion api;
  api.result = 0;
  RecordingWindowHost host;

  FakeWmi twoObjects;
  twoObjects.versions = {Value(Text(u"5.1.2600")), Value(Text(u"10.0.19045"))};
  EXPECT_EQ(ProbeWindowsVersion(api, twoObjects, host.Pump()).OsMajorVersion, 10);

  FakeWmi unreadableLast;
  unreadableLast.versions = {Value(Text(u"6.1")), std::nullopt};
  const OsVersion unreadable = ProbeWindowsVersion(api, unreadableLast, host.Pump());
  EXPECT_EQ(unreadable.OsMajorVersion, 0);
  EXPECT_EQ(unreadable.OsMinorVersion, 0);

  FakeWmi none;
  EXPECT_EQ(ProbeWindowsVersion(api, none, host.Pump()).OsMajorVersion, 0);

  FakeWmi absent;
  absent.available = false;
  const OsVersion unavailable = ProbeWindowsVersion(api, absent, host.Pump());
  EXPECT_EQ(unavailable.OsMajorVersion, 0);
  EXPECT_EQ(unavailable.OsMinorVersion, 0);
}

}  // namespace
}  // namespace zelvane
