// ApplyFirewallAction over a random rule set and list of authorized
// applications, against the stand-in firewall with random refusals. Checks
// what the kit promises whatever the firewall refuses: other programs' rules
// stay as they were, a success leaves exactly the kit's rules for the path,
// and a failure loses no rule of the path without its replacement.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "tests/support/firewall_rules.h"
#include "tests/support/firewall_run.h"
#include "tests/testbed/firewall/core_fake.h"
#include "tools/core/firewall_action.h"

namespace zelvane::tools {
namespace {

using standin::AppEntry;
using standin::FakeFirewall;
using standin::LoggedCall;
using standin::Rule;
using standin::RulePtr;

// The argument path: plain ASCII, and one whose case variants need the kit's
// Latin-1 lower-casing to match.
constexpr std::array<TextView, 2> kArgumentPaths = {u"C:\\Games\\game.exe", u"C:\\Spiele\\\u00DCber.exe"};
constexpr std::array<TextView, 2> kRuleNames = {u"game.exe", u"\u00DCber.exe"};

// Per argument path: the forms a seeded rule's program may take. The first
// few match ignoring case; the rest are other programs that look alike.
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

std::vector<Rule> KitPair(const Text& name, const Text& path, FirewallAction action) {
  return testing::KitPair(name, path, action == FirewallAction::Allow ? testing::kRuleAllow : testing::kRuleBlock);
}

struct SeededRule {
  RulePtr object;
  Rule before;
};

bool Contains(const std::vector<RulePtr>& rules, const RulePtr& rule) {
  return std::find(rules.begin(), rules.end(), rule) != rules.end();
}

void RunOne(FuzzedDataProvider& input) {
  const auto action = static_cast<FirewallAction>(input.ConsumeIntegralInRange<int>(0, 2));
  constexpr std::array<std::int32_t, 3> kMajors = {5, 6, 10};
  const std::int32_t major = kMajors[input.ConsumeIntegralInRange<std::size_t>(0, kMajors.size() - 1)];
  const std::size_t which = input.ConsumeBool() ? 1 : 0;
  const Text path(kArgumentPaths[which]);
  const Text ruleName(kRuleNames[which]);
  const auto& pool = kPathPool[which];

  std::string refusals;
  const int refusalCount = input.ConsumeIntegralInRange<int>(0, 4);
  for (int i = 0; i < refusalCount; ++i) {
    if (!refusals.empty()) refusals += ',';
    refusals += kRefusable[input.ConsumeIntegralInRange<std::size_t>(0, kRefusable.size() - 1)];
    const int nth = input.ConsumeIntegralInRange<int>(0, 6);
    if (nth > 0) refusals += "@" + std::to_string(nth);
  }

  FakeFirewall firewall(FakeFirewall::Options{{}, refusals, false});
  standin::Firewall& store = firewall.model();
  std::vector<SeededRule> seeded;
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
    store.rules.push_back(rule);
    seeded.push_back({rule, *rule});
  }
  // The legacy list is keyed by the program path, so one entry per path.
  const int appCount = input.ConsumeIntegralInRange<int>(0, 4);
  for (int i = 0; i < appCount; ++i) {
    AppEntry entry;
    entry.name = Text(kNamePool[input.ConsumeIntegralInRange<std::size_t>(0, kNamePool.size() - 1)]);
    entry.processImageFileName = Text(pool[input.ConsumeIntegralInRange<std::size_t>(0, pool.size() - 1)]);
    entry.enabled = input.ConsumeBool();
    if (!store.FindApp(entry.processImageFileName)) store.apps.push_back(entry);
  }
  const std::vector<AppEntry> appsBefore = store.apps;
  standin::Firewall before;
  for (const SeededRule& rule : seeded) before.rules.push_back(std::make_shared<Rule>(rule.before));
  before.apps = appsBefore;

  testing::FirewallRun run(kSuffixMark);
  const ArgumentOutcome outcome = run.Apply(firewall.factory(), action, {{path, ruleName}}, major).at(0);
  fuzz::DescribeCase() = [&] {
    std::fprintf(stderr, "action %d, major %d, path %s, refusals \"%s\", outcome %d\n", static_cast<int>(action), major,
                 ToUtf8(path).c_str(), refusals.c_str(), static_cast<int>(outcome));
    std::fprintf(stderr, "before:\n%s", standin::Serialize(before).c_str());
    std::fprintf(stderr, "after:\n%s", standin::Serialize(store).c_str());
    for (const std::string& line : firewall.log()) std::fprintf(stderr, "  %s\n", line.c_str());
  };

  bool anyRefused = false;
  for (const LoggedCall& call : firewall.calls()) anyRefused |= call.result == "refused";
  // With nothing refused, every call the kit relies on succeeds; a refusal
  // is an access refusal, never "did not accept".
  if (!anyRefused) FUZZ_CHECK(outcome == ArgumentOutcome::Changed);
  FUZZ_CHECK(outcome != ArgumentOutcome::NotAccepted);
  const bool unchanged = outcome == ArgumentOutcome::RefusedAccess || outcome == ArgumentOutcome::NotAccepted;

  // The program's rules: its path as it stands, or expanded for a rule of no service.
  const auto isProgramRule = [&](const Rule& rule) {
    if (EqualsIgnoringCase(rule.applicationName, path)) return true;
    const auto expanded = ExpandMachineVariables(rule.applicationName, run.paths);
    return expanded && EqualsIgnoringCase(*expanded, path) && rule.serviceName.empty();
  };
  std::vector<Rule> pathRulesAfter;
  for (const RulePtr& rule : store.rules) {
    if (isProgramRule(*rule)) pathRulesAfter.push_back(*rule);
  }
  std::vector<Rule> pathRulesBefore;
  for (const SeededRule& rule : seeded) {
    if (isProgramRule(rule.before)) pathRulesBefore.push_back(rule.before);
  }

  for (const SeededRule& rule : seeded) {
    if (isProgramRule(rule.before) && major >= 6) continue;
    // Another program's rule, or any rule under the legacy list: untouched.
    FUZZ_CHECK(Contains(store.rules, rule.object));
    FUZZ_CHECK(*rule.object == rule.before);
  }

  if (major < 6) {
    FUZZ_CHECK(store.rules.size() == seeded.size());
    std::vector<AppEntry> others;
    std::vector<AppEntry> ofPath;
    for (const AppEntry& entry : store.apps) {
      (EqualsIgnoringCase(entry.processImageFileName, path) ? ofPath : others).push_back(entry);
    }
    std::vector<AppEntry> othersBefore;
    for (const AppEntry& entry : appsBefore) {
      if (!EqualsIgnoringCase(entry.processImageFileName, path)) othersBefore.push_back(entry);
    }
    FUZZ_CHECK(others == othersBefore);
    if (unchanged) FUZZ_CHECK(store.apps == appsBefore);
    if (outcome == ArgumentOutcome::Changed && action == FirewallAction::Remove) FUZZ_CHECK(ofPath.empty());
    if (outcome == ArgumentOutcome::Changed && action != FirewallAction::Remove) {
      FUZZ_CHECK(ofPath.size() == 1);
      FUZZ_CHECK(ofPath[0] == (AppEntry{ruleName, path, 2, u"*", 0, action == FirewallAction::Allow}));
    }
    return;
  }

  FUZZ_CHECK(store.apps == appsBefore);
  // What the outcome says is what the rule set holds.
  if (outcome == ArgumentOutcome::Changed) {
    FUZZ_CHECK(pathRulesAfter ==
               (action == FirewallAction::Remove ? std::vector<Rule>{} : KitPair(ruleName, path, action)));
  }
  if (unchanged) FUZZ_CHECK(pathRulesAfter == pathRulesBefore);
  if (outcome == ArgumentOutcome::ChangedInPart) FUZZ_CHECK(pathRulesAfter != pathRulesBefore);
  bool temporary = false;
  for (const RulePtr& rule : store.rules) temporary |= HasTemporaryName(*rule);
  if (temporary) FUZZ_CHECK(outcome == ArgumentOutcome::ChangedInPart);
  // Allow and Block never leave the program without a rule in each direction.
  if (action != FirewallAction::Remove) {
    bool in = false, out = false;
    for (const Rule& rule : pathRulesAfter) (rule.direction == 1 ? in : out) = true;
    bool inBefore = false, outBefore = false;
    for (const Rule& rule : pathRulesBefore) (rule.direction == 1 ? inBefore : outBefore) = true;
    FUZZ_CHECK((in || !inBefore) && (out || !outBefore));
  }
}

}  // namespace
}  // namespace zelvane::tools

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  zelvane::tools::RunOne(input);
  return 0;
}
