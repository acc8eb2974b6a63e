// A disk in memory for the folder listing and the check for files gone:
// folders, files, links with their reparse tags, substituted drives, drives
// of the network, and the calls made.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "tools/core/tool_ports.h"

namespace zelvane::testing {

class FakeFileSystem final : public tools::FileSystem {
 public:
  // A file, its folders made as needed.
  void AddFile(const Text& path, bool reparsePoint = false, std::uint32_t tag = 0) {
    AddEntry(path, {Name(path), false, reparsePoint, tag});
  }
  void AddFolder(const Text& path) {
    if (path.size() <= 3) return;
    AddEntry(path, {Name(path), true, false, 0});
  }
  // A folder entry that is a reparse point with the tag; listing it lists `target`.
  void AddLink(const Text& path, const Text& target, std::uint32_t tag) {
    AddEntry(path, {Name(path), true, true, tag});
    LeadTo(path, target);
  }
  // Whatever lies at `path` or below it is found at `target`: a link that
  // AddLink made, a drive ("S:") substituted onto a folder, or a link of
  // which the listing sees no entry.
  void LeadTo(const Text& path, const Text& target) { links_[Fold(path)] = target; }
  // A folder, or anything below it, whose final path cannot be found.
  void MakeUncheckable(const Text& folder) { uncheckable_.insert(Fold(folder)); }
  // A folder whose listing fails.
  void MakeUnreadable(const Text& folder) { unreadable_.insert(Fold(folder)); }
  // A path, or anything below it, whose existence cannot be told (access denied, say).
  void MakeUnknowable(const Text& path) { unknowable_.insert(Fold(path)); }
  // A spelling that LongForm spells out, as an 8.3 name.
  void AddShortForm(const Text& shortPath, const Text& longPath) { shortForms_[Fold(shortPath)] = longPath; }

  bool ListFolder(TextView folder, std::vector<tools::FolderEntry>& entries) override {
    listed.emplace_back(folder);
    if (unreadable_.contains(Fold(Plain(folder)))) return false;
    const Text key = Fold(Followed(Plain(folder)));
    const auto found = children_.find(key);
    if (found == children_.end()) return folders_.contains(key);
    entries.insert(entries.end(), found->second.begin(), found->second.end());
    return true;
  }
  bool IsFolder(TextView path) override {
    asked.emplace_back(path);
    return folders_.contains(Fold(Plain(path)));
  }
  std::optional<Text> LongForm(TextView path) override {
    const Text plain = Plain(path);
    const Text key = Fold(plain);
    if (const auto found = shortForms_.find(key); found != shortForms_.end()) return found->second;
    if (const auto found = spelled_.find(key); found != spelled_.end()) return found->second;
    if (key.size() == 3 && key[1] == u':') return plain;
    return std::nullopt;
  }
  // Every link and substituted drive followed; as given when none is on the way.
  std::optional<Text> FinalPath(TextView folder) override {
    const Text plain = Plain(folder);
    if (Below(uncheckable_, Fold(plain))) return std::nullopt;
    return Followed(plain);
  }
  // A file or folder is there when it was added, every link on its way followed.
  tools::FileExistence ExistenceOf(TextView path) override {
    existenceAsked.emplace_back(path);
    const Text plain = Plain(path);
    if (Below(unknowable_, Fold(plain))) return tools::FileExistence::Unknown;
    const Text key = Fold(Followed(plain));
    return spelled_.contains(key) || folders_.contains(key) ? tools::FileExistence::Exists
                                                            : tools::FileExistence::Missing;
  }
  tools::DriveKind KindOfDrive(TextView root) override {
    return remoteDrives.contains(Fold(Text(root))) ? tools::DriveKind::Remote : tools::DriveKind::Local;
  }
  std::optional<Text> ProfilesFolder() override { return profiles; }

  std::set<Text> remoteDrives;  // folded roots, as "z:\"
  std::optional<Text> profiles = u"C:\\Users";
  std::vector<Text> listed;          // every folder listed, as the call got it
  std::vector<Text> asked;           // every IsFolder question
  std::vector<Text> existenceAsked;  // every ExistenceOf question

 private:
  static Text Fold(const Text& text) { return ToLower(text); }
  static Text Name(const Text& path) { return path.substr(path.rfind(u'\\') + 1); }
  static Text Parent(const Text& path) {
    const auto separator = path.rfind(u'\\');
    return separator == 2 ? path.substr(0, 3) : path.substr(0, separator);
  }
  static Text Plain(TextView path) {
    Text text(path);
    if (text.starts_with(u"\\\\?\\")) text.erase(0, 4);
    while (text.size() > 3 && text.back() == u'\\') text.pop_back();
    return text;
  }
  // The longest key of `keys` that is `key` or one of its parent folders, if any.
  template <typename Keys>
  static std::optional<Text> Below(const Keys& keys, const Text& key) {
    for (Text at = key;; at = at.substr(0, at.rfind(u'\\'))) {
      if (keys.contains(at)) return at;
      if (at.find(u'\\') == Text::npos) return std::nullopt;
    }
  }
  Text Followed(Text path) const {
    for (int hops = 0; hops < 8; ++hops) {
      const std::optional<Text> link = Below(links_, Fold(path));
      if (!link) break;
      path = WithoutSeparator(links_.at(*link)) + path.substr(link->size());
    }
    return path.size() == 2 ? path + u'\\' : path;
  }
  static Text WithoutSeparator(Text path) {
    if (!path.empty() && path.back() == u'\\') path.pop_back();
    return path;
  }
  void AddEntry(const Text& path, tools::FolderEntry entry) {
    const Text key = Fold(path);
    if (spelled_.contains(key)) return;
    const Text parent = Parent(path);
    if (parent.size() > 3) AddFolder(parent);
    folders_.insert(Fold(parent));
    spelled_[key] = path;
    if (entry.folder) folders_.insert(key);
    children_[Fold(parent)].push_back(std::move(entry));
  }

  std::map<Text, Text> spelled_;  // folded path -> path
  std::set<Text> folders_;        // folded
  std::map<Text, std::vector<tools::FolderEntry>> children_;
  std::map<Text, Text> links_;  // folded path -> where it leads
  std::set<Text> uncheckable_;  // folded
  std::set<Text> unreadable_;   // folded
  std::set<Text> unknowable_;   // folded
  std::map<Text, Text> shortForms_;
};

}  // namespace zelvane::testing
