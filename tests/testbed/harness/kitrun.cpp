// kitrun: starts a program with an exact command line and reports, as text,
// the message boxes and windows it shows and the code it exits with.
//
//   kitrun [--env NAME=VALUE]... [--cwd DIR] [--no-ok] [--answer yes|no] [--limited]
//          [--hold MUTEX --until-window CLASS] [--timeout MS] [--unquote] -- COMMAND LINE...
//
// Everything after " -- " in kitrun's own raw command line is passed on
// untouched. --unquote instead decodes it as arguments, each one command
// line, which is what arrives when a Unix shell runs kitrun through wine
// (wine escapes the quotes in each argument and quotes those with blanks).
// Several command lines start together, as Explorer starts one program per
// selected file; the boxes of their child processes (a retry) are answered too.
#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "tests/testbed/harness/harness.h"

namespace h = zelvane::harness;

namespace {

constexpr int kExitTimedOut = 124;
constexpr int kExitUsage = 125;
constexpr int kExitStartFailed = 126;

void Print(const std::wstring& line) {
  std::string bytes = h::ToUtf8(line + L"\n");
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  DWORD written = 0;
  if (GetConsoleMode(out, &mode)) {
    std::wstring wide = line + L"\r\n";
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    // Piped (or a Unix terminal under wine): WriteConsoleW fails there, so bytes.
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// One argument of a raw command line by the usual C runtime rules, from
// position; position ends after it. rawText is the argument as written.
bool NextArgument(const std::wstring& line, size_t& position, std::wstring& value, std::wstring& rawText) {
  while (position < line.size() && IsBlank(line[position])) ++position;
  if (position >= line.size()) return false;
  const size_t start = position;
  value.clear();
  bool quoted = false;
  while (position < line.size() && (quoted || !IsBlank(line[position]))) {
    size_t backslashes = 0;
    while (position < line.size() && line[position] == L'\\') {
      ++backslashes;
      ++position;
    }
    if (position < line.size() && line[position] == L'"') {
      value.append(backslashes / 2, L'\\');
      if (backslashes % 2 == 1) {
        value += L'"';
      } else if (quoted && position + 1 < line.size() && line[position + 1] == L'"') {
        value += L'"';  // "" inside quotes is a literal quote
        ++position;
      } else {
        quoted = !quoted;
      }
      ++position;
    } else {
      value.append(backslashes, L'\\');
      if (position < line.size() && (quoted || !IsBlank(line[position]))) value += line[position++];
    }
  }
  rawText = line.substr(start, position - start);
  return true;
}

// The program name follows simpler rules: quotes delimit it, backslashes are plain.
size_t SkipProgramName(const std::wstring& line) {
  size_t position = 0;
  if (!line.empty() && line[0] == L'"') {
    position = line.find(L'"', 1);
    return position == std::wstring::npos ? line.size() : position + 1;
  }
  while (position < line.size() && !IsBlank(line[position])) ++position;
  return position;
}

struct Options {
  h::Environment environment;
  std::wstring directory;
  bool pressOk = true;
  int answer = IDOK;  // pressed where a box offers it; OK otherwise
  h::StartToken token = h::StartToken::Own;
  std::wstring heldMutex;    // held until each program has a window of this class:
  std::wstring untilWindow;  // so that programs of one selection all wait for it
  DWORD timeoutMs = 10000;
  std::vector<std::wstring> commandLines;
};

// The command lines after the marker: the raw rest, or with --unquote each argument.
bool TakeCommandLines(const std::wstring& rest, bool unquote, Options& options) {
  if (!unquote) {
    if (!rest.empty()) options.commandLines.push_back(rest);
  } else {
    size_t position = 0;
    std::wstring decoded, raw;
    while (NextArgument(rest, position, decoded, raw)) {
      if (!decoded.empty()) options.commandLines.push_back(decoded);
    }
  }
  return !options.commandLines.empty() && options.heldMutex.empty() == options.untilWindow.empty();
}

bool TakeAnswer(const std::wstring& word, Options& options) {
  if (word == L"yes") options.answer = IDYES;
  if (word == L"no") options.answer = IDNO;
  return word == L"yes" || word == L"no";
}

bool ParseOptions(const std::wstring& line, Options& options) {
  size_t position = SkipProgramName(line);
  bool unquote = false;
  std::wstring value, raw;
  while (NextArgument(line, position, value, raw)) {
    if (raw == L"--") {
      // Exactly one blank separates the marker from the command line.
      if (position < line.size()) ++position;
      return TakeCommandLines(line.substr(position), unquote, options);
    }
    std::wstring argument = value;
    std::wstring taken;
    auto takeValue = [&](std::wstring& out) { return NextArgument(line, position, out, raw); };
    if (argument == L"--no-ok") {
      options.pressOk = false;
    } else if (argument == L"--unquote") {
      unquote = true;
    } else if (argument == L"--limited") {
      options.token = h::StartToken::Limited;
    } else if (argument == L"--answer") {
      if (!takeValue(taken) || !TakeAnswer(taken, options)) return false;
    } else if (argument == L"--hold") {
      if (!takeValue(options.heldMutex)) return false;
    } else if (argument == L"--until-window") {
      if (!takeValue(options.untilWindow)) return false;
    } else if (argument == L"--cwd") {
      if (!takeValue(options.directory)) return false;
    } else if (argument == L"--timeout") {
      if (!takeValue(taken)) return false;
      options.timeoutMs = static_cast<DWORD>(wcstoul(taken.c_str(), nullptr, 10));
    } else if (argument == L"--env") {
      if (!takeValue(taken)) return false;
      size_t equals = taken.find(L'=', 1);
      if (equals == std::wstring::npos) return false;
      options.environment.emplace_back(taken.substr(0, equals), taken.substr(equals + 1));
    } else {
      return false;
    }
  }
  return false;
}

const wchar_t* ButtonName(int id) {
  switch (id) {
    case IDOK:
      return L"ok";
    case IDCANCEL:
      return L"cancel";
    case IDYES:
      return L"yes";
    case IDNO:
      return L"no";
    default:
      return L"other";
  }
}

void ReportBox(const h::MessageBoxInfo& box) {
  Print(L"message box: " + box.title);
  // Continuation lines are indented so the report stays one item per line.
  std::wstring text = box.text;
  std::wstring lines = L"text: ";
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r') continue;
    lines += text[i];
    if (text[i] == L'\n') lines += L"  ";
  }
  Print(lines);
  Print(std::wstring(L"icon: ") + h::IconKindName(box.iconKind));
  // A box with more than OK says what it asked with, and what it was answered.
  if (box.buttons != std::vector<int>{IDOK}) {
    std::wstring buttons = L"buttons:";
    for (const int id : box.buttons) buttons += std::wstring(L" ") + ButtonName(id);
    Print(buttons);
  }
}

// The processes started here and every process they started since, while running.
class Watched {
 public:
  explicit Watched(std::vector<h::ChildProcess>& started) : started_(started) {}

  std::vector<DWORD> Running() {
    std::vector<DWORD> pids;
    for (const h::ChildProcess& child : started_) {
      if (child.Running()) pids.push_back(child.pid());
    }
    AddDescendants(pids);
    return pids;
  }

  bool AnyStartedRunning() const {
    return std::any_of(started_.begin(), started_.end(), [](const h::ChildProcess& child) { return child.Running(); });
  }

  void KillAll() {
    for (const DWORD pid : Running()) {
      zelvane::win::UniqueKernelHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
      if (process) TerminateProcess(process.get(), 99);
    }
  }

 private:
  static void AddDescendants(std::vector<DWORD>& pids) {
    for (size_t known = 0; known < pids.size(); ++known) {
      for (const DWORD child : h::ChildrenOf(pids[known])) {
        if (std::find(pids.begin(), pids.end(), child) == pids.end()) pids.push_back(child);
      }
    }
  }

  std::vector<h::ChildProcess>& started_;
};

// Starts every command line; several are made suspended and let go together.
std::vector<h::ChildProcess> StartAll(const Options& options) {
  const bool together = options.commandLines.size() > 1;
  std::vector<h::ChildProcess> started;
  for (const std::wstring& line : options.commandLines) {
    started.push_back(h::ChildProcess::Start(line, options.directory, options.environment, options.token, together));
  }
  for (h::ChildProcess& child : started) {
    if (together) child.Resume();
  }
  return started;
}

// Until each started program has a top-level window of the class, or the time is up.
void WaitForWindows(std::vector<h::ChildProcess>& started, const std::wstring& className, DWORD timeoutMs) {
  for (h::ChildProcess& child : started) {
    h::WaitForWindow(
        child.pid(), [&](const h::WindowInfo& window) { return window.className == className; }, timeoutMs);
  }
}

// What the loop below has seen, so that each box and window is reported once.
struct Seen {
  std::set<HWND> boxes;
  std::set<HWND> windows;
  ULONGLONG lastEvent = GetTickCount64();
};

// Reports and answers a new box of the process; true when there was one.
bool HandleBox(DWORD pid, const Options& options, Seen& seen) {
  bool shown = false;
  for (const auto& window : h::TopLevelWindows(pid)) {
    if (!window.visible || window.className != L"#32770" || seen.boxes.count(window.hwnd)) continue;
    // Its icon is read from the screen: the windows of other tools of a
    // selection, centred as the box is, must not cover it.
    SetWindowPos(window.hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    shown = true;
  }
  if (!shown) return false;
  const auto box = h::WaitForMessageBox(pid, 5000);
  if (!box || !seen.boxes.insert(box->hwnd).second) return false;
  ReportBox(*box);
  seen.lastEvent = GetTickCount64();
  if (!options.pressOk) return true;
  const bool offered = std::find(box->buttons.begin(), box->buttons.end(), options.answer) != box->buttons.end();
  h::PressButton(*box, offered ? options.answer : IDOK);
  return true;
}

// Reports the process's new visible windows; the ones open, for closing them.
void HandleWindows(DWORD pid, Seen& seen, std::vector<HWND>& open) {
  for (const auto& window : h::TopLevelWindows(pid)) {
    if (!window.visible || window.className == L"#32770") continue;
    open.push_back(window.hwnd);
    if (seen.windows.insert(window.hwnd).second) {
      Print(L"window: " + window.caption + L" (" + std::to_wstring(window.clientSize.cx) + L"x" +
            std::to_wstring(window.clientSize.cy) + L" client)");
      seen.lastEvent = GetTickCount64();
    }
  }
}

// Answers boxes until every started program has ended; false when it had to kill them.
bool PlayUntilAllEnd(std::vector<h::ChildProcess>& started, const Options& options) {
  Watched watched(started);
  Seen seen;
  bool closeSent = false;
  while (watched.AnyStartedRunning()) {
    std::vector<HWND> open;
    bool boxShown = false;
    for (const DWORD pid : watched.Running()) {
      boxShown = HandleBox(pid, options, seen) || boxShown;
      HandleWindows(pid, seen, open);
    }
    if (boxShown) closeSent = false;
    Sleep(10);
    if (GetTickCount64() - seen.lastEvent < options.timeoutMs) continue;
    if (!closeSent && !open.empty()) {
      for (HWND hwnd : open) PostMessageW(hwnd, WM_CLOSE, 0, 0);
      closeSent = true;
      seen.lastEvent = GetTickCount64();
      continue;
    }
    watched.KillAll();
    return false;
  }
  return true;
}

}  // namespace

int wmain() {
  Options options;
  if (!ParseOptions(GetCommandLineW(), options)) {
    Print(
        L"usage: kitrun [--env NAME=VALUE]... [--cwd DIR] [--no-ok] [--answer yes|no] [--limited] "
        L"[--hold MUTEX --until-window CLASS] [--timeout MS] [--unquote] -- COMMAND LINE...");
    return kExitUsage;
  }

  zelvane::win::UniqueKernelHandle mutex;
  if (!options.heldMutex.empty()) {
    mutex.reset(CreateMutexW(nullptr, TRUE, options.heldMutex.c_str()));
    if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) {
      Print(L"cannot hold " + options.heldMutex);
      return kExitStartFailed;
    }
  }
  std::vector<h::ChildProcess> started;
  try {
    started = StartAll(options);
  } catch (const std::system_error& error) {
    Print(L"cannot start: " + h::FromUtf8(error.what()));
    return kExitStartFailed;
  }
  if (mutex) {
    WaitForWindows(started, options.untilWindow, options.timeoutMs);
    ReleaseMutex(mutex.get());
  }

  if (!PlayUntilAllEnd(started, options)) {
    Print(L"timed out: killed");
    return kExitTimedOut;
  }
  // In the order they were started.
  DWORD first = 0;
  for (size_t i = 0; i < started.size(); ++i) {
    const DWORD code = started[i].WaitForExit(0).value_or(kExitTimedOut);
    Print(L"exit code: " + std::to_wstring(code));
    if (i == 0) first = code;
  }
  return static_cast<int>(first);
}
