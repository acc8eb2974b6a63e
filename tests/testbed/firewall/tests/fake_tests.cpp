#include <gtest/gtest.h>

#include "tests/testbed/firewall/core_fake.h"
#include "tests/testbed/firewall/tests/fake_objects.h"

namespace zelvane::standin {
namespace {

// Collects what a new enumerator yields, in its order. Any result other than kOk ends the loop, so
// a failing Next looks like the end of the collection; callers therefore check the size or use
// at(). The null check keeps a failed Enumerate from crashing the test after its expectation is
// reported.
std::vector<DispatchPtr> Walk(const DispatchPtr& collection) {
  std::unique_ptr<Enumerator> walk;
  EXPECT_EQ(collection->Enumerate(walk), kOk);
  std::vector<DispatchPtr> items;
  Value item;
  while (walk && walk->Next(item) == kOk) items.push_back(AsObject(item));
  return items;
}

// Writes straight to the model rather than through the collection's Add, so seeding works even
// where the caller may not change the store.
void Seed(FakeFirewall& firewall, std::initializer_list<const char16_t*> names) {
  for (const char16_t* name : names) firewall.model().AddRule(std::make_shared<Rule>(Rule{.name = name}));
}

// Returns "?" when the value is not text, so the caller's comparison fails with a readable value
// instead of std::get throwing.
Text NameOf(const DispatchPtr& rule) {
  Value name;
  EXPECT_EQ(rule->Get(u"Name", name), kOk);
  return std::holds_alternative<Text>(name) ? std::get<Text>(name) : Text(u"?");
}

TEST(FakeRules, AddStoresACopyWhileRulesHandedOutStayLive) {
  FakeFirewall firewall;
  Seed(firewall, {u"Seeded"});
  const DispatchPtr rules = Rules(firewall);

  // A rule from the walk writes into the store.
  const auto items = Walk(rules);
  // Must stop the test here on failure, since the next lines index items[0].
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(items[0]->Put(u"Enabled", true), kOk);
  EXPECT_TRUE(firewall.model().rules.at(0)->enabled);

  // A new rule is the caller's own: Add stores what it holds then, and later
  // writes on it change nothing stored.
  const DispatchPtr added = Create(firewall, u"HNetCfg.FWRule");
  ASSERT_EQ(added->Put(u"Name", Text(u"New")), kOk);
  Value value;
  ASSERT_EQ(rules->Call(u"Add", {added}, value), kOk);
  ASSERT_EQ(added->Put(u"ApplicationName", Text(u"C:\\late.exe")), kOk);
  ASSERT_EQ(added->Put(u"Name", Text(u"Renamed late")), kOk);
  ASSERT_EQ(firewall.model().rules.size(), 2u);
  // Comparing the whole rule also shows that ApplicationName kept its default, not just that the
  // name is still "New".
  EXPECT_EQ(*firewall.model().rules[1], (Rule{.name = u"New"}));
  ASSERT_EQ(added->Get(u"ApplicationName", value), kOk);
  EXPECT_EQ(value, Value(Text(u"C:\\late.exe"))) << "the object itself keeps its own writes";

  // Adding it again stores another copy, as it stands now.
  ASSERT_EQ(rules->Call(u"Add", {added}, value), kOk);
  ASSERT_EQ(firewall.model().rules.size(), 3u);
  EXPECT_EQ(firewall.model().rules[2]->name, u"Renamed late");
  // Compares the pointers, not the contents: the two Adds must have produced separate stored
  // rules.
  EXPECT_NE(firewall.model().rules[1], firewall.model().rules[2]);

  // What the collection hands out for the stored copy is live again.
  ASSERT_EQ(rules->Call(u"Item", {Text(u"new")}, value), kOk);
  // Asking for "new" finds the rule named "New", so the lookup ignores case; the late rename did
  // not reach this copy.
  const DispatchPtr item = AsObject(value);
  ASSERT_TRUE(item);
  ASSERT_EQ(item->Put(u"ServiceName", Text(u"Dnscache")), kOk);
  EXPECT_EQ(firewall.model().rules[1]->serviceName, u"Dnscache");
  // A second walk sees the two added rules, in store order, so walked[1] is the same rule as model
  // index 1.
  const auto walked = Walk(rules);
  ASSERT_EQ(walked.size(), 3u);
  ASSERT_EQ(walked[1]->Get(u"ServiceName", value), kOk);
  EXPECT_EQ(value, Value(Text(u"Dnscache")));
}

TEST(FakeRules, WalkIsASnapshotSkippingRulesRemovedMeanwhile) {
  FakeFirewall firewall;
  // "Two" and "two" differ only in case, so a removal that ignores case matches both and shows
  // which one goes.
  Seed(firewall, {u"One", u"Two", u"two", u"Three"});
  const DispatchPtr rules = Rules(firewall);
  std::unique_ptr<Enumerator> walk;
  // The enumerator has to be taken before the Remove and Add below, as its contents are fixed at
  // this point.
  ASSERT_EQ(rules->Enumerate(walk), kOk);

  Value item, none;
  ASSERT_EQ(rules->Call(u"Remove", {Text(u"TWO")}, none), kOk);  // the first "two" only
  // Removing a name no rule has still succeeds, unlike the same call on the authorized
  // applications.
  ASSERT_EQ(rules->Call(u"Remove", {Text(u"absent")}, none), kOk);
  const DispatchPtr late = Create(firewall, u"HNetCfg.FWRule");
  ASSERT_EQ(rules->Call(u"Add", {late}, none), kOk);

  std::vector<Text> seen;
  while (walk->Next(item) == kOk) {
    Value name;
    ASSERT_EQ(AsObject(item)->Get(u"Name", name), kOk);
    seen.push_back(std::get<Text>(name));
  }
  // Four were seeded; "Two" was removed after the walk began and is skipped, and the nameless late
  // rule was added after it and does not appear.
  EXPECT_EQ(seen, (std::vector<Text>{u"One", u"two", u"Three"}));
}

TEST(FakeRules, ReadsRealTypesAndLogsWrittenTypes) {
  FakeFirewall firewall;
  const DispatchPtr rule = Create(firewall, u"HNetCfg.FWRule");
  Value value;
  ASSERT_EQ(rule->Get(u"Protocol", value), kOk);
  // The comparison covers the type as well as the number: a 16-bit 256 would not be equal.
  EXPECT_EQ(value, Value(std::int32_t{256}));
  // Member names match whatever their case; the log below records this one as "Enabled".
  ASSERT_EQ(rule->Get(u"enabled", value), kOk);
  EXPECT_EQ(value, Value(false));
  ASSERT_EQ(rule->Get(u"ApplicationName", value), kOk);  // null reads as empty text through the core
  EXPECT_EQ(value, Value(Text()));
  ASSERT_EQ(rule->Get(u"Profiles", value), kOk);
  EXPECT_EQ(value, Value(std::int32_t{2147483647}));
  ASSERT_EQ(rule->Get(u"ServiceName", value), kOk);  // null, like ApplicationName
  EXPECT_EQ(value, Value(Text()));

  // Wrong but convertible types are taken, and the log tells them apart.
  EXPECT_EQ(rule->Put(u"Protocol", std::int16_t{6}), kOk);
  EXPECT_EQ(rule->Put(u"Action", Text(u"0")), kOk);
  EXPECT_EQ(rule->Put(u"EdgeTraversal", std::int32_t{1}), kOk);
  EXPECT_EQ(rule->Put(u"servicename", Text(u"Dnscache")), kOk);
  EXPECT_EQ(rule->Get(u"ServiceName", value), kOk);
  EXPECT_EQ(value, Value(Text(u"Dnscache")));
  EXPECT_EQ(rule->Put(u"Name", rule), kTypeMismatch);
  // Text converts to a number only if it reads as one: "0" was taken for Action above, "tcp" is
  // not.
  EXPECT_EQ(rule->Put(u"Protocol", Text(u"tcp")), kTypeMismatch);
  EXPECT_EQ(rule->Put(u"Colour", Text(u"red")), kUnknownName);
  // Name exists but is a property, so calling it gives a different error from the unknown name
  // Colour.
  EXPECT_EQ(rule->Call(u"Name", {}, value), kMemberNotFound);

  // One entry per request in call order, failed ones included: object number, type, verb, member,
  // value with its type, result. Empty text shows as a bare BSTR with no colon, and known members
  // appear in their own spelling rather than the caller's.
  const std::vector<std::string> expected = {
      "#0 - create HNetCfg.FWRule -> #1",
      "#1 Rule get Protocol -> I4:256",
      "#1 Rule get Enabled -> BOOL:0",
      "#1 Rule get ApplicationName -> BSTR",
      "#1 Rule get Profiles -> I4:2147483647",
      "#1 Rule get ServiceName -> BSTR",
      "#1 Rule put Protocol I2:6 -> ok",
      "#1 Rule put Action BSTR:0 -> ok",
      "#1 Rule put EdgeTraversal I4:1 -> ok",
      "#1 Rule put ServiceName BSTR:Dnscache -> ok",
      "#1 Rule get ServiceName -> BSTR:Dnscache",
      "#1 Rule put Name DISPATCH:#1 -> 0x80020005",
      "#1 Rule put Protocol BSTR:tcp -> 0x80020005",
      "#1 Rule put Colour BSTR:red -> 0x80020006",
      "#1 Rule call Name -> 0x80020003",
  };
  EXPECT_EQ(firewall.log(), expected);
}

// Every member of INetFwRule, INetFwRule2 and INetFwRule3, as a new
// HNetCfg.FWRule object reads it on Windows 10.
struct Reading {
  const char16_t* member;
  Value value;
  const char* logged;  // the log's result
};
const Reading kNewRuleReadings[] = {
    {u"Name", Text(), "BSTR:"},
    {u"Description", Text(), "BSTR:"},
    {u"ApplicationName", Text(), "BSTR"},
    {u"ServiceName", Text(), "BSTR"},
    {u"Protocol", std::int32_t{256}, "I4:256"},
    {u"LocalPorts", Text(), "BSTR:"},
    {u"RemotePorts", Text(), "BSTR:"},
    {u"LocalAddresses", Text(u"*"), "BSTR:*"},
    {u"RemoteAddresses", Text(u"*"), "BSTR:*"},
    {u"IcmpTypesAndCodes", Text(), "BSTR:"},
    {u"Direction", std::int32_t{1}, "I4:1"},
    {u"Interfaces", std::monostate{}, "EMPTY"},
    {u"InterfaceTypes", Text(u"All"), "BSTR:All"},
    {u"Enabled", false, "BOOL:0"},
    {u"Grouping", Text(), "BSTR:"},
    {u"Profiles", std::int32_t{2147483647}, "I4:2147483647"},
    {u"EdgeTraversal", false, "BOOL:0"},
    {u"Action", std::int32_t{1}, "I4:1"},
    {u"EdgeTraversalOptions", std::int32_t{0}, "I4:0"},
    {u"LocalAppPackageId", Text(), "BSTR:"},
    {u"LocalUserOwner", Text(), "BSTR:"},
    {u"LocalUserAuthorizedList", Text(), "BSTR:"},
    {u"RemoteUserAuthorizedList", Text(), "BSTR:"},
    {u"RemoteMachineAuthorizedList", Text(), "BSTR:"},
    {u"SecureFlags", std::int32_t{0}, "I4:0"},
};

TEST(FakeRules, ANewRuleReadsEveryPropertyAsOnWindows10) {
  FakeFirewall firewall;
  const DispatchPtr rule = Create(firewall, u"HNetCfg.FWRule");
  for (const Reading& reading : kNewRuleReadings) {
    Value value;
    ASSERT_EQ(rule->Get(reading.member, value), kOk) << ToUtf8(reading.member);
    EXPECT_EQ(value, reading.value) << ToUtf8(reading.member);
    EXPECT_EQ(firewall.log().back(), "#1 Rule get " + ToUtf8(reading.member) + " -> " + reading.logged);
  }
  // And only those: each member of the rule object is in the table.
  EXPECT_EQ(firewall.log().size(), std::size(kNewRuleReadings) + 1);
}

TEST(FakeRules, ThePropertiesBeyondTheFirstOnesTakeWhatIsPutAndAddStoresThem) {
  struct Put {
    const char16_t* member;
    Value put;
    Value read;
  };
  const Put puts[] = {
      {u"LocalPorts", Text(u"445"), Text(u"445")},
      {u"RemotePorts", std::int32_t{53}, Text(u"53")},
      {u"LocalAddresses", Text(u"LocalSubnet"), Text(u"LocalSubnet")},
      {u"RemoteAddresses", Text(u"10.0.0.0/255.0.0.0"), Text(u"10.0.0.0/255.0.0.0")},
      {u"IcmpTypesAndCodes", Text(u"8:*"), Text(u"8:*")},
      {u"Interfaces", std::monostate{}, std::monostate{}},
      {u"InterfaceTypes", Text(u"Wireless"), Text(u"Wireless")},
      {u"Grouping", Text(u"@FirewallAPI.dll,-28502"), Text(u"@FirewallAPI.dll,-28502")},
      {u"LocalAppPackageId", Text(u"S-1-15-2-1"), Text(u"S-1-15-2-1")},
      {u"LocalUserOwner", Text(u"S-1-5-21-1-1001"), Text(u"S-1-5-21-1-1001")},
      {u"LocalUserAuthorizedList", Text(u"O:LS"), Text(u"O:LS")},
      {u"RemoteUserAuthorizedList", Text(u"O:RU"), Text(u"O:RU")},
      {u"RemoteMachineAuthorizedList", Text(u"O:RM"), Text(u"O:RM")},
      {u"SecureFlags", std::int16_t{1}, std::int32_t{1}},
      {u"EdgeTraversalOptions", Text(u"2"), std::int32_t{2}},
  };
  FakeFirewall firewall;
  const DispatchPtr rule = Create(firewall, u"HNetCfg.FWRule");
  for (const Put& put : puts) {
    ASSERT_EQ(rule->Put(put.member, put.put), kOk) << ToUtf8(put.member);
    Value value;
    ASSERT_EQ(rule->Get(put.member, value), kOk);
    EXPECT_EQ(value, put.read) << ToUtf8(put.member);
  }
  EXPECT_EQ(rule->Put(u"SecureFlags", Text(u"many")), kTypeMismatch);
  EXPECT_EQ(rule->Put(u"Interfaces", Text(u"Ethernet")), kTypeMismatch) << "an array, or nothing";

  Value none;
  ASSERT_EQ(Rules(firewall)->Call(u"Add", {rule}, none), kOk);
  const Rule& stored = *firewall.model().rules.at(0);
  EXPECT_EQ(stored.localPorts, u"445");
  EXPECT_EQ(stored.remoteMachineAuthorizedList, u"O:RM");
  EXPECT_EQ(stored.secureFlags, 1);
  EXPECT_EQ(EdgeTraversalOptionsOf(stored), 2);
  EXPECT_FALSE(stored.interfaces.has_value());
}

TEST(FakeRules, EdgeTraversalAndItsOptionsSetEachOtherThroughPuts) {
  struct Step {
    const char16_t* member;
    Value put;
    bool edgeTraversal;
    std::int32_t options;
  };
  const Step steps[] = {
      {u"EdgeTraversalOptions", std::int32_t{2}, false, 2}, {u"EdgeTraversal", true, true, 1},
      {u"EdgeTraversalOptions", std::int32_t{3}, false, 3}, {u"EdgeTraversal", false, false, 0},
      {u"EdgeTraversalOptions", std::int32_t{1}, true, 1},  {u"EdgeTraversalOptions", std::int32_t{0}, false, 0},
  };
  FakeFirewall firewall;
  const DispatchPtr rule = Create(firewall, u"HNetCfg.FWRule");
  for (const Step& step : steps) {
    ASSERT_EQ(rule->Put(step.member, step.put), kOk);
    Value edge, options;
    ASSERT_EQ(rule->Get(u"EdgeTraversal", edge), kOk);
    ASSERT_EQ(rule->Get(u"EdgeTraversalOptions", options), kOk);
    EXPECT_EQ(edge, Value(step.edgeTraversal)) << ToUtf8(step.member) << " " << firewall.log().back();
    EXPECT_EQ(options, Value(step.options)) << ToUtf8(step.member);
  }
}

// The core has no array type: a set Interfaces reads as the kit's Windows
// adapter reads an array that does not convert to text.
TEST(FakeRules, ASetInterfacesReadsAsTheWindowsAdapterReadsAnArray) {
  FakeFirewall firewall;
  auto stored = std::make_shared<Rule>(Rule{.name = u"Bound"});
  stored->interfaces = std::vector<Text>{u"Ethernet", u"Wi-Fi 2"};
  firewall.model().AddRule(stored);
  Value value;
  ASSERT_EQ(Walk(Rules(firewall)).at(0)->Get(u"Interfaces", value), kOk);
  EXPECT_EQ(value, Value(Omitted{}));
  EXPECT_EQ(firewall.calls().back().result, "ARRAY|VARIANT:Ethernet,Wi-Fi%202");
}

TEST(FakeFirewall, RefusedCallsChangeNothingAndAreLogged) {
  // Refusals are comma-separated patterns of type, verb and member, with "-" as the type for
  // creation. "@2" picks the second matching call alone.
  FakeFirewall firewall({{}, "Rule.put.Enabled@2,Rules.call.Remove,-.create.HNetCfg.FwMgr", false});
  Seed(firewall, {u"Game"});
  const DispatchPtr rules = Rules(firewall);
  const DispatchPtr rule = Walk(rules).at(0);

  EXPECT_EQ(rule->Put(u"Enabled", true), kOk);
  EXPECT_EQ(rule->Put(u"Enabled", false), kAccessDenied);
  EXPECT_TRUE(firewall.model().rules.at(0)->enabled);
  EXPECT_EQ(rule->Put(u"Enabled", false), kOk);  // only the second one was refused

  Value none;
  EXPECT_EQ(rules->Call(u"Remove", {Text(u"Game")}, none), kAccessDenied);
  EXPECT_EQ(firewall.model().rules.size(), 1u);
  DispatchPtr manager;
  EXPECT_EQ(ObjectMaker(firewall.factory()).Create(u"HNetCfg.FwMgr", manager), kAccessDenied);
  EXPECT_FALSE(manager);

  const auto calls = firewall.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().result, "refused");
  // For a creation the logged member is the id that was asked for.
  EXPECT_EQ(calls.back().member, "HNetCfg.FwMgr");

  // With the last option set, creation fails as an unavailable class rather than as a denied call.
  FakeFirewall absent({{}, "", true});
  EXPECT_EQ(ObjectMaker(absent.factory()).Create(u"HNetCfg.FwPolicy2", manager), kClassNotAvailable);
}

TEST(FakeFirewall, NewObjectsRefuseOnlyThroughValidationStoredOnesThroughRefusals) {
  // Three consecutive puts of Name on a new rule, then on a stored one, then
  // on a new legacy entry; what each returned.
  struct Case {
    // Patterns for the validation list, answered with kInvalidArg.
    const char* invalid;
    // Patterns for the refusal list, answered with kAccessDenied.
    const char* refusals;
    std::vector<HResult> onNewRule, onStoredRule, onNewApp;
  };
  const std::vector<HResult> allOk = {kOk, kOk, kOk};
  const Case cases[] = {
      {"", "", allOk, allOk, allOk},
      {"Rule.put.Name@2", "", {kOk, kInvalidArg, kOk}, allOk, allOk},
      {"Rule.put.*", "", {kInvalidArg, kInvalidArg, kInvalidArg}, allOk, allOk},
      // The refusal list is for what the firewall itself is asked: a new rule asks nobody.
      {"", "Rule.put.Name@2", allOk, {kOk, kAccessDenied, kOk}, allOk},
      {"Rule.put.Name@1", "Rule.put.Name@1", {kInvalidArg, kOk, kOk}, {kAccessDenied, kOk, kOk}, allOk},
      {"AuthorizedApplication.put.Name@3", "", allOk, allOk, {kOk, kOk, kInvalidArg}},
      // The legacy entries keep being refused as before, new or not.
      {"", "AuthorizedApplication.put.Name@1", allOk, allOk, {kAccessDenied, kOk, kOk}},
  };
  for (const Case& test : cases) {
    // A new firewall per case restarts the "@n" counts.
    FakeFirewall firewall(FakeFirewall::Options{.refusals = test.refusals, .invalid = test.invalid});
    Seed(firewall, {u"Stored"});
    const DispatchPtr rule = Create(firewall, u"HNetCfg.FWRule");
    const DispatchPtr stored = Walk(Rules(firewall)).at(0);
    const DispatchPtr app = Create(firewall, u"HNetCfg.FwAuthorizedApplication");
    // Three different names, so the one left afterwards tells which put was the last to be
    // accepted.
    const auto puts = [](const DispatchPtr& object) {
      std::vector<HResult> results;
      for (const char16_t* name : {u"first", u"second", u"third"}) results.push_back(object->Put(u"Name", Text(name)));
      return results;
    };
    EXPECT_EQ(puts(rule), test.onNewRule) << test.invalid << " / " << test.refusals;
    // The new rule has already had three puts by now, yet "@2" in the refusal list still hits the
    // stored rule's second put: puts on a new rule do not count towards refusals.
    EXPECT_EQ(puts(stored), test.onStoredRule) << test.invalid << " / " << test.refusals;
    EXPECT_EQ(puts(app), test.onNewApp) << test.invalid << " / " << test.refusals;
    // A refused value is not taken: the name is the last one that was.
    const auto last = [](const std::vector<HResult>& results, const char16_t* before) {
      const char16_t* names[] = {u"first", u"second", u"third"};
      // Searches backwards for the last accepted put: {kOk, kInvalidArg, kOk} gives "third", and
      // three failures give the name held before.
      for (int i = 2; i >= 0; --i) {
        if (results[i] == kOk) return Text(names[i]);
      }
      return Text(before);
    };
    EXPECT_EQ(NameOf(rule), last(test.onNewRule, u"")) << test.invalid;
    EXPECT_EQ(firewall.model().rules.at(0)->name, last(test.onStoredRule, u"Stored")) << test.refusals;
  }
  // Logged with the code validation answers.
  FakeFirewall firewall(FakeFirewall::Options{.invalid = "Rule.put.Protocol"});
  const DispatchPtr rule = Create(firewall, u"HNetCfg.FWRule");
  EXPECT_EQ(rule->Put(u"Protocol", std::int16_t{6}), kInvalidArg);
  // Validation failures are logged by their code, whereas a refused call is recorded as "refused".
  EXPECT_EQ(firewall.log().back(), "#1 Rule put Protocol I2:6 -> 0x80070057");
}

// A caller whose token is not elevated reads everything and changes nothing
// stored; its own new objects it may fill as it likes.
TEST(FakeFirewall, ACallerThatMayNotChangeIsRefusedEveryChangeOfTheStoredSet) {
  FakeFirewall firewall(FakeFirewall::Options{.callerMayChange = false});
  Seed(firewall, {u"Stored"});
  const DispatchPtr rules = Rules(firewall);
  const DispatchPtr stored = Walk(rules).at(0);
  EXPECT_EQ(NameOf(stored), u"Stored");
  EXPECT_EQ(stored->Put(u"Name", Text(u"Other")), kAccessDenied);
  Value found;
  // Looking a rule up is a read, so it succeeds for this caller.
  EXPECT_EQ(rules->Call(u"Item", {Text(u"Stored")}, found), kOk);

  const DispatchPtr rule = Create(firewall, u"HNetCfg.FWRule");
  EXPECT_EQ(rule->Put(u"Name", Text(u"New")), kOk);
  Value none;
  EXPECT_EQ(rules->Call(u"Add", {Value(rule)}, none), kAccessDenied);
  EXPECT_EQ(rules->Call(u"Remove", {Text(u"Stored")}, none), kAccessDenied);

  // The legacy entries are reached through the manager's policy and profile, not through the rules
  // collection.
  const DispatchPtr profile =
      GetObject(GetObject(Create(firewall, u"HNetCfg.FwMgr"), u"LocalPolicy"), u"CurrentProfile");
  const DispatchPtr apps = GetObject(profile, u"AuthorizedApplications");
  const DispatchPtr app = Create(firewall, u"HNetCfg.FwAuthorizedApplication");
  EXPECT_EQ(app->Put(u"ProcessImageFileName", Text(u"C:\\a.exe")), kOk);
  EXPECT_EQ(apps->Call(u"Add", {Value(app)}, none), kAccessDenied);
  // Checks the model directly, since an error code alone would not prove that the store was left
  // as it was.
  EXPECT_EQ(firewall.model().rules.size(), 1u);
  EXPECT_EQ(firewall.model().rules.at(0)->name, u"Stored");
  EXPECT_TRUE(firewall.model().apps.empty());
}

DispatchPtr AppsOfProfile(FakeFirewall& firewall, std::int32_t type) {
  const DispatchPtr policy = GetObject(Create(firewall, u"HNetCfg.FwMgr"), u"LocalPolicy");
  Value profile;
  EXPECT_EQ(policy->Call(u"GetProfileByType", {type}, profile), kOk);
  if (!AsObject(profile)) return nullptr;
  return GetObject(AsObject(profile), u"AuthorizedApplications");
}

DispatchPtr NewApp(FakeFirewall& firewall, const char16_t* image) {
  const DispatchPtr app = Create(firewall, u"HNetCfg.FwAuthorizedApplication");
  EXPECT_EQ(app->Put(u"ProcessImageFileName", Text(image)), kOk);
  return app;
}

std::vector<Text> ImagesIn(const DispatchPtr& apps) {
  std::vector<Text> images;
  if (!apps) return {u"(no list)"};
  for (const DispatchPtr& app : Walk(apps)) {
    Value image;
    EXPECT_EQ(app->Get(u"ProcessImageFileName", image), kOk);
    images.push_back(std::get<Text>(image));
  }
  return images;
}

TEST(FakeFirewall, EachLegacyProfileKeepsAListOfItsOwn) {
  FakeFirewall firewall;
  const DispatchPtr domain = AppsOfProfile(firewall, 0);
  const DispatchPtr standard = AppsOfProfile(firewall, 1);
  const DispatchPtr current =
      GetObject(GetObject(GetObject(Create(firewall, u"HNetCfg.FwMgr"), u"LocalPolicy"), u"CurrentProfile"),
                u"AuthorizedApplications");
  Value none;
  ASSERT_EQ(domain->Call(u"Add", {NewApp(firewall, u"C:\\domain.exe")}, none), kOk);
  ASSERT_EQ(standard->Call(u"Add", {NewApp(firewall, u"C:\\standard.exe")}, none), kOk);
  ASSERT_EQ(current->Call(u"Add", {NewApp(firewall, u"C:\\current.exe")}, none), kOk);

  EXPECT_EQ(ImagesIn(domain), std::vector<Text>{u"C:\\domain.exe"});
  EXPECT_EQ(ImagesIn(standard), (std::vector<Text>{u"C:\\standard.exe", u"C:\\current.exe"}))
      << "the current profile is the standard one";
  EXPECT_EQ(domain->Call(u"Remove", {Text(u"C:\\standard.exe")}, none), kFileNotFound);
  EXPECT_EQ(domain->Call(u"Item", {Text(u"C:\\current.exe")}, none), kFileNotFound);
  ASSERT_EQ(domain->Get(u"Count", none), kOk);
  EXPECT_EQ(none, Value(std::int32_t{1}));
  EXPECT_EQ(firewall.model().domainApps.size(), 1u);
  EXPECT_EQ(firewall.model().apps.size(), 2u);

  const DispatchPtr policy = GetObject(Create(firewall, u"HNetCfg.FwMgr"), u"LocalPolicy");
  const struct {
    Value type;
    HResult result;
    std::int32_t read;  // the profile's Type
  } types[] = {{std::int32_t{0}, kOk, 0},
               {std::int16_t{1}, kOk, 1},
               {std::int32_t{2}, kInvalidArg, 0},
               {Text(u"domain"), kTypeMismatch, 0}};
  for (const auto& type : types) {
    Value profile, read;
    EXPECT_EQ(policy->Call(u"GetProfileByType", {type.type}, profile), type.result) << firewall.log().back();
    if (type.result != kOk) continue;
    ASSERT_EQ(AsObject(profile)->Get(u"Type", read), kOk);
    EXPECT_EQ(read, Value(type.read));
  }
  Value read;
  ASSERT_EQ(GetObject(policy, u"CurrentProfile")->Get(u"Type", read), kOk);
  EXPECT_EQ(read, Value(std::int32_t{1}));

  // Choosing a profile reads; a caller that may change nothing may do it.
  FakeFirewall limited(FakeFirewall::Options{.callerMayChange = false});
  EXPECT_EQ(ImagesIn(AppsOfProfile(limited, 0)), std::vector<Text>{});
}

// A look-up by path, as a tool that only reads makes it: each profile finds
// its own entry whatever the letter case, with what is stored, and a caller
// that may change nothing may look.
TEST(FakeFirewall, ItemFindsAProfilesOwnEntryIgnoringCaseAsStored) {
  for (const bool mayChange : {true, false}) {
    SCOPED_TRACE(mayChange ? "a caller that may change" : "a caller that may not change");
    FakeFirewall firewall(FakeFirewall::Options{.callerMayChange = mayChange});
    firewall.model().AddApp({u"Game", u"C:\\Games\\game.exe", 2, u"LocalSubnet", 1, true}, LegacyProfile::kStandard);
    firewall.model().AddApp({u"Game off", u"C:\\Games\\game.exe", 2, u"*", 0, false}, LegacyProfile::kDomain);
    firewall.model().AddApp({u"Tool", u"C:\\Tools\\tool.exe", 2, u"*", 0, true}, LegacyProfile::kDomain);
    const struct {
      std::int32_t profile;
      const char16_t* path;
      HResult result;
      const char16_t* name;
      bool enabled;
      const char16_t* remoteAddresses;
    } lookups[] = {{1, u"c:\\GAMES\\Game.EXE", kOk, u"Game", true, u"LocalSubnet"},
                   {0, u"C:\\Games\\game.exe", kOk, u"Game off", false, u"*"},
                   {0, u"C:\\TOOLS\\TOOL.EXE", kOk, u"Tool", true, u"*"},
                   {1, u"C:\\Tools\\tool.exe", kFileNotFound, nullptr, false, nullptr},
                   {1, u"C:\\Games\\game", kFileNotFound, nullptr, false, nullptr}};
    for (const auto& lookup : lookups) {
      SCOPED_TRACE(ToUtf8(lookup.path));
      Value found;
      ASSERT_EQ(AppsOfProfile(firewall, lookup.profile)->Call(u"Item", {Text(lookup.path)}, found), lookup.result);
      if (lookup.result != kOk) continue;
      const DispatchPtr entry = AsObject(found);
      ASSERT_TRUE(entry);
      Value name, enabled, addresses;
      ASSERT_EQ(entry->Get(u"Name", name), kOk);
      ASSERT_EQ(entry->Get(u"Enabled", enabled), kOk);
      ASSERT_EQ(entry->Get(u"RemoteAddresses", addresses), kOk);
      EXPECT_EQ(name, Value(Text(lookup.name)));
      EXPECT_EQ(enabled, Value(lookup.enabled));
      EXPECT_EQ(addresses, Value(Text(lookup.remoteAddresses)));
    }
  }
}

TEST(FakeFirewall, AuthorizedApplicationsAddCopiesAndRemoveByImage) {
  FakeFirewall firewall;
  const DispatchPtr manager = Create(firewall, u"HNetCfg.FwMgr");
  const DispatchPtr apps =
      GetObject(GetObject(GetObject(manager, u"LocalPolicy"), u"CurrentProfile"), u"AuthorizedApplications");
  const DispatchPtr app = Create(firewall, u"HNetCfg.FwAuthorizedApplication");
  ASSERT_EQ(app->Put(u"Name", Text(u"Game")), kOk);
  ASSERT_EQ(app->Put(u"ProcessImageFileName", Text(u"C:\\Game.exe")), kOk);
  Value value;
  ASSERT_EQ(app->Get(u"IPVersion", value), kOk);
  EXPECT_EQ(value, Value(std::int32_t{2}));
  ASSERT_EQ(apps->Call(u"Add", {app}, value), kOk);
  ASSERT_EQ(app->Put(u"Enabled", false), kOk);  // after Add: the stored copy stays enabled
  ASSERT_EQ(firewall.model().apps.size(), 1u);
  // Enabled was never set before Add, so a new entry starts enabled, whereas a new rule starts
  // disabled.
  EXPECT_TRUE(firewall.model().apps[0].enabled);

  EXPECT_EQ(apps->Call(u"Remove", {Text(u"C:\\Other.exe")}, value), kFileNotFound);
  // The image path is matched without regard to case, and it, not the name "Game", identifies the
  // entry.
  EXPECT_EQ(apps->Call(u"Remove", {Text(u"c:\\game.EXE")}, value), kOk);
  EXPECT_TRUE(firewall.model().apps.empty());
  // Add needs an object; a path given as text is not turned into an entry.
  EXPECT_EQ(apps->Call(u"Add", {Text(u"C:\\Game.exe")}, value), kTypeMismatch);
}

}  // namespace
}  // namespace zelvane::standin
