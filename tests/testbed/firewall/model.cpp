#include "tests/testbed/firewall/model.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace zelvane::standin {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `count` hex digits at `at`, or -1.
long HexAt(std::string_view text, size_t at, size_t count) {
  if (at + count > text.size()) return -1;
  long value = 0;
  for (size_t i = 0; i < count; ++i) {
    const int digit = HexDigit(text[at + i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool AsciiEqualsIgnoringCase(std::string_view left, std::string_view right) {
  return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
    return LowerUnit(static_cast<unsigned char>(a)) == LowerUnit(static_cast<unsigned char>(b));
  });
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool ParseInt(std::string_view text, std::int32_t& value) {
  long long parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  if (parsed < INT32_MIN || parsed > UINT32_MAX) return false;
  value = static_cast<std::int32_t>(static_cast<std::uint32_t>(parsed));  // 0xFFFFFFFF-style masks too
  return true;
}

std::string Number(long long value) { return std::to_string(value); }
std::string Flag(bool value) { return value ? "-1" : "0"; }

void Field(std::string& line, std::string_view key, const std::string& value) {
  line += '\t';
  line += key;
  line += '=';
  line += value;
}

}  // namespace

std::string EscapeText(TextView text, bool escapeBlanks) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit == u'%' || unit == u'\t' || unit == u'\n' || unit == u'\r' || (escapeBlanks && unit == u' ')) {
      out += '%';
      out += kHex[unit >> 4];
      out += kHex[unit & 0xF];
    } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += "%u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

Text UnescapeText(std::string_view text) {
  Text out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '%') {
      if (i + 1 < text.size() && text[i + 1] == 'u') {
        const long unit = HexAt(text, i + 2, 4);
        if (unit >= 0) {
          out += static_cast<char16_t>(unit);
          i += 6;
          continue;
        }
      } else if (const long unit = HexAt(text, i + 1, 2); unit >= 0) {
        out += static_cast<char16_t>(unit);
        i += 3;
        continue;
      }
    }
    // Plain UTF-8; a broken sequence decodes as U+FFFD.
    const auto lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80 ? 0 : lead < 0xC0 ? -1 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3 : -1;
    if (extra < 0 || i + extra >= text.size()) {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    bool valid = true;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (!valid) {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    i += extra + 1;
    AppendUtf16(out, cp);
  }
  return out;
}

RulePtr Firewall::FindRule(TextView name) const {
  for (const auto& rule : rules) {
    if (EqualsIgnoringCase(rule->name, name)) return rule;
  }
  return nullptr;
}

void Firewall::RemoveRule(TextView name) {
  const auto found = std::find_if(rules.begin(), rules.end(),
                                  [&](const RulePtr& rule) { return EqualsIgnoringCase(rule->name, name); });
  if (found != rules.end()) rules.erase(found);
}

bool Firewall::Holds(const RulePtr& rule) const { return std::find(rules.begin(), rules.end(), rule) != rules.end(); }

const AppEntry* Firewall::FindApp(TextView imageFileName) const {
  for (const auto& app : apps) {
    if (EqualsIgnoringCase(app.processImageFileName, imageFileName)) return &app;
  }
  return nullptr;
}

void Firewall::AddApp(const AppEntry& entry) {
  for (auto& app : apps) {
    if (EqualsIgnoringCase(app.processImageFileName, entry.processImageFileName)) {
      app = entry;
      return;
    }
  }
  apps.push_back(entry);
}

HResult Firewall::RemoveApp(TextView imageFileName) {
  const auto found = std::find_if(apps.begin(), apps.end(), [&](const AppEntry& app) {
    return EqualsIgnoringCase(app.processImageFileName, imageFileName);
  });
  if (found == apps.end()) return kFileNotFound;
  apps.erase(found);
  return kOk;
}

std::string Serialize(const Firewall& firewall) {
  std::string out;
  for (const auto& rule : firewall.rules) {
    std::string line = "rule";
    Field(line, "Name", EscapeText(rule->name));
    Field(line, "Description", EscapeText(rule->description));
    if (rule->applicationNameSet) {
      Field(line, "ApplicationName", EscapeText(rule->applicationName));
    } else {
      line += "\tApplicationName";
    }
    Field(line, "Protocol", Number(rule->protocol));
    Field(line, "Enabled", Flag(rule->enabled));
    Field(line, "Profiles", Number(rule->profiles));
    Field(line, "Action", Number(rule->action));
    Field(line, "Direction", Number(rule->direction));
    Field(line, "EdgeTraversal", Flag(rule->edgeTraversal));
    out += line + '\n';
  }
  for (const auto& app : firewall.apps) {
    std::string line = "app";
    Field(line, "Name", EscapeText(app.name));
    Field(line, "ProcessImageFileName", EscapeText(app.processImageFileName));
    Field(line, "IPVersion", Number(app.ipVersion));
    Field(line, "RemoteAddresses", EscapeText(app.remoteAddresses));
    Field(line, "Scope", Number(app.scope));
    Field(line, "Enabled", Flag(app.enabled));
    out += line + '\n';
  }
  return out;
}

bool Parse(std::string_view text, Firewall& firewall, std::string& error) {
  Firewall parsed;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  int lineNumber = 0;
  for (std::string_view line : Split(text, '\n')) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // edited on Windows
    if (line.empty()) continue;
    const auto fields = Split(line, '\t');
    const auto fail = [&](std::string_view why) {
      error = "line " + std::to_string(lineNumber) + ": " + std::string(why);
      return false;
    };
    const bool isRule = fields[0] == "rule";
    if (!isRule && fields[0] != "app") return fail("record is neither rule nor app");
    auto rule = std::make_shared<Rule>();
    AppEntry app;
    for (size_t i = 1; i < fields.size(); ++i) {
      const std::string_view field = fields[i];
      const size_t equals = field.find('=');
      const std::string_view key = field.substr(0, equals);
      if (equals == std::string_view::npos) {
        if (isRule && key == "ApplicationName") {
          rule->applicationName.clear();
          rule->applicationNameSet = false;
          continue;
        }
        return fail("field without '=': " + std::string(key));
      }
      const std::string_view raw = field.substr(equals + 1);
      const Text value = UnescapeText(raw);
      std::int32_t number = 0;
      const bool isNumber = ParseInt(raw, number);
      const auto numeric = [&](auto& target) {
        if (!isNumber) return false;
        if constexpr (std::is_same_v<std::remove_reference_t<decltype(target)>, bool>) {
          target = number != 0;
        } else {
          target = number;
        }
        return true;
      };
      bool ok = true;
      if (isRule) {
        if (key == "Name") rule->name = value;
        else if (key == "Description") rule->description = value;
        else if (key == "ApplicationName") {
          rule->applicationName = value;
          rule->applicationNameSet = true;
        } else if (key == "Protocol") ok = numeric(rule->protocol);
        else if (key == "Enabled") ok = numeric(rule->enabled);
        else if (key == "Profiles") ok = numeric(rule->profiles);
        else if (key == "Action") ok = numeric(rule->action);
        else if (key == "Direction") ok = numeric(rule->direction);
        else if (key == "EdgeTraversal") ok = numeric(rule->edgeTraversal);
        else return fail("unknown rule field " + std::string(key));
      } else {
        if (key == "Name") app.name = value;
        else if (key == "ProcessImageFileName") app.processImageFileName = value;
        else if (key == "IPVersion") ok = numeric(app.ipVersion);
        else if (key == "RemoteAddresses") app.remoteAddresses = value;
        else if (key == "Scope") ok = numeric(app.scope);
        else if (key == "Enabled") ok = numeric(app.enabled);
        else return fail("unknown app field " + std::string(key));
      }
      if (!ok) return fail("not a number: " + std::string(field));
    }
    if (isRule) {
      parsed.rules.push_back(std::move(rule));
    } else {
      parsed.apps.push_back(std::move(app));
    }
  }
  firewall = std::move(parsed);
  return true;
}

bool Load(const std::filesystem::path& path, Firewall& firewall, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) {
      firewall = Firewall();
      return true;
    }
    error = "cannot read the state file";
    return false;
  }
  std::ostringstream content;
  content << in.rdbuf();
  return Parse(content.str(), firewall, error);
}

bool Save(const std::filesystem::path& path, const Firewall& firewall) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << Serialize(firewall);
  out.flush();
  return static_cast<bool>(out);
}

Refusals::Refusals(std::string_view list) {
  for (std::string_view item : Split(list, ',')) {
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.empty()) continue;
    Entry entry;
    const size_t at = item.rfind('@');
    if (at != std::string_view::npos) {
      std::int32_t nth = 0;
      if (ParseInt(item.substr(at + 1), nth) && nth > 0) {
        entry.nth = nth;
        item = item.substr(0, at);
      }
    }
    // The member is everything after the second dot: ProgIDs have dots of their own.
    const size_t first = item.find('.');
    const size_t second = first == std::string_view::npos ? first : item.find('.', first + 1);
    if (second == std::string_view::npos) continue;
    entry.className = std::string(item.substr(0, first));
    entry.kind = std::string(item.substr(first + 1, second - first - 1));
    entry.member = FromUtf8(item.substr(second + 1));
    entries_.push_back(std::move(entry));
  }
}

bool Refusals::Refuse(std::string_view className, std::string_view kind, TextView member) {
  bool refused = false;
  for (auto& entry : entries_) {
    if (!AsciiEqualsIgnoringCase(entry.className, className) || !AsciiEqualsIgnoringCase(entry.kind, kind)) continue;
    if (entry.member != u"*" && !EqualsIgnoringCase(entry.member, member)) continue;
    ++entry.seen;
    if (entry.nth == 0 || entry.nth == entry.seen) refused = true;
  }
  return refused;
}

bool ParseLogLine(std::string_view line, LoggedCall& call) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const auto tokens = Split(line, ' ');
  // #id Class kind member [args...] -> result
  if (tokens.size() < 6 || tokens[0].size() < 2 || tokens[0][0] != '#') return false;
  const auto arrow = std::find(tokens.begin() + 4, tokens.end(), "->");
  if (arrow == tokens.end() || arrow + 2 != tokens.end()) return false;
  std::int32_t id = 0;
  if (!ParseInt(tokens[0].substr(1), id)) return false;
  LoggedCall parsed;
  parsed.objectId = id;
  parsed.className = std::string(tokens[1]);
  parsed.kind = std::string(tokens[2]);
  parsed.member = ToUtf8(UnescapeText(tokens[3]));
  if (arrow != tokens.begin() + 4) {
    const std::string_view argument = tokens[4];
    const size_t colon = argument.find(':');
    parsed.argType = std::string(argument.substr(0, colon));
    if (colon != std::string_view::npos) parsed.argValue = UnescapeText(argument.substr(colon + 1));
  }
  parsed.result = std::string(*(arrow + 1));
  call = std::move(parsed);
  return true;
}

std::vector<LoggedCall> ParseLog(std::string_view text) {
  std::vector<LoggedCall> calls;
  for (std::string_view line : Split(text, '\n')) {
    LoggedCall call;
    if (ParseLogLine(line, call)) calls.push_back(std::move(call));
  }
  return calls;
}

std::vector<LoggedCall> ReadLog(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return ParseLog(content.str());
}

}  // namespace zelvane::standin
