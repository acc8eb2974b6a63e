// Measures Allow side by side with the limits it is held against, under the
// same prefix and stand-in firewall, and prints a Markdown table with each
// goal, the measured figure and whether it is met, then why where it is not.
//
//   bench_driver.exe [--runs N]      N pairs per figure, default 5
//
// Every figure comes from pairs of runs, a kit run then a limit run, the rule
// set seeded afresh before each. Times are medians with their min-max; a
// ratio is the median (and the min) of the pairs' own ratios, so that a slow
// moment of the shared machine weighs on one pair only. Every run is checked
// after it ends: exit code 0, and for Allow and bare_allow each path's two
// rules stored under its name. The rows are a table of measures (in wmain):
// each its runs, the figure it shows of them and its goal, printed by one loop.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "tests/testbed/firewall/model.h"
#include "tests/testbed/harness/harness.h"

namespace {

namespace harness = zelvane::harness;
namespace standin = zelvane::standin;

constexpr DWORD kTimeoutMs = 120000;
constexpr wchar_t kWork[] = L"C:\\bench";
constexpr wchar_t kState[] = L"C:\\bench\\firewall.txt";
// CreateProcessW takes at most 32,767 characters, the terminating null included.
constexpr size_t kLongestCommandLine = 32766;

std::wstring KitFolder() { return harness::FromUnixPath(ZELVANE_KIT_DIR_UNIX); }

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
  HWND found;
};

BOOL CALLBACK MatchBox(HWND window, LPARAM parameter) {
  auto& search = *reinterpret_cast<Search*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search.pid || !IsWindowVisible(window)) return TRUE;
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  if (std::wstring(className) != L"#32770") return TRUE;
  search.found = window;
  return FALSE;
}

// A tight poll of our own: the harness's box wait lets the text settle first,
// which would add its own delay to every figure.
HWND FindVisibleBox(DWORD pid) {
  Search search{pid, nullptr};
  EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Under Wine an ended process reports no memory: read while the box is up,
// after all of a program's work is done.
SIZE_T PeakWorkingSet(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!K32GetProcessMemoryInfo(process, &counters, sizeof(counters))) return 0;
  return counters.PeakWorkingSetSize;
}

// The paths of a run, and what the rule set must hold after it.
struct Paths {
  std::vector<std::wstring> paths;
  std::wstring Tail() const {
    std::wstring tail;
    for (const std::wstring& path : paths) tail += L" " + path;
    return tail;
  }
};

std::u16string U16(const std::wstring& text) { return {text.begin(), text.end()}; }

void SeedRules(int count) {
  standin::Firewall firewall;
  for (int i = 0; i < count; ++i) {
    auto rule = std::make_shared<standin::Rule>();
    const std::u16string number = U16(std::to_wstring(i));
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

// Each path has its inbound and its outbound rule under the file's name, the
// seeded rules are all still there, and nothing else is.
bool PairsStored(const Paths& run, int seeded, std::string& why) {
  standin::Firewall firewall;
  std::string error;
  if (!standin::Load(kState, firewall, error)) {
    why = "state file: " + error;
    return false;
  }
  std::unordered_set<std::u16string> paths;
  for (const std::wstring& path : run.paths) paths.insert(U16(path));
  size_t named = 0;
  for (const standin::RulePtr& rule : firewall.rules) {
    if (!rule->applicationNameSet || !paths.count(rule->applicationName)) continue;
    const std::u16string& path = rule->applicationName;
    if (rule->name == path.substr(path.rfind(u'\\') + 1) && rule->enabled && rule->action == 1) ++named;
  }
  const size_t expected = 2 * run.paths.size();
  if (named != expected || firewall.rules.size() != expected + seeded) {
    why = std::to_string(named) + " of " + std::to_string(expected) + " new rules named, " +
          std::to_string(firewall.rules.size()) + " rules in all";
    return false;
  }
  return true;
}

struct Sample {
  double toBoxMs = 0;   // from CreateProcess until the box is up
  double toExitMs = 0;  // from OK until the process has ended
  double peakKiB = 0;
  bool ok = false;
};

// One start: waits for the box, reads the peak working set, presses the
// button (OK, or No to a question) and waits for the end; then checks the
// exit code and, where given, the rules.
Sample RunOnce(const std::wstring& commandLine, const std::function<bool(std::string&)>& check, WORD button = IDOK,
               DWORD expectedExit = 0) {
  Sample sample;
  const harness::Environment environment = {{L"ZELVANE_STANDIN_STATE", kState}};
  const double started = NowMs();
  harness::ChildProcess process = harness::ChildProcess::Start(commandLine, kWork, environment);
  HWND box = nullptr;
  while (!(box = FindVisibleBox(process.pid()))) {
    if (!process.Running() || NowMs() - started > kTimeoutMs) {
      std::fprintf(stderr, "no box from %ls\n", commandLine.substr(0, 120).c_str());
      return sample;
    }
    Sleep(1);
  }
  sample.toBoxMs = NowMs() - started;
  sample.peakKiB = PeakWorkingSet(process.handle()) / 1024.0;
  const double dismissed = NowMs();
  PostMessageW(box, WM_COMMAND, button, 0);
  const std::optional<DWORD> exitCode = process.WaitForExit(kTimeoutMs);
  if (!exitCode) return sample;
  sample.toExitMs = NowMs() - dismissed;
  std::string why;
  if (*exitCode != expectedExit) {
    why = "exit code " + std::to_string(*exitCode);
  } else if (check && !check(why)) {
    if (why.empty()) why = "check failed";
  } else {
    sample.ok = true;
  }
  if (!sample.ok) std::fprintf(stderr, "%s: %ls\n", why.c_str(), commandLine.substr(0, 120).c_str());
  return sample;
}

struct Spread {
  double median = 0, low = 0, high = 0;
};

Spread Summarise(std::vector<double> values) {
  Spread spread;
  if (values.empty()) return spread;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  spread.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  spread.low = values.front();
  spread.high = values.back();
  return spread;
}

using Reading = double (*)(const Sample&);
double ToBox(const Sample& s) { return s.toBoxMs; }
double ToExit(const Sample& s) { return s.toBoxMs + s.toExitMs; }
double Peak(const Sample& s) { return s.peakKiB; }

// Kit and limit runs in pairs; a pair counts only when both runs passed.
struct Pairs {
  std::vector<Sample> kit, limit;
  int failed = 0;

  Spread Kit(Reading figure) const { return Of(kit, figure); }
  Spread Limit(Reading figure) const { return Of(limit, figure); }
  Spread Ratio(Reading figure) const {
    std::vector<double> ratios;
    for (size_t i = 0; i < kit.size(); ++i) ratios.push_back(figure(kit[i]) / figure(limit[i]));
    return Summarise(ratios);
  }
  // The median of the pairs' differences, kit minus limit.
  double Difference(Reading figure) const {
    std::vector<double> differences;
    for (size_t i = 0; i < kit.size(); ++i) differences.push_back(figure(kit[i]) - figure(limit[i]));
    return Summarise(differences).median;
  }

 private:
  static Spread Of(const std::vector<Sample>& samples, Reading figure) {
    std::vector<double> values;
    for (const Sample& s : samples) values.push_back(figure(s));
    return Summarise(values);
  }
};

using Check = std::function<bool(std::string&)>;

// What the runs of a figure are: Allow's command line and the limit's, the
// rules of other programs seeded before each run, and the paths whose pair
// a run must leave stored.
struct Runs {
  std::wstring kit;
  std::wstring limit;
  const char* limitName = "";  // minimal_box or bare_allow
  int seeded = 0;
  Paths stored;
  bool limitStores = true;  // bare_allow stores the pairs too; minimal_box does no firewall work
  bool kitAsks = false;     // the kit run ends at its question, answered No (exit code 1)
};

Check Stored(const Paths& run, int seeded) {
  return [run, seeded](std::string& why) { return PairsStored(run, seeded, why); };
}

Pairs RunPairs(const Runs& runs, int count) {
  const Check kitCheck = Stored(runs.stored, runs.seeded);
  const Check limitCheck = runs.limitStores ? kitCheck : nullptr;
  Pairs pairs;
  for (int i = 0; i < count; ++i) {
    SeedRules(runs.seeded);
    const Sample k = runs.kitAsks ? RunOnce(runs.kit, nullptr, IDNO, 1) : RunOnce(runs.kit, kitCheck);
    SeedRules(runs.seeded);
    const Sample l = RunOnce(runs.limit, limitCheck);
    if (k.ok && l.ok) {
      pairs.kit.push_back(k);
      pairs.limit.push_back(l);
    } else {
      ++pairs.failed;
    }
  }
  return pairs;
}

// Each set of runs is made once, when the first row that shows it comes;
// later rows show other figures of the same pairs.
class PairsMade {
 public:
  explicit PairsMade(int count) : count_(count) {}
  const Pairs& Of(const Runs& runs) {
    const auto key = std::make_tuple(runs.kit, runs.limit, runs.seeded);
    // The same command lines always make the same kind of run.
    auto found = made_.find(key);
    if (found == made_.end()) found = made_.emplace(key, RunPairs(runs, count_)).first;
    return found->second;
  }

 private:
  int count_;
  std::map<std::tuple<std::wstring, std::wstring, int>, Pairs> made_;
};

std::string Format(const char* format, double value) {
  char text[96];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Ms(const Spread& s) {
  return Format("%.0f ms", s.median) + Format(" (%.0f–", s.low) + Format("%.0f)", s.high);
}
std::string KiB(const Spread& s) { return Format("%.0f KiB", s.median); }
std::string Times(const Spread& ratio) { return Format("%.2f×", ratio.median) + Format(" (%.2f×)", ratio.low); }
std::string Grouped(size_t number) {
  std::string digits = std::to_string(number);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits;
}

std::string FailedNote(const Pairs& pairs) {
  return pairs.failed ? " [" + std::to_string(pairs.failed) + " pairs failed, left out]" : "";
}

// The slope of the least-squares line through (log x, log y).
double Exponent(const std::vector<double>& x, const std::vector<double>& y) {
  const size_t n = x.size();
  double mx = 0, my = 0;
  for (size_t i = 0; i < n; ++i) {
    mx += std::log(x[i]) / n;
    my += std::log(y[i]) / n;
  }
  double sxy = 0, sxx = 0;
  for (size_t i = 0; i < n; ++i) {
    sxy += (std::log(x[i]) - mx) * (std::log(y[i]) - my);
    sxx += (std::log(x[i]) - mx) * (std::log(x[i]) - mx);
  }
  return sxx > 0 ? sxy / sxx : 0;
}

// What a row shows of its pairs; the growth fit shows the slope over its
// runs instead.
struct Figure {
  double (*of)(const Sample&) = nullptr;
  std::string (*format)(const Spread&) = nullptr;
  // The time rows say how many pairs failed; the memory rows, of the same
  // pairs, do not say it again.
  bool notesFailedPairs = false;
  bool growth = false;
  bool difference = false;  // the ratio column shows the median difference instead
};
constexpr Figure kToBox{ToBox, Ms, true, false};
constexpr Figure kToExit{ToExit, Ms, true, false};
constexpr Figure kPeak{Peak, KiB, false, false};
constexpr Figure kGrowth{nullptr, nullptr, false, true};
constexpr Figure kToBoxMore{ToBox, Ms, true, false, true};

// What a row is held to: the median of the pairs' ratios, the median of
// Allow's own figure, the growth exponent, or nothing.
struct Goal {
  enum Bound { None, Ratio, KitMedian, Exponent } bound = None;
  double most = 0;
  std::string text;
};

// A row of the table. `runs` holds one set of runs; the growth fit's holds
// the 1-path run it is measured above, then each size.
struct Measure {
  std::string name;    // as the list of goals not met names it
  std::string detail;  // the rest of the row's first column
  std::vector<Runs> runs;
  Figure figure;
  Goal goal;
  std::function<std::string(const Pairs&)> why;  // why the goal is not met
};

// A row's cells, the figure its goal bounds, and why it is not met.
struct Result {
  std::string kit, limit, ratio;
  double bounded = 0;
  bool measured = false;  // a pair passed its checks
  std::string why;
};

Result OfPairs(const Measure& measure, const Pairs& p) {
  const Figure& figure = measure.figure;
  const char* limitName = measure.runs.front().limitName;
  Result result{figure.format(p.Kit(figure.of)),
                figure.format(p.Limit(figure.of)) + " " + limitName,
                Times(p.Ratio(figure.of)),
                0,
                !p.kit.empty(),
                ""};
  if (figure.difference) result.ratio = Format("+%.0f ms", p.Difference(figure.of));
  result.bounded = measure.goal.bound == Goal::KitMedian ? p.Kit(figure.of).median : p.Ratio(figure.of).median;
  if (measure.why) result.why = measure.why(p);
  return result;
}

// The slope of log time on log N over the sizes, of the time above each
// program's own 1-path run, and of the whole time in brackets.
Result OfGrowth(const Measure& measure, const std::vector<const Pairs*>& pairs) {
  const Pairs& base = *pairs.front();
  std::vector<double> counts, kitTimes, limitTimes, kitWork, limitWork;
  bool everySize = true;
  for (std::size_t i = 1; i < pairs.size(); ++i) {
    const Pairs& p = *pairs[i];
    everySize = everySize && !p.kit.empty();
    counts.push_back(static_cast<double>(measure.runs[i].stored.paths.size()));
    kitTimes.push_back(p.Kit(ToBox).median);
    limitTimes.push_back(p.Limit(ToBox).median);
    kitWork.push_back(std::max(1.0, p.Kit(ToBox).median - base.Kit(ToBox).median));
    limitWork.push_back(std::max(1.0, p.Limit(ToBox).median - base.Limit(ToBox).median));
  }
  const double kitExponent = Exponent(counts, kitWork);
  Result result{Format("%.2f", kitExponent) + Format(" (%.2f)", Exponent(counts, kitTimes)),
                Format("%.2f", Exponent(counts, limitWork)) + Format(" (%.2f)", Exponent(counts, limitTimes)) + " " +
                    measure.runs.front().limitName,
                "",
                kitExponent,
                true,
                ""};
  // A fit that misses a size meets nothing.
  if (!everySize) result.bounded = HUGE_VAL;
  result.why =
      Format("Allow's time per path above its 1-path run goes from %.0f µs", kitWork.front() * 1000 / counts.front()) +
      Format(" at the smallest size to %.0f µs", kitWork.back() * 1000 / counts.back()) + " at the largest.";
  return result;
}

struct Table {
  std::vector<std::string> notMet;

  void Row(const std::string& measure, const std::string& kit, const std::string& limit, const std::string& ratio,
           const std::string& goal, const std::string& verdict) {
    std::printf("| %s | %s | %s | %s | %s | %s |\n", measure.c_str(), kit.c_str(), limit.c_str(), ratio.c_str(),
                goal.c_str(), verdict.c_str());
  }
  std::string Verdict(bool met, const std::string& measure, const std::string& why) {
    if (met) return "met";
    notMet.push_back("- " + measure + ": " + why);
    return "**not met**";
  }
  // One row: its pairs made or taken from an earlier row, its cells, its verdict.
  void Show(const Measure& measure, PairsMade& made) {
    std::vector<const Pairs*> pairs;
    for (const Runs& runs : measure.runs) pairs.push_back(&made.Of(runs));
    const Result result = measure.figure.growth ? OfGrowth(measure, pairs) : OfPairs(measure, *pairs.front());
    std::string verdict;
    if (measure.goal.bound != Goal::None) {
      // A figure without one pair that passed its checks meets nothing.
      verdict = result.measured
                    ? Verdict(result.bounded <= measure.goal.most, measure.name, result.why)
                    : Verdict(false, measure.name, "no pair of runs passed its checks (see the failed runs).");
    }
    const std::string note = measure.figure.notesFailedPairs ? FailedNote(*pairs.front()) : "";
    Row(measure.name + measure.detail + note, result.kit, result.limit, result.ratio, measure.goal.text, verdict);
  }
};

}  // namespace

// A folder of `programs` programs in ten subfolders among `others` other
// files; the programs' paths, each at most 30 characters.
Paths FolderTree(const std::wstring& root, int programs, int others) {
  Paths paths;
  const auto make = [](const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  };
  for (int d = 0; d < 10; ++d) std::filesystem::create_directories(root + L"\\d" + std::to_wstring(d));
  for (int i = 0; i < programs; ++i) {
    paths.paths.push_back(root + L"\\d" + std::to_wstring(i % 10) + L"\\p" + std::to_wstring(i) + L".exe");
    make(paths.paths.back());
  }
  static const wchar_t* const kEndings[] = {L".dll", L".txt", L".pak", L".png"};
  for (int i = 0; i < others; ++i)
    make(root + L"\\d" + std::to_wstring(i % 10) + L"\\f" + std::to_wstring(i) + kEndings[i % 4]);
  return paths;
}

int wmain(int argc, wchar_t** argv) {
  int runs = 5;
  std::string only;  // only the rows whose name holds this text
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::wstring(argv[i]) == L"--runs") runs = std::max(1, _wtoi(argv[i + 1]));
    if (std::wstring(argv[i]) == L"--only") only = harness::ToUtf8(argv[i + 1]);
  }
  std::filesystem::create_directories(kWork);
  const std::wstring kit = KitFolder();
  const std::wstring own = OwnFolder();
  const std::wstring allow = Quoted(kit, L"Allow.exe");
  const std::wstring minimal = Quoted(own, L"minimal_box.exe");
  const std::wstring bare = Quoted(own, L"bare_allow.exe");

  // Distinct short paths, as many as fit one command line of either program.
  Paths all;
  for (size_t length = std::max(allow.size(), bare.size());;) {
    const std::wstring path = L"C:\\p\\" + std::to_wstring(all.paths.size() + 1) + L".exe";
    if (length + 1 + path.size() > kLongestCommandLine) break;
    length += 1 + path.size();
    all.paths.push_back(path);
  }
  const auto first = [&all](size_t count) {
    return Paths{std::vector<std::wstring>(all.paths.begin(), all.paths.begin() + count)};
  };
  // Allow and bare_allow on the same paths over the same seeded rules.
  const auto onPaths = [&](const Paths& paths, int seeded) {
    return Runs{allow + paths.Tail(), bare + paths.Tail(), "bare_allow", seeded, paths, true};
  };
  const Paths one{{L"C:\\bench\\target.exe"}};
  std::vector<size_t> sizes = {100, 250, 600, 1200};
  sizes.erase(std::remove_if(sizes.begin(), sizes.end(), [&](size_t n) { return n >= all.paths.size(); }), sizes.end());
  sizes.push_back(all.paths.size());

  // Start-up: Allow with one argument that names no program, so that it does
  // all it does to start and report but no firewall work, against a program
  // that only shows the box.
  const Runs startUp{allow + L" y", minimal, "minimal_box", 0, Paths{}, false};
  const auto startUpWhy = [](Figure figure) {
    return [figure](const Pairs& p) {
      return Format("Allow takes %.0f ms longer than the bare box", p.Difference(figure.of)) +
             Format(" (%.2f× in the median pair).", p.Ratio(figure.of).median);
    };
  };
  std::vector<Measure> measures = {
      {"Start-up: 1 argument that is no program, CreateProcess to box up",
       "",
       {startUp},
       kToBox,
       {Goal::Ratio, 1.2, "≤ 1.2×"},
       startUpWhy(kToBox)},
      {"Start-up: the same, to box up plus OK to exit",
       "",
       {startUp},
       kToExit,
       {Goal::Ratio, 1.2, "≤ 1.2×"},
       startUpWhy(kToExit)},
      // One path on an empty rule set, and over 10,000 rules of other programs.
      {"1 path, no rules, to box up (base of the growth fit)", "", {onPaths(one, 0)}, kToBox, {}, nullptr},
      {"1 path over 10,000 rules, to box up",
       "",
       {onPaths(one, 10000)},
       kToBox,
       {Goal::Ratio, 1.2, "≤ 1.2×"},
       [](const Pairs& p) {
         return Format("Allow takes %.0f ms longer than bare_allow", p.Difference(ToBox)) +
                Format(", %.1f µs more per rule walked.", p.Difference(ToBox) * 1000 / 10000);
       }},
  };
  // N distinct paths on an empty rule set, the growth over them, and the memory each takes.
  Measure growth{"Growth exponent, " + Grouped(sizes.front()) + " to " + Grouped(sizes.back()) + " paths",
                 " (fit of log time above the 1-path run on log N; whole time in brackets)",
                 {onPaths(one, 0)},
                 kGrowth,
                 {Goal::Exponent, 1.1, "≤ 1.1"},
                 nullptr};
  std::vector<Measure> peaks;
  for (const size_t n : sizes) {
    const Runs runs = onPaths(first(n), 0);
    measures.push_back({Grouped(n) + " paths, no rules",
                        " (" + Grouped(runs.kit.size()) + " characters), to box up",
                        {runs},
                        kToBox,
                        {Goal::Ratio, 1.3, "≤ 1.3×"},
                        [n](const Pairs& p) {
                          return Format("Allow takes %.0f ms longer than bare_allow", p.Difference(ToBox)) +
                                 Format(", %.0f µs more per path", p.Difference(ToBox) * 1000 / n) +
                                 Format(" (%.2f× in the median pair).", p.Ratio(ToBox).median);
                        }});
    growth.runs.push_back(runs);
    peaks.push_back(
        {"Peak working set, " + Grouped(n) + " paths (box up)",
         "",
         {runs},
         kPeak,
         {Goal::Ratio, 1.5, "≤ 1.5×"},
         [](const Pairs& p) { return Format("Allow's peak is %.0f KiB above bare_allow's.", p.Difference(Peak)); }});
  }
  measures.push_back(growth);
  measures.insert(measures.end(), peaks.begin(), peaks.end());

  // The case people meet: a hundred programs over a rule set of a thousand.
  measures.push_back(
      {"100 paths over 1,000 rules, to box up",
       "",
       {onPaths(first(100), 1000)},
       kToBox,
       {Goal::KitMedian, 2000, "≤ 2 s (median)"},
       [](const Pairs& p) { return Format("Allow took %.0f ms in the median run.", p.Kit(ToBox).median); }});

  // A folder's programs: listing a folder of 1,000 among 20,000 other files
  // and handling them over 1,000 rules, against the same files as arguments.
  const std::wstring folder = std::wstring(kWork) + L"\\f";
  const Paths inFolder = FolderTree(folder, 1000, 20000);
  const std::wstring folderRun = allow + L" /confirmed:1000 /folder " + folder;
  measures.push_back({"A folder of 1,000 programs among 20,000 files over 1,000 rules, to box up",
                      " (against the same programs as arguments)",
                      {Runs{folderRun, allow + inFolder.Tail(), "Allow, arguments", 1000, inFolder, true}},
                      kToBox,
                      {Goal::Ratio, 1.2, "≤ 1.2×"},
                      [](const Pairs& p) {
                        return Format("the folder run takes %.0f ms longer", p.Difference(ToBox)) +
                               Format(" (%.2f× in the median pair).", p.Ratio(ToBox).median);
                      }});
  // The listing alone: the same folder to its question, against the bare box.
  Runs listing{allow + L" /folder " + folder, minimal, "minimal_box", 0, Paths{}, false};
  listing.kitAsks = true;
  measures.push_back({"Listing alone: the same folder to its question",
                      " (more than the bare box: the listing)",
                      {listing},
                      kToBoxMore,
                      {},
                      nullptr});
  if (!only.empty()) {
    std::erase_if(measures, [&only](const Measure& m) { return m.name.find(only) == std::string::npos; });
  }

  // Warm the wineserver, the DLLs and the stand-in once, untimed.
  SeedRules(0);
  RunOnce(allow + one.Tail(), nullptr);
  RunOnce(bare + one.Tail(), nullptr);
  RunOnce(minimal, nullptr);

  std::printf(
      "%d pairs per figure, each a kit run then a limit run; times are medians (min–max), "
      "ratios the median (min) of the pairs' ratios.\n\n",
      runs);
  std::printf("| Measure | Kit (Allow) | Limit | Ratio | Goal | Goal met |\n|---|---|---|---|---|---|\n");
  Table table;
  PairsMade made(runs);
  for (const Measure& measure : measures) table.Show(measure, made);

  std::printf("\nPeak working set: PeakWorkingSetSize (K32GetProcessMemoryInfo) read while the box is up.\n");
  if (table.notMet.empty()) {
    std::printf("\nEvery goal met.\n");
  } else {
    std::printf("\nNot met, and why:\n\n");
    for (const std::string& line : table.notMet) std::printf("%s\n", line.c_str());
  }
  return 0;
}
