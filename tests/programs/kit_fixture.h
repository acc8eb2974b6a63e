// What every black-box test of the kit shares: where the kit is, a folder of
// the test's own in the prefix, the stand-in firewall's state and log, the
// Windows version the prefix reports, and one run of a program.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/firewall_rules.h"
#include "tests/testbed/firewall/model.h"
#include "tests/testbed/harness/harness.h"

namespace zelvane::programs {

// The kit folder as Windows sees it (Z: maps the Unix root).
std::wstring KitFolder();
// Quoted path of a program in the kit folder, e.g. "Z:\...\kit\Allow.exe".
std::wstring QuotedProgram(const std::wstring& folder, const wchar_t* program);
// As Explorer builds it from the menu's command for the kit's folder,
// "<kit>\Block.exe""%1".
std::wstring ExplorerLine(const wchar_t* program, const Text& path);

// What CommandLineToArgvW makes of a command line: the arguments after the program name.
std::vector<std::wstring> SplitArguments(const std::wstring& commandLine);

// How long a program may take to show its window or its message box, and
// to end once it is told to.
inline constexpr DWORD kWindowTimeoutMs = 20000;
inline constexpr DWORD kBoxTimeoutMs = 20000;
inline constexpr DWORD kExitTimeoutMs = 10000;

// The headings of a report's lists and the retry's question, as the
// programs show them; each test spells out the count and the names around them.
inline constexpr wchar_t kRefusedHeadingWithOffer[] = L"Not changed (the firewall refused the change):";
inline constexpr wchar_t kRefusedHeadingNotElevated[] =
    L"Not changed (the firewall refused the change; an administrator must make it):";
inline constexpr wchar_t kRefusedHeadingElevated[] =
    L"Not changed (the firewall refused the change, also to an administrator):";
inline constexpr wchar_t kNotAcceptedHeading[] = L"Not changed (the firewall did not accept the change):";
inline constexpr wchar_t kLockNotTakenHeading[] = L"Not changed (the kit's lock could not be taken):";
inline constexpr wchar_t kChangedInPartHeading[] = L"Changed only in part (check these programs in Windows Firewall):";
inline constexpr wchar_t kRetryQuestion[] = L"Try again as administrator?";

inline constexpr wchar_t kToolsLockName[] = L"Local\\ZelvaneFirewallKitTools";
// The tools' lock, held by the test as another tool would hold it, until
// Release or the end of the scope.
class HeldLock {
 public:
  HeldLock();
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool held() const { return mutex_ && !released_; }
  void Release();

 private:
  win::UniqueKernelHandle mutex_;
  bool released_;
};

// The program's main window: its first visible window that is not a dialog
// box (#32770, as a message box is).
std::optional<harness::WindowInfo> WaitForMainWindow(DWORD pid, DWORD timeoutMs = kWindowTimeoutMs);

// The path's long form (8.3 names spelt out), or the path as it is when it has none.
std::wstring LongForm(const std::wstring& path);

// The box's default button: the one drawn as the default push button; 0 for none.
int DefaultButton(const harness::MessageBoxInfo& box);
// The next box of the process after `previous` was answered.
std::optional<harness::MessageBoxInfo> NextBox(DWORD pid, const harness::MessageBoxInfo& previous);

// Rules as tests seed and expect them.
std::shared_ptr<standin::Rule> SeededRule(const Text& name, const Text& application, std::int32_t direction = 1,
                                          std::int32_t action = 1);
using testing::KitPair;
using testing::RulesNotOf;
using testing::RulesOf;
using testing::RuleValues;
inline Text AsText(const std::wstring& text) { return Text(text.begin(), text.end()); }

// The three tools: the program, its report's title and first line for a
// count of programs, and the action of the rules it makes (Remove makes none).
enum class Tool { Allow, Block, Remove };
const wchar_t* ProgramOf(Tool tool);
void PrintTo(Tool tool, std::ostream* out);
std::wstring TitleOf(Tool tool);
std::wstring ReportOf(Tool tool, std::size_t count);
std::int32_t ActionOf(Tool tool);

// A message box was found and shows the title, the text and the icon
// (harness::kIcon...); a failure names each that differs.
::testing::AssertionResult BoxShows(const std::optional<harness::MessageBoxInfo>& box, const std::wstring& title,
                                    const std::wstring& text, int iconKind);

// Answers the question Yes; the report that follows must show the text
// with the information icon, is pressed OK, and the tool ends with 0.
::testing::AssertionResult YesThenReport(harness::ChildProcess& process, const harness::MessageBoxInfo& question,
                                         Tool tool, const std::wstring& report);

struct ProgramRun {
  std::optional<harness::MessageBoxInfo> box;
  std::optional<DWORD> exitCode;
  DWORD millisecondsFromOkToExit = 0;
};

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // HKCU\Software\Wine\Version for the programs started next: winxp, vista, win7, win10.
  void SetReportedVersion(const wchar_t* version);

  void Seed(const standin::Firewall& firewall);
  standin::Firewall State() const;
  std::vector<standin::LoggedCall> Calls() const;

  // The environment that points a program at this test's stand-in firewall.
  harness::Environment FirewallEnvironment(const harness::Environment& extra = {}) const;

  // Starts the exact command line, waits for its message box, presses OK and
  // waits for the end.
  ProgramRun RunWithReport(const std::wstring& commandLine, const harness::Environment& extra = {});
  // Only starts it against the test's firewall, in the given folder or else
  // in the test's own.
  harness::ChildProcess Start(const std::wstring& commandLine, const harness::Environment& extra = {},
                              harness::StartToken token = harness::StartToken::Own,
                              const std::wstring& folder = L"") const;

  // Each process that used the stand-in firewall, in the order they first did.
  struct FirewallUser {
    DWORD pid = 0;
    bool elevated = false;
    std::wstring commandLine;
  };
  std::vector<FirewallUser> FirewallUsers() const;

  // A folder of the test's own holding these empty files (their names are
  // all the tools look at; subfolders made as needed); its long form.
  std::wstring Tree(const std::wstring& name, const std::vector<std::wstring>& files) const;

  std::wstring workFolder_;  // Windows path, ends without "\"
  std::wstring statePath_;
  std::wstring logPath_;
};

}  // namespace zelvane::programs

// ---- HKEY_CLASSES_ROOT as the installer leaves it, and copies of the kit ----

namespace zelvane::programs {

struct RegistryValue {
  DWORD type = REG_NONE;
  std::wstring data;        // the stored bytes as UTF-16 units, without the terminating NUL
  bool terminated = false;  // the stored data ended in exactly that one NUL
  friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};
// For gtest's messages: type, data (UTF-8) and whether it ended in its NUL.
void PrintTo(const RegistryValue& value, std::ostream* out);
// A string value as the installer writes it.
inline RegistryValue SzValue(const std::wstring& data) { return {REG_SZ, data, true}; }
// A key's values by name; "" is the default value (absent when never set).
using RegistryValues = std::map<std::wstring, RegistryValue>;
// A key and every key below it: the path below HKEY_CLASSES_ROOT (below the
// given path, subkey names as the registry spells them) to its values.
using RegistryTree = std::map<std::wstring, RegistryValues>;

bool ClassesKeyExists(const std::wstring& path);
std::optional<RegistryValues> ReadClassesValues(const std::wstring& path);
std::vector<std::wstring> ClassesSubkeys(const std::wstring& path);
// Empty when the key does not exist.
RegistryTree ReadClassesTree(const std::wstring& path);
// Creates the key when missing; REG_SZ.
bool WriteClassesString(const std::wstring& path, const std::wstring& valueName, const std::wstring& data);
bool DeleteClassesValue(const std::wstring& path, const std::wstring& valueName);
// The key and everything below it; a missing key is no error.
void DeleteClassesTree(const std::wstring& path);

// The program files of the kit.
inline std::vector<std::wstring> KitPrograms() {
  return {L"Allow.exe", L"Block.exe", L"Remove.exe", L"Rules.exe", L"Verbhook.exe"};
}

// Copies files of the kit (names, e.g. L"Verbhook.exe") into a folder of the
// prefix, creating it; the folder may be a drive root ("C:\"). False when a
// file could not be copied.
bool CopyKitPrograms(const std::wstring& folder, const std::vector<std::wstring>& programs = KitPrograms());

}  // namespace zelvane::programs

// ---- Rule sets of many programs, and call logs read while they grow ----

namespace zelvane::programs {

// `count` rules of programs no test names (C:\Programs\pN\program.exe),
// every tenth without a program, in both directions: a large rule set whose
// walk changes nothing.
standin::Firewall ManyOtherRules(std::size_t count);

// Whole rule sets, in order; a failure names only what differs: the rules
// missing, the rules extra, or else the first place where the order differs.
::testing::AssertionResult SameRules(const std::vector<standin::Rule>& actual,
                                     const std::vector<standin::Rule>& expected);

// The calls a running program appends to a call log, read as they come.
class LogFollower {
 public:
  explicit LogFollower(std::wstring path) : path_(std::move(path)) {}

  // Reads the whole lines written since the last read; all() holds every call read so far.
  void Read();
  // Reads until a call read so far satisfies `wanted`; false after timeoutMs.
  bool WaitFor(const std::function<bool(const standin::LoggedCall&)>& wanted, DWORD timeoutMs);
  const std::vector<standin::LoggedCall>& all() const { return calls_; }

 private:
  std::wstring path_;
  win::UniqueFile file_;
  std::string partial_;
  std::vector<standin::LoggedCall> calls_;
};

// A top-level window of the process by its class alone, without a message
// to it (reading its caption would wait on a busy program); null after timeoutMs.
HWND FindWindowOfClass(DWORD pid, const wchar_t* className, DWORD timeoutMs);

// The kit's programs whose parent is `pid`: a tool's retry as administrator.
std::vector<DWORD> ChildrenOf(DWORD pid);

// The calls of the walk: Enum steps that handed out a rule, and the step that ended it.
// An entry XP's own setup puts in both profiles' lists: one no tool's run
// on other programs may touch.
inline standin::AppEntry WindowsMessengerEntry() {
  return {u"Windows Messenger", u"C:\\Program Files\\Messenger\\msmsgs.exe", 2, u"*", 0, true};
}

inline bool IsWalkStep(const standin::LoggedCall& call) { return call.className == "Enum" && call.kind == "next"; }
inline bool IsWalkEnd(const standin::LoggedCall& call) { return IsWalkStep(call) && call.result == "end"; }

}  // namespace zelvane::programs

// ---- Tools started together ----

namespace zelvane::programs {

// Tools of a selection, until every one of them has ended: each box any of
// them showed, in the order they came up, answered with `button` (OK where
// the box has no such button), and each
// tool's exit code (none when it outlived the time).
struct ToolsEnded {
  struct Shown {
    DWORD pid = 0;
    harness::MessageBoxInfo box;
  };
  std::vector<Shown> boxes;
  std::vector<std::optional<DWORD>> exitCodes;
};
ToolsEnded AnswerEveryBoxUntilAllEnd(std::vector<harness::ChildProcess>& tools, int button, DWORD timeoutMs);

// The count a report starts with: "15 Blocked/..." is 15; -1 when it starts otherwise.
int ReportedCount(const std::wstring& report);

}  // namespace zelvane::programs
