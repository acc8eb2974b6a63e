// From Windows 6.0 on: the advanced firewall's rule set. A program's rules
// are the ones whose program path names its file. One walk serves every
// program of the run:
//
//   1. each program's new pair is made, filled and added under a temporary
//      name of its own, so that from here on it has its old rules, its new
//      pair or both, whenever the process ends;
//   2. one walk removes the programs' old rules, passing over the new pairs;
//   3. the new pairs get their rule name, through the rule set's own objects.
//
// A program whose step fails gets back what was stored for it where the
// firewall lets that happen, and the outcome says what is left.
#include <algorithm>
#include <unordered_map>

#include "tools/core/change_record.h"

namespace zelvane::tools {
namespace {

constexpr std::int16_t kProtocolAny = 256;
constexpr std::int32_t kAllProfiles = 0x7FFFFFFF;
constexpr std::int16_t kActionBlock = 0;
constexpr std::int16_t kActionAllow = 1;
constexpr std::int16_t kDirectionIn = 1;
constexpr std::int16_t kDirectionOut = 2;

std::vector<Property> RuleProperties(FirewallAction action, bool inbound, const Text& name,
                                     const ProgramArgument& argument) {
  std::vector<Property> properties = {{u"Name", name},
                                      {u"Description", argument.ruleName},
                                      {u"ApplicationName", argument.path},
                                      {u"Protocol", kProtocolAny},
                                      {u"Enabled", true},
                                      {u"Profiles", kAllProfiles},
                                      {u"Action", action == FirewallAction::Allow ? kActionAllow : kActionBlock},
                                      {u"Direction", inbound ? kDirectionIn : kDirectionOut}};
  if (inbound) properties.push_back({u"EdgeTraversal", true});
  return properties;
}

// One program on its way through the run.
struct ProgramChange {
  const ProgramArgument* argument = nullptr;
  ChangeRecord steps;
  Text temporaryName;
  int added = 0;                     // rules of its new pair in the rule set
  std::vector<DispatchPtr> liveNew;  // those rules as the rule set hands them out
  bool oldRemoved = false;           // some old rule of the program is gone
  bool inWalk = false;               // its old rules are looked for
};

class RuleSetUpdate {
 public:
  RuleSetUpdate(const FirewallContext& context, const std::vector<ProgramArgument>& arguments) : context_(context) {
    changes_.resize(arguments.size());
    for (std::size_t i = 0; i < arguments.size(); ++i) changes_[i].argument = &arguments[i];
  }

  std::vector<ArgumentOutcome> Run() {
    context_.messagePump.Now();
    HResult read = kOk;
    DispatchPtr policy;
    read = context_.objects.Create(kFwPolicy2, policy);
    if (Succeeded(read) && policy) ruleSet_ = ReadObject(policy, u"Rules", &read);
    context_.messagePump.Now();
    if (!ruleSet_) return FailAll(RequireObject(read, ruleSet_));

    if (context_.action != FirewallAction::Remove) {
      for (ProgramChange& change : changes_) AddNewPair(change);
    }
    for (ProgramChange& change : changes_) {
      change.inWalk = !change.steps.Failed();
      if (change.inWalk) IndexKeys(change);
    }
    Walk();
    for (ProgramChange& change : changes_) Finish(change);
    context_.messagePump.Now();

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

  // Both rules are complete before either is stored: a rule whose Action or
  // Direction did not take would carry the firewall's default instead.
  void AddNewPair(ProgramChange& change) {
    change.temporaryName = change.argument->ruleName + context_.uniqueSuffix();
    DispatchPtr rules[2];
    for (int i = 0; i < 2 && !change.steps.Failed(); ++i) {
      const HResult created = context_.objects.Create(kFwRule, rules[i]);
      if (!change.steps.Record(RequireObject(created, rules[i]))) break;
      change.steps.Record(
          WriteProperties(rules[i], RuleProperties(context_.action, i == 0, change.temporaryName, *change.argument)));
      context_.messagePump.Now();
    }
    for (int i = 0; i < 2 && !change.steps.Failed(); ++i) {
      if (change.steps.Record(CallWith(ruleSet_, u"Add", rules[i]))) ++change.added;
    }
    if (change.steps.Failed()) TakeBackNewRules(change);
  }

  void IndexKeys(ProgramChange& change) {
    if (change.added > 0) byTemporaryName_[change.temporaryName] = &change;
    for (Text& key : ArgumentKeys(change.argument->path, context_.paths)) {
      byKey_[std::move(key)].push_back(&change);
    }
  }

  // The programs whose file the rule names: its path as it stands (`direct`,
  // the programs under its folded path), or, for a rule that serves no single
  // service, with the machine-wide variables expanded as the firewall
  // service expands them.
  std::vector<ProgramChange*> ProgramsNamedBy(const DispatchPtr& rule, const Text& application,
                                              const std::vector<ProgramChange*>* direct) {
    std::vector<ProgramChange*> named;
    if (direct) named = *direct;
    const std::optional<Text> expanded = ExpandMachineVariables(application, context_.paths);
    if (!expanded) return named;
    const auto found = byKey_.find(context_.paths.FoldCase(*expanded));
    if (found == byKey_.end()) return named;
    std::vector<ProgramChange*> throughExpansion;
    for (ProgramChange* change : found->second) {
      if (std::find(named.begin(), named.end(), change) == named.end()) throughExpansion.push_back(change);
    }
    if (throughExpansion.empty()) return named;
    Text serviceName;
    const HResult read = ReadText(rule, u"ServiceName", serviceName);
    if (!Succeeded(read)) {
      // A rule we cannot fully read may be one of these programs'.
      for (ProgramChange* change : throughExpansion) change->steps.Record(read);
      return named;
    }
    if (serviceName.empty()) named.insert(named.end(), throughExpansion.begin(), throughExpansion.end());
    return named;
  }

  void Walk() {
    if (byKey_.empty()) return;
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
    const auto found = byKey_.find(context_.paths.FoldCase(application));
    const std::vector<ProgramChange*>* direct = found == byKey_.end() ? nullptr : &found->second;
    Text name;
    bool nameRead = false;
    if (direct) {
      // A new pair names its program as it stands: is this one of them?
      read = ReadText(rule, u"Name", name);
      if (!Succeeded(read)) {
        for (ProgramChange* change : ProgramsNamedBy(rule, application, direct)) change->steps.Record(read);
        return;
      }
      nameRead = true;
      const auto own = byTemporaryName_.find(name);
      if (own != byTemporaryName_.end()) {
        own->second->liveNew.push_back(rule);
        return;
      }
    }
    const std::vector<ProgramChange*> named = ProgramsNamedBy(rule, application, direct);
    if (named.empty()) return;
    if (!nameRead) {
      read = ReadText(rule, u"Name", name);
      if (!Succeeded(read)) {
        for (ProgramChange* change : named) change->steps.Record(read);
        return;
      }
    }
    RemoveOldRule(rule, name, named);
  }

  // The rule set removes by name, and another program's rule may share it:
  // the rule first gets a name of its own, then that name goes.
  void RemoveOldRule(const DispatchPtr& rule, const Text& name, const std::vector<ProgramChange*>& named) {
    const Text uniqueName = name + context_.uniqueSuffix();
    HResult result = rule->Put(u"Name", uniqueName);
    if (Succeeded(result)) {
      result = CallWith(ruleSet_, u"Remove", uniqueName);
      if (Succeeded(result)) {
        // Program after program, the first that names it would have taken
        // it, and the later ones would never have met it.
        (*std::min_element(named.begin(), named.end()))->oldRemoved = true;
        return;
      }
      if (!Succeeded(rule->Put(u"Name", name))) {
        for (ProgramChange* change : named) change->steps.NoteLeftChanged();
      }
    }
    for (ProgramChange* change : named) change->steps.Record(result);
  }

  void NoteInWalk(HResult result) {
    for (ProgramChange& change : changes_) {
      if (change.inWalk) change.steps.Record(result);
    }
  }

  void Finish(ProgramChange& change) {
    if (change.added == 0) {
      // Remove: what it took is gone for good, which is its purpose.
      if (change.steps.Failed() && change.oldRemoved) change.steps.NoteLeftChanged();
      return;
    }
    if (change.steps.Failed() && !change.oldRemoved && TakeBackNewRules(change)) return;
    // The new pair replaces what is gone, or could not be taken back: it
    // stays and gets its name.
    if (!NameNewRules(change) || change.steps.Failed()) change.steps.NoteLeftChanged();
  }

  // Through the rule set's own objects: the ones the walk met, or by name.
  bool NameNewRules(ProgramChange& change) {
    bool named = true;
    for (int i = 0; i < change.added; ++i) {
      DispatchPtr rule;
      if (i < static_cast<int>(change.liveNew.size())) {
        rule = change.liveNew[i];
      } else {
        Value found;
        const HResult read = ruleSet_->Call(u"Item", {change.temporaryName}, found);
        rule = Succeeded(read) ? AsObject(found) : nullptr;
        if (!change.steps.Record(RequireObject(read, rule))) {
          named = false;
          continue;
        }
      }
      if (!change.steps.Record(rule->Put(u"Name", change.argument->ruleName))) named = false;
    }
    return named;
  }

  // Removes what was added of the new pair; false when some of it stays.
  bool TakeBackNewRules(ProgramChange& change) {
    for (; change.added > 0; --change.added) {
      if (!Succeeded(CallWith(ruleSet_, u"Remove", change.temporaryName))) return false;
    }
    return true;
  }

  const FirewallContext& context_;
  DispatchPtr ruleSet_;
  std::vector<ProgramChange> changes_;
  std::unordered_map<Text, std::vector<ProgramChange*>> byKey_;
  std::unordered_map<Text, ProgramChange*> byTemporaryName_;
};

}  // namespace

std::vector<ArgumentOutcome> ApplyToRuleSet(const FirewallContext& context,
                                            const std::vector<ProgramArgument>& arguments) {
  return RuleSetUpdate(context, arguments).Run();
}

}  // namespace zelvane::tools
