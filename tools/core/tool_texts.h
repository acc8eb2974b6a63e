// What sets the three tool builds apart: the firewall action and its texts.
#pragma once

#include "shared/core/text.h"

namespace zelvane::tools {

enum class FirewallAction { Remove, Block, Allow };

struct ToolTexts {
  const char16_t* windowCaption;
  const char16_t* reportSuffix;  // begins with the blank that follows the count
  const char16_t* applicationTitle;
  const char16_t* description;
};

inline constexpr char16_t kNotChangedHeading[] =
    u"Not changed (the firewall refused the change; try running as administrator):";

constexpr ToolTexts TextsFor(FirewallAction action) {
  switch (action) {
    case FirewallAction::Remove:
      return {u"Zelvane - (Right Click) Remove From Windows Firewall", u" Removed From Windows Firewall.",
              u"Remove From Windows Firewall",
              u"This program will auto remove any old firewall rules from the Windows firewall for any exe or "
              u"com file. You can drag and drop files over this programs exe itself or you can use the right "
              u"click menu on any exe or com file."};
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
