// One walk for all programs against the procedure it replaces, one walk per
// program: over random rule sets, argument lists (repeats, case variants,
// other forms of a path, skipped arguments) and refusals keyed by member and
// rule, both must leave the same rules and give the same outcome to every
// program.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "tests/support/firewall_refusals.h"
#include "tests/support/firewall_run.h"
#include "tests/support/intercepted_automation.h"
#include "tests/testbed/firewall/core_fake.h"
#include "tools/core/arguments/program_arguments.h"
#include "tools/core/firewall/firewall_action.h"
#include "tools/core/run/program_table.h"

namespace zelvane::tools {
namespace {

using standin::FakeFirewall;
using standin::Rule;

// Programs and the forms rules and arguments take of them.
constexpr std::array<TextView, 13> kPaths = {u"C:\\Games\\game.exe",
                                             u"C:/Games//game.exe",
                                             u"c:\\games\\GAME.EXE",
                                             u"%SystemDrive%\\Games\\game.exe",
                                             u"C:\\PROGRA~1\\Tool\\t.exe",
                                             u"C:\\Program Files\\Tool\\t.exe",
                                             u"%ProgramFiles%\\Tool\\t.exe",
                                             u"D:\\Other\\game.exe",
                                             u"C:\\Spiele\\\u00DCber.exe",
                                             u"c:\\spiele\\\u00FCBER.exe",
                                             u"",
                                             u"notes.txt",
                                             u"%USERPROFILE%\\x.exe"};
constexpr std::array<TextView, 4> kNames = {u"game.exe", u"GAME.EXE", u"t.exe", u"Web server"};
constexpr std::array<const char*, 10> kMembers = {
    "put Name",        "put Action",  "put Direction", "get ApplicationName", "get Name",
    "get ServiceName", "call Remove", "call Add",      "next Next",           "call Item"};

struct Run {
  std::vector<Rule> rules;
  std::vector<ArgumentOutcome> outcomes;
};

// The rule set with temporary names made alike, for comparing two runs.
std::vector<Rule> Comparable(const standin::Firewall& store) {
  std::vector<Rule> rules;
  for (const auto& rule : store.rules) {
    Rule copy = *rule;
    const auto suffix = copy.name.find(u" {");
    if (suffix != Text::npos) copy.name = copy.name.substr(0, suffix) + u" {temporary}";
    rules.push_back(copy);
  }
  return rules;
}

// The machine's paths: the tool's file has an 8.3 short name.
testing::FakePaths MachinePaths() {
  testing::FakePaths paths;
  paths.longNames[u"c:\\progra~1\\tool\\t.exe"] = u"C:\\Program Files\\Tool\\t.exe";
  return paths;
}

Run Play(const standin::Firewall& seed, const std::set<testing::RuleKeyRefusals::Refusal>& refusals,
         FirewallAction action, const std::vector<ProgramArgument>& programs, bool oneWalk) {
  FakeFirewall firewall;
  for (const auto& rule : seed.rules) firewall.model().rules.push_back(std::make_shared<Rule>(*rule));
  testing::RuleKeyRefusals byRule(firewall.model(), refusals);
  testing::InterceptedAutomation keyed(firewall.factory(), byRule);
  testing::FirewallRun firewallRun(u" {");
  firewallRun.paths = MachinePaths();
  Run run;
  if (oneWalk) {
    run.outcomes = firewallRun.Apply(keyed.factory(), action, programs, 10);
  } else {
    for (const ProgramArgument& program : programs)
      run.outcomes.push_back(firewallRun.Apply(keyed.factory(), action, {program}, 10).at(0));
  }
  run.rules = Comparable(firewall.model());
  return run;
}

void RunOne(FuzzedDataProvider& input) {
  const auto action = static_cast<FirewallAction>(input.ConsumeIntegralInRange<int>(0, 2));
  const auto pick = [&input](auto& pool) {
    return Text(pool[input.ConsumeIntegralInRange<std::size_t>(0, pool.size() - 1)]);
  };

  standin::Firewall seed;
  const int ruleCount = input.ConsumeIntegralInRange<int>(0, 10);
  for (int i = 0; i < ruleCount; ++i) {
    auto rule = std::make_shared<Rule>();
    rule->name = pick(kNames);
    rule->applicationName = pick(kPaths);
    rule->applicationNameSet = !rule->applicationName.empty();
    rule->direction = input.ConsumeIntegralInRange<std::int32_t>(1, 2);
    rule->action = input.ConsumeIntegralInRange<std::int32_t>(0, 1);
    if (input.ConsumeBool() && input.ConsumeBool()) {
      rule->serviceName = u"svc";
      rule->serviceNameSet = true;
    }
    seed.rules.push_back(rule);
  }
  std::vector<Text> arguments;
  const int argumentCount = input.ConsumeIntegralInRange<int>(1, 6);
  for (int i = 0; i < argumentCount; ++i) arguments.push_back(pick(kPaths));
  std::set<testing::RuleKeyRefusals::Refusal> refusals;
  const int refusalCount = input.ConsumeIntegralInRange<int>(0, 3);
  for (int i = 0; i < refusalCount; ++i) {
    const Text key = input.ConsumeBool() ? ToLower(pick(kPaths)) : ToLower(pick(kNames));
    refusals.insert({kMembers[input.ConsumeIntegralInRange<std::size_t>(0, kMembers.size() - 1)], key});
  }

  testing::FakePaths paths = MachinePaths();
  const std::vector<ProgramArgument> programs = ProgramTable(arguments, {}, paths).Programs();
  // A rule the walk cannot read or step past could be anybody's, so every
  // program of one walk shares that failure; and whether a rule serves a
  // service is read once for all programs that name its file only through
  // its variables. Where a walk per program would not have met the rule (it
  // is another program's new rule, or an earlier program took it), the two
  // procedures part by design: such refusals are left out.
  for (const ProgramArgument& program : programs) {
    refusals.erase({"next Next", ToLower(program.path)});
    refusals.erase({"get ApplicationName", ToLower(program.path)});
    refusals.erase({"get Name", ToLower(program.path)});
  }
  std::erase_if(refusals, [](const auto& refusal) { return refusal.first == "get ServiceName"; });
  const Run oneWalk = Play(seed, refusals, action, programs, true);
  const Run eachInTurn = Play(seed, refusals, action, programs, false);
  fuzz::DescribeCase() = [&] {
    std::fprintf(stderr, "action %d\nseed:\n%s", static_cast<int>(action), standin::Serialize(seed).c_str());
    for (const ProgramArgument& program : programs) std::fprintf(stderr, "program %s\n", ToUtf8(program.path).c_str());
    for (const auto& [member, key] : refusals)
      std::fprintf(stderr, "refuse %s %s\n", member.c_str(), ToUtf8(key).c_str());
    for (const Run* run : {&oneWalk, &eachInTurn}) {
      std::fprintf(stderr, run == &oneWalk ? "one walk:" : "each in turn:");
      for (const ArgumentOutcome outcome : run->outcomes) std::fprintf(stderr, " %d", static_cast<int>(outcome));
      std::fprintf(stderr, "\n");
      standin::Firewall left;
      for (const Rule& rule : run->rules) left.rules.push_back(std::make_shared<Rule>(rule));
      std::fprintf(stderr, "%s", standin::Serialize(left).c_str());
    }
  };
  FUZZ_CHECK(oneWalk.outcomes == eachInTurn.outcomes);
  FUZZ_CHECK(oneWalk.rules == eachInTurn.rules);
}

}  // namespace
}  // namespace zelvane::tools

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  zelvane::tools::RunOne(input);
  return 0;
}
