#include "tests/programs/kit_fixture.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "shared/win/unique_handle.h"

namespace zelvane::programs {
namespace {

constexpr wchar_t kWineKey[] = L"Software\\Wine";

}  // namespace

std::wstring KitFolder() { return harness::FromUnixPath(ZELVANE_KIT_DIR_UNIX); }

std::wstring QuotedProgram(const std::wstring& folder, const wchar_t* program) {
  return L"\"" + folder + L"\\" + program + L"\"";
}

std::wstring ExplorerLine(const wchar_t* program, const Text& path) {
  return QuotedProgram(KitFolder(), program) + L"\"" + std::wstring(path.begin(), path.end()) + L"\"";
}

// Remove breaks out to the final return, which gives every path a result without a default label.
// TitleOf and ReportOf are built the same way.
const wchar_t* ProgramOf(Tool tool) {
  switch (tool) {
    case Tool::Allow:
      return L"Allow.exe";
    case Tool::Block:
      return L"Block.exe";
    case Tool::Remove:
      break;
  }
  return L"Remove.exe";
}

void PrintTo(Tool tool, std::ostream* out) { *out << harness::ToUtf8(ProgramOf(tool)); }

std::wstring TitleOf(Tool tool) {
  switch (tool) {
    case Tool::Allow:
      return L"Zelvane - Allow to Windows Firewal";
    case Tool::Block:
      return L"Zelvane - Block to Windows Firewal";
    case Tool::Remove:
      break;
  }
  return L"Remove From Windows Firewall";
}

std::wstring ReportOf(Tool tool, std::size_t count) {
  switch (tool) {
    case Tool::Allow:
      return std::to_wstring(count) + L" Allowed/Updated To Windows Firewall.";
    case Tool::Block:
      return std::to_wstring(count) + L" Blocked/Updated To Windows Firewall.";
    case Tool::Remove:
      break;
  }
  return std::to_wstring(count) + L" Removed From Windows Firewall.";
}

std::int32_t ActionOf(Tool tool) { return tool == Tool::Allow ? testing::kRuleAllow : testing::kRuleBlock; }

::testing::AssertionResult BoxShows(const std::optional<harness::MessageBoxInfo>& box, const std::wstring& title,
                                    const std::wstring& text, int iconKind) {
  // This has to come first, because every comparison below dereferences the box.
  if (!box) return ::testing::AssertionFailure() << "no message box";
  if (box->title == title && box->text == text && box->iconKind == iconKind) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "the box differs:";
  if (box->title != title) {
    failure << "\n  title \"" << harness::ToUtf8(box->title) << "\", not \"" << harness::ToUtf8(title) << "\"";
  }
  if (box->text != text) {
    failure << "\n  text \"" << harness::ToUtf8(box->text) << "\", not \"" << harness::ToUtf8(text) << "\"";
  }
  if (box->iconKind != iconKind) {
    failure << "\n  icon " << harness::ToUtf8(harness::IconKindName(box->iconKind)) << ", not "
            << harness::ToUtf8(harness::IconKindName(iconKind));
  }
  return failure;
}

std::wstring LongForm(const std::wstring& path) {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = GetLongPathNameW(path.c_str(), buffer, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : path;
}

int DefaultButton(const harness::MessageBoxInfo& box) {
  for (const int id : box.buttons) {
    const HWND button = GetDlgItem(box.hwnd, id);
    if ((GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) return id;
  }
  return 0;
}

std::optional<harness::MessageBoxInfo> NextBox(DWORD pid, const harness::MessageBoxInfo& previous) {
  harness::WaitUntil([&] { return !IsWindow(previous.hwnd); }, 5000);
  return harness::WaitForMessageBox(pid, kBoxTimeoutMs);
}

::testing::AssertionResult YesThenReport(harness::ChildProcess& process, const harness::MessageBoxInfo& question,
                                         Tool tool, const std::wstring& report) {
  if (!harness::PressButton(question, IDYES)) return ::testing::AssertionFailure() << "Yes could not be pressed";
  const auto box = NextBox(process.pid(), question);
  ::testing::AssertionResult shows = BoxShows(box, TitleOf(tool), report, harness::kIconInformation);
  if (!box) return shows;
  if (!harness::PressOk(*box)) return ::testing::AssertionFailure() << "the report's OK could not be pressed";
  const std::optional<DWORD> exitCode = process.WaitForExit(kExitTimeoutMs);
  if (!shows) return shows;
  if (exitCode != 0u)
    return ::testing::AssertionFailure() << "exit code " << (exitCode ? *exitCode : 999u) << ", not 0";
  return ::testing::AssertionSuccess();
}

// Message boxes have the system dialog class #32770, so a visible window of any other class counts
// as the main one.
std::optional<harness::WindowInfo> WaitForMainWindow(DWORD pid, DWORD timeoutMs) {
  return harness::WaitForWindow(
      pid, [](const harness::WindowInfo& w) { return w.visible && w.className != L"#32770"; }, timeoutMs);
}

std::vector<std::wstring> SplitArguments(const std::wstring& commandLine) {
  int count = 0;
  wchar_t** entries = CommandLineToArgvW(commandLine.c_str(), &count);
  const win::UniqueHlocal block(reinterpret_cast<HLOCAL>(entries));
  std::vector<std::wstring> arguments;
  // Entry 0 is the program itself, so "Allow.exe x \"y z\"" yields x and y z. The strings are
  // copied out because the entries live in one block that CommandLineToArgvW allocates; on failure
  // it returns null and the list stays empty.
  for (int i = 1; entries && i < count; ++i) arguments.emplace_back(entries[i]);
  return arguments;
}

std::shared_ptr<standin::Rule> SeededRule(const Text& name, const Text& application, std::int32_t direction,
                                          std::int32_t action) {
  auto rule = std::make_shared<standin::Rule>();
  rule->name = name;
  rule->description = u"seeded";
  rule->applicationName = application;
  // An empty application marks the rule as having no application name set, which ManyOtherRules
  // uses for every tenth rule.
  rule->applicationNameSet = !application.empty();
  rule->direction = direction;
  rule->action = action;
  rule->enabled = true;
  rule->protocol = 6;
  return rule;
}

void KitTest::SetUp() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  workFolder_ = L"C:\\testbed\\run\\" + harness::FromUtf8(std::string(test->test_suite_name()) + "." + test->name());
  // Parameterised tests have slashes in their names, which would otherwise become nested folders:
  // Kit/KitTest.Runs/0 turns into Kit_KitTest.Runs_0. The fixed prefix uses backslashes and is
  // left alone.
  for (wchar_t& c : workFolder_) {
    if (c == L'/') c = L'_';
  }
  std::error_code ignored;
  // Clears what an earlier run of the same test left, since an old state or log would be read as
  // this run's. An error here is ignored, while create_directories throws if the folder cannot be
  // made.
  std::filesystem::remove_all(workFolder_, ignored);
  std::filesystem::create_directories(workFolder_);
  statePath_ = workFolder_ + L"\\firewall.txt";
  logPath_ = workFolder_ + L"\\calls.log";
  // TearDown does this too; repeating it here covers a run that ended before its TearDown.
  SetReportedVersion(nullptr);
}

void KitTest::TearDown() { SetReportedVersion(nullptr); }

// Sets the Windows version that Wine reports to programs of this user; null removes the value,
// which returns Wine to its default. The setting lives in the registry and not in the test's
// folder, so it outlasts the test unless cleared.
void KitTest::SetReportedVersion(const wchar_t* version) {
  win::UniqueHkey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kWineKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr),
            ERROR_SUCCESS);
  if (version) {
    // The size is in bytes and includes the terminating NUL, so a five-character version is
    // written as 12 bytes.
    RegSetValueExW(key.get(), L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                   static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t)));
  } else {
    // The result is not checked because the value is often absent already, as in a plain SetUp.
    RegDeleteValueW(key.get(), L"Version");
  }
}

void KitTest::Seed(const standin::Firewall& firewall) { ASSERT_TRUE(standin::Save(statePath_, firewall)); }

standin::Firewall KitTest::State() const {
  standin::Firewall firewall;
  std::string error;
  // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. After a
  // failed load the test is marked failed but still receives the firewall object.
  EXPECT_TRUE(standin::Load(statePath_, firewall, error)) << error;
  return firewall;
}

std::vector<standin::LoggedCall> KitTest::Calls() const { return standin::ReadLog(logPath_); }

harness::Environment KitTest::FirewallEnvironment(const harness::Environment& extra) const {
  harness::Environment environment = {{L"ZELVANE_STANDIN_STATE", statePath_}, {L"ZELVANE_STANDIN_LOG", logPath_}};
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

harness::ChildProcess KitTest::Start(const std::wstring& commandLine, const harness::Environment& extra,
                                     harness::StartToken token, const std::wstring& folder) const {
  // An empty folder means the test's own work folder.
  return harness::ChildProcess::Start(commandLine, folder.empty() ? workFolder_ : folder, FirewallEnvironment(extra),
                                      token);
}

std::wstring KitTest::Tree(const std::wstring& name, const std::vector<std::wstring>& files) const {
  const std::wstring root = workFolder_ + L"\\" + name;
  std::filesystem::create_directories(root);
  for (const std::wstring& file : files) {
    const std::filesystem::path path = root + L"\\" + file;
    std::filesystem::create_directories(path.parent_path());
    win::UniqueKernelHandle handle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    EXPECT_NE(handle.get(), INVALID_HANDLE_VALUE) << harness::ToUtf8(path.wstring());
    if (handle.get() == INVALID_HANDLE_VALUE) handle.release();
  }
  return LongForm(root);
}

std::vector<KitTest::FirewallUser> KitTest::FirewallUsers() const {
  // The stand-in notes "! process <pid> elevated=<0|1> <command line>".
  std::vector<FirewallUser> users;
  std::ifstream log(std::filesystem::path(logPath_), std::ios::binary);
  std::string line;
  while (std::getline(log, line)) {
    std::istringstream fields(line);
    std::string mark, word, elevated;
    FirewallUser user;
    // Other log lines are skipped, as is one cut short before its fourth field. A log that does
    // not exist yet gives an empty list.
    if (!(fields >> mark >> word >> user.pid >> elevated) || mark != "!" || word != "process") continue;
    user.elevated = elevated == "elevated=1";
    std::string rest;
    std::getline(fields, rest);
    // Only the one separating space goes, so the command line keeps its own spacing: "! process
    // 312 elevated=1 a.exe  b" gives pid 312, elevated, and "a.exe  b" with both spaces.
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    if (!rest.empty() && rest.back() == '\r') rest.pop_back();
    user.commandLine = harness::FromUtf8(rest);
    users.push_back(std::move(user));
  }
  return users;
}

ProgramRun KitTest::RunWithReport(const std::wstring& commandLine, const harness::Environment& extra) {
  ProgramRun run;
  harness::ChildProcess process = Start(commandLine, extra);
  run.box = harness::WaitForMessageBox(process.pid(), kBoxTimeoutMs);
  if (!run.box) return run;
  // Taken before the press, so the measured time includes the press itself. The unsigned
  // subtraction below stays right even if the tick count wraps to zero in between.
  const DWORD pressed = GetTickCount();
  EXPECT_TRUE(harness::PressOk(*run.box));
  run.exitCode = process.WaitForExit(kExitTimeoutMs);
  run.millisecondsFromOkToExit = GetTickCount() - pressed;
  return run;
}

}  // namespace zelvane::programs

namespace zelvane::programs {
namespace {

// An opened key of HKEY_CLASSES_ROOT; null when it could not be opened.
win::UniqueHkey OpenClassesKey(const std::wstring& path, REGSAM access) {
  win::UniqueHkey key;
  // Lets go of the handle without closing it, so callers can test the result for null.
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, access, key.put()) != ERROR_SUCCESS) key.release();
  return key;
}

// Walks depth first and stores each key under its full path. A key that cannot be read is left out
// together with everything below it, while a key without values still gets an empty entry.
void ReadTreeInto(const std::wstring& path, RegistryTree& tree) {
  auto values = ReadClassesValues(path);
  if (!values) return;
  tree[path] = std::move(*values);
  for (const std::wstring& name : ClassesSubkeys(path)) ReadTreeInto(path + L"\\" + name, tree);
}

}  // namespace

void PrintTo(const RegistryValue& value, std::ostream* out) {
  *out << "{type " << value.type << ", \"" << harness::ToUtf8(value.data) << "\""
       << (value.terminated ? ", NUL-terminated}" : ", no NUL}");
}

bool ClassesKeyExists(const std::wstring& path) { return static_cast<bool>(OpenClassesKey(path, KEY_READ)); }

// Nullopt means the key could not be opened or queried; an existing key without values gives an
// empty map. The default value appears under the empty name.
std::optional<RegistryValues> ReadClassesValues(const std::wstring& path) {
  const win::UniqueHkey key = OpenClassesKey(path, KEY_READ);
  if (!key.get()) return std::nullopt;
  DWORD count = 0, longestName = 0, longestData = 0;
  if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName,
                       &longestData, nullptr, nullptr) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  RegistryValues values;
  for (DWORD index = 0; index < count; ++index) {
    // The longest name is reported in characters without its NUL, hence the extra room. Both
    // lengths are set again on each pass because RegEnumValueW overwrites them with the sizes it
    // actually returned.
    std::vector<wchar_t> name(longestName + 2);
    std::vector<BYTE> data(longestData + 2);
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD dataSize = static_cast<DWORD>(data.size());
    DWORD type = REG_NONE;
    if (RegEnumValueW(key.get(), index, name.data(), &nameLength, nullptr, &type, data.data(), &dataSize) !=
        ERROR_SUCCESS) {
      continue;
    }
    RegistryValue value;
    value.type = type;
    // The bytes are taken as UTF-16 units whatever the type, so a 4-byte number becomes two units
    // and an odd last byte is dropped.
    value.data.assign(reinterpret_cast<const wchar_t*>(data.data()), dataSize / sizeof(wchar_t));
    // Removes one NUL at most and records it, so tests can tell a terminated string from an
    // unterminated one: 6 bytes holding "ab" and a NUL become "ab" with terminated set.
    if (!value.data.empty() && value.data.back() == L'\0') {
      value.data.pop_back();
      value.terminated = true;
    }
    values[std::wstring(name.data(), nameLength)] = value;
  }
  return values;
}

std::vector<std::wstring> ClassesSubkeys(const std::wstring& path) {
  const win::UniqueHkey key = OpenClassesKey(path, KEY_READ);
  std::vector<std::wstring> names;
  if (!key.get()) return names;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    // Key names have at most 255 characters, so 256 fits the NUL as well. The length is reset on
    // each pass because the call replaces it with the name's length.
    DWORD length = 256;
    if (RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  return names;
}

RegistryTree ReadClassesTree(const std::wstring& path) {
  RegistryTree tree;
  ReadTreeInto(path, tree);
  return tree;
}

// Creates the key if it is missing. An empty value name writes the key's default value, and the
// NUL is stored too, so ReadClassesValues reports the string as terminated.
bool WriteClassesString(const std::wstring& path, const std::wstring& valueName, const std::wstring& data) {
  win::UniqueHkey key;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  return RegSetValueExW(key.get(), valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool DeleteClassesValue(const std::wstring& path, const std::wstring& valueName) {
  const win::UniqueHkey key = OpenClassesKey(path, KEY_SET_VALUE);
  return key.get() && RegDeleteValueW(key.get(), valueName.c_str()) == ERROR_SUCCESS;
}

void DeleteClassesTree(const std::wstring& path) {
  // Subkeys go first because RegDeleteKeyW refuses a key that still has any. ClassesSubkeys
  // collects all names before the first deletion, so removing keys cannot shift the enumeration. A
  // missing path is simply a no-op.
  for (const std::wstring& name : ClassesSubkeys(path)) DeleteClassesTree(path + L"\\" + name);
  RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
}

bool CopyKitPrograms(const std::wstring& folder, const std::vector<std::wstring>& programs) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  // The folder must not be empty, since back() needs a character.
  const std::wstring into = folder.back() == L'\\' ? folder : folder + L"\\";
  bool copied = true;
  for (const std::wstring& program : programs) {
    // The copy stands left of && so that it still runs after an earlier failure; one failed
    // program makes the result false but does not stop the others. Existing files are overwritten.
    copied = CopyFileW((KitFolder() + L"\\" + program).c_str(), (into + program).c_str(), FALSE) && copied;
  }
  return copied;
}

}  // namespace zelvane::programs

namespace zelvane::programs {

standin::Firewall ManyOtherRules(std::size_t count) {
  standin::Firewall firewall;
  for (std::size_t i = 0; i < count; ++i) {
    const Text number = AsText(std::to_wstring(i));
    // The mix repeats by index. Rule 7 gets C:\Programs\p7\program.exe, direction 2 and action 1
    // (7 / 2 = 3, which is odd); rule 9 gets no application, direction 2 and action 0.
    const Text program = i % 10 == 9 ? Text() : u"C:\\Programs\\p" + number + u"\\program.exe";
    firewall.AddRule(SeededRule(u"Program " + number, program, 1 + static_cast<std::int32_t>(i % 2),
                                static_cast<std::int32_t>(i / 2 % 2)));
  }
  return firewall;
}

namespace {

struct WindowSearch {
  DWORD pid;
  const wchar_t* className;
  HWND found;
};

BOOL CALLBACK LookAtWindow(HWND hwnd, LPARAM context) {
  auto& search = *reinterpret_cast<WindowSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  wchar_t className[256] = {};
  GetClassNameW(hwnd, className, 256);
  if (owner == search.pid && wcscmp(className, search.className) == 0) search.found = hwnd;
  // Returning FALSE ends the enumeration, so the first match is kept.
  return !search.found;
}

}  // namespace

HWND FindWindowOfClass(DWORD pid, const wchar_t* className, DWORD timeoutMs) {
  WindowSearch search{pid, className, nullptr};
  harness::WaitUntil(
      [&] {
        EnumWindows(LookAtWindow, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
      },
      timeoutMs, 1);
  return search.found;
}

::testing::AssertionResult SameRules(const std::vector<standin::Rule>& actual,
                                     const std::vector<standin::Rule>& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // Counts each rule's printed text, up for expected and down for actual. Expected A, A, B against
  // actual A, C leaves A and B at 1, missing, and C at -1, extra. Duplicates therefore count.
  std::unordered_map<std::string, int> balance;
  for (const auto& rule : expected) ++balance[::testing::PrintToString(rule)];
  for (const auto& rule : actual) --balance[::testing::PrintToString(rule)];
  auto failure = ::testing::AssertionFailure();
  failure << actual.size() << " rules where " << expected.size() << " were expected";
  constexpr int kMostListed = 10;
  int listed = 0;
  for (const auto& [text, count] : balance) {
    if (count == 0) continue;
    if (listed++ < kMostListed) {
      failure << "\n  " << (count > 0 ? "missing" : "extra") << " (" << std::abs(count) << "x): " << text;
    }
  }
  if (listed > kMostListed) failure << "\n  and " << listed - kMostListed << " more differences";
  // Nothing listed means every count cancelled out, so both lists have the same length. As they
  // are still unequal, the search below meets a differing place before the end.
  if (listed == 0) {
    std::size_t at = 0;
    while (actual[at] == expected[at]) ++at;
    failure << "\n  the same rules in another order, from place " << at << ": " << ::testing::PrintToString(actual[at]);
  }
  return failure;
}

void LogFollower::Read() {
  if (!file_) {
    // Opened on first need, since the tool may not have created the log yet; a later call tries
    // again. The share flags let other processes keep writing to the file, or delete it, while it
    // is held open.
    file_.reset(CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) return;
  }
  char buffer[65536];
  DWORD read = 0;
  // The handle keeps its position between calls, so each call picks up only what was appended
  // since the last.
  while (ReadFile(file_.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    partial_.append(buffer, read);
  }
  std::size_t start = 0;
  for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1) {
    standin::LoggedCall call;
    if (standin::ParseLogLine(std::string_view(partial_).substr(start, end - start), call)) {
      calls_.push_back(std::move(call));
    }
  }
  // Keeps an unfinished last line for the next call, when the rest may have arrived: after
  // "a\nb\nc" two lines are parsed and "c" stays. Lines that do not parse are dropped.
  partial_.erase(0, start);
}

bool LogFollower::WaitFor(const std::function<bool(const standin::LoggedCall&)>& wanted, DWORD timeoutMs) {
  std::size_t looked = 0;
  return harness::WaitUntil(
      [&] {
        Read();
        for (; looked < calls_.size(); ++looked) {
          if (wanted(calls_[looked])) return true;
        }
        return false;
      },
      timeoutMs, 1);
}

}  // namespace zelvane::programs

namespace zelvane::programs {

HeldLock::HeldLock()
    : mutex_(CreateMutexW(nullptr, FALSE, kToolsLockName)),
      released_(!mutex_ || WaitForSingleObject(mutex_.get(), 5000) != WAIT_OBJECT_0) {}

void HeldLock::Release() {
  if (held()) ReleaseMutex(mutex_.get());
  released_ = true;
}

ToolsEnded AnswerEveryBoxUntilAllEnd(std::vector<harness::ChildProcess>& tools, int button, DWORD timeoutMs) {
  ToolsEnded ended;
  std::vector<HWND> answered;
  const auto allEnded = [&] {
    bool running = false;
    for (harness::ChildProcess& tool : tools) {
      if (!tool.Running()) continue;
      running = true;
      for (const harness::WindowInfo& window : harness::TopLevelWindows(tool.pid())) {
        if (!window.visible || window.className != L"#32770") continue;
        if (std::find(answered.begin(), answered.end(), window.hwnd) != answered.end()) continue;
        const auto box = harness::WaitForMessageBox(tool.pid(), kBoxTimeoutMs);
        if (!box) continue;
        answered.push_back(box->hwnd);
        ended.boxes.push_back({tool.pid(), *box});
        const bool offered = std::find(box->buttons.begin(), box->buttons.end(), button) != box->buttons.end();
        EXPECT_TRUE(harness::PressButton(*box, offered ? button : IDOK));
      }
    }
    return !running;
  };
  harness::WaitUntil(allEnded, timeoutMs, 10);
  for (harness::ChildProcess& tool : tools) ended.exitCodes.push_back(tool.WaitForExit(0));
  return ended;
}

std::vector<DWORD> ChildrenOf(DWORD pid) { return harness::ChildrenOf(pid, KitPrograms()); }

// Reads the number that starts a text such as ReportOf builds: "12 Removed From Windows Firewall."
// gives 12. Without leading digits followed by a space, as in "12" or "12x", it gives -1.
int ReportedCount(const std::wstring& report) {
  std::size_t digits = 0;
  while (digits < report.size() && iswdigit(report[digits])) ++digits;
  if (digits == 0 || digits == report.size() || report[digits] != L' ') return -1;
  return std::stoi(report.substr(0, digits));
}

}  // namespace zelvane::programs
