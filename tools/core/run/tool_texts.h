// What sets the four tool builds apart: the firewall action and its texts.
#pragma once

#include "shared/core/text.h"
#include "tools/core/firewall/action.h"

namespace zelvane::tools {

struct ToolTexts {
  const char16_t* windowCaption;
  const char16_t* reportSuffix;  // begins with the blank that follows the count
  const char16_t* applicationTitle;
  const char16_t* description;
};

// The report's lists, in the order they appear: first what the run did
// besides its count, then what it could not do. The access refusal's says
// what can be done in this run: the box asks to try again as administrator,
// only an administrator can make the change, or that would not help either.
inline constexpr char16_t kVanishedRemovedHeading[] = u"Rules removed for programs no longer there:";
inline constexpr char16_t kRefusedAccessHeadingWithOffer[] = u"Not changed (the firewall refused the change):";
inline constexpr char16_t kRefusedAccessHeadingNotElevated[] =
    u"Not changed (the firewall refused the change; an administrator must make it):";
inline constexpr char16_t kRefusedAccessHeadingElevated[] =
    u"Not changed (the firewall refused the change, also to an administrator):";
inline constexpr char16_t kNotAcceptedHeading[] = u"Not changed (the firewall did not accept the change):";
inline constexpr char16_t kBusyHeading[] = u"Not changed (another of the kit's tools kept the firewall busy):";
inline constexpr char16_t kLockNotTakenHeading[] = u"Not changed (the kit's lock could not be taken):";
inline constexpr char16_t kFolderUnreadableHeading[] = u"Not changed (this folder could not be read):";
inline constexpr char16_t kNoProgramsHeading[] = u"Not changed (no programs in this folder):";
inline constexpr char16_t kNoSuchFolderHeading[] = u"Not changed (this folder does not exist):";
inline constexpr char16_t kChangedInPartHeading[] = u"Changed only in part (check these programs in Windows Firewall):";
// After the last name shown, when the lists hold more: "… and 12 more".
inline constexpr char16_t kMoreBefore[] = u"\u2026 and ";
inline constexpr char16_t kMoreAfter[] = u" more";

// The last line of a refusal report whose retry would not fit a command line.
inline constexpr char16_t kRunAsAdministrator[] = u"Run the tool as administrator to make this change.";
// When the run as administrator could not be started: "… (error 2).".
inline constexpr char16_t kNotStartedBefore[] = u"The tool could not be started as administrator (error ";
inline constexpr char16_t kNotStartedAfter[] = u").";
// A run with folders: the question before any change, and the refusals.
inline constexpr char16_t kNothingChanged[] = u"Nothing was changed.";
inline constexpr char16_t kWholeDrive[] = u" is a whole drive: choose one of its folders.";
inline constexpr char16_t kNetworkFolder[] = u" is on the network: choose a folder on this computer.";
inline constexpr char16_t kWindowsFolder[] = u" belongs to Windows, whose programs the kit leaves alone.";
inline constexpr char16_t kProgramsFolder[] = u" holds every installed program: choose one of its folders.";
inline constexpr char16_t kProfilesFolder[] = u" holds every user's profile: choose one of its folders.";
inline constexpr char16_t kNoSuchFolder[] = u" is not an existing folder.";
// Where the folder leads, through links and substituted drives, is unknown.
inline constexpr char16_t kUncheckedFolder[] = u" could not be checked: choose another folder.";
inline constexpr char16_t kNoPrograms[] = u" holds no programs.";
inline constexpr char16_t kFolderUnreadable[] = u" could not be read.";
// After the question's names: "1 folder could not be read: C:\Games\Foo\Private".
inline constexpr char16_t kOneFolderUnreadable[] = u" folder could not be read: ";
inline constexpr char16_t kFoldersUnreadable[] = u" folders could not be read: ";
inline constexpr char16_t kTooManyPrograms[] = u" brings the run to more than 1,000 programs: choose a smaller folder.";
inline constexpr char16_t kRemoveQuestion[] = u"Remove the firewall rules of ";
inline constexpr char16_t kBlockQuestion[] = u"Block ";
inline constexpr char16_t kAllowQuestion[] = u"Allow ";
inline constexpr char16_t kOneProgramIn[] = u" program in ";
inline constexpr char16_t kProgramsIn[] = u" programs in ";
inline constexpr char16_t kInOneFolder[] = u" and its subfolders?";
inline constexpr char16_t kInFolders[] = u" folders and their subfolders?";
// Allow's and Block's question goes on with a line of its own.
inline constexpr char16_t kVanishedRemovedToo[] = u"Rules of programs that are no longer in it are removed too.";
// Remove's run over the kit's own rules: "Remove the 38 firewall rules that
// this kit made for 19 programs?", what that means, then the programs.
inline constexpr char16_t kKitRulesQuestionBefore[] = u"Remove the ";
inline constexpr char16_t kOneKitRule[] = u" firewall rule";
inline constexpr char16_t kKitRules[] = u" firewall rules";
inline constexpr char16_t kKitRulesMadeFor[] = u" that this kit made for ";
inline constexpr char16_t kKitRulesOneProgram[] = u" program?";
inline constexpr char16_t kKitRulesPrograms[] = u" programs?";
inline constexpr char16_t kKitRulesConsequence[] =
    u"Programs the kit blocked will no longer be blocked, and programs it allowed no longer allowed.";
inline constexpr char16_t kNoKitRules[] = u"No firewall rules made by this kit were found.";
// The rule set could not be looked through: "… (error 0x80070005), so none were removed."
inline constexpr char16_t kKitRulesUnreadBefore[] = u"The firewall rules could not be read (error 0x";
inline constexpr char16_t kKitRulesUnreadAfter[] = u"), so none were removed.";

// Rules' box when the kit's lock was not had.
inline constexpr char16_t kRulesBusy[] = u"The rules were not read: another of the kit's tools kept the firewall busy.";
inline constexpr char16_t kRulesLockNotTaken[] = u"The rules were not read: the kit's lock could not be taken.";

// The progress window: "Allowing 312 programs…", "Blocking 1 program…",
// "Removing the rules of 2 programs…", "Reading the rules of 3 programs…", and the wait for the lock,
// "Waiting for another of the kit's tools to finish… (57 s left)".
inline constexpr char16_t kAllowingBefore[] = u"Allowing ";
inline constexpr char16_t kBlockingBefore[] = u"Blocking ";
inline constexpr char16_t kRemovingBefore[] = u"Removing the rules of ";
inline constexpr char16_t kReadingBefore[] = u"Reading the rules of ";
inline constexpr char16_t kOneProgram[] = u" program";
inline constexpr char16_t kPrograms[] = u" programs";
inline constexpr char16_t kWorkingAfter[] = u"\u2026";
inline constexpr char16_t kWaitingBefore[] = u"Waiting for another of the kit's tools to finish\u2026 (";
inline constexpr char16_t kWaitingAfter[] = u" s left)";

// Rules' box: per program a heading, "game.exe has 4 firewall rules:", then
// a line per rule, "Block in (off) \"Game server\", TCP local port 27015,
// remote port 443, private and public profiles, service Spooler (a duplicate)";
// below 6.0 a line per list it is in, "game.exe is allowed in the standard
// profile.". A last line counts what the box has no room for: "… and 12 more
// rules", "… and 12 more rules; 5 more programs are not shown", "… and 5 more
// programs".
inline constexpr char16_t kFirewallUnavailable[] = u"Windows Firewall is not available; its service may be stopped.";
inline constexpr char16_t kNoProgramsToShow[] = u"None of these files is a program, so there are no rules to show.";
inline constexpr char16_t kHasRulesBefore[] = u" has ";
inline constexpr char16_t kHasOneRuleAfter[] = u" firewall rule:";
inline constexpr char16_t kHasRulesAfter[] = u" firewall rules:";
inline constexpr char16_t kHasNoRules[] = u" has no firewall rules.";
inline constexpr char16_t kAllowIn[] = u"Allow in";
inline constexpr char16_t kAllowOut[] = u"Allow out";
inline constexpr char16_t kBlockIn[] = u"Block in";
inline constexpr char16_t kBlockOut[] = u"Block out";
inline constexpr char16_t kRuleOff[] = u" (off)";
inline constexpr char16_t kRuleInKitShape[] = u" (as this kit makes it)";
inline constexpr char16_t kRuleItemJoiner[] = u", ";
inline constexpr char16_t kProtocolTcp[] = u"TCP";
inline constexpr char16_t kProtocolUdp[] = u"UDP";
inline constexpr char16_t kProtocolIcmpV4[] = u"ICMPv4";
inline constexpr char16_t kProtocolIcmpV6[] = u"ICMPv6";
inline constexpr char16_t kProtocolNumbered[] = u"protocol ";  // "protocol 47"
inline constexpr char16_t kLocalPort[] = u" local port ";
inline constexpr char16_t kLocalPorts[] = u" local ports ";
inline constexpr char16_t kRemotePort[] = u"remote port ";  // after the local ports' kRuleItemJoiner
inline constexpr char16_t kRemotePorts[] = u"remote ports ";
inline constexpr char16_t kDomainProfileName[] = u"domain";
inline constexpr char16_t kPrivateProfileName[] = u"private";
inline constexpr char16_t kPublicProfileName[] = u"public";
inline constexpr char16_t kProfileNamesJoiner[] = u" and ";
inline constexpr char16_t kOneProfile[] = u" profile";
inline constexpr char16_t kProfiles[] = u" profiles";
inline constexpr char16_t kNoProfile[] = u"no profile";
inline constexpr char16_t kRemoteAddresses[] = u"remote addresses ";
inline constexpr char16_t kService[] = u"service ";
inline constexpr char16_t kEveryService[] = u"every service";
inline constexpr char16_t kGroupBefore[] = u"group \"";
inline constexpr char16_t kGroupAfter[] = u"\"";
inline constexpr char16_t kStoredPath[] = u"path ";
inline constexpr char16_t kRuleDuplicate[] = u" (a duplicate)";
inline constexpr char16_t kRuleOfService[] = u" (a service's rule: the kit leaves it alone)";
inline constexpr char16_t kRuleUnread[] = u"a rule that could not be read";
inline constexpr char16_t kOthersUnread[] = u"some rules could not be read, and may be this program's too";
// Below 6.0, with kStandardProfileName or kDomainProfileName between.
inline constexpr char16_t kStandardProfileName[] = u"standard";
inline constexpr char16_t kAllowedInBefore[] = u" is allowed in the ";
inline constexpr char16_t kAllowedInAfter[] = u" profile.";
inline constexpr char16_t kListedInBefore[] = u" is listed in the ";
inline constexpr char16_t kListedInAfter[] = u" profile but not allowed.";
inline constexpr char16_t kEntryUnreadBefore[] = u"'s entry in the ";
inline constexpr char16_t kEntryUnreadAfter[] = u" profile could not be read.";
inline constexpr char16_t kInNoList[] = u" is not in the firewall's lists.";
// After kMoreBefore.
inline constexpr char16_t kMoreOneRule[] = u" more rule";
inline constexpr char16_t kMoreRules[] = u" more rules";
inline constexpr char16_t kMoreOneProgram[] = u" more program";
inline constexpr char16_t kMorePrograms[] = u" more programs";
inline constexpr char16_t kProgramsNotShownBefore[] = u"; ";  // then "5 more programs are not shown"
inline constexpr char16_t kOneProgramNotShown[] = u" more program is not shown";
inline constexpr char16_t kProgramsNotShown[] = u" more programs are not shown";

constexpr ToolTexts TextsFor(FirewallAction action) {
  switch (action) {
    case FirewallAction::Remove:
      return {u"Zelvane - (Right Click) Remove From Windows Firewall", u" Removed From Windows Firewall.",
              u"Remove From Windows Firewall",
              u"This program will auto remove any old firewall rules from the Windows firewall for any exe or "
              u"com file. You can drag and drop files over this programs exe itself or you can use the right "
              u"click menu on any exe or com file."};
    case FirewallAction::Rules:
      // No count: its box is the rules it shows.
      return {u"Zelvane - (Right Click) Show Windows Firewall Rules", u"", u"Zelvane - Windows Firewall Rules",
              u"Shows the Windows Firewall rules of a program. Right-click a program and choose Zelvane - Show "
              u"Windows Firewall Rules (from Windows 7 on under Zelvane - Windows Firewall), or drop programs onto "
              u"this file."};
    case FirewallAction::Block:
      return {u"Zelvane - (Right Click) Block To Windows Firewall", u" Blocked/Updated To Windows Firewall.",
              u"Zelvane - Block to Windows Firewal",
              u"This program will auto remove any old firewall rules and add a new rule to block to the Windows "
              u"firewall for any exe or com file. You can drag and drop files over this programs exe itself or "
              u"you can use the right click menu on any exe or com file."};
    case FirewallAction::Allow:
      break;
  }
  return {u"Zelvane - (Right Click) Allow To Windows Firewall", u" Allowed/Updated To Windows Firewall.",
          u"Zelvane - Allow to Windows Firewal",
          u"This program will auto remove any old firewall rules and add a new rule to the Windows firewall for "
          u"any exe or com file. You can drag and drop files over this programs exe itself or you can use the "
          u"right click menu on any exe or com file."};
}

}  // namespace zelvane::tools
