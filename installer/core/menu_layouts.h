// The kit's entries in Explorer's right-click menu of .exe and .com files and
// of folders, as tables of registry steps, and the procedures that write and delete them.
// Every procedure runs all of its steps, whatever an earlier one returned, and
// reports whether the registry accepted them all.
#pragma once

#include <array>

#include "installer/core/installer_texts.h"
#include "installer/core/registry.h"
#include "shared/core/windows_version.h"

namespace zelvane::installer {

// Every procedure handles the classes in this order: the file classes, then
// the folder class.
inline constexpr std::array<TextView, 2> kFileClasses{u"exefile", u"comfile"};
inline constexpr TextView kFolderClass = u"Directory";

inline constexpr TextView kAllowFile = u"Allow.exe";
inline constexpr TextView kBlockFile = u"Block.exe";
inline constexpr TextView kRemoveFile = u"Remove.exe";
inline constexpr TextView kRulesFile = u"Rules.exe";
inline constexpr TextView kLogoFile = u"logo.ico";

// How a step's data is made from its text and the folder.
enum class StepData {
  KeyOnly,        // no value: the key is only made to exist
  Fixed,          // the text as it stands
  FolderFile,     // folder, then the text
  ToolIcon,       // folder, the tool's file, ",0": the file's first icon
  ToolCommand,    // the quoted tool path directly followed by the quoted %1
  FolderCommand,  // the quoted tool path, the folder switch, the quoted %1
};

// One step of a layout, done for each class: the key is the class name
// followed by `suffix`.
struct LayoutStep {
  TextView suffix;
  TextView valueName;  // empty: the key's default value
  StepData data;
  TextView text;
};

// Four verbs at the top level of the menu.
inline constexpr std::array<LayoutStep, 17> kFlatLayout{{
    // Only made to exist: it holds the class's own verbs and default verb.
    {u"\\Shell", u"", StepData::KeyOnly, u""},
    {u"\\Shell\\Cmd1ZelvaneWindowsFirewall", u"", StepData::Fixed, u""},
    {u"\\Shell\\Cmd1ZelvaneWindowsFirewall", u"MUIVerb", StepData::Fixed, texts::kAllowEntry},
    {u"\\Shell\\Cmd1ZelvaneWindowsFirewall", u"icon", StepData::ToolIcon, kAllowFile},
    {u"\\Shell\\Cmd1ZelvaneWindowsFirewall\\command", u"", StepData::ToolCommand, kAllowFile},
    {u"\\Shell\\Cmd2ZelvaneWindowsFirewall", u"", StepData::Fixed, u""},
    {u"\\Shell\\Cmd2ZelvaneWindowsFirewall", u"MUIVerb", StepData::Fixed, texts::kBlockEntry},
    {u"\\Shell\\Cmd2ZelvaneWindowsFirewall", u"icon", StepData::ToolIcon, kBlockFile},
    {u"\\Shell\\Cmd2ZelvaneWindowsFirewall\\command", u"", StepData::ToolCommand, kBlockFile},
    {u"\\Shell\\Cmd3ZelvaneWindowsFirewall", u"", StepData::Fixed, u""},
    {u"\\Shell\\Cmd3ZelvaneWindowsFirewall", u"MUIVerb", StepData::Fixed, texts::kRemoveEntry},
    {u"\\Shell\\Cmd3ZelvaneWindowsFirewall", u"icon", StepData::ToolIcon, kRemoveFile},
    {u"\\Shell\\Cmd3ZelvaneWindowsFirewall\\command", u"", StepData::ToolCommand, kRemoveFile},
    {u"\\Shell\\Cmd4ZelvaneWindowsFirewall", u"", StepData::Fixed, u""},
    {u"\\Shell\\Cmd4ZelvaneWindowsFirewall", u"MUIVerb", StepData::Fixed, texts::kRulesEntry},
    {u"\\Shell\\Cmd4ZelvaneWindowsFirewall", u"icon", StepData::ToolIcon, kRulesFile},
    {u"\\Shell\\Cmd4ZelvaneWindowsFirewall\\command", u"", StepData::ToolCommand, kRulesFile},
}};

// One verb whose submenu holds the same four entries.
inline constexpr std::array<LayoutStep, 22> kCascadingLayout{{
    {u"\\Shell", u"", StepData::KeyOnly, u""},
    {u"\\Shell\\CmdZelvaneWindowsFirewall", u"", StepData::Fixed, u""},
    {u"\\Shell\\CmdZelvaneWindowsFirewall", u"MUIVerb", StepData::Fixed, texts::kCascadingEntry},
    {u"\\Shell\\CmdZelvaneWindowsFirewall", u"icon", StepData::FolderFile, kLogoFile},
    {u"\\Shell\\CmdZelvaneWindowsFirewall", u"subcommands", StepData::Fixed, u""},
    {u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell", u"", StepData::Fixed, u""},
    {u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd1", u"", StepData::Fixed, u""},
    {u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd1", u"MUIVerb", StepData::Fixed, texts::kAllowEntry},
    {u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd1", u"icon", StepData::ToolIcon, kAllowFile},
    {u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd1\\command", u"", StepData::ToolCommand, kAllowFile},
    {u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd2", u"", StepData::Fixed, u""},
    {u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd2", u"MUIVerb", StepData::Fixed, texts::kBlockEntry},
    {u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd2", u"icon", StepData::ToolIcon, kBlockFile},
    {u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd2\\command", u"", StepData::ToolCommand, kBlockFile},
    {u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd3", u"", StepData::Fixed, u""},
    {u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd3", u"MUIVerb", StepData::Fixed, texts::kRemoveEntry},
    {u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd3", u"icon", StepData::ToolIcon, kRemoveFile},
    {u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd3\\command", u"", StepData::ToolCommand, kRemoveFile},
    {u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd4", u"", StepData::Fixed, u""},
    {u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd4", u"MUIVerb", StepData::Fixed, texts::kRulesEntry},
    {u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd4", u"icon", StepData::ToolIcon, kRulesFile},
    {u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd4\\command", u"", StepData::ToolCommand, kRulesFile},
}};

// The keys of both layouts, each after every key below it, because a key
// with subkeys cannot be deleted. The class's own "\Shell" is never deleted.
inline constexpr std::array<TextView, 18> kKitKeysDeepestFirst{
    u"\\Shell\\Cmd1ZelvaneWindowsFirewall\\command",
    u"\\Shell\\Cmd1ZelvaneWindowsFirewall",
    u"\\Shell\\Cmd2ZelvaneWindowsFirewall\\command",
    u"\\Shell\\Cmd2ZelvaneWindowsFirewall",
    u"\\Shell\\Cmd3ZelvaneWindowsFirewall\\command",
    u"\\Shell\\Cmd3ZelvaneWindowsFirewall",
    u"\\Shell\\Cmd4ZelvaneWindowsFirewall\\command",
    u"\\Shell\\Cmd4ZelvaneWindowsFirewall",
    u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd1\\command",
    u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd2\\command",
    u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd3\\command",
    u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd4\\command",
    u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd1",
    u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd2",
    u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd3",
    u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell\\Cmd4",
    u"\\Shell\\CmdZelvaneWindowsFirewall\\Shell",
    u"\\Shell\\CmdZelvaneWindowsFirewall",
};

// The folder class's entries: the same two layouts under verbs of their own,
// whose commands tell the tool that the clicked path is a folder, without the
// rules entry, which shows one program's rules.
inline constexpr std::array<LayoutStep, 13> kFolderFlatLayout{{
    {u"\\Shell", u"", StepData::KeyOnly, u""},
    {u"\\Shell\\Cmd1ZelvaneWindowsFirewallFolder", u"", StepData::Fixed, u""},
    {u"\\Shell\\Cmd1ZelvaneWindowsFirewallFolder", u"MUIVerb", StepData::Fixed, texts::kAllowFolderEntry},
    {u"\\Shell\\Cmd1ZelvaneWindowsFirewallFolder", u"icon", StepData::ToolIcon, kAllowFile},
    {u"\\Shell\\Cmd1ZelvaneWindowsFirewallFolder\\command", u"", StepData::FolderCommand, kAllowFile},
    {u"\\Shell\\Cmd2ZelvaneWindowsFirewallFolder", u"", StepData::Fixed, u""},
    {u"\\Shell\\Cmd2ZelvaneWindowsFirewallFolder", u"MUIVerb", StepData::Fixed, texts::kBlockFolderEntry},
    {u"\\Shell\\Cmd2ZelvaneWindowsFirewallFolder", u"icon", StepData::ToolIcon, kBlockFile},
    {u"\\Shell\\Cmd2ZelvaneWindowsFirewallFolder\\command", u"", StepData::FolderCommand, kBlockFile},
    {u"\\Shell\\Cmd3ZelvaneWindowsFirewallFolder", u"", StepData::Fixed, u""},
    {u"\\Shell\\Cmd3ZelvaneWindowsFirewallFolder", u"MUIVerb", StepData::Fixed, texts::kRemoveFolderEntry},
    {u"\\Shell\\Cmd3ZelvaneWindowsFirewallFolder", u"icon", StepData::ToolIcon, kRemoveFile},
    {u"\\Shell\\Cmd3ZelvaneWindowsFirewallFolder\\command", u"", StepData::FolderCommand, kRemoveFile},
}};

inline constexpr std::array<LayoutStep, 18> kFolderCascadingLayout{{
    {u"\\Shell", u"", StepData::KeyOnly, u""},
    {u"\\Shell\\CmdZelvaneWindowsFirewallFolder", u"", StepData::Fixed, u""},
    {u"\\Shell\\CmdZelvaneWindowsFirewallFolder", u"MUIVerb", StepData::Fixed, texts::kCascadingEntry},
    {u"\\Shell\\CmdZelvaneWindowsFirewallFolder", u"icon", StepData::FolderFile, kLogoFile},
    {u"\\Shell\\CmdZelvaneWindowsFirewallFolder", u"subcommands", StepData::Fixed, u""},
    {u"\\Shell\\CmdZelvaneWindowsFirewallFolder\\Shell", u"", StepData::Fixed, u""},
    {u"\\Shell\\CmdZelvaneWindowsFirewallFolder\\Shell\\Cmd1", u"", StepData::Fixed, u""},
    {u"\\Shell\\CmdZelvaneWindowsFirewallFolder\\Shell\\Cmd1", u"MUIVerb", StepData::Fixed, texts::kAllowFolderEntry},
    {u"\\Shell\\CmdZelvaneWindowsFirewallFolder\\Shell\\Cmd1", u"icon", StepData::ToolIcon, kAllowFile},
    {u"\\Shell\\CmdZelvaneWindowsFirewallFolder\\Shell\\Cmd1\\command", u"", StepData::FolderCommand, kAllowFile},
    {u"\\Shell\\CmdZelvaneWindowsFirewallFolder\\Shell\\Cmd2", u"", StepData::Fixed, u""},
    {u"\\Shell\\CmdZelvaneWindowsFirewallFolder\\Shell\\Cmd2", u"MUIVerb", StepData::Fixed, texts::kBlockFolderEntry},
    {u"\\Shell\\CmdZelvaneWindowsFirewallFolder\\Shell\\Cmd2", u"icon", StepData::ToolIcon, kBlockFile},
    {u"\\Shell\\CmdZelvaneWindowsFirewallFolder\\Shell\\Cmd2\\command", u"", StepData::FolderCommand, kBlockFile},
    {u"\\Shell\\CmdZelvaneWindowsFirewallFolder\\Shell\\Cmd3", u"", StepData::Fixed, u""},
    {u"\\Shell\\CmdZelvaneWindowsFirewallFolder\\Shell\\Cmd3", u"MUIVerb", StepData::Fixed, texts::kRemoveFolderEntry},
    {u"\\Shell\\CmdZelvaneWindowsFirewallFolder\\Shell\\Cmd3", u"icon", StepData::ToolIcon, kRemoveFile},
    {u"\\Shell\\CmdZelvaneWindowsFirewallFolder\\Shell\\Cmd3\\command", u"", StepData::FolderCommand, kRemoveFile},
}};

inline constexpr std::array<TextView, 14> kFolderKitKeysDeepestFirst{
    u"\\Shell\\Cmd1ZelvaneWindowsFirewallFolder\\command",
    u"\\Shell\\Cmd1ZelvaneWindowsFirewallFolder",
    u"\\Shell\\Cmd2ZelvaneWindowsFirewallFolder\\command",
    u"\\Shell\\Cmd2ZelvaneWindowsFirewallFolder",
    u"\\Shell\\Cmd3ZelvaneWindowsFirewallFolder\\command",
    u"\\Shell\\Cmd3ZelvaneWindowsFirewallFolder",
    u"\\Shell\\CmdZelvaneWindowsFirewallFolder\\Shell\\Cmd1\\command",
    u"\\Shell\\CmdZelvaneWindowsFirewallFolder\\Shell\\Cmd2\\command",
    u"\\Shell\\CmdZelvaneWindowsFirewallFolder\\Shell\\Cmd3\\command",
    u"\\Shell\\CmdZelvaneWindowsFirewallFolder\\Shell\\Cmd1",
    u"\\Shell\\CmdZelvaneWindowsFirewallFolder\\Shell\\Cmd2",
    u"\\Shell\\CmdZelvaneWindowsFirewallFolder\\Shell\\Cmd3",
    u"\\Shell\\CmdZelvaneWindowsFirewallFolder\\Shell",
    u"\\Shell\\CmdZelvaneWindowsFirewallFolder",
};

// How a change of the menu went, over all its registry steps.
struct MenuChange {
  bool complete = true;
  bool accessDenied = false;  // a step was refused with ERROR_ACCESS_DENIED for want of rights
  // A kit key stayed because another program added keys below it: rights
  // would not change that.
  bool otherProgramsKeys = false;

  // Each takes a step's outcome in and returns whether the step took.
  bool Record(WriteOutcome outcome);
  // A key that does not exist counts as deleted.
  bool Record(DeleteOutcome outcome);
};

// The command value of a tool's entry: the quoted tool path directly followed
// by the quoted %1.
Text ToolCommand(TextView folder, TextView toolFile);
// The command value of a tool's folder entry: the quoted tool path, then
// ` /folder "%1"`.
Text FolderToolCommand(TextView folder, TextView toolFile);
// The longest command value that any layout writes for `folder` under the
// file classes, and under the folder class, whose commands are longer by
// their folder switch.
std::size_t LongestFileCommand(TextView folder);
std::size_t LongestFolderCommand(TextView folder);

enum class MenuLayout {
  Flat,       // the entries at the top level of the menu
  Cascading,  // one entry with the others in its submenu
};

// The submenu needs Windows 7 or newer: 5.x and 6.0 get plain entries,
// every other version, 0.0 of a failed probe included, the cascading one.
MenuLayout ChooseLayout(OsVersion version);

// Whether an add writes the folder class's entries after the file classes'.
enum class FolderEntries { Added, LeftOut };

// `folder` is the kit's folder, ending in "\".
// Every step is made, whatever the ones before answered.
MenuChange AddMenu(Registry& registry, MenuLayout layout, TextView folder,
                   FolderEntries folderEntries = FolderEntries::Added);
// Deletes the keys of both layouts of every class, whichever was written. A
// key refused because it still has subkeys once the kit's own are gone is
// kept for another program's keys, not refused for want of rights.
MenuChange RemoveMenus(Registry& registry);

}  // namespace zelvane::installer
