#include "installer/core/menu_layouts.h"

#include <algorithm>
#include <set>
#include <span>

namespace zelvane::installer {
namespace {

Text StepValue(const LayoutStep& step, TextView folder) {
  const Text path = Text(folder) + Text(step.text);
  switch (step.data) {
    case StepData::KeyOnly:
    case StepData::Fixed:
      return Text(step.text);
    case StepData::FolderFile:
      return path;
    case StepData::ToolIcon:
      return path + u",0";
    case StepData::ToolCommand:
      return ToolCommand(folder, step.text);
    case StepData::FolderCommand:
      return FolderToolCommand(folder, step.text);
  }
  return {};
}

void AddClassLayout(Registry& registry, TextView className, std::span<const LayoutStep> layout, TextView folder,
                    MenuChange& change) {
  for (const LayoutStep& step : layout) {
    const Text key = Text(className) + Text(step.suffix);
    change.Record(step.data == StepData::KeyOnly
                      ? registry.CreateKey(key)
                      : registry.SetString(key, Text(step.valueName), StepValue(step, folder)));
  }
}

MenuChange AddLayout(Registry& registry, std::span<const LayoutStep> fileLayout,
                     std::span<const LayoutStep> folderLayout, TextView folder, FolderEntries folderEntries) {
  MenuChange change;
  for (const TextView fileClass : kFileClasses) AddClassLayout(registry, fileClass, fileLayout, folder, change);
  if (folderEntries == FolderEntries::Added) AddClassLayout(registry, kFolderClass, folderLayout, folder, change);
  return change;
}

bool IsKitKey(std::span<const TextView> kitKeys, TextView suffix) {
  return std::any_of(kitKeys.begin(), kitKeys.end(),
                     [suffix](TextView kitKey) { return EqualsIgnoringCase(kitKey, suffix); });
}

constexpr std::span<const LayoutStep> kFileLayouts[] = {kFlatLayout, kCascadingLayout};
constexpr std::span<const LayoutStep> kFolderLayouts[] = {kFolderFlatLayout, kFolderCascadingLayout};

std::size_t LongestCommand(std::span<const std::span<const LayoutStep>> layouts, TextView folder) {
  std::size_t longest = 0;
  for (const std::span<const LayoutStep> layout : layouts) {
    for (const LayoutStep& step : layout) {
      if (step.data == StepData::ToolCommand || step.data == StepData::FolderCommand)
        longest = std::max(longest, StepValue(step, folder).size());
    }
  }
  return longest;
}

}  // namespace

bool MenuChange::Record(WriteOutcome outcome) {
  if (outcome == WriteOutcome::Written) return true;
  complete = false;
  if (outcome == WriteOutcome::AccessDenied) accessDenied = true;
  return false;
}

bool MenuChange::Record(DeleteOutcome outcome) {
  if (outcome == DeleteOutcome::Deleted || outcome == DeleteOutcome::NotFound) return true;
  complete = false;
  if (outcome == DeleteOutcome::AccessDenied) accessDenied = true;
  return false;
}

Text ToolCommand(TextView folder, TextView toolFile) {
  // No blank between the two quoted parts: Explorer's command lines look like
  // that, and the tools read the clicked path as their first argument.
  return u"\"" + Text(folder) + Text(toolFile) + u"\"\"%1\"";
}

Text FolderToolCommand(TextView folder, TextView toolFile) {
  return u"\"" + Text(folder) + Text(toolFile) + u"\" /folder \"%1\"";
}

std::size_t LongestFileCommand(TextView folder) { return LongestCommand(kFileLayouts, folder); }

std::size_t LongestFolderCommand(TextView folder) { return LongestCommand(kFolderLayouts, folder); }

MenuLayout ChooseLayout(OsVersion version) {
  if (version.OsMajorVersion == 5) return MenuLayout::Flat;
  if (version.OsMajorVersion == 6 && version.OsMinorVersion == 0) return MenuLayout::Flat;
  return MenuLayout::Cascading;
}

MenuChange AddMenu(Registry& registry, MenuLayout layout, TextView folder, FolderEntries folderEntries) {
  return layout == MenuLayout::Flat
             ? AddLayout(registry, kFlatLayout, kFolderFlatLayout, folder, folderEntries)
             : AddLayout(registry, kCascadingLayout, kFolderCascadingLayout, folder, folderEntries);
}

namespace {

// Deletes a class's kit keys, deepest first. A key refused while another
// program's keys are below it is kept for them, not refused for want of
// rights; one kept only by kit keys below has its cause counted with them.
void RemoveKitKeys(Registry& registry, TextView keyClass, std::span<const TextView> kitKeys, MenuChange& change) {
  // The kit keys of the class that another program's keys keep, by suffix
  // folded: a kit key kept only by one of them is kept for others too.
  std::set<Text> keptForOthers;
  for (const TextView suffix : kitKeys) {
    const Text key = Text(keyClass) + Text(suffix);
    const DeleteOutcome outcome = registry.DeleteKey(key);
    if (outcome != DeleteOutcome::AccessDenied) {
      change.Record(outcome);
      continue;
    }
    const std::vector<Text> subkeys = registry.SubkeyNames(key);
    const auto foreign = [&](const Text& name) {
      const Text below = Text(suffix) + u"\\" + name;
      return !IsKitKey(kitKeys, below) || keptForOthers.contains(ToLower(below));
    };
    if (subkeys.empty()) {
      change.Record(outcome);
    } else if (std::any_of(subkeys.begin(), subkeys.end(), foreign)) {
      keptForOthers.insert(ToLower(suffix));
      change.complete = false;
      change.otherProgramsKeys = true;
    } else {
      change.complete = false;
    }
  }
}

}  // namespace

MenuChange RemoveMenus(Registry& registry) {
  MenuChange change;
  for (const TextView fileClass : kFileClasses) RemoveKitKeys(registry, fileClass, kKitKeysDeepestFirst, change);
  RemoveKitKeys(registry, kFolderClass, kFolderKitKeysDeepestFirst, change);
  return change;
}

}  // namespace zelvane::installer
