// An in-memory HKEY_CLASSES_ROOT that behaves like the real one where the
// installer depends on it, logs every call and refuses the calls it is told
// to: with ERROR_ACCESS_DENIED, as a limited token meets, or otherwise.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

#include "installer/core/registry.h"

namespace zelvane::installer::testing {

// Keeps keys as a flat, sorted map from full path to values, so parents and subkeys are found from
// the path text alone. CreateKey, SetString and DeleteKey each describe themselves as a
// RegistryCall and pass it to Refusal, which logs it and asks the test's hooks before the map is
// touched. A refused call is therefore in the log but leaves the keys as they were. SubkeyNames,
// KeyNames and MakeKey bypass that step, so they add nothing to the log.
struct RegistryCall {
  enum class Kind { CreateKey, SetString, DeleteKey };
  Kind kind;
  Text path;
  Text valueName;
  Text data;
  friend bool operator==(const RegistryCall&, const RegistryCall&) = default;
  friend void PrintTo(const RegistryCall& call, std::ostream* out) {
    // Indexed by the value of Kind, so the order must match the enumerators.
    static constexpr const char* kNames[] = {"CreateKey", "SetString", "DeleteKey"};
    *out << kNames[static_cast<int>(call.kind)] << "(" << ToUtf8(call.path) << ", " << ToUtf8(call.valueName) << ", "
         << ToUtf8(call.data) << ")";
  }
};

inline RegistryCall CreateCall(Text path) { return {RegistryCall::Kind::CreateKey, std::move(path), {}, {}}; }
inline RegistryCall SetCall(Text path, Text name, Text data) {
  return {RegistryCall::Kind::SetString, std::move(path), std::move(name), std::move(data)};
}
inline RegistryCall DeleteCall(Text path) { return {RegistryCall::Kind::DeleteKey, std::move(path), {}, {}}; }

class FakeRegistry final : public Registry {
 public:
  using Values = std::map<Text, Text>;

  WriteOutcome CreateKey(const Text& path) override {
    if (const auto refusal = Refusal(CreateCall(path))) return *refusal;
    MakeKey(path);
    return WriteOutcome::Written;
  }

  WriteOutcome SetString(const Text& path, const Text& valueName, const Text& data) override {
    if (const auto refusal = Refusal(SetCall(path, valueName, data))) return *refusal;
    // An absent key is created on the way, and an existing value of that name is replaced.
    MakeKey(path)[valueName] = data;
    return WriteOutcome::Written;
  }

  DeleteOutcome DeleteKey(const Text& path) override {
    if (const auto refusal = Refusal(DeleteCall(path))) {
      return *refusal == WriteOutcome::AccessDenied ? DeleteOutcome::AccessDenied : DeleteOutcome::Refused;
    }
    const auto key = keys.find(path);
    if (key == keys.end()) return DeleteOutcome::NotFound;
    // The trailing separator keeps siblings apart: a\bc starts with a\b but not with a\b\.
    const Text below = path + u'\\';
    const auto sub = keys.lower_bound(below);
    // As RegDeleteKey answers for a key with subkeys.
    if (sub != keys.end() && sub->first.starts_with(below)) return DeleteOutcome::AccessDenied;
    keys.erase(key);
    return DeleteOutcome::Deleted;
  }

  std::vector<Text> SubkeyNames(const Text& path) override {
    std::vector<Text> names;
    const Text below = path + u'\\';
    // Keys with the prefix are adjacent in the sorted map, so the walk ends at the first without
    // it. Below a, the key a\b yields b, while a\b\c leaves b\c and is skipped.
    for (auto key = keys.lower_bound(below); key != keys.end() && key->first.starts_with(below); ++key) {
      const Text rest = key->first.substr(below.size());
      if (rest.find(u'\\') == Text::npos) names.push_back(rest);
    }
    return names;
  }

  // Creates the key and the keys above it, as RegCreateKeyEx does.
  Values& MakeKey(const Text& path) {
    // For a\b\c this adds a, then a\b, and the return adds the key itself; keys already there keep
    // their values.
    for (auto separator = path.find(u'\\'); separator != Text::npos; separator = path.find(u'\\', separator + 1)) {
      keys[path.substr(0, separator)];
    }
    return keys[path];
  }

  std::set<Text> KeyNames() const {
    std::set<Text> names;
    for (const auto& [name, values] : keys) names.insert(name);
    return names;
  }

  std::map<Text, Values> keys;
  std::vector<RegistryCall> calls;
  std::function<bool(const RegistryCall&)> refuse = [](const RegistryCall&) { return false; };
  std::function<bool(const RegistryCall&)> denyAccess = [](const RegistryCall&) { return false; };
  // Runs once the call is logged but before denyAccess and refuse are asked, so it can still
  // change their answer.
  std::function<void()> onCall = [] {};

 private:
  std::optional<WriteOutcome> Refusal(const RegistryCall& call) {
    calls.push_back(call);
    onCall();
    // Asked first, so it wins when both hooks would refuse.
    if (denyAccess(call)) return WriteOutcome::AccessDenied;
    if (refuse(call)) return WriteOutcome::Refused;
    return std::nullopt;
  }
};

}  // namespace zelvane::installer::testing
