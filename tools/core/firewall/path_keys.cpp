/*
 * Turns path text into folded strings that can be compared for equality or by prefix. A rule's
 * stored path goes through SpellingsOfStoredPath, which feeds both FormsOfStoredPath, for matching
 * an argument's keys, and StoredPathInFolders, for matching folder keys. Separators, dots,
 * variables and short names are settled first and case is folded last. The disk and the variables
 * are reached only through PathFacts, whose answers RunPathFacts keeps for the run.
 */
#include "tools/core/firewall/path_keys.h"

#include <algorithm>

namespace zelvane::tools {
namespace {

bool IsMachineVariable(TextView name) {
  return std::any_of(kMachineVariables.begin(), kMachineVariables.end(),
                     [name](TextView known) { return EqualsIgnoringCase(known, name); });
}

void AddOnce(std::vector<Text>& forms, Text form) {
  if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(std::move(form));
}

// How long the root of a full path is ("C:\" or "\\server\share\"), or 0 for
// text that is not a full path.
std::size_t RootLength(const Text& path) {
  if (path.size() >= 3 && HasDrive(path) && path[2] == u'\\') return 3;
  // For "\\srv\pub\a.exe" the server ends at index 5 and the share at 9, so the root is the first
  // 10 characters. "\\srv\pub" is all root, and CanonicalSpelling adds the separator it lacks.
  if (path.size() < 3 || path[0] != u'\\' || path[1] != u'\\' || path[2] == u'\\') return 0;
  const auto server = path.find(u'\\', 2);
  if (server == Text::npos) return 0;
  auto share = server + 1;
  while (share < path.size() && path[share] == u'\\') ++share;
  const auto shareEnd = path.find(u'\\', share);
  if (share == path.size() || shareEnd == share) return 0;
  return shareEnd == Text::npos ? path.size() : shareEnd + 1;
}

// A rule's stored path as the firewall service reads it.
struct FullSpellings {
  Text canonical;                // its canonical spelling as it stands
  std::optional<Text> expanded;  // with the machine-wide variables expanded
  Text full;                     // the canonical spelling of `expanded`, or `canonical`
  std::optional<Text> longForm;  // of `full` when it has an 8.3 name, below kMaxPath
};

FullSpellings SpellingsOfStoredPath(TextView stored, PathFacts& facts) {
  FullSpellings spellings;
  spellings.canonical = CanonicalSpelling(stored);
  spellings.expanded = ExpandMachineVariables(stored, facts);
  // Canonicalised again after the expansion, since the text may not have been a full path before
  // it: with SystemDrive as C:, "%SystemDrive%\Tools\..\a.exe" comes back unchanged the first time
  // and as "C:\a.exe" the second.
  spellings.full = spellings.expanded ? CanonicalSpelling(*spellings.expanded) : spellings.canonical;
  // Looks in `full`, not in the stored text, so a short name brought in by a variable's value is
  // spelt out too.
  if (spellings.full.find(u'~') != Text::npos && spellings.full.size() < kMaxPath)
    spellings.longForm = facts.LongPathName(spellings.full);
  return spellings;
}

}  // namespace

bool HasDrive(TextView path) {
  return path.size() >= 2 && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')) &&
         path[1] == u':';
}

// Stops at three characters: "C:\" stays whole, while "C:\Games\\" loses both closing separators.
Text WithoutClosingSeparator(Text path) {
  while (path.size() > 3 && path.back() == u'\\') path.pop_back();
  return path;
}

std::optional<Text> RunPathFacts::LongPathName(TextView path) {
  // The empty entry goes in first and is then filled, so a file that is not there is remembered as
  // well and asked about once.
  const auto [entry, added] = longNames_.try_emplace(Text(path));
  if (added) entry->second = platform_.LongPathName(path);
  return entry->second;
}

std::optional<Text> RunPathFacts::MachineVariable(TextView name) {
  // Keyed in lower case, so %WINDIR% and %windir% share one entry.
  const auto [entry, added] = variables_.try_emplace(ToLower(name));
  if (added) entry->second = platform_.MachineVariable(name);
  return entry->second;
}

std::optional<Text> ExpandMachineVariables(TextView text, PathFacts& facts) {
  if (text.find(u'%') == TextView::npos) return std::nullopt;
  Text expanded;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto open = text.find(u'%', at);
    if (open == TextView::npos) {
      expanded.append(text.substr(at));
      break;
    }
    const auto close = text.find(u'%', open + 1);
    // Covers a lone % and "%%" alike. Any such return drops what was expanded so far; a
    // half-expanded path never gets out.
    if (close == TextView::npos || close == open + 1) return std::nullopt;
    const TextView name = text.substr(open + 1, close - open - 1);
    if (!IsMachineVariable(name)) return std::nullopt;
    const std::optional<Text> value = facts.MachineVariable(name);
    if (!value) return std::nullopt;
    expanded.append(text.substr(at, open - at));
    expanded.append(*value);
    if (expanded.size() > kLongestExpansion) return std::nullopt;
    // Goes on behind the closing %, so a % inside the value is not taken for another variable.
    at = close + 1;
  }
  // The check in the loop does not see the plain text appended after the last variable; this one
  // does.
  if (expanded.size() > kLongestExpansion) return std::nullopt;
  return expanded;
}

Text CanonicalSpelling(TextView path) {
  Text text(path);
  std::replace(text.begin(), text.end(), u'/', u'\\');
  // The longer prefix has to be tried first, as the shorter one matches it too. Erasing six
  // characters from index 2 turns "\\?\UNC\srv\pub" into "\\srv\pub".
  if (text.rfind(u"\\\\?\\UNC\\", 0) == 0) {
    text.erase(2, 6);
  } else if (text.rfind(u"\\\\?\\", 0) == 0) {
    text.erase(0, 4);
  }
  const std::size_t root = RootLength(text);
  // Gives back the argument itself, not `text`, whose slashes and prefix may already have been
  // changed.
  if (root == 0) return Text(path);
  Text canonical = text.substr(0, root);
  if (canonical.back() != u'\\') canonical.push_back(u'\\');
  std::vector<Text> components;
  std::size_t at = root;
  while (at <= text.size()) {
    auto end = text.find(u'\\', at);
    if (end == Text::npos) end = text.size();
    Text component = text.substr(at, end - at);
    if (component == u"..") {
      // A ".." with nothing left to take back is dropped, so "C:\..\a.exe" becomes "C:\a.exe" and
      // the root is never left.
      if (!components.empty()) components.pop_back();
    } else if (!component.empty() && component != u".") {
      components.push_back(std::move(component));
    }
    at = end + 1;
  }
  if (!components.empty()) {
    Text& last = components.back();
    while (!last.empty() && (last.back() == u'.' || last.back() == u' ')) last.pop_back();
    if (last.empty()) components.pop_back();
  }
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) canonical.push_back(u'\\');
    canonical += components[i];
  }
  // A folder's path keeps its closing separator, as GetFullPathNameW keeps it.
  if (!components.empty() && text.back() == u'\\') canonical.push_back(u'\\');
  return canonical;
}

std::optional<Text> PlainFileName(TextView path) {
  const auto separator = path.find_last_of(u"\\/");
  TextView name = separator == TextView::npos ? path : path.substr(separator + 1);
  while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) name.remove_suffix(1);
  // "." and ".." end here too, since the loop above has stripped them to nothing. For
  // ProgramMatcher no plain name means no shortcut: it then compares the whole forms.
  if (name.empty()) return std::nullopt;
  Text plain;
  plain.reserve(name.size());
  for (const char16_t c : name) {
    if (c >= 0x80) return std::nullopt;
    plain.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c);
  }
  return plain;
}

std::vector<Text> ArgumentKeys(TextView argument, PathFacts& facts) {
  std::vector<Text> keys{facts.FoldCase(argument)};
  AddOnce(keys, facts.FoldCase(CanonicalSpelling(argument)));
  if (const std::optional<Text> longForm = facts.LongPathName(argument)) AddOnce(keys, facts.FoldCase(*longForm));
  return keys;
}

StoredPathForms FormsOfStoredPath(TextView stored, PathFacts& facts) {
  const FullSpellings spellings = SpellingsOfStoredPath(stored, facts);
  StoredPathForms forms;
  forms.direct.push_back(facts.FoldCase(stored));
  AddOnce(forms.direct, facts.FoldCase(spellings.canonical));
  // A form that is already direct must not turn up as indirect as well, because indirect matches
  // depend on the rule's service and direct ones do not.
  const auto addIndirect = [&forms](Text form) {
    if (std::find(forms.direct.begin(), forms.direct.end(), form) == forms.direct.end()) {
      AddOnce(forms.indirect, std::move(form));
    }
  };
  if (spellings.expanded) {
    addIndirect(facts.FoldCase(*spellings.expanded));
    addIndirect(facts.FoldCase(spellings.full));
  }
  if (spellings.longForm) addIndirect(facts.FoldCase(*spellings.longForm));
  return forms;
}

Text FolderKey(TextView folder, PathFacts& paths) {
  // One closing separator however the folder came; a drive root keeps its own.
  Text key = paths.FoldCase(WithoutClosingSeparator(CanonicalSpelling(folder)));
  // The closing separator keeps neighbours apart: without it the key of "C:\Games\Foo" would also
  // be a prefix of "C:\Games\Foobar\y.exe".
  if (key.empty() || key.back() != u'\\') key.push_back(u'\\');
  return key;
}

bool LiesIn(TextView foldedPath, TextView folderKey) {
  // Strictly longer, so a folder does not lie in itself. Both texts must have been folded the same
  // way.
  return foldedPath.size() > folderKey.size() && foldedPath.starts_with(folderKey);
}

FolderMatch StoredPathInFolders(TextView stored, const std::vector<Text>& folders, PathFacts& facts, Text& matchedForm,
                                Text* matchedSpelling) {
  const auto inAny = [&](const Text& spelling) {
    Text folded = facts.FoldCase(spelling);
    for (const Text& folder : folders) {
      if (LiesIn(folded, folder)) {
        matchedForm = std::move(folded);
        if (matchedSpelling) *matchedSpelling = spelling;
        return true;
      }
    }
    return false;
  };
  const FullSpellings spellings = SpellingsOfStoredPath(stored, facts);
  // The order decides the answer: a path that lies in a folder both as it stands and after
  // expansion counts as Direct.
  if (inAny(spellings.canonical)) return FolderMatch::Direct;
  if (spellings.expanded && inAny(spellings.full)) return FolderMatch::ViaVariables;
  if (spellings.longForm && inAny(CanonicalSpelling(*spellings.longForm))) return FolderMatch::ViaVariables;
  return FolderMatch::None;
}

bool StoredPathInUnreadFolders(TextView stored, const std::vector<Text>& unread, PathFacts& facts) {
  Text form;
  // With no unread folders the spellings are not worked out at all, which saves the look-ups of
  // variables and long names.
  return !unread.empty() && StoredPathInFolders(stored, unread, facts, form) != FolderMatch::None;
}

}  // namespace zelvane::tools
