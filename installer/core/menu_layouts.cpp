#include "installer/core/menu_layouts.h"

#include <algorithm>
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
                     std::span<const LayoutStep> folderLayout, TextView folder) {
  MenuChange change;
  for (const TextView fileClass : kFileClasses) AddClassLayout(registry, fileClass, fileLayout, folder, change);
  AddClassLayout(registry, kFolderClass, folderLayout, folder, change);
  return change;
}

constexpr std::span<const LayoutStep> kAllLayouts[] = {kFlatLayout, kCascadingLayout, kFolderFlatLayout,
                                                       kFolderCascadingLayout};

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

std::size_t LongestToolCommand(TextView folder) {
  std::size_t longest = 0;
  for (const std::span<const LayoutStep> layout : kAllLayouts) {
    for (const LayoutStep& step : layout) {
      if (step.data == StepData::ToolCommand || step.data == StepData::FolderCommand)
        longest = std::max(longest, StepValue(step, folder).size());
    }
  }
  return longest;
}

MenuLayout ChooseLayout(OsVersion version) {
  if (version.OsMajorVersion == 5) return MenuLayout::Flat;
  if (version.OsMajorVersion == 6 && version.OsMinorVersion == 0) return MenuLayout::Flat;
  return MenuLayout::Cascading;
}

MenuChange AddMenu(Registry& registry, MenuLayout layout, TextView folder) {
  return layout == MenuLayout::Flat ? AddLayout(registry, kFlatLayout, kFolderFlatLayout, folder)
                                    : AddLayout(registry, kCascadingLayout, kFolderCascadingLayout, folder);
}

MenuChange RemoveMenus(Registry& registry) {
  MenuChange change;
  for (const TextView fileClass : kFileClasses) {
    for (const TextView suffix : kKitKeysDeepestFirst)
      change.Record(registry.DeleteKey(Text(fileClass) + Text(suffix)));
  }
  for (const TextView suffix : kFolderKitKeysDeepestFirst)
    change.Record(registry.DeleteKey(Text(kFolderClass) + Text(suffix)));
  return change;
}

}  // namespace zelvane::installer
