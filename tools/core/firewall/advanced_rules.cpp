// From Windows 6.0 on: the advanced firewall's rule set. A program's rules
// are the ones whose program path names its file. One walk serves every
// program of the run, and it comes before any change:
//
//   1. the walk collects each program's old rules, as the rule set hands
//      them out, and on folders the rules of programs that are gone from
//      those folders, each path as a program of its own;
//   2. each program's new pair is made, filled and added under its rule
//      name, so that from here on it has its old rules, its new pair or
//      both, whenever the process ends;
//   3. each old rule gets a name of its own and is removed by that name: the
//      rule set removes by name, and the new pair and other programs' rules
//      may share it.
//
// A program whose step fails gets back what was stored for it where the
// firewall lets that happen, and the outcome says what is left. A new rule
// shares its name with the program's old rules, so taking it back finds it
// again by one more walk and never removes by that name.
#include <algorithm>
#include <deque>
#include <optional>
#include <unordered_map>

#include "tools/core/arguments/program_arguments.h"
#include "tools/core/firewall/change_record.h"
#include "tools/core/firewall/firewall_procedures.h"
#include "tools/core/firewall/program_matcher.h"
#include "tools/core/firewall/rule_properties.h"

namespace zelvane::tools {
namespace {

struct ProgramChange;

// A rule that the walk found to be some programs' own: the rule set's object.
struct OldRule {
  DispatchPtr rule;
  Text name;
  std::vector<ProgramChange*> named;  // the programs whose file it names, in argument order
};

// One program on its way through the run.
struct ProgramChange {
  const ProgramArgument* argument = nullptr;
  ChangeRecord steps;
  bool stored[2] = {false, false};  // its new inbound and outbound rule are in the rule set
  bool goesAhead = false;           // its old rules are to go: the walk was whole, its new pair is stored
  bool oldRemoved = false;          // some old rule of the program is gone
  int Added() const { return stored[0] + stored[1]; }
};

class RuleSetUpdate {
 public:
  RuleSetUpdate(const FirewallContext& context, const std::vector<ProgramArgument>& arguments,
                VanishedPrograms* vanished)
      : context_(context), arguments_(arguments), vanished_(vanished) {
    changes_.resize(arguments.size());
    for (std::size_t i = 0; i < arguments.size(); ++i) changes_[i].argument = &arguments[i];
  }

  std::vector<ArgumentOutcome> Run() {
    HResult read = kOk;
    ruleSet_ = OpenRuleSet(context_.objects, read);
    context_.messagePump.WhenDue();
    if (!ruleSet_) return FailAll(read);

    matcher_.emplace(arguments_, context_.paths);
    Walk();
    const bool removing = context_.action == FirewallAction::Remove;
    for (ProgramChange& change : changes_) {
      if (!removing && !change.steps.Failed()) AddNewPair(change);
      change.goesAhead = !change.steps.Failed();
      if (!removing) context_.programDone();
    }
    for (ProgramChange& change : vanishedChanges_) change.goesAhead = !change.steps.Failed();
    RemoveOldRules();
    TakeBackNewRules();
    for (ProgramChange& change : changes_) Finish(change);
    for (ProgramChange& change : vanishedChanges_) Finish(change);
    if (vanished_) {
      for (const ProgramChange& change : vanishedChanges_) {
        vanished_->found.push_back(*change.argument);
        vanished_->outcomes.push_back(change.steps.Outcome());
      }
    }

    std::vector<ArgumentOutcome> outcomes;
    for (const ProgramChange& change : changes_) outcomes.push_back(change.steps.Outcome());
    return outcomes;
  }

 private:
  std::vector<ArgumentOutcome> FailAll(HResult result) {
    std::vector<ArgumentOutcome> outcomes;
    for (ProgramChange& change : changes_) {
      change.steps.Record(result);
      outcomes.push_back(change.steps.Outcome());
    }
    return outcomes;
  }

  // A rule we cannot fully read may be one of these programs'.
  std::vector<ProgramChange*> ProgramsNamedBy(const DispatchPtr& rule, const Text& application) {
    const RuleNaming naming = matcher_->Naming(rule, application);
    if (!Succeeded(naming.serviceRead)) {
      for (const std::size_t index : naming.throughService) changes_[index].steps.Record(naming.serviceRead);
    }
    std::vector<ProgramChange*> named;
    for (const std::size_t index : naming.programs) named.push_back(&changes_[index]);
    return named;
  }

  void Walk() {
    const HResult walked = ForEachItem(ruleSet_, [this](const DispatchPtr& rule) {
      Examine(rule);
      context_.messagePump.WhenDue();
    });
    if (!Succeeded(walked)) NoteInWalk(walked);
  }

  void Examine(const DispatchPtr& rule) {
    Text application;
    HResult read = ReadText(rule, u"ApplicationName", application);
    // A rule we cannot read may be one of these programs'.
    if (!Succeeded(read)) return NoteInWalk(read);
    std::vector<ProgramChange*> named = ProgramsNamedBy(rule, application);
    if (named.empty()) {
      ProgramChange* gone = VanishedProgramOf(rule, application);
      if (!gone) return;
      named.push_back(gone);
    }
    Text name;
    read = ReadText(rule, u"Name", name);
    if (!Succeeded(read)) {
      for (ProgramChange* change : named) change->steps.Record(read);
      return;
    }
    oldRules_.push_back({rule, std::move(name), std::move(named)});
  }

  // A rule of no program of the run whose path lies in a folder of the run:
  // the program its path names is gone (for Allow and Block, once its file
  // is surely not there), and the rule goes with the folder's. A service
  // rule that lies there only through its variables stays. Each path is
  // settled once, however many rules it has.
  ProgramChange* VanishedProgramOf(const DispatchPtr& rule, const Text& application) {
    if (!vanished_) return nullptr;
    Text form;
    Text spelling;
    const FolderMatch match = StoredPathInFolders(application, vanished_->folders, context_.paths, form, &spelling);
    if (match == FolderMatch::None || StoredPathInUnreadFolders(application, vanished_->unread, context_.paths))
      return nullptr;
    if (match == FolderMatch::ViaVariables) {
      Text serviceName;
      if (!Succeeded(ReadText(rule, u"ServiceName", serviceName)) || !serviceName.empty()) return nullptr;
    }
    const auto [entry, added] = vanishedByPath_.try_emplace(std::move(form));
    if (added && VanishedRulesGo(context_.action, *vanished_, spelling)) {
      vanishedArguments_.push_back({application, DeriveRuleName(application)});
      vanishedChanges_.emplace_back().argument = &vanishedArguments_.back();
      entry->second = &vanishedChanges_.back();
    }
    return entry->second;
  }

  void NoteInWalk(HResult result) {
    for (ProgramChange& change : changes_) change.steps.Record(result);
    for (ProgramChange& change : vanishedChanges_) change.steps.Record(result);
  }

  // Both rules are complete before either is stored: a rule whose Action or
  // Direction did not take would carry the firewall's default instead.
  void AddNewPair(ProgramChange& change) {
    DispatchPtr rules[2];
    for (int i = 0; i < 2; ++i) {
      if (!change.steps.Record(context_.objects.CreateOneOfMany(kFwRule, rules[i]))) return;
      for (const auto& [member, value] : RuleProperties(context_.action, i == 0, *change.argument)) {
        if (!change.steps.Record(rules[i]->Put(member, value))) return;
        context_.messagePump.WhenDue();
      }
    }
    for (int i = 0; i < 2; ++i) {
      change.stored[i] = change.steps.Record(CallWith(ruleSet_, u"Add", rules[i]));
      if (!change.stored[i]) return;
      context_.messagePump.WhenDue();
    }
  }

  // Each old rule goes once, for the first of its programs that goes ahead:
  // program after program, that one would have taken it. One that cannot go
  // is a failure for each program that would have tried it.
  // For Remove, a program is through once the last old rule it takes is done with.
  void RemoveOldRules() {
    const bool removing = context_.action == FirewallAction::Remove;
    std::unordered_map<const ProgramChange*, std::size_t> rulesLeft;
    for (const OldRule& old : oldRules_) {
      for (const ProgramChange* change : old.named) rulesLeft[change] += change->goesAhead;
    }
    if (removing) {
      for (const ProgramChange& change : changes_) {
        if (rulesLeft[&change] == 0) context_.programDone();
      }
    }
    for (OldRule& old : oldRules_) {
      std::vector<ProgramChange*> takers;
      for (ProgramChange* change : old.named) {
        if (change->goesAhead) takers.push_back(change);
      }
      if (takers.empty()) continue;
      const HResult removed = RemoveByOwnName(old.rule, old.name, takers);
      // A rule gone is lost to every program it was the rule of.
      for (ProgramChange* change : takers) {
        if (Succeeded(removed)) {
          change->oldRemoved = true;
        } else {
          change->steps.Record(removed);
        }
      }
      for (ProgramChange* change : takers) {
        if (--rulesLeft[change] == 0 && removing) context_.programDone();
      }
      context_.messagePump.WhenDue();
    }
  }

  HResult RemoveByOwnName(const DispatchPtr& rule, const Text& name, const std::vector<ProgramChange*>& programs) {
    bool nameLost = false;
    const HResult removed = RemoveUnderOwnName(ruleSet_, rule, name, context_.uniqueSuffix(), nameLost);
    if (nameLost) {
      for (ProgramChange* change : programs) change->steps.NoteLeftChanged();
    }
    return removed;
  }

  // A program that failed before any of its old rules went gets back to
  // where it was: its stored new rules go again. They share their name with
  // other rules, so one more walk finds each by all its properties (an
  // identical twin is as good).
  void TakeBackNewRules() {
    std::unordered_map<Text, std::vector<ProgramChange*>> byPath;
    for (ProgramChange& change : changes_) {
      if (change.Added() > 0 && change.steps.Failed() && !change.oldRemoved)
        byPath[change.argument->path].push_back(&change);
    }
    if (byPath.empty()) return;
    // A walk that fails leaves what it did not find, which the outcome says.
    ForEachItem(ruleSet_, [this, &byPath](const DispatchPtr& rule) {
      Text application;
      if (!Succeeded(ReadText(rule, u"ApplicationName", application))) return;
      const auto found = byPath.find(application);
      if (found != byPath.end()) TakeBackIfNew(rule, found->second);
      context_.messagePump.WhenDue();
    });
  }

  void TakeBackIfNew(const DispatchPtr& rule, const std::vector<ProgramChange*>& programs) {
    for (ProgramChange* change : programs) {
      for (int i = 0; i < 2; ++i) {
        if (!change->stored[i] || !IsNewRule(rule, RuleProperties(context_.action, i == 0, *change->argument)))
          continue;
        if (Succeeded(RemoveByOwnName(rule, change->argument->ruleName, {change}))) change->stored[i] = false;
        return;
      }
    }
  }

  static bool IsNewRule(const DispatchPtr& rule, const std::vector<Property>& properties) {
    return std::all_of(properties.begin(), properties.end(), [&rule](const Property& property) {
      Value read;
      return Succeeded(rule->Get(property.first, read)) && SameValue(read, property.second);
    });
  }

  static void Finish(ProgramChange& change) {
    if (!change.steps.Failed()) return;
    // What Remove took is gone for good, which is its purpose; a new rule
    // that could not be taken back stays beside what is left.
    if (change.oldRemoved || change.Added() > 0) change.steps.NoteLeftChanged();
  }

  const FirewallContext& context_;
  const std::vector<ProgramArgument>& arguments_;
  VanishedPrograms* vanished_;
  DispatchPtr ruleSet_;
  std::vector<ProgramChange> changes_;
  // Programs gone from the run's folders, as the walk finds their rules; a
  // deque keeps them where the old rules point.
  std::deque<ProgramArgument> vanishedArguments_;
  std::deque<ProgramChange> vanishedChanges_;
  // Each path settled: its vanished program, or null when its rules stay.
  std::unordered_map<Text, ProgramChange*> vanishedByPath_;
  std::optional<ProgramMatcher> matcher_;
  std::vector<OldRule> oldRules_;
};

}  // namespace

DispatchPtr OpenRuleSet(ObjectMaker& objects, HResult& result) {
  DispatchPtr policy, ruleSet;
  result = objects.Create(kFwPolicy2, policy);
  if (Succeeded(result)) ruleSet = ReadObject(policy, u"Rules", &result);
  result = RequireObject(result, ruleSet);
  return ruleSet;
}

HResult RemoveUnderOwnName(const DispatchPtr& ruleSet, const DispatchPtr& rule, const Text& name,
                           const Text& uniqueSuffix, bool& nameLost) {
  nameLost = false;
  const Text uniqueName = name + uniqueSuffix;
  const HResult renamed = rule->Put(u"Name", uniqueName);
  if (!Succeeded(renamed)) return renamed;
  const HResult removed = CallWith(ruleSet, u"Remove", uniqueName);
  if (Succeeded(removed)) return removed;
  nameLost = !Succeeded(rule->Put(u"Name", name));
  return removed;
}

std::vector<ArgumentOutcome> ApplyToRuleSet(const FirewallContext& context,
                                            const std::vector<ProgramArgument>& arguments, VanishedPrograms* vanished) {
  return RuleSetUpdate(context, arguments, vanished).Run();
}

}  // namespace zelvane::tools
