// Measures the kit's programs side by side with the limits they are held
// against, under the same prefix and stand-in firewall, and prints a Markdown
// table. Each figure is the median of several runs with its min-max spread.
//
//   bench_driver.exe [--runs N]
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/testbed/firewall/model.h"
#include "tests/testbed/harness/harness.h"

namespace {

namespace harness = zelvane::harness;
namespace standin = zelvane::standin;

constexpr DWORD kTimeoutMs = 120000;
constexpr wchar_t kWork[] = L"C:\\bench";
constexpr wchar_t kState[] = L"C:\\bench\\firewall.txt";
constexpr wchar_t kTarget[] = L" C:\\bench\\target.exe";

std::wstring KitFolder() {
  std::wstring path = L"Z:" + harness::FromUtf8(ZELVANE_KIT_DIR_UNIX);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path().wstring();
}

std::wstring Quoted(const std::wstring& folder, const wchar_t* program) {
  return L"\"" + folder + L"\\" + program + L"\"";
}

double NowMs() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / frequency;
}

struct Search {
  DWORD pid;
  bool messageBox;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
  auto& search = *reinterpret_cast<Search*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search.pid || !IsWindowVisible(window)) return TRUE;
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  if ((std::wstring(className) == L"#32770") != search.messageBox) return TRUE;
  search.found = window;
  return FALSE;
}

// A tight poll of our own: the harness's box wait lets the text settle first,
// which would add its own delay to every figure.
HWND FindVisibleWindow(DWORD pid, bool messageBox) {
  Search search{pid, messageBox, nullptr};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

SIZE_T PeakWorkingSet(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!K32GetProcessMemoryInfo(process, &counters, sizeof(counters))) return 0;
  return counters.PeakWorkingSetSize;
}

struct Sample {
  double toWindowMs = 0;  // from CreateProcess until the box (or window) is up
  double toExitMs = 0;    // from OK (or close) until the process has ended
  SIZE_T peakWorkingSet = 0;
  bool afterExit = false;  // the peak was read from the ended process
  bool ok = false;
};

// One start: waits for the box (or, for a window program, its window),
// dismisses it and waits for the end.
Sample RunOnce(const std::wstring& commandLine, bool messageBox = true) {
  Sample sample;
  const harness::Environment environment = {{L"ZELVANE_STANDIN_STATE", kState}};
  const double started = NowMs();
  harness::ChildProcess process = harness::ChildProcess::Start(commandLine, kWork, environment);
  HWND window = nullptr;
  while (!(window = FindVisibleWindow(process.pid(), messageBox))) {
    if (!process.Running() || NowMs() - started > kTimeoutMs) return sample;
    Sleep(1);
  }
  sample.toWindowMs = NowMs() - started;
  const SIZE_T peakWhileUp = PeakWorkingSet(process.handle());
  const double dismissed = NowMs();
  if (messageBox) {
    PostMessageW(window, WM_COMMAND, IDOK, 0);
  } else {
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  if (!process.WaitForExit(kTimeoutMs)) return sample;
  sample.toExitMs = NowMs() - dismissed;
  const SIZE_T peakAfter = PeakWorkingSet(process.handle());
  sample.afterExit = peakAfter != 0;
  sample.peakWorkingSet = peakAfter ? peakAfter : peakWhileUp;
  sample.ok = true;
  return sample;
}

struct Spread {
  double median = 0, low = 0, high = 0;
  int failed = 0;
};

Spread Summarise(std::vector<double> values, int failed) {
  Spread spread;
  spread.failed = failed;
  if (values.empty()) return spread;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  spread.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  spread.low = values.front();
  spread.high = values.back();
  return spread;
}

struct Series {
  std::vector<Sample> samples;
  Spread Of(const std::function<double(const Sample&)>& figure) const {
    std::vector<double> values;
    int failed = 0;
    for (const Sample& s : samples) {
      if (s.ok) {
        values.push_back(figure(s));
      } else {
        ++failed;
      }
    }
    return Summarise(values, failed);
  }
  Spread ToWindow() const {
    return Of([](const Sample& s) { return s.toWindowMs; });
  }
  Spread Total() const {
    return Of([](const Sample& s) { return s.toWindowMs + s.toExitMs; });
  }
  Spread PeakKiB() const {
    return Of([](const Sample& s) { return s.peakWorkingSet / 1024.0; });
  }
  bool AllAfterExit() const {
    return std::all_of(samples.begin(), samples.end(), [](const Sample& s) { return s.afterExit; });
  }
};

void SeedRules(int count) {
  standin::Firewall firewall;
  for (int i = 0; i < count; ++i) {
    auto rule = std::make_shared<standin::Rule>();
    const std::u16string number(reinterpret_cast<const char16_t*>(std::to_wstring(i).c_str()));
    rule->name = u"app" + number + u".exe";
    // Every tenth rule names no program, as port and service rules do.
    if (i % 10 != 9) {
      rule->applicationName = u"C:\\apps\\app" + number + u".exe";
      rule->applicationNameSet = true;
    }
    rule->enabled = true;
    firewall.rules.push_back(std::move(rule));
  }
  if (!standin::Save(kState, firewall)) std::fprintf(stderr, "cannot write the state file\n");
}

// Runs the two command lines alternately, each `runs` times, reseeding before each start.
std::pair<Series, Series> SideBySide(const std::wstring& kit, const std::wstring& limit, int runs,
                                     const std::function<void()>& seed) {
  Series kitSeries, limitSeries;
  for (int i = 0; i < runs; ++i) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool kitTurn = (turn == 0) == (i % 2 == 0);
      seed();
      (kitTurn ? kitSeries : limitSeries).samples.push_back(RunOnce(kitTurn ? kit : limit));
    }
  }
  return {kitSeries, limitSeries};
}

std::string Ms(const Spread& s) {
  char text[96];
  std::snprintf(text, sizeof text, "%.0f ms (%.0f–%.0f)", s.median, s.low, s.high);
  std::string result = text;
  if (s.failed) result += " [" + std::to_string(s.failed) + " failed]";
  return result;
}

std::string Fixed(double value, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Verdict(bool met) { return met ? "met" : "**not met**"; }

void Row(const std::string& measure, const std::string& kit, const std::string& limit, const std::string& ratio,
         const std::string& goal, const std::string& verdict) {
  std::printf("| %s | %s | %s | %s | %s | %s |\n", measure.c_str(), kit.c_str(), limit.c_str(), ratio.c_str(),
              goal.c_str(), verdict.c_str());
}

// Linear when the cost per item of the long step stays within a factor of
// 1.5 of that of the short step.
bool Linear(double shortStepPerItem, double longStepPerItem) {
  if (shortStepPerItem <= 0) return longStepPerItem <= 0;
  const double ratio = longStepPerItem / shortStepPerItem;
  return ratio >= 1 / 1.5 && ratio <= 1.5;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int runs = 7;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::wstring(argv[i]) == L"--runs") runs = std::max(1, _wtoi(argv[i + 1]));
  }
  std::filesystem::create_directories(kWork);
  const std::wstring kit = KitFolder();
  const std::wstring own = OwnFolder();
  const std::wstring allow = Quoted(kit, L"Allow.exe");
  const std::wstring minimal = Quoted(own, L"minimal_box.exe");
  const std::wstring bare = Quoted(own, L"bare_walk.exe");
  const auto emptyFirewall = [] { SeedRules(0); };

  // Warm the wineserver, the DLLs and the stand-in once, untimed.
  emptyFirewall();
  RunOnce(allow + kTarget);
  RunOnce(minimal);

  std::printf("%d runs per figure; median (min–max).\n\n", runs);
  std::printf("| Measure | Kit | Limit | Ratio | Goal | Goal met |\n|---|---|---|---|---|---|\n");

  // Start-up: one argument, empty rule set.
  const auto [startKit, startLimit] = SideBySide(allow + kTarget, minimal, runs, emptyFirewall);
  {
    const Spread k = startKit.ToWindow(), l = startLimit.ToWindow();
    Row("Start-up: CreateProcess to box up (Allow, 1 argument, no rules)", Ms(k), Ms(l) + " minimal_box",
        Fixed(k.median / l.median, "%.2f×"), "≤ 1.2×", Verdict(k.median <= 1.2 * l.median));
    const Spread kt = startKit.Total(), lt = startLimit.Total();
    Row("Start-up: to box up plus OK to exit", Ms(kt), Ms(lt) + " minimal_box", Fixed(kt.median / lt.median, "%.2f×"),
        "≤ 1.2×", Verdict(kt.median <= 1.2 * lt.median));
  }

  // The walk.
  const int ruleCounts[] = {100, 1000, 10000};
  double walkKit[3] = {}, walkBare[3] = {};
  for (int i = 0; i < 3; ++i) {
    const int count = ruleCounts[i];
    const auto [k, l] = SideBySide(allow + kTarget, bare, runs, [count] { SeedRules(count); });
    const Spread ks = k.ToWindow(), ls = l.ToWindow();
    walkKit[i] = ks.median;
    walkBare[i] = ls.median;
    Row("Walk: Allow over " + std::to_string(count) + " rules, to box up", Ms(ks), Ms(ls) + " bare_walk",
        Fixed(ks.median / ls.median, "%.2f×"), "≤ 1.5×", Verdict(ks.median <= 1.5 * ls.median));
  }
  // What the tools' per-rule message processing alone adds to the bare loop.
  for (const int count : {1000, 10000}) {
    Series series;
    for (int r = 0; r < runs; ++r) {
      SeedRules(count);
      series.samples.push_back(RunOnce(bare + L" /messages"));
    }
    const Spread s = series.ToWindow();
    Row("Walk, for reference: bare_walk with message processing per rule, " + std::to_string(count) + " rules", "",
        Ms(s), "", "", "");
  }
  {
    const double shortStep = (walkKit[1] - walkKit[0]) / 900, longStep = (walkKit[2] - walkKit[1]) / 9000;
    const double bareShort = (walkBare[1] - walkBare[0]) / 900, bareLong = (walkBare[2] - walkBare[1]) / 9000;
    Row("Walk: cost per rule, 100→1,000 and 1,000→10,000",
        Fixed(shortStep * 1000, "%.0f µs") + " and " + Fixed(longStep * 1000, "%.0f µs"),
        Fixed(bareShort * 1000, "%.0f µs") + " and " + Fixed(bareLong * 1000, "%.0f µs"),
        Fixed(longStep / shortStep, "%.2f×") + " (long/short step)", "linear (0.67–1.5×)",
        Verdict(Linear(shortStep, longStep)));
  }

  // Arguments: every tenth one accepted (the same short path, so the rule set
  // stays at one pair), the rest not; short, to stay under 32,767 characters.
  const int argumentCounts[] = {1, 100, 9000};
  double argumentTotal[3] = {};
  for (int i = 0; i < 3; ++i) {
    std::wstring line = allow;
    for (int a = 0; a < argumentCounts[i]; ++a) line += a % 10 == 0 ? L" x.exe" : L" y";
    Series series;
    for (int r = 0; r < runs; ++r) {
      emptyFirewall();
      series.samples.push_back(RunOnce(line));
    }
    const Spread s = series.ToWindow();
    argumentTotal[i] = s.median;
    Row("Arguments: " + std::to_string(argumentCounts[i]) + " (" + std::to_string((argumentCounts[i] + 9) / 10) +
            " accepted), " + std::to_string(line.size()) + " characters, to box up",
        Ms(s) + ", " + Fixed(s.median / argumentCounts[i], "%.2f ms") + " per argument", "", "", "", "");
  }
  {
    const double shortStep = (argumentTotal[1] - argumentTotal[0]) / 99;
    const double longStep = (argumentTotal[2] - argumentTotal[1]) / 8900;
    Row("Arguments: cost per argument, 1→100 and 100→9,000",
        Fixed(shortStep * 1000, "%.0f µs") + " and " + Fixed(longStep * 1000, "%.0f µs"), "",
        Fixed(longStep / shortStep, "%.2f×") + " (long/short step)", "linear (0.67–1.5×)",
        Verdict(Linear(shortStep, longStep)));
  }

  // File size and peak working set.
  const auto fileKiB = [](const std::wstring& quoted) {
    std::error_code error;
    const auto size = std::filesystem::file_size(quoted.substr(1, quoted.size() - 2), error);
    return error ? -1.0 : size / 1024.0;
  };
  Series minimalMemory = startLimit;
  const Spread minimalPeak = minimalMemory.PeakKiB();
  const double minimalSize = fileKiB(minimal);
  bool allAfterExit = minimalMemory.AllAfterExit();
  struct Program {
    const wchar_t* file;
    std::wstring arguments;
    bool messageBox;
  };
  const Program programs[] = {{L"Allow.exe", kTarget, true},
                              {L"Block.exe", kTarget, true},
                              {L"Remove.exe", kTarget, true},
                              {L"Verbhook.exe", L"", false}};
  for (const Program& program : programs) {
    const std::wstring quoted = Quoted(kit, program.file);
    const double size = fileKiB(quoted);
    if (size < 0) continue;
    Row(std::string("Size: ") + harness::ToUtf8(program.file), Fixed(size, "%.1f KiB"),
        Fixed(minimalSize, "%.1f KiB") + " minimal_box", Fixed(size / minimalSize, "%.1f×"), "≤ 256 KiB",
        Verdict(size <= 256));
    Series memory;
    if (std::wstring(program.file) == L"Allow.exe") {
      memory = startKit;
    } else {
      for (int r = 0; r < runs; ++r) {
        emptyFirewall();
        memory.samples.push_back(RunOnce(quoted + program.arguments, program.messageBox));
      }
    }
    allAfterExit = allAfterExit && memory.AllAfterExit();
    const Spread peak = memory.PeakKiB();
    Row(std::string("Peak working set: ") + harness::ToUtf8(program.file) +
            (program.messageBox ? " (1 argument)" : " (window, then closed)"),
        Fixed(peak.median, "%.0f KiB") + Fixed(peak.low, " (%.0f–") + Fixed(peak.high, "%.0f)"),
        Fixed(minimalPeak.median, "%.0f KiB") + " minimal_box", Fixed(peak.median / minimalPeak.median, "%.2f×"),
        "≤ 1.5×", Verdict(peak.median <= 1.5 * minimalPeak.median));
  }
  std::printf("\nPeak working set read %s.\n",
              allAfterExit ? "from each child after it ended (K32GetProcessMemoryInfo)"
                           : "while the box or window was up where the ended process gave none");
  return 0;
}
