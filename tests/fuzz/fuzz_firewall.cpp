// ApplyFirewallAction over a random rule set and list of authorized
// applications, against the stand-in firewall with random refusals. Checks
// what the kit promises whatever the firewall refuses: other programs' rules
// stay as they were, a success leaves exactly the kit's rules for the path,
// and a failure loses no rule of the path without its replacement; and the
// rules view shows what Remove takes.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "tests/support/firewall_refusals.h"
#include "tests/support/firewall_rules.h"
#include "tests/support/firewall_run.h"
#include "tests/support/intercepted_automation.h"
#include "tests/support/outcome_agreement.h"
#include "tests/testbed/firewall/core_fake.h"
#include "tools/core/firewall/firewall_action.h"
#include "tools/core/firewall/program_rules.h"

namespace zelvane::tools {
namespace {

using standin::AppEntry;
using standin::FakeFirewall;
using standin::Rule;
using standin::RulePtr;

// The argument path: plain ASCII, and one whose case variants need the kit's
// Latin-1 lower-casing to match.
constexpr std::array<TextView, 2> kArgumentPaths = {u"C:\\Games\\game.exe", u"C:\\Spiele\\\u00DCber.exe"};
constexpr std::array<TextView, 2> kRuleNames = {u"game.exe", u"\u00DCber.exe"};

// Per argument path: the forms a seeded rule's program may take: the same
// file in other case or spelling, and other programs that look alike.
constexpr std::array<std::array<TextView, 12>, 2> kPathPool = {{
    {u"C:\\Games\\game.exe", u"c:\\games\\GAME.EXE", u"C:\\GAMES\\game.exe", u"%SystemDrive%\\Games\\game.exe", u"",
     u"D:\\Other\\game.exe", u"%USERPROFILE%\\Games\\game.exe", u"C:\\Games\\game.exe ", u"C:/Games/game.exe",
     u"C:\\Games\\game.ex", u"C:\\Spiele\\\u00DCber.exe", u"\\\\?\\C:\\Games\\game.exe"},
    {u"C:\\Spiele\\\u00DCber.exe", u"c:\\spiele\\\u00FCber.EXE", u"C:\\SPIELE\\\u00DCBER.exe", u"",
     u"D:\\Spiele\\\u00DCber.exe", u"C:\\Spiele\\Uber.exe", u"C:\\Spiele\\\u00DCber.exe\t", u"C:\\Games\\game.exe",
     u"C:\\Spiele\\\u00DCber.exe\u00A0", u"C:\\Spiele\\\u00DC", u"%SYSTEMDRIVE%\\spiele\\\u00FCber.exe",
     u"%SystemDrive\\Spiele\\\u00DCber.exe"},
}};

constexpr std::array<TextView, 8> kNamePool = {u"game.exe", u"GAME.EXE",   u"\u00DCber.exe",   u"\u00FCBER.EXE",
                                               u"",         u"Web server", u"game.exe (user)", u"other"};

// Every member the kit reaches, as the stand-in names them in its refusals.
constexpr std::array<const char*, 36> kRefusable = {
    "-.create.HNetCfg.FwMgr",
    "-.create.HNetCfg.FwPolicy2",
    "-.create.HNetCfg.FWRule",
    "-.create.HNetCfg.FwAuthorizedApplication",
    "FwMgr.get.LocalPolicy",
    "LocalPolicy.get.CurrentProfile",
    "Profile.get.AuthorizedApplications",
    "AuthorizedApplications.call.Add",
    "AuthorizedApplications.call.Remove",
    "AuthorizedApplication.put.Name",
    "AuthorizedApplication.put.ProcessImageFileName",
    "AuthorizedApplication.put.IPVersion",
    "AuthorizedApplication.put.RemoteAddresses",
    "AuthorizedApplication.put.Scope",
    "AuthorizedApplication.put.Enabled",
    "FwPolicy2.get.Rules",
    "Rules.get._NewEnum",
    "Enum.next.Next",
    "Rule.get.ApplicationName",
    "Rule.get.Name",
    "Rule.get.ServiceName",
    "Rules.call.Item",
    "Rule.put.Name",
    "Rule.put.Description",
    "Rule.put.ApplicationName",
    "Rule.put.Protocol",
    "Rule.put.Enabled",
    "Rule.put.Profiles",
    "Rule.put.Action",
    "Rule.put.Direction",
    "Rule.put.EdgeTraversal",
    "Rules.call.Remove",
    "Rules.call.Add",
    "Rule.put.*",
    "Rules.call.*",
    "Rule.get.*",
};

constexpr char16_t kSuffixMark[] = u" {fuzz-";

bool HasTemporaryName(const Rule& rule) { return rule.name.find(kSuffixMark) != Text::npos; }

struct SeededRule {
  RulePtr object;
  Rule before;
};

bool Contains(const std::vector<RulePtr>& rules, const RulePtr& rule) {
  return std::find(rules.begin(), rules.end(), rule) != rules.end();
}

// What the fuzzer chose: the action, the Windows version, the program, what
// the firewall refuses, and the rules and entries it holds.
struct Case {
  FirewallAction action = FirewallAction::Allow;
  std::int32_t major = 0;
  Text path;
  Text ruleName;
  std::string refusals;
  std::vector<SeededRule> rules;
  std::vector<AppEntry> apps;

  standin::Firewall Before() const {
    standin::Firewall before;
    for (const SeededRule& rule : rules) before.rules.push_back(std::make_shared<Rule>(rule.before));
    before.apps = apps;
    return before;
  }
};

Case Generate(FuzzedDataProvider& input) {
  Case c;
  c.action = static_cast<FirewallAction>(input.ConsumeIntegralInRange<int>(0, 2));
  constexpr std::array<std::int32_t, 3> kMajors = {5, 6, 10};
  c.major = kMajors[input.ConsumeIntegralInRange<std::size_t>(0, kMajors.size() - 1)];
  const std::size_t which = input.ConsumeBool() ? 1 : 0;
  c.path = Text(kArgumentPaths[which]);
  c.ruleName = Text(kRuleNames[which]);
  const auto& pool = kPathPool[which];

  const int refusalCount = input.ConsumeIntegralInRange<int>(0, 4);
  for (int i = 0; i < refusalCount; ++i) {
    if (!c.refusals.empty()) c.refusals += ',';
    c.refusals += kRefusable[input.ConsumeIntegralInRange<std::size_t>(0, kRefusable.size() - 1)];
    const int nth = input.ConsumeIntegralInRange<int>(0, 6);
    if (nth > 0) c.refusals += "@" + std::to_string(nth);
  }

  const int ruleCount = input.ConsumeIntegralInRange<int>(0, 8);
  for (int i = 0; i < ruleCount; ++i) {
    auto rule = std::make_shared<Rule>();
    rule->name = Text(kNamePool[input.ConsumeIntegralInRange<std::size_t>(0, kNamePool.size() - 1)]);
    rule->description = input.ConsumeBool() ? u"seeded" : u"";
    rule->applicationName = Text(pool[input.ConsumeIntegralInRange<std::size_t>(0, pool.size() - 1)]);
    rule->applicationNameSet = !rule->applicationName.empty() || input.ConsumeBool();
    rule->protocol = input.ConsumeBool() ? 256 : 6;
    rule->enabled = input.ConsumeBool();
    rule->action = input.ConsumeIntegralInRange<std::int32_t>(0, 1);
    rule->direction = input.ConsumeIntegralInRange<std::int32_t>(1, 2);
    rule->edgeTraversal = input.ConsumeBool();
    c.rules.push_back({rule, *rule});
  }
  // The legacy list is keyed by the program path, so one entry per path.
  const int appCount = input.ConsumeIntegralInRange<int>(0, 4);
  for (int i = 0; i < appCount; ++i) {
    AppEntry entry;
    entry.name = Text(kNamePool[input.ConsumeIntegralInRange<std::size_t>(0, kNamePool.size() - 1)]);
    entry.processImageFileName = Text(pool[input.ConsumeIntegralInRange<std::size_t>(0, pool.size() - 1)]);
    entry.enabled = input.ConsumeBool();
    const auto samePath = [&](const AppEntry& listed) {
      return EqualsIgnoringCase(listed.processImageFileName, entry.processImageFileName);
    };
    if (std::none_of(c.apps.begin(), c.apps.end(), samePath)) c.apps.push_back(entry);
  }
  return c;
}

// The action on the case's program, against the stand-in seeded with the
// case's rule objects themselves, so that a check can tell them apart.
struct Run {
  explicit Run(const Case& c) : refusals(c.refusals), run(kSuffixMark) {
    for (const SeededRule& rule : c.rules) firewall.model().rules.push_back(rule.object);
    firewall.model().apps = c.apps;
    outcome = run.Apply(refusing.factory(), c.action, {{c.path, c.ruleName}}, c.major).at(0);
  }

  FakeFirewall firewall;
  testing::ListedRefusals refusals;
  testing::InterceptedAutomation refusing{firewall.factory(), refusals};
  testing::FirewallRun run;
  ArgumentOutcome outcome = ArgumentOutcome::Changed;
};

void Check(const Case& c, Run& ran) {
  standin::Firewall& store = ran.firewall.model();
  const ArgumentOutcome outcome = ran.outcome;
  fuzz::DescribeCase() = [&] {
    std::fprintf(stderr, "action %d, major %d, path %s, refusals \"%s\", outcome %d\n", static_cast<int>(c.action),
                 c.major, ToUtf8(c.path).c_str(), c.refusals.c_str(), static_cast<int>(outcome));
    std::fprintf(stderr, "before:\n%s", standin::Serialize(c.Before()).c_str());
    std::fprintf(stderr, "after:\n%s", standin::Serialize(store).c_str());
    for (const std::string& line : ran.firewall.log()) std::fprintf(stderr, "  %s\n", line.c_str());
  };

  const bool anyRefused = ran.refusals.refused() > 0;
  // With nothing refused, every call the kit relies on succeeds; a refusal
  // is an access refusal, never "did not accept".
  if (!anyRefused) FUZZ_CHECK(outcome == ArgumentOutcome::Changed);
  FUZZ_CHECK(outcome != ArgumentOutcome::NotAccepted);

  // The program's rules: its path as it stands or in Windows' full spelling,
  // or expanded for a rule of no service.
  const auto isProgramRule = [&](const Rule& rule) {
    if (EqualsIgnoringCase(CanonicalSpelling(rule.applicationName), c.path)) return true;
    const auto expanded = ExpandMachineVariables(rule.applicationName, ran.run.paths);
    return expanded && EqualsIgnoringCase(CanonicalSpelling(*expanded), c.path) && rule.serviceName.empty();
  };
  for (const SeededRule& rule : c.rules) {
    if (isProgramRule(rule.before) && c.major >= 6) continue;
    // Another program's rule, or any rule under the legacy list: untouched.
    FUZZ_CHECK(Contains(store.rules, rule.object));
    FUZZ_CHECK(*rule.object == rule.before);
  }

  if (c.major < 6) {
    FUZZ_CHECK(store.rules.size() == c.rules.size());
    const auto others = [&](const std::vector<AppEntry>& entries) {
      std::vector<AppEntry> left;
      for (const AppEntry& entry : entries) {
        if (!EqualsIgnoringCase(entry.processImageFileName, c.path)) left.push_back(entry);
      }
      return left;
    };
    FUZZ_CHECK(others(store.apps) == others(c.apps));
    FUZZ_CHECK_AGREES(testing::EntriesDisagreement(outcome, c.action, c.ruleName, c.path,
                                                   testing::EntriesOf(c.Before(), c.path),
                                                   testing::EntriesOf(store, c.path)));
    return;
  }

  FUZZ_CHECK(store.apps == c.apps);
  std::vector<Rule> pathRulesBefore;
  for (const SeededRule& rule : c.rules) {
    if (isProgramRule(rule.before)) pathRulesBefore.push_back(rule.before);
  }
  std::vector<Rule> pathRulesAfter;
  for (const RulePtr& rule : store.rules) {
    if (isProgramRule(*rule)) pathRulesAfter.push_back(*rule);
  }
  FUZZ_CHECK_AGREES(testing::RulesDisagreement(outcome, c.action, c.ruleName, c.path, pathRulesBefore, pathRulesAfter));
  bool temporary = false;
  for (const RulePtr& rule : store.rules) temporary |= HasTemporaryName(*rule);
  if (temporary) FUZZ_CHECK(outcome == ArgumentOutcome::ChangedInPart);
}

// The rules view, read on the rule set as it was, lists exactly what a
// Remove that nothing stopped took: the same rules in the same order, or on
// the legacy list the entry.
void CheckViewAgreesWithRemove(const Case& c, Run& ran) {
  if (c.action != FirewallAction::Remove || ran.refusals.refused() > 0) return;
  FakeFirewall looked;
  looked.model() = c.Before();
  const RulesView view = testing::FirewallRun().ReadRules(looked.factory(), {{c.path, c.ruleName}}, c.major);
  FUZZ_CHECK(view.Whole() && view.programs.size() == 1);
  if (c.major < 6) {
    const bool removed = !testing::EntriesOf(c.Before(), c.path).empty();
    FUZZ_CHECK((view.programs[0].standard != ListedEntry::NotListed) == removed);
    return;
  }
  std::vector<Text> shown, taken;
  for (const ShownRule& rule : view.programs[0].rules) {
    if (!rule.serviceOnly) shown.push_back(rule.name + u"|" + rule.application);
  }
  for (const SeededRule& rule : c.rules) {
    if (!Contains(ran.firewall.model().rules, rule.object))
      taken.push_back(rule.before.name + u"|" + rule.before.applicationName);
  }
  FUZZ_CHECK(shown == taken);
}

}  // namespace
}  // namespace zelvane::tools

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const zelvane::tools::Case generated = zelvane::tools::Generate(input);
  zelvane::tools::Run run(generated);
  zelvane::tools::Check(generated, run);
  zelvane::tools::CheckViewAgreesWithRemove(generated, run);
  return 0;
}
