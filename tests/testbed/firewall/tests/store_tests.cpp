// The fake's store as processes share it, and what it costs. Two fakes of
// one state file stand for two processes: each has its own rules in memory
// and sees the other's changes only through the journal.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "tests/testbed/firewall/core_fake.h"
#include "tests/testbed/firewall/tests/fake_objects.h"

namespace zelvane::standin {
namespace {

std::unique_ptr<Enumerator> StartWalk(const DispatchPtr& rules) {
  std::unique_ptr<Enumerator> walk;
  EXPECT_EQ(rules->Enumerate(walk), kOk);
  return walk;
}

Text Name(const Value& object) {
  Value name;
  EXPECT_EQ(AsObject(object)->Get(u"Name", name), kOk);
  return std::get<Text>(name);
}

std::vector<Text> Names(std::unique_ptr<Enumerator> walk) {
  std::vector<Text> names;
  Value item;
  while (walk->Next(item) == kOk) names.push_back(Name(item));
  return names;
}

Value CallWith(const DispatchPtr& object, const char16_t* member, const Value& argument) {
  Value result;
  EXPECT_EQ(object->Call(member, {argument}, result), kOk) << ToUtf8(member);
  return result;
}

DispatchPtr NewRule(FakeFirewall& firewall, const char16_t* name) {
  const DispatchPtr rule = Create(firewall, u"HNetCfg.FWRule");
  EXPECT_EQ(rule->Put(u"Name", Text(name)), kOk);
  return rule;
}

std::vector<Text> NamesOnDisk(const std::filesystem::path& path) {
  Firewall firewall;
  std::string error;
  EXPECT_TRUE(Load(path, firewall, error)) << error;
  std::vector<Text> names;
  for (const RulePtr& rule : firewall.rules) names.push_back(rule->name);
  return names;
}

class FakeStore : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = ::testing::TempDir() + "standin-" + test->name() + ".txt";
    Clean();
  }
  void TearDown() override { Clean(); }
  void Clean() {
    std::filesystem::remove(path_);
    std::filesystem::remove(JournalPath(path_));
  }
  void SeedFile(std::initializer_list<const char16_t*> names) {
    Firewall seed;
    for (const char16_t* name : names) seed.AddRule(std::make_shared<Rule>(Rule{.name = name}));
    ASSERT_TRUE(Save(path_, seed));
  }
  std::vector<std::string> JournalLines() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadWhole(JournalPath(path_)));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::filesystem::path path_;
};

TEST_F(FakeStore, EveryChangeIsJournalledAtOnceAndTheStateFileRewrittenOnlyAtTheEnd) {
  SeedFile({u"One", u"Two"});
  const std::string seeded = ReadWhole(path_);
  {
    FakeFirewall firewall(FakeFirewall::Options{.statePath = path_});
    const DispatchPtr rules = Rules(firewall);
    Value item;
    ASSERT_EQ(StartWalk(rules)->Next(item), kOk);
    // Each accepted change is on disk when the call returns: a process
    // killed right after it would lose nothing.
    const struct {
      std::function<void()> change;
      std::vector<Text> names;
      const char* record;
    } steps[] = {
        {[&] { ASSERT_EQ(AsObject(item)->Put(u"Name", Text(u"First")), kOk); },
         {u"First", u"Two"},
         "put\tAt=0\tName=First"},
        {[&] { CallWith(rules, u"Add", NewRule(firewall, u"Three")); },
         {u"First", u"Two", u"Three"},
         "rule\tName=Three"},
        {[&] { CallWith(rules, u"Remove", Text(u"two")); }, {u"First", u"Three"}, "remove\tAt=1"},
        {[&] { CallWith(rules, u"Remove", Text(u"absent")); }, {u"First", u"Three"}, nullptr},
    };
    std::size_t records = 1;  // the header
    for (const auto& step : steps) {
      step.change();
      EXPECT_EQ(NamesOnDisk(path_), step.names);
      EXPECT_EQ(ReadWhole(path_), seeded) << "the state file is not written per change";
      const auto lines = JournalLines();
      if (step.record) ++records;
      ASSERT_EQ(lines.size(), records);
      if (step.record) {
        EXPECT_EQ(lines.back().substr(0, std::string(step.record).size()), step.record);
      }
    }
    EXPECT_EQ(JournalLines().front(), JournalHeader(IdentityOf(seeded)));
  }
  // The last one out folds the journal in.
  EXPECT_FALSE(std::filesystem::exists(JournalPath(path_)));
  Firewall expected;
  expected.AddRule(std::make_shared<Rule>(Rule{.name = u"First"}));
  expected.AddRule(std::make_shared<Rule>(Rule{.name = u"Three"}));
  EXPECT_EQ(ReadWhole(path_), Serialize(expected));
}

TEST_F(FakeStore, TwoProcessesOfOneStateFileSeeEachOthersChanges) {
  SeedFile({u"A", u"B", u"C"});
  std::optional<FakeFirewall> one(FakeFirewall::Options{.statePath = path_});
  std::optional<FakeFirewall> two(FakeFirewall::Options{.statePath = path_});
  const DispatchPtr rulesOne = Rules(*one);
  const DispatchPtr rulesTwo = Rules(*two);
  std::unique_ptr<Enumerator> walkOne = StartWalk(rulesOne);
  Value value;

  CallWith(rulesTwo, u"Add", NewRule(*two, u"From two"));
  ASSERT_EQ(rulesOne->Get(u"Count", value), kOk);
  EXPECT_EQ(value, Value(std::int32_t{4}));
  EXPECT_EQ(Name(CallWith(rulesOne, u"Item", Text(u"from TWO"))), u"From two");

  std::unique_ptr<Enumerator> walkTwo = StartWalk(rulesTwo);
  CallWith(rulesOne, u"Remove", Text(u"b"));
  const DispatchPtr aInTwo = AsObject(CallWith(rulesTwo, u"Item", Text(u"A")));
  ASSERT_EQ(aInTwo->Put(u"Enabled", true), kOk);

  // Each walk is its own snapshot; what the other process removed is skipped,
  // and its writes show through the rules handed out here.
  ASSERT_EQ(walkOne->Next(value), kOk);
  const DispatchPtr aInOne = AsObject(value);
  Value enabled;
  ASSERT_EQ(aInOne->Get(u"Enabled", enabled), kOk);
  EXPECT_EQ(enabled, Value(true));
  EXPECT_EQ(Names(std::move(walkOne)), std::vector<Text>{u"C"});
  EXPECT_EQ(Names(std::move(walkTwo)), (std::vector<Text>{u"A", u"C", u"From two"}));
  ASSERT_EQ(aInOne->Put(u"Description", Text(u"from one")), kOk);
  ASSERT_EQ(aInTwo->Get(u"Description", value), kOk);
  EXPECT_EQ(value, Value(Text(u"from one")));

  // The first to go leaves the journal to the one still there.
  const std::string seeded = ReadWhole(path_);
  one.reset();
  EXPECT_EQ(ReadWhole(path_), seeded);
  EXPECT_EQ(NamesOnDisk(path_), (std::vector<Text>{u"A", u"C", u"From two"}));
  CallWith(rulesTwo, u"Remove", Text(u"C"));
  two.reset();
  EXPECT_FALSE(std::filesystem::exists(JournalPath(path_)));
  Firewall folded;
  std::string error;
  ASSERT_TRUE(Parse(ReadWhole(path_), folded, error)) << error;
  ASSERT_EQ(folded.rules.size(), 2u);
  EXPECT_EQ(*folded.rules[0], (Rule{.name = u"A", .description = u"from one", .enabled = true}));
  EXPECT_EQ(folded.rules[1]->name, u"From two");
}

// Puts on a stored rule of the properties added later, EdgeTraversal and its
// options among them, as the next process reads them: from the journal while
// the first still uses it, from the state file after.
TEST_F(FakeStore, PutsOfThePropertiesAddedLaterReachTheNextProcess) {
  SeedFile({u"Stored"});
  const std::pair<const char16_t*, Value> puts[] = {{u"LocalPorts", Text(u"445")},
                                                    {u"RemoteAddresses", Text(u"LocalSubnet")},
                                                    {u"Grouping", Text(u"@group,-1")},
                                                    {u"SecureFlags", std::int32_t{1}},
                                                    {u"EdgeTraversalOptions", std::int32_t{2}},
                                                    {u"EdgeTraversal", true},
                                                    {u"EdgeTraversalOptions", std::int32_t{3}},
                                                    {u"EdgeTraversal", false},  // clears the options too
                                                    {u"LocalUserOwner", Text(u"S-1-5-21-1-1001")}};
  std::optional<FakeFirewall> writer(FakeFirewall::Options{.statePath = path_});
  const DispatchPtr stored = AsObject(CallWith(Rules(*writer), u"Item", Text(u"Stored")));
  for (const auto& [member, value] : puts) ASSERT_EQ(stored->Put(member, value), kOk) << ToUtf8(member);
  const Rule written = *writer->model().rules.at(0);
  EXPECT_EQ(EdgeTraversalOptionsOf(written), 0);

  const auto readBack = [&] {
    FakeFirewall reader(FakeFirewall::Options{.statePath = path_});
    const DispatchPtr rule = AsObject(CallWith(Rules(reader), u"Item", Text(u"Stored")));
    for (const char16_t* member : {u"LocalPorts", u"RemoteAddresses", u"Grouping", u"SecureFlags", u"EdgeTraversal",
                                   u"EdgeTraversalOptions", u"LocalUserOwner"}) {
      Value mine, theirs;
      EXPECT_EQ(stored->Get(member, mine), kOk);
      EXPECT_EQ(rule->Get(member, theirs), kOk);
      EXPECT_EQ(theirs, mine) << ToUtf8(member);
    }
  };
  readBack();
  EXPECT_EQ(JournalLines().size(), 1 + std::size(puts));
  writer.reset();
  EXPECT_FALSE(std::filesystem::exists(JournalPath(path_)));
  writer.emplace(FakeFirewall::Options{.statePath = path_});
  EXPECT_EQ(*writer->model().rules.at(0), written);
}

TEST_F(FakeStore, BothLegacyProfilesListsPersistApart) {
  const auto appsOf = [](FakeFirewall& firewall, std::int32_t type) {
    Value profile;
    EXPECT_EQ(GetObject(Create(firewall, u"HNetCfg.FwMgr"), u"LocalPolicy")->Call(u"GetProfileByType", {type}, profile),
              kOk);
    return GetObject(AsObject(profile), u"AuthorizedApplications");
  };
  const auto add = [](FakeFirewall& firewall, const DispatchPtr& apps, const char16_t* image) {
    const DispatchPtr app = Create(firewall, u"HNetCfg.FwAuthorizedApplication");
    EXPECT_EQ(app->Put(u"ProcessImageFileName", Text(image)), kOk);
    CallWith(apps, u"Add", app);
  };
  {
    FakeFirewall one(FakeFirewall::Options{.statePath = path_});
    FakeFirewall two(FakeFirewall::Options{.statePath = path_});
    add(one, appsOf(one, 0), u"C:\\domain.exe");
    add(one, appsOf(one, 1), u"C:\\standard.exe");
    add(two, appsOf(two, 0), u"C:\\standard.exe");  // the same program, in the other list
    CallWith(appsOf(two, 0), u"Remove", Text(u"C:\\domain.exe"));
    EXPECT_EQ(JournalLines().back(), RemoveAppRecord(u"C:\\domain.exe", LegacyProfile::kDomain));
    Value count;
    ASSERT_EQ(appsOf(one, 1)->Get(u"Count", count), kOk);
    EXPECT_EQ(count, Value(std::int32_t{1}));
  }
  Firewall saved;
  std::string error;
  ASSERT_TRUE(Load(path_, saved, error)) << error;
  ASSERT_EQ(saved.apps.size(), 1u);
  ASSERT_EQ(saved.domainApps.size(), 1u);
  EXPECT_EQ(saved.apps[0].processImageFileName, u"C:\\standard.exe");
  EXPECT_EQ(saved.domainApps[0].processImageFileName, u"C:\\standard.exe");
  EXPECT_NE(ReadWhole(path_).find("domain-app\t"), std::string::npos);
}

TEST_F(FakeStore, WhatADeadProcessLeftIsReadBackWhole) {
  SeedFile({u"Seeded"});
  const std::string seeded = ReadWhole(path_);
  const std::string header = JournalHeader(IdentityOf(seeded)) + "\n";
  struct Case {
    const char* what;
    std::string journal;
    std::vector<Text> names;  // what a new process reads
    std::string kept;         // of the journal, before the next record
  };
  const Case cases[] = {
      {"killed while writing a record",
       header + "rule\tName=Whole\nrule\tName=Torn\tDesc",
       {u"Seeded", u"Whole"},
       header + "rule\tName=Whole\n"},
      {"killed while writing the header", header.substr(0, 12), {u"Seeded"}, header},
      // Killed after the new state file was renamed into place and before
      // the journal went: the journal extends the file that was replaced.
      {"killed while folding the journal in",
       JournalHeader(IdentityOf("rule\tName=Older\n")) + "\nrule\tName=Old\n",
       {u"Seeded"},
       header},
  };
  for (const Case& test : cases) {
    { std::ofstream(JournalPath(path_), std::ios::binary | std::ios::trunc) << test.journal; }
    {
      FakeFirewall firewall(FakeFirewall::Options{.statePath = path_});
      const DispatchPtr rules = Rules(firewall);
      EXPECT_EQ(Names(StartWalk(rules)), test.names) << test.what;
      CallWith(rules, u"Add", NewRule(firewall, u"Next"));
      // The next record follows whole records of the right state file only.
      EXPECT_EQ(ReadWhole(JournalPath(path_)), test.kept + AddRuleRecord(Rule{.name = u"Next"}) + "\n") << test.what;
    }
    std::vector<Text> names = test.names;
    names.push_back(u"Next");
    EXPECT_EQ(NamesOnDisk(path_), names) << test.what;
    SeedFile({u"Seeded"});
  }
}

TEST_F(FakeStore, SeedsEditedDirectlyAreWrittenWholeAndTroubleIsNoted) {
  { std::ofstream(path_, std::ios::binary) << "rule\tProtocol=tcp\n"; }
  FakeFirewall firewall(FakeFirewall::Options{.statePath = path_});
  firewall.model().AddRule(std::make_shared<Rule>(Rule{.name = u"Direct"}));
  ASSERT_FALSE(firewall.log().empty());
  EXPECT_EQ(firewall.log().front(), "! state file: line 1: not a number: Protocol=tcp");
  const DispatchPtr rules = Rules(firewall);
  CallWith(rules, u"Add", NewRule(firewall, u"Added"));
  EXPECT_EQ(NamesOnDisk(path_), (std::vector<Text>{u"Direct", u"Added"}));
  const DispatchPtr direct = AsObject(CallWith(rules, u"Item", Text(u"Direct")));
  ASSERT_EQ(direct->Put(u"Enabled", true), kOk);
  EXPECT_EQ(JournalLines().size(), 2u) << "after the whole file, records again";
}

// Reads over a fake: a walk reading every rule's name, the count and an Item.
std::size_t ReadAround(FakeFirewall& firewall) {
  const DispatchPtr rules = Rules(firewall);
  const std::vector<Text> names = Names(StartWalk(rules));
  Value count;
  EXPECT_EQ(rules->Get(u"Count", count), kOk);
  EXPECT_EQ(count, Value(static_cast<std::int32_t>(names.size())));
  if (!names.empty()) {
    EXPECT_EQ(Name(CallWith(rules, u"Item", names.back())), names.back());
  }
  return names.size();
}

TEST_F(FakeStore, ReadsLookAtTheJournalOnlyAfterAChangeAndEachProcessOpensItOnce) {
  SeedFile({u"A", u"B", u"C"});
  FakeFirewall one(FakeFirewall::Options{.statePath = path_});
  FakeFirewall two(FakeFirewall::Options{.statePath = path_});
  ReadAround(one);
  ReadAround(two);
  const DispatchPtr rulesOne = Rules(one);
  const DispatchPtr rulesTwo = Rules(two);
  const auto addFive = [&](FakeFirewall& firewall, const DispatchPtr& rules) {
    for (int i = 0; i < 5; ++i) CallWith(rules, u"Add", NewRule(firewall, u"Added"));
  };
  // Each change looks once, under the lock; a read looks only when another
  // process changed the files since.
  const struct {
    const char* what;
    std::function<void()> step;
    std::size_t sizeLooks;
    std::size_t journalOpens;
  } steps[] = {
      {"reads with nothing changed", [&] { EXPECT_EQ(ReadAround(one), 3u); }, 0, 0},
      {"five changes", [&] { addFive(one, rulesOne); }, 5, 1},
      {"five more of the same process", [&] { addFive(one, rulesOne); }, 5, 0},
      {"reads of that process", [&] { EXPECT_EQ(ReadAround(one), 13u); }, 0, 0},
      {"the other process's first read after them", [&] { EXPECT_EQ(ReadAround(two), 13u); }, 1, 0},
      {"its reads after that", [&] { EXPECT_EQ(ReadAround(two), 13u); }, 0, 0},
      {"changes of the other process", [&] { addFive(two, rulesTwo); }, 5, 1},
      {"the first process's reads after them", [&] { EXPECT_EQ(ReadAround(one), 18u); }, 1, 0},
  };
  for (const auto& step : steps) {
    const SharingCounts before = InProcessCounts(path_);
    step.step();
    const SharingCounts after = InProcessCounts(path_);
    EXPECT_EQ(after.sizeLooks - before.sizeLooks, step.sizeLooks) << step.what;
    EXPECT_EQ(after.journalOpens - before.journalOpens, step.journalOpens) << step.what;
  }
}

// A writer died after its record was whole on disk and before it counted
// it: its call never returned. Whatever the next process does under the
// lock reads the journal by its size, and tells the others.
TEST_F(FakeStore, ARecordItsWriterDiedBeforeCountingIsTakenUpByTheNextTurn) {
  const struct {
    const char* what;
    std::function<void(FakeFirewall&)> next;
    std::vector<Text> names;
  } cases[] = {
      {"adds a rule",
       [](FakeFirewall& next) { CallWith(Rules(next), u"Add", NewRule(next, u"Next")); },
       {u"Seeded", u"Uncounted", u"Next"}},
      {"removes a name that is not there",
       [](FakeFirewall& next) { CallWith(Rules(next), u"Remove", Text(u"none")); },
       {u"Seeded", u"Uncounted"}},
      {"lets go of the store", [](FakeFirewall&) {}, {u"Seeded", u"Uncounted"}},
  };
  for (const auto& test : cases) {
    SeedFile({u"Seeded"});
    FakeFirewall reader(FakeFirewall::Options{.statePath = path_});
    EXPECT_EQ(Names(StartWalk(Rules(reader))), std::vector<Text>{u"Seeded"}) << test.what;
    {
      FakeFirewall next(FakeFirewall::Options{.statePath = path_});
      ReadAround(next);
      std::ofstream(JournalPath(path_), std::ios::binary | std::ios::app)
          << JournalHeader(IdentityOf(ReadWhole(path_))) << "\n"
          << AddRuleRecord(Rule{.name = u"Uncounted"}) << "\n";
      test.next(next);
    }
    EXPECT_EQ(Names(StartWalk(Rules(reader))), test.names) << test.what;
    EXPECT_EQ(NamesOnDisk(path_), test.names) << test.what;
  }
}

// Tests and scripts seed the state file between runs; each run of a store
// reads the file as it is when the run starts, whoever still uses it.
TEST_F(FakeStore, ASeedSavedFromOutsideIsReadByTheNextRun) {
  const struct {
    const char* what;
    bool otherStaysOpen;
    bool otherChanged;
  } cases[] = {
      {"no other process", false, false},
      {"another still open, having only read", true, false},
      {"another still open, with changes in the journal", true, true},
  };
  for (const auto& test : cases) {
    SeedFile({u"Old"});
    std::optional<FakeFirewall> other(FakeFirewall::Options{.statePath = path_});
    const DispatchPtr otherRules = Rules(*other);
    if (test.otherChanged) CallWith(otherRules, u"Add", NewRule(*other, u"Changed"));
    if (!test.otherStaysOpen) other.reset();
    SeedFile({u"New", u"Seed"});
    {
      FakeFirewall next(FakeFirewall::Options{.statePath = path_});
      EXPECT_EQ(Names(StartWalk(Rules(next))), (std::vector<Text>{u"New", u"Seed"})) << test.what;
    }
    // One that had read the journal sees it gone, and reads the new seed.
    if (test.otherChanged) {
      EXPECT_EQ(Names(StartWalk(otherRules)), (std::vector<Text>{u"New", u"Seed"})) << test.what;
    }
    other.reset();
    EXPECT_EQ(NamesOnDisk(path_), (std::vector<Text>{u"New", u"Seed"})) << test.what << ": the seed stays";
  }
}

// The stand-in's own cost must not hide the kit's: a walk and N Adds over N
// rules take time in proportion to N.
double SecondsForWalkAndAdds(std::size_t count) {
  FakeFirewall firewall;
  for (std::size_t i = 0; i < count; ++i) {
    firewall.model().AddRule(std::make_shared<Rule>(Rule{.name = u"seeded"}));
  }
  const auto started = std::chrono::steady_clock::now();
  const DispatchPtr rules = Rules(firewall);
  std::unique_ptr<Enumerator> walk = StartWalk(rules);
  std::size_t walked = 0;
  Value item;
  while (walk->Next(item) == kOk) ++walked;
  for (std::size_t i = 0; i < count; ++i) {
    const DispatchPtr rule = Create(firewall, u"HNetCfg.FWRule");
    rule->Put(u"Name", Text(u"added"));
    rules->Call(u"Add", {rule}, item);
  }
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(walked, count);
  EXPECT_EQ(firewall.model().rules.size(), 2 * count);
  return spent.count();
}

TEST(FakeCost, AWalkAndAddsGrowLinearlyWithTheRuleCount) {
  // The best of a few runs per size, so that a busy moment does not count;
  // a step ten times the size may cost up to 30 times as much (quadratic
  // would be 100 times).
  const struct {
    std::size_t count;
    int runs;
  } sizes[] = {{1000, 5}, {10000, 3}, {100000, 1}};
  std::vector<double> seconds;
  for (const auto& size : sizes) {
    double best = INFINITY;
    for (int run = 0; run < size.runs; ++run) best = std::min(best, SecondsForWalkAndAdds(size.count));
    seconds.push_back(best);
    std::printf("%zu rules: %.4f s\n", size.count, best);
    if (seconds.size() > 1) {
      ASSERT_LT(seconds.back(), 30 * seconds[seconds.size() - 2]) << "from " << sizes[seconds.size() - 2].count;
    }
  }
  std::printf("growth exponent over the two steps: %.2f\n", std::log10(seconds[2] / seconds[0]) / 2);
}

}  // namespace
}  // namespace zelvane::standin
