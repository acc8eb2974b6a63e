// kitrun: starts a program with an exact command line and reports, as text,
// the message boxes and windows it shows and the code it exits with.
//
//   kitrun [--env NAME=VALUE]... [--cwd DIR] [--no-ok] [--timeout MS] [--unquote] -- COMMAND LINE
//
// Everything after " -- " in kitrun's own raw command line is passed on
// untouched. --unquote instead decodes it as one argument, which is what
// arrives when a Unix shell runs kitrun through wine (wine escapes the quotes
// in each argument and quotes those with blanks).
#include <windows.h>

#include <set>
#include <string>
#include <system_error>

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
  DWORD timeoutMs = 10000;
  std::wstring commandLine;
};

bool ParseOptions(const std::wstring& line, Options& options) {
  size_t position = SkipProgramName(line);
  bool unquote = false;
  std::wstring value, raw;
  while (NextArgument(line, position, value, raw)) {
    if (raw == L"--") {
      // Exactly one blank separates the marker from the command line.
      if (position < line.size()) ++position;
      options.commandLine = line.substr(position);
      if (unquote) {
        size_t inner = 0;
        std::wstring decoded;
        options.commandLine = NextArgument(options.commandLine, inner, decoded, raw) ? decoded : L"";
      }
      return !options.commandLine.empty();
    }
    std::wstring argument = value;
    auto takeValue = [&](std::wstring& out) { return NextArgument(line, position, out, raw); };
    if (argument == L"--no-ok") {
      options.pressOk = false;
    } else if (argument == L"--unquote") {
      unquote = true;
    } else if (argument == L"--cwd") {
      if (!takeValue(options.directory)) return false;
    } else if (argument == L"--timeout") {
      std::wstring number;
      if (!takeValue(number)) return false;
      options.timeoutMs = static_cast<DWORD>(wcstoul(number.c_str(), nullptr, 10));
    } else if (argument == L"--env") {
      std::wstring assignment;
      if (!takeValue(assignment)) return false;
      size_t equals = assignment.find(L'=', 1);
      if (equals == std::wstring::npos) return false;
      options.environment.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
    } else {
      return false;
    }
  }
  return false;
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
}

}  // namespace

int wmain() {
  Options options;
  if (!ParseOptions(GetCommandLineW(), options)) {
    Print(
        L"usage: kitrun [--env NAME=VALUE]... [--cwd DIR] [--no-ok] [--timeout MS] [--unquote] -- "
        L"COMMAND LINE");
    return kExitUsage;
  }

  h::ChildProcess child;
  try {
    child = h::ChildProcess::Start(options.commandLine, options.directory, options.environment);
  } catch (const std::system_error& error) {
    Print(L"cannot start: " + h::FromUtf8(error.what()));
    return kExitStartFailed;
  }

  std::set<HWND> reportedBoxes;
  std::set<HWND> reportedWindows;
  ULONGLONG lastEvent = GetTickCount64();
  bool closeSent = false;
  for (;;) {
    if (auto code = child.WaitForExit(0)) {
      Print(L"exit code: " + std::to_wstring(*code));
      return static_cast<int>(*code);
    }
    if (auto box = h::WaitForMessageBox(child.pid(), 300)) {
      if (reportedBoxes.insert(box->hwnd).second) {
        ReportBox(*box);
        lastEvent = GetTickCount64();
        closeSent = false;
      }
      if (options.pressOk) {
        h::PressOk(*box);
        continue;
      }
    }
    std::vector<HWND> open;
    for (const auto& window : h::TopLevelWindows(child.pid())) {
      if (!window.visible || window.className == L"#32770") continue;
      open.push_back(window.hwnd);
      if (reportedWindows.insert(window.hwnd).second) {
        Print(L"window: " + window.caption + L" (" + std::to_wstring(window.clientSize.cx) + L"x" +
              std::to_wstring(window.clientSize.cy) + L" client)");
        lastEvent = GetTickCount64();
      }
    }
    if (GetTickCount64() - lastEvent < options.timeoutMs) continue;
    if (!closeSent && !open.empty()) {
      for (HWND hwnd : open) PostMessageW(hwnd, WM_CLOSE, 0, 0);
      closeSent = true;
      lastEvent = GetTickCount64();
      continue;
    }
    child.Kill();
    Print(L"timed out: killed");
    return kExitTimedOut;
  }
}
