/*
 * Builds a view of what the firewall holds for a list of programs, without changing it.
 * ReadProgramsRules chooses by the major version: from 6 on RuleSetLook walks the rule set once
 * and hands each matching rule to its programs, below that each program is looked up in both
 * profile lists. A failure on one rule or entry does not end the look; it is noted on the rule, on
 * the programs it leaves in doubt or in `opened`, and RulesView::Whole sums these up.
 */
#include "tools/core/firewall/program_rules.h"

#include "tools/core/firewall/firewall_procedures.h"
#include "tools/core/firewall/kit_rules.h"
#include "tools/core/firewall/program_matcher.h"

namespace zelvane::tools {
namespace {

// What two rules of a program are compared by: every property but the name.
constexpr const char16_t* kWrittenProperties[] = {u"Description", u"ApplicationName", u"Protocol",  u"Enabled",
                                                  u"Profiles",    u"Action",          u"Direction", u"EdgeTraversal"};

// Keeps the first failure: what is told is what stopped the reading first.
void KeepFirstFailure(HResult& into, HResult result) {
  if (Succeeded(into)) into = result;
}

// An object's properties as the view reads them, a rule's or a legacy
// entry's; the first failure stops it.
class PropertyReading {
 public:
  explicit PropertyReading(const DispatchPtr& object) : object_(object) {}
  Text TextOf(TextView member) {
    Text text;
    KeepFirstFailure(result_, ReadText(object_, member, text));
    return text;
  }
  std::int32_t NumberOf(TextView member) {
    const Value value = ValueOf(member);
    const std::optional<std::int32_t> number = AsNumber(value);
    // A failed Get has already been noted by ValueOf and stays; kFail is noted only when the value
    // was read but is no number. The 0 returned then means nothing, and Whole tells the caller so.
    if (!number) KeepFirstFailure(result_, kFail);
    return number.value_or(0);
  }
  bool FlagOf(TextView member) {
    const Value value = ValueOf(member);
    const bool* flag = std::get_if<bool>(&value);
    if (!flag) KeepFirstFailure(result_, kFail);
    return flag && *flag;
  }
  Value ValueOf(TextView member) {
    Value value;
    // A null object counts as a failed reading, so callers need no check of their own.
    KeepFirstFailure(result_, object_ ? object_->Get(member, value) : kFail);
    return value;
  }
  // To be asked after the last reading. Later properties are still tried after a failure, but none
  // of the values should be used when this is false.
  bool Whole() const { return Succeeded(result_); }

 private:
  // Only a reference: the object must outlive the reading.
  const DispatchPtr& object_;
  HResult result_ = kOk;
};

// One look at the rule set for all programs: each rule's stored path is
// matched as the tools match it, and only the programs' rules are read
// further.
class RuleSetLook {
 public:
  // `view.programs` must already hold one element for each of `programs`, in the same order,
  // because the matcher's indexes are used for it and for `readings_` alike.
  RuleSetLook(const FirewallContext& context, RulesView& view, const std::vector<ProgramArgument>& programs)
      : context_(context), view_(view), matcher_(programs, context.paths), readings_(programs.size()) {}

  void Run(const DispatchPtr& ruleSet) {
    DispatchPtr newRule;
    // Without a new rule to measure against, the walk still goes on; its rules are then just not
    // shown as having the kit's shape.
    if (Succeeded(context_.objects.Create(kFwRule, newRule)) && newRule) {
      newRule_ = ReadNewRule(newRule);
      knowsNewRule_ = true;
    }
    // Settled before the walk, so that each rule's values are read in the same order and
    // SameReadings can compare them by position.
    compared_.assign(std::begin(kWrittenProperties), std::end(kWrittenProperties));
    for (const auto& [member, value] : newRule_) compared_.push_back(member);
    const HResult walked = ForEachItem(ruleSet, [this](const DispatchPtr& rule) {
      if (rule) Examine(rule);
      context_.messagePump.WhenDue();
    });
    // Rules found before the walk broke off stay in the view, but any program may have had one
    // among those not reached.
    if (!Succeeded(walked)) NoteUnknown(walked);
  }

 private:
  struct Reading {
    ShownRule shown;
    std::vector<Value> compared;
  };

  void Examine(const DispatchPtr& rule) {
    Text application;
    const HResult read = ReadText(rule, u"ApplicationName", application);
    // A rule whose path cannot be read may be any program's.
    if (!Succeeded(read)) return NoteUnknown(read);
    const RuleNaming naming = matcher_.Naming(rule, application);
    if (naming.programs.empty() && naming.throughService.empty()) return;
    // Without the service's name it is open whether the rule is one of these programs' own, so
    // they get the failure and not the rule. Programs named directly still get it below.
    if (!Succeeded(naming.serviceRead)) {
      for (const std::size_t index : naming.throughService)
        KeepFirstFailure(view_.programs[index].read, naming.serviceRead);
    }
    // Read once and copied to each program it names; only `serviceOnly`, `otherSpelling` and
    // `duplicate` are worked out per program.
    Reading reading = Read(rule, application);
    for (const std::size_t index : naming.programs) Add(index, reading, false);
    if (!Succeeded(naming.serviceRead)) return;
    for (const std::size_t index : naming.throughService) Add(index, reading, true);
  }

  Reading Read(const DispatchPtr& rule, const Text& application) {
    PropertyReading read(rule);
    Reading reading;
    ShownRule& shown = reading.shown;
    shown.application = application;
    shown.name = read.TextOf(u"Name");
    shown.allows = read.NumberOf(u"Action") == kActionAllow;
    shown.inbound = read.NumberOf(u"Direction") == kDirectionIn;
    shown.enabled = read.FlagOf(u"Enabled");
    shown.protocol = read.NumberOf(u"Protocol");
    shown.localPorts = read.TextOf(u"LocalPorts");
    shown.remotePorts = read.TextOf(u"RemotePorts");
    shown.remoteAddresses = read.TextOf(u"RemoteAddresses");
    shown.profiles = read.NumberOf(u"Profiles");
    shown.serviceName = read.TextOf(u"ServiceName");
    shown.grouping = read.TextOf(u"Grouping");
    for (const char16_t* member : compared_) reading.compared.push_back(read.ValueOf(member));
    // One failed property discards the others too, so that a half-read rule is not shown with
    // defaults such as protocol 0 as if they were its own.
    if (!read.Whole()) {
      ShownRule unread;
      unread.read = false;
      return {.shown = std::move(unread), .compared = {}};
    }
    Text kitApplication, kitName;
    shown.kitShape = knowsNewRule_ && HasKitShape(rule, newRule_, kitApplication, kitName);
    return reading;
  }

  // A program's rule that is alike in all but its name to an earlier one of
  // the same program is a duplicate of it.
  void Add(std::size_t index, const Reading& reading, bool serviceOnly) {
    ProgramRules& program = view_.programs[index];
    ShownRule shown = reading.shown;
    // An unread rule has no values to compare, but it is still appended below, so that Whole can
    // see it.
    if (shown.read) {
      shown.serviceOnly = serviceOnly;
      // "%SystemRoot%\a.exe" counts as another spelling of "C:\Windows\a.exe", "c:\windows\A.EXE"
      // does not.
      shown.otherSpelling = context_.paths.FoldCase(shown.application) != context_.paths.FoldCase(program.program.path);
      // Compared before its own values are stored, or each rule would be a duplicate of itself. Of
      // three alike rules the second and third are marked, the first is not.
      for (const std::vector<Value>& earlier : readings_[index]) {
        if (SameReadings(earlier, reading.compared)) shown.duplicate = true;
      }
      readings_[index].push_back(reading.compared);
    }
    program.rules.push_back(std::move(shown));
  }

  static bool SameReadings(const std::vector<Value>& earlier, const std::vector<Value>& later) {
    if (earlier.size() != later.size()) return false;
    for (std::size_t i = 0; i < earlier.size(); ++i) {
      if (!SameValue(later[i], earlier[i])) return false;
    }
    return true;
  }

  // Goes to every program, since a rule that could not be matched cannot be ruled out for any of
  // them.
  void NoteUnknown(HResult result) {
    for (ProgramRules& program : view_.programs) KeepFirstFailure(program.read, result);
  }

  const FirewallContext& context_;
  RulesView& view_;
  ProgramMatcher matcher_;
  NewRuleReadings newRule_;
  bool knowsNewRule_ = false;
  std::vector<const char16_t*> compared_;
  // Per program, the compared properties of its rules so far.
  std::vector<std::vector<std::vector<Value>>> readings_;
};

ListedEntry EntryIn(const DispatchPtr& list, HResult listRead, const Text& path) {
  // Has to come before the call, as `list` is of use only when it could be opened.
  if (!Succeeded(listRead)) return ListedEntry::Unread;
  Value item;
  const HResult found = list->Call(u"Item", {Value(path)}, item);
  // Not being found is a proper answer of the list; other failures leave the program's standing
  // unknown.
  if (found == kFileNotFound) return ListedEntry::NotListed;
  if (!Succeeded(found)) return ListedEntry::Unread;
  const DispatchPtr entry = AsObject(item);
  PropertyReading read(entry);
  const bool allowed = read.FlagOf(u"Enabled");
  if (!read.Whole()) return ListedEntry::Unread;
  return allowed ? ListedEntry::Allowed : ListedEntry::NotAllowed;
}

// Below 6.0 the lists of both profiles, each program looked up by its path
// as the list keys its entries (and as Remove takes them).
void LookInAuthorizedApplications(const FirewallContext& context, RulesView& view) {
  const DispatchPtr policy = OpenLegacyPolicy(context.objects, view.opened);
  if (!Succeeded(view.opened)) return;
  for (const std::int32_t type : {kStandardProfileType, kDomainProfileType}) {
    HResult listRead = kOk;
    const DispatchPtr list = OpenProfileList(policy, type, listRead);
    // A list that could not be opened marks each program Unread for that profile only; the other
    // profile is still looked at.
    for (ProgramRules& program : view.programs) {
      (type == kStandardProfileType ? program.standard : program.domain) =
          EntryIn(list, listRead, program.program.path);
      context.messagePump.WhenDue();
    }
  }
}

}  // namespace

bool RulesView::Whole() const {
  if (!Succeeded(opened)) return false;
  for (const ProgramRules& program : programs) {
    // One loop serves both versions: from 6.0 on the two list entries keep their NotListed
    // default, and below 6.0 `rules` stays empty.
    if (!Succeeded(program.read) || program.domain == ListedEntry::Unread || program.standard == ListedEntry::Unread)
      return false;
    for (const ShownRule& rule : program.rules) {
      if (!rule.read) return false;
    }
  }
  return true;
}

RulesView ReadProgramsRules(const FirewallContext& context, const std::vector<ProgramArgument>& programs) {
  RulesView view;
  view.legacy = context.OsMajorVersion < 6;
  // The elements must be in place before either look, as both fill them in and neither adds any.
  for (const ProgramArgument& program : programs) view.programs.emplace_back().program = program;
  if (view.legacy) {
    LookInAuthorizedApplications(context, view);
  } else {
    const DispatchPtr ruleSet = OpenRuleSet(context.objects, view.opened);
    context.messagePump.WhenDue();
    if (ruleSet) RuleSetLook(context, view, programs).Run(ruleSet);
  }
  // One walk serves the programs together, so none is done before the end. Each is reported even
  // when the firewall could not be opened, which keeps the count complete.
  for (std::size_t i = 0; i < programs.size(); ++i) context.programDone();
  return view;
}

}  // namespace zelvane::tools
