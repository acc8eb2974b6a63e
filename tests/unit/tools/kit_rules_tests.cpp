/*
 * Checks how a firewall rule or a legacy list entry is recognised as the kit's own, from its
 * properties alone. NewRule builds the values a fresh rule has on a given Windows version, and
 * KitRule lays the kit's values over them. ReadNewRule turns the fresh rule into readings, which
 * must be taken first, and HasKitShape compares a rule with them. The tests start from a rule that
 * matches and change, remove or rename one thing at a time. Legacy entries go through
 * HasKitEntryShape, which needs no readings.
 */
#include <gtest/gtest.h>

#include <map>

#include "tools/core/firewall/kit_rules.h"

namespace zelvane::tools {
namespace {

constexpr char16_t kPath[] = u"%ProgramFiles%\\Game\\game.exe";
constexpr char16_t kName[] = u"game.exe";

// A rule object that is only its properties; one missing cannot be read.
class PropertyObject final : public Dispatch {
 public:
  // Takes its own copy of the map, so a test can go on changing its map without touching an object
  // already made.
  explicit PropertyObject(std::map<Text, Value> properties) : properties_(std::move(properties)) {}
  HResult Get(TextView member, Value& result) override {
    const auto found = properties_.find(Text(member));
    // The code for an unknown name, as Automation gives it for a member an object lacks. A test
    // makes a property unreadable by erasing its key; the result is then left as it was.
    if (found == properties_.end()) return static_cast<HResult>(0x80020006);
    result = found->second;
    return kOk;
  }
  HResult Put(TextView member, const Value& value) override {
    properties_[Text(member)] = value;
    return kOk;
  }
  // Method calls and walks fail, so a shape check can succeed here only by reading properties.
  HResult Call(TextView, const std::vector<Value>&, Value&) override { return kFail; }
  HResult Enumerate(std::unique_ptr<Enumerator>&) override { return kFail; }

 private:
  std::map<Text, Value> properties_;
};

// What a new rule reads on each version: Vista has the first rule
// interface only, 7 adds the edge traversal options, 8 and later the rest.
enum class Version { Vista, Seven, Ten };

std::map<Text, Value> NewRule(Version version) {
  // An empty variant stands for a property that was never set, which is not the same as an empty
  // text. Protocol 256 is any protocol and profiles 0x7FFFFFFF is all of them, so a fresh rule
  // limits neither.
  std::map<Text, Value> rule = {{u"Name", std::monostate{}},
                                {u"Description", std::monostate{}},
                                {u"ApplicationName", std::monostate{}},
                                {u"ServiceName", std::monostate{}},
                                {u"Protocol", std::int32_t{256}},
                                {u"LocalPorts", std::monostate{}},
                                {u"RemotePorts", std::monostate{}},
                                {u"LocalAddresses", Text(u"*")},
                                {u"RemoteAddresses", Text(u"*")},
                                {u"IcmpTypesAndCodes", std::monostate{}},
                                {u"Direction", std::int32_t{1}},
                                {u"Interfaces", std::monostate{}},
                                {u"InterfaceTypes", Text(u"All")},
                                {u"Enabled", false},
                                {u"Grouping", std::monostate{}},
                                {u"Profiles", std::int32_t{0x7FFFFFFF}},
                                {u"EdgeTraversal", false},
                                {u"Action", std::int32_t{1}}};
  // Left out on Vista rather than set to 0, so that reading it fails there as it would on an
  // interface without it.
  if (version != Version::Vista) rule[u"EdgeTraversalOptions"] = std::int32_t{0};
  if (version == Version::Ten) {
    for (const char16_t* member : {u"LocalAppPackageId", u"LocalUserOwner", u"LocalUserAuthorizedList",
                                   u"RemoteUserAuthorizedList", u"RemoteMachineAuthorizedList"})
      rule[member] = std::monostate{};
    rule[u"SecureFlags"] = std::int32_t{0};
  }
  return rule;
}

// A rule as a tool writes it on that version, and as the rule set then
// reads it: the numbers widened, EdgeTraversal setting its options.
std::map<Text, Value> KitRule(Version version, bool inbound, std::int32_t action) {
  // Starting from the fresh rule keeps every property the kit does not write at that version's
  // default, which is what the readings are compared with.
  std::map<Text, Value> rule = NewRule(version);
  rule[u"Name"] = Text(kName);
  rule[u"Description"] = Text(kName);
  rule[u"ApplicationName"] = Text(kPath);
  rule[u"Enabled"] = true;
  rule[u"Action"] = action;
  // 1 is inbound and 2 outbound. Edge traversal goes only with inbound, so the outbound rule of a
  // pair keeps the fresh values for it.
  rule[u"Direction"] = std::int32_t{inbound ? 1 : 2};
  if (inbound) {
    rule[u"EdgeTraversal"] = true;
    if (version != Version::Vista) rule[u"EdgeTraversalOptions"] = std::int32_t{1};
  }
  return rule;
}

bool IsKits(const std::map<Text, Value>& rule, Version version) {
  // The readings depend only on the version passed here, not on the one the rule was built for, so
  // a test can hold a rule of one version against another.
  const NewRuleReadings readings = ReadNewRule(std::make_shared<PropertyObject>(NewRule(version)));
  Text application, name;
  return HasKitShape(std::make_shared<PropertyObject>(rule), readings, application, name);
}

TEST(KitRuleShape, EachVersionsPairsAreTheKitsAndNamedAsWritten) {
  for (const Version version : {Version::Vista, Version::Seven, Version::Ten}) {
    for (const bool inbound : {true, false}) {
      for (const std::int32_t action : {0, 1}) {
        const std::map<Text, Value> rule = KitRule(version, inbound, action);
        const NewRuleReadings readings = ReadNewRule(std::make_shared<PropertyObject>(NewRule(version)));
        Text application, name;
        EXPECT_TRUE(HasKitShape(std::make_shared<PropertyObject>(rule), readings, application, name))
            << static_cast<int>(version) << inbound << action;
        // The path comes back as stored, with its variable unexpanded.
        EXPECT_EQ(application, kPath);
        EXPECT_EQ(name, kName);
      }
    }
  }
}

TEST(KitRuleShape, ARuleAboutToGoKeepsTheShapeUnderItsSuffix) {
  struct Case {
    const char16_t* name;
    bool kits;
  };
  // The suffix is a space and braces around either a GUID, in upper or lower case, or the word
  // removing. A last group of 11 digits, or one with an X after its 12, is no GUID. What stands
  // before the suffix must match the file name exactly, so Game.exe and a trailing space both
  // fail.
  const Case cases[] = {
      {u"game.exe {6B29FC40-CA47-1067-B31D-00DD010662DA}", true},
      {u"game.exe {6b29fc40-ca47-1067-b31d-00dd010662da}", true},
      {u"game.exe {removing}", true},
      {u"game.exe {6B29FC40-CA47-1067-B31D-00DD010662D}", false},
      {u"game.exe {6B29FC40-CA47-1067-B31D-00DD010662DAX}", false},
      {u"game.exe (2)", false},
      {u"game.exe ", false},
      {u"Game.exe", false},
      {u"other.exe", false},
  };
  for (const Case& c : cases) {
    std::map<Text, Value> rule = KitRule(Version::Ten, true, 1);
    // Only the name changes; the description stays game.exe. The suffix therefore has to be taken
    // off before the two can agree.
    rule[u"Name"] = Text(c.name);
    EXPECT_EQ(IsKits(rule, Version::Ten), c.kits) << ToUtf8(c.name);
  }
}

// One property away from the kit's inbound Allow rule on Windows 10.
TEST(KitRuleShape, ARuleThatDiffersInOneValueIsAnothers) {
  const std::pair<const char16_t*, Value> changes[] = {
      {u"Description", Text(u"game.exe ")},
      {u"Description", Text(u"Game")},
      {u"ApplicationName", Text(u"%ProgramFiles%\\Game\\other.exe")},
      {u"Protocol", std::int32_t{6}},
      {u"Enabled", false},
      {u"Profiles", std::int32_t{4}},
      {u"Action", std::int32_t{2}},
      {u"Direction", std::int32_t{3}},
      {u"EdgeTraversal", false},
      {u"EdgeTraversalOptions", std::int32_t{2}},
      {u"ServiceName", Text(u"Dnscache")},
      {u"LocalPorts", Text(u"80")},
      {u"RemotePorts", Text(u"443")},
      {u"LocalAddresses", Text(u"LocalSubnet")},
      {u"RemoteAddresses", Text(u"10.0.0.0/8")},
      {u"IcmpTypesAndCodes", Text(u"8:*")},
      {u"Interfaces", Omitted{}},  // a list of interfaces, which reads as no value the kit knows
      {u"InterfaceTypes", Text(u"Wireless")},
      {u"Grouping", Text(u"@FirewallAPI.dll,-28502")},
      {u"LocalAppPackageId", Text(u"S-1-15-2-1")},
      {u"LocalUserOwner", Text(u"S-1-5-21-1")},
      {u"LocalUserAuthorizedList", Text(u"O:LSD:(A;;CC;;;S-1-5-21-1)")},
      {u"RemoteUserAuthorizedList", Text(u"O:LSD:(A;;CC;;;S-1-5-21-2)")},
      {u"RemoteMachineAuthorizedList", Text(u"O:LSD:(A;;CC;;;S-1-5-21-3)")},
      {u"SecureFlags", std::int32_t{1}},
  };
  // If the unchanged rule did not match, every check in the loop would pass without showing
  // anything, so the test stops here in that case.
  ASSERT_TRUE(IsKits(KitRule(Version::Ten, true, 1), Version::Ten));
  for (const auto& [member, value] : changes) {
    // A new rule for each round, so that one change is tested at a time and none carries over.
    std::map<Text, Value> rule = KitRule(Version::Ten, true, 1);
    rule[member] = value;
    EXPECT_FALSE(IsKits(rule, Version::Ten)) << ToUtf8(member);
  }
  // The outbound rule never has edge traversal.
  std::map<Text, Value> outbound = KitRule(Version::Ten, false, 0);
  // The same value is required on the inbound rule, so what edge traversal must be depends on the
  // direction.
  outbound[u"EdgeTraversal"] = true;
  EXPECT_FALSE(IsKits(outbound, Version::Ten));
  // No program: not a rule the kit writes.
  std::map<Text, Value> noProgram = KitRule(Version::Ten, true, 1);
  noProgram[u"ApplicationName"] = Text();
  // Name and description are emptied too, so they still agree with each other and with the empty
  // path; the refusal has to come from the missing program.
  noProgram[u"Name"] = noProgram[u"Description"] = Text();
  EXPECT_FALSE(IsKits(noProgram, Version::Ten));
}

TEST(KitRuleShape, APropertyThatCannotBeReadMakesItAnothers) {
  for (const char16_t* member : {u"Name", u"Grouping", u"SecureFlags", u"EdgeTraversal"}) {
    std::map<Text, Value> rule = KitRule(Version::Ten, true, 1);
    // Erasing the key makes the read fail, and a failed read counts as a difference, not as a
    // default. A rule that cannot be read in full is thus left alone.
    rule.erase(member);
    EXPECT_FALSE(IsKits(rule, Version::Ten)) << ToUtf8(member);
  }
  // A property an older version's new rule lacks is not asked of its rules.
  std::map<Text, Value> vista = KitRule(Version::Vista, true, 1);
  EXPECT_TRUE(IsKits(vista, Version::Vista));
  // Windows 10 readings also ask for the edge traversal options, the package and user properties
  // and the secure flags, none of which this rule has.
  EXPECT_FALSE(IsKits(vista, Version::Ten));
}

TEST(KitEntryShape, TheLegacyListsEntriesTheKitWrote) {
  // Switched off and still the kit's: the verdict is not part of an entry's shape. Version 2 is
  // any IP version, and scope 0 with * is any address.
  const std::map<Text, Value> kits = {{u"Name", Text(kName)},          {u"ProcessImageFileName", Text(kPath)},
                                      {u"IPVersion", std::int32_t{2}}, {u"RemoteAddresses", Text(u"*")},
                                      {u"Scope", std::int32_t{0}},     {u"Enabled", false}};
  Text path;
  EXPECT_TRUE(HasKitEntryShape(std::make_shared<PropertyObject>(kits), path));
  EXPECT_EQ(path, kPath);
  const std::pair<const char16_t*, Value> changes[] = {{u"Name", Text(u"Game")},
                                                       {u"IPVersion", std::int32_t{0}},
                                                       {u"RemoteAddresses", Text(u"LocalSubnet")},
                                                       {u"Scope", std::int32_t{1}},
                                                       {u"ProcessImageFileName", Text()}};
  for (const auto& [member, value] : changes) {
    std::map<Text, Value> entry = kits;
    entry[member] = value;
    EXPECT_FALSE(HasKitEntryShape(std::make_shared<PropertyObject>(entry), path)) << ToUtf8(member);
  }
  std::map<Text, Value> unreadable = kits;
  // As with rules, a property that cannot be read rules the entry out.
  unreadable.erase(u"Scope");
  EXPECT_FALSE(HasKitEntryShape(std::make_shared<PropertyObject>(unreadable), path));
}

}  // namespace
}  // namespace zelvane::tools
