// AddFlatMenu, AddCascadingMenu and RemoveMenus over random prior contents of
// HKEY_CLASSES_ROOT, in and around the kit's keys, with random refusals.
// Checks that nothing outside the kit's keys changes, that every step is
// tried in the table's order, that a successful removal leaves none of the
// keys, and that each procedure reports exactly whether every step was accepted.
#include <array>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "installer/core/menu_layouts.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/fake_registry.h"

namespace zelvane::installer {
namespace {

using testing::FakeRegistry;
using testing::RegistryCall;

// Passes every call through and notes whether the registry accepted it all,
// and whether it denied access to any.
class ObservedRegistry final : public Registry {
 public:
  // Keeps only a reference, so the wrapped registry has to outlive this object.
  explicit ObservedRegistry(Registry& inner) : inner_(inner) {}
  WriteOutcome CreateKey(const Text& path) override { return Note(inner_.CreateKey(path)); }
  WriteOutcome SetString(const Text& path, const Text& valueName, const Text& data) override {
    return Note(inner_.SetString(path, valueName, data));
  }
  DeleteOutcome DeleteKey(const Text& path) override {
    const DeleteOutcome outcome = inner_.DeleteKey(path);
    // A key that is already absent counts as accepted, so removing menus that were never added can
    // still be complete. Every other outcome except Deleted clears the flag for good.
    allAccepted = allAccepted && (outcome == DeleteOutcome::Deleted || outcome == DeleteOutcome::NotFound);
    accessDenied = accessDenied || outcome == DeleteOutcome::AccessDenied;
    return outcome;
  }
  // Listing subkeys changes nothing and gives no outcome, so it leaves both flags alone.
  std::vector<Text> SubkeyNames(const Text& path) override { return inner_.SubkeyNames(path); }
  bool allAccepted = true;
  bool accessDenied = false;

 private:
  // Both flags are sticky: after Written, AccessDenied, Written, allAccepted stays false and
  // accessDenied stays true. The outcome is handed back unaltered, so the code under test sees
  // what the inner registry answered.
  WriteOutcome Note(WriteOutcome outcome) {
    allAccepted = allAccepted && outcome == WriteOutcome::Written;
    accessDenied = accessDenied || outcome == WriteOutcome::AccessDenied;
    return outcome;
  }
  Registry& inner_;
};

// Joins each file class with each of its suffixes, then the folder class with its own list, to get
// full paths that can be looked up directly. The order of the tables is lost in the set, so the
// checks on order read the tables themselves.
std::set<Text> KitKeys() {
  std::set<Text> keys;
  for (const TextView fileClass : kFileClasses) {
    for (const TextView suffix : kKitKeysDeepestFirst) keys.insert(Text(fileClass) + Text(suffix));
  }
  for (const TextView suffix : kFolderKitKeysDeepestFirst) keys.insert(Text(kFolderClass) + Text(suffix));
  return keys;
}

// Shared by all inputs of the process, hence const. Membership is by exact path: a key below a kit
// key is not in the set unless the tables list it.
const std::set<Text> kKitKeys = KitKeys();

// Keys a prior registry may hold, for either class: the kit's own, the class's
// verbs, and foreign keys below, beside and resembling the kit's.
constexpr std::array<TextView, 31> kKeyPool = {
    u"",
    u"\\Shell",
    u"\\Shell\\open",
    u"\\Shell\\open\\command",
    u"\\Shell\\runas\\command",
    u"\\ShellEx\\ContextMenuHandlers",
    u"\\Shell\\Cmd1ZelvaneWindowsFirewall",
    u"\\Shell\\Cmd1ZelvaneWindowsFirewall\\command",
    u"\\Shell\\Cmd2ZelvaneWindowsFirewall\\command",
    u"\\Shell\\Cmd3ZelvaneWindowsFirewall",
    u"\\Shell\\CmdZelvaneWindowsFirewall",
    u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell",
    u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd1\\command",
    u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd2",
    u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd3\\command",
    u"\\Shell\\Cmd1ZelvaneWindowsFirewall\\foreign",
    u"\\Shell\\Cmd2ZelvaneWindowsFirewall\\command\\deeper",
    u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd4",
    u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd5",
    u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd1\\command\\deeper",
    u"\\Shell\\CmdZelvaneWindowsFirewall\\Extra",
    u"\\Shell\\Cmd1ZelvaneWindowsFirewallOld",
    u"\\Shell\\Cmd4ZelvaneWindowsFirewall\\command",
    u"\\Shell\\Cmd5ZelvaneWindowsFirewall\\command",
    u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd10",
    u"Old\\Shell\\Cmd1ZelvaneWindowsFirewall",
    u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd3",
    u"\\Shell\\Cmd3ZelvaneWindowsFirewall\\command",
    u"\\Shell\\Cmd2ZelvaneWindowsFirewallFolder\\command",
    u"\\Shell\\CmdZelvaneWindowsFirewallFolder\\Shell\\Cmd1",
    u"\\Shell\\CmdZelvaneWindowsFirewallFolder\\Shell\\Cmd3\\command\\deeper",
};
constexpr std::array<TextView, 5> kClassPool = {u"exefile", u"comfile", u"txtfile", u"batfile", u"Directory"};
constexpr std::array<TextView, 6> kValueNames = {u"", u"MUIVerb", u"icon", u"subcommands", u"Extended", u"foreign"};
constexpr std::array<TextView, 4> kDataPool = {u"", u"open", u"\"C:\\Old\\Allow.exe\"\"%1\"", u"x"};
// Each entry ends in a backslash because ExpectedCall appends the file name with no separator.
constexpr std::array<TextView, 4> kFolders = {u"C:\\Kit\\", u"C:\\\\", u"D:\\Zelvane \u00DCbung \u65E5\u672C\\",
                                              u"\\\\server\\share\\"};

// The pool must not be empty, since size() - 1 would wrap around to the largest index.
Text Pick(FuzzedDataProvider& input, std::span<const TextView> pool) {
  return Text(pool[input.ConsumeIntegralInRange<std::size_t>(0, pool.size() - 1)]);
}

// What a step writes, from the layout's own description of it.
RegistryCall ExpectedCall(const Text& fileClass, const LayoutStep& step, const Text& folder) {
  // The suffix brings its own leading backslash if it needs one; nothing is inserted between class
  // and suffix.
  const Text key = fileClass + Text(step.suffix);
  const Text file = folder + Text(step.text);
  switch (step.data) {
    case StepData::KeyOnly:
      return testing::CreateCall(key);
    case StepData::Fixed:
      return testing::SetCall(key, Text(step.valueName), Text(step.text));
    case StepData::FolderFile:
      return testing::SetCall(key, Text(step.valueName), file);
    case StepData::ToolIcon:
      return testing::SetCall(key, Text(step.valueName), file + u",0");
    case StepData::ToolCommand:
      return testing::SetCall(key, Text(step.valueName), u"\"" + file + u"\"\"%1\"");
    case StepData::FolderCommand:
      return testing::SetCall(key, Text(step.valueName), u"\"" + file + u"\" /folder \"%1\"");
  }
  // Reached only for a kind of step the switch does not name. The empty call then differs from a
  // recorded write, so the comparison in RunOne fails.
  return {};
}

// Matches whole paths only, so a verb below Shell, or a class whose name merely starts with a kit
// class, does not pass.
bool IsClassOrItsShell(const Text& key) {
  for (const TextView fileClass : kFileClasses) {
    if (key == Text(fileClass) || key == Text(fileClass) + u"\\Shell") return true;
  }
  return key == Text(kFolderClass) || key == Text(kFolderClass) + u"\\Shell";
}

// Two passes are needed: the first finds foreign keys that vanished or whose values changed, the
// second finds keys that appeared. Kit keys are skipped in both, as the operations may change them
// freely.
void CheckOutsideUnchanged(const std::map<Text, FakeRegistry::Values>& before,
                           const std::map<Text, FakeRegistry::Values>& after) {
  for (const auto& [key, values] : before) {
    if (kKitKeys.contains(key)) continue;
    const auto now = after.find(key);
    FUZZ_CHECK(now != after.end());
    FUZZ_CHECK(now->second == values);
  }
  for (const auto& [key, values] : after) {
    if (kKitKeys.contains(key) || before.contains(key)) continue;
    // Only the keys above the kit's may appear, made to hold them, empty.
    FUZZ_CHECK(IsClassOrItsShell(key));
    FUZZ_CHECK(values.empty());
  }
}

void RunOne(FuzzedDataProvider& input) {
  FakeRegistry registry;
  const int priorKeys = input.ConsumeIntegralInRange<int>(0, 24);
  for (int i = 0; i < priorKeys; ++i) {
    // The parts are joined as they stand: an empty suffix gives the class key itself, and exefile
    // with the one suffix lacking a leading backslash gives
    // exefileOld\Shell\Cmd1ZelvaneWindowsFirewall, under a different class.
    const Text key = Pick(input, kClassPool) + Pick(input, kKeyPool);
    FakeRegistry::Values& values = registry.MakeKey(key);
    const int valueCount = input.ConsumeIntegralInRange<int>(0, 2);
    for (int v = 0; v < valueCount; ++v) values[Pick(input, kValueNames)] = Pick(input, kDataPool);
  }

  // Refusals by position in the whole run, and of every call on one key.
  std::set<std::size_t> refusedCalls;
  std::set<Text> refusedKeys;
  const int refusalCount = input.ConsumeIntegralInRange<int>(0, 4);
  for (int i = 0; i < refusalCount; ++i) {
    if (input.ConsumeBool()) {
      // Positions count from 0 over all operations of this input, so one beyond the last call made
      // never takes effect.
      refusedCalls.insert(input.ConsumeIntegralInRange<std::size_t>(0, 120));
    } else {
      refusedKeys.insert(Pick(input, kClassPool) + Pick(input, kKeyPool));
    }
  }
  bool refusalFired = false;
  bool denialFired = false;
  // Refusals by key deny access, as a limited token meets them; by call
  // count, they fail otherwise.
  registry.denyAccess = [&](const RegistryCall& call) {
    const bool refused = refusedKeys.contains(call.path);
    refusalFired |= refused;
    denialFired |= refused;
    return refused;
  };
  registry.refuse = [&](const RegistryCall&) {
    // Takes the last recorded call as the one being decided, which relies on the call being in the
    // list before refuse is asked.
    const bool refused = refusedCalls.contains(registry.calls.size() - 1);
    refusalFired |= refused;
    return refused;
  };

  const int operations = input.ConsumeIntegralInRange<int>(1, 4);
  for (int op = 0; op < operations; ++op) {
    // 0 adds the flat menu, 1 the cascading one and 2 removes both, so menus can be laid over each
    // other or removed repeatedly within one input.
    const int kind = input.ConsumeIntegralInRange<int>(0, 2);
    const Text folder = Pick(input, kFolders);
    // A copy, taken before the operation runs, so that CheckOutsideUnchanged compares with the
    // state just before it and not with the seed.
    const auto before = registry.keys;
    // The call list keeps growing across operations; this marks where the current one begins.
    const std::size_t firstCall = registry.calls.size();
    // Only the flags are cleared for each operation. The refusals themselves stay in force, so a
    // key refused once is refused again later.
    refusalFired = false;
    denialFired = false;
    ObservedRegistry observed(registry);

    if (kind == 2) {
      const MenuChange change = RemoveMenus(observed);
      const bool removed = change.complete;
      FUZZ_CHECK(removed == observed.allAccepted);
      // Both causes come only from denials.
      if (change.accessDenied || change.otherProgramsKeys) FUZZ_CHECK(observed.accessDenied);
      // Rights are wanting only where the registry refused them.
      if (!denialFired) FUZZ_CHECK(!change.accessDenied);
      // Children come before their parents, since a key that still has subkeys cannot go. The list
      // holds every step whatever was refused, so stopping at the first failure would fail the
      // comparison.
      std::vector<RegistryCall> expected;
      for (const TextView fileClass : kFileClasses) {
        for (const TextView suffix : kKitKeysDeepestFirst)
          expected.push_back(testing::DeleteCall(Text(fileClass) + Text(suffix)));
      }
      for (const TextView suffix : kFolderKitKeysDeepestFirst)
        expected.push_back(testing::DeleteCall(Text(kFolderClass) + Text(suffix)));
      FUZZ_CHECK(std::vector<RegistryCall>(registry.calls.begin() + firstCall, registry.calls.end()) == expected);
      bool kitKeyLeft = false;
      for (const Text& key : kKitKeys) kitKeyLeft |= registry.keys.contains(key);
      // The reverse is not demanded here: a refused call may name a key that was never there,
      // which leaves the removal incomplete with no kit key present.
      if (removed) FUZZ_CHECK(!kitKeyLeft);
      // Without a refusal only a foreign key below one of the kit's keeps it.
      if (!refusalFired) FUZZ_CHECK(removed == !kitKeyLeft && change.otherProgramsKeys == kitKeyLeft);
    } else {
      const std::span<const LayoutStep> layout =
          kind == 0 ? std::span<const LayoutStep>(kFlatLayout) : std::span<const LayoutStep>(kCascadingLayout);
      const std::span<const LayoutStep> folderLayout = kind == 0 ? std::span<const LayoutStep>(kFolderFlatLayout)
                                                                 : std::span<const LayoutStep>(kFolderCascadingLayout);
      const MenuChange change =
          kind == 0 ? AddMenu(observed, MenuLayout::Flat, folder) : AddMenu(observed, MenuLayout::Cascading, folder);
      const bool added = change.complete;
      FUZZ_CHECK(added == observed.allAccepted);
      // An exact match, whereas removal is only held to one direction: there a denial may go
      // unreported as such.
      FUZZ_CHECK(change.accessDenied == observed.accessDenied);
      // Stricter than the check against the observer: a write that fails without an injected
      // refusal also breaks it.
      FUZZ_CHECK(added == !refusalFired);
      std::vector<RegistryCall> expected;
      for (const TextView fileClass : kFileClasses) {
        for (const LayoutStep& step : layout) expected.push_back(ExpectedCall(Text(fileClass), step, folder));
      }
      for (const LayoutStep& step : folderLayout) expected.push_back(ExpectedCall(Text(kFolderClass), step, folder));
      FUZZ_CHECK(std::vector<RegistryCall>(registry.calls.begin() + firstCall, registry.calls.end()) == expected);
      // Looks at the final state, not just at the calls. Since every expected value must still be
      // there at the end, no later step may overwrite an earlier one with different data.
      if (added) {
        for (const RegistryCall& call : expected) {
          const auto key = registry.keys.find(call.path);
          FUZZ_CHECK(key != registry.keys.end());
          // Creating a key carries no value, so its presence is all there is to check.
          if (call.kind != RegistryCall::Kind::SetString) continue;
          const auto value = key->second.find(call.valueName);
          FUZZ_CHECK(value != key->second.end() && value->second == call.data);
        }
      }
    }
    // Runs after additions and removals alike, including those that were partly refused.
    CheckOutsideUnchanged(before, registry.keys);
  }
}

}  // namespace
}  // namespace zelvane::installer

// Each input builds its own registry, so nothing carries over to the next. With no bytes every
// draw yields its lower bound: no prior keys, no refusals and a single flat addition from C:\Kit\.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  zelvane::installer::RunOne(input);
  return 0;
}
