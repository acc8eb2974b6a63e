// Every text the installer shows, in its window, its message boxes and the
// right-click menu it writes.
#pragma once

#include "shared/core/text.h"

namespace zelvane::installer::texts {

inline constexpr TextView kApplicationTitle = u"Right Click Menu Options";
inline constexpr TextView kWindowCaption = u"Zelvane - Right Click Menu Options";

inline constexpr TextView kDescription =
    u"This program will add/remove the right click menu options in Windows for .exe and .com files. "
    u"The right click menu will show up as \"Zelvane - Windows Firewall\" and will have a submenu with "
    u"the allow, block or remove options. This program supports the command lines of /set and /remove. "
    u"(Submenu only works in 7 or newer, in vista and xp 3 menu items will show instead, this is due to "
    u"a limitation in earlier Windows versions.)";
inline constexpr TextView kAddLink = u"Add Right Click Menu";
inline constexpr TextView kRemoveLink = u"Remove Right Click Menu";

inline constexpr TextView kDone = u"Done!";
// A request the registry did not take completely, by what the user can do in
// this run: the box asks to try again as administrator, only an
// administrator can make the change, or that would not help either; or a
// step failed for another reason than rights.
inline constexpr TextView kNotCompletelyChangedWithOffer =
    u"The right click menu could not be changed completely (the registry refused the change).";
inline constexpr TextView kNotCompletelyChangedNotElevated =
    u"The right click menu could not be changed completely (the registry refused the change; an administrator must "
    u"make it).";
inline constexpr TextView kNotCompletelyChangedElevated =
    u"The right click menu could not be changed completely (the registry refused the change, also to an "
    u"administrator).";
// Not for want of rights, such as a kit key kept for the keys another
// program added below it.
inline constexpr TextView kNotCompletelyChangedForeignKeys =
    u"The right click menu could not be changed completely: another program added keys under its entries.";

// Why an add request wrote nothing, when the kit's folder would give commands
// that Explorer misreads.
inline constexpr TextView kFolderHasPercent =
    u"The right click menu was not added: the path of this program's folder contains a % sign, which Explorer would "
    u"misread in the menu's commands. Move the kit to a folder whose path has no %, then add the menu again.";
inline constexpr TextView kFolderTooLong =
    u"The right click menu was not added: the path of this program's folder is too long for the menu's commands. "
    u"Move the kit to a folder with a shorter path, then add the menu again.";

// The file classes' entries were added; the folder class's commands, longer
// by their folder switch, would not fit.
inline constexpr TextView kFolderEntriesTooLong =
    u"The right click menu for folders could not be added: the kit's folder path is too long.";

inline constexpr TextView kCascadingEntry = u"Zelvane - Windows Firewall";
inline constexpr TextView kAllowEntry = u"Zelvane - Allow In Windows Firewall";
inline constexpr TextView kBlockEntry = u"Zelvane - Block In Windows Firewall";
inline constexpr TextView kRemoveEntry = u"Zelvane - Remove From Windows Firewall";
inline constexpr TextView kRulesEntry = u"Zelvane - Show Windows Firewall Rules";
inline constexpr TextView kAllowFolderEntry = u"Zelvane - Allow This Folder's Programs In Windows Firewall";
inline constexpr TextView kBlockFolderEntry = u"Zelvane - Block This Folder's Programs In Windows Firewall";
inline constexpr TextView kRemoveFolderEntry = u"Zelvane - Remove This Folder's Programs From Windows Firewall";

}  // namespace zelvane::installer::texts
