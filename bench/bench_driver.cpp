// Measures Allow, Block and Remove side by side with the limits they are held
// against, under the same prefix and stand-in firewall, and prints a Markdown
// table with each goal, the measured figure and whether it is met, then why
// where it is not.
//
//   bench_driver.exe [--runs N] [--only TEXT]
//
// N rounds per figure, default 5; with --only, just the rows whose name
// holds TEXT (in any case), and exit code 3 with the rows' names when none
// does.
//
// Every figure comes from rounds of runs: a kit run, then its limit's, then,
// where the limit has a twin that makes each rule by CoCreateInstance, the
// twin's; the rule set seeded afresh before each, made in rounds of every
// set. Times are medians with their min-max; a ratio is the median (and the
// min) of the rounds' own ratios, so that a slow moment of the shared machine
// weighs on one round only. Every run is checked after it ends: exit code 0,
// and for the firewall runs each path's two rules stored under its name with
// the tool's action (none after Remove) and the other programs' rules all
// still there. The rows are a table of measures, made by a function per
// group of rows: each its runs, the figure it shows of them and its goals,
// printed by one loop.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "shared/core/elevated_retry.h"
#include "tests/programs/kit_fixture.h"
#include "tests/testbed/firewall/model.h"
#include "tests/testbed/harness/harness.h"

namespace {

namespace fixture = zelvane::programs;
namespace harness = zelvane::harness;
namespace standin = zelvane::standin;

constexpr DWORD kTimeoutMs = 120000;
constexpr wchar_t kWork[] = L"C:\\bench";
constexpr wchar_t kState[] = L"C:\\bench\\firewall.txt";
// The longest command line CreateProcessW starts, its terminating null left out.
constexpr size_t kLongestCommandLineLength = zelvane::kLongestCommandLine - 1;

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path().wstring();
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
  // The arguments as a drop onto the program passes them: quoted where a
  // path holds a blank.
  std::wstring Tail() const {
    std::wstring tail;
    for (const std::wstring& path : paths)
      tail += path.find(L' ') == std::wstring::npos ? L" " + path : L" \"" + path + L"\"";
    return tail;
  }
};

std::u16string U16(const std::wstring& text) { return {text.begin(), text.end()}; }

// The installed programs the rows make up, for the machine's rule set and
// for the paths under C:\Program Files: the programs take the vendors in
// turn, and the next product after each round of them.
constexpr const wchar_t* kVendors[] = {L"Contoso",         L"Fabrikam",  L"Northwind Traders", L"Litware",
                                       L"Adventure Works", L"Proseware", L"Tailspin Toys",     L"Wide World Importers"};
constexpr const wchar_t* kProducts[] = {L"Media Player",   L"Sync Client", L"Game Launcher", L"Backup Agent",
                                        L"Remote Desktop", L"Chat",        L"Studio",        L"Photo Editor"};
std::wstring VendorOf(size_t program) { return kVendors[program % std::size(kVendors)]; }
std::wstring ProductOf(size_t program) { return kProducts[(program / std::size(kVendors)) % std::size(kProducts)]; }

std::u16string FileName(const std::u16string& path) { return path.substr(path.rfind(u'\\') + 1); }

// A rule of the stand-in with everything a tool's rule has.
standin::RulePtr ProgramRule(const std::u16string& name, const std::u16string& path, std::int32_t action,
                             std::int32_t direction) {
  auto rule = std::make_shared<standin::Rule>();
  rule->name = name;
  rule->description = name;
  rule->applicationName = path;
  rule->applicationNameSet = true;
  rule->enabled = true;
  rule->action = action;
  rule->direction = direction;
  rule->edgeTraversal = direction == 1;
  return rule;
}

// What a machine's own rule set grows to: the Windows 10 seed, then rules of
// installed programs in the shapes they come in, cycling, until `total`.
// Most are the firewall's prompt (the program's name on four inbound rules,
// TCP and UDP, allowed on private and blocked on public networks); others an
// installer's pair by %ProgramFiles%, a service's rule of svchost.exe with
// its service name, or a port rule of no program. Names repeat within each
// program's rules and across programs of the same product.
void AddApplicationRules(standin::Firewall& firewall, size_t total) {
  for (size_t program = 0; firewall.rules.size() < total; ++program) {
    const std::u16string number = U16(std::to_wstring(program));
    const std::u16string vendor = U16(VendorOf(program));
    const std::u16string product = U16(ProductOf(program));
    const std::u16string folder = vendor + u"\\" + product + u" " + number + u"\\";
    const std::u16string file = u"app" + number + u".exe";
    std::vector<standin::RulePtr> rules;
    switch (program % 10) {
      case 7:  // an installer's pair, stored with the variable
        for (const std::int32_t direction : {1, 2})
          rules.push_back(ProgramRule(vendor + u" " + product, u"%ProgramFiles%\\" + folder + file, 1, direction));
        break;
      case 8: {  // a service's inbound rule
        auto rule =
            ProgramRule(product + u" " + number + u" Service (TCP-In)", u"%SystemRoot%\\system32\\svchost.exe", 1, 1);
        rule->serviceName = u"svc" + number;
        rule->serviceNameSet = true;
        rule->protocol = 6;
        rules.push_back(rule);
        break;
      }
      case 9: {  // a port rule, of no program
        auto rule = std::make_shared<standin::Rule>();
        rule->name = product + u" (UDP-In)";
        rule->protocol = 17;
        rule->enabled = true;
        rules.push_back(rule);
        break;
      }
      default:  // the firewall's prompt
        for (const std::int32_t profiles : {standin::kProfilePrivate, standin::kProfilePublic}) {
          for (const std::int32_t protocol : {6, 17}) {
            auto rule = ProgramRule(product, u"C:\\program files\\" + folder + file,
                                    profiles == standin::kProfilePrivate ? 1 : 0, 1);
            rule->protocol = protocol;
            rule->profiles = profiles;
            rule->edgeTraversal = false;
            rules.push_back(rule);
          }
        }
    }
    for (standin::RulePtr& rule : rules) {
      if (firewall.rules.size() < total) firewall.AddRule(std::move(rule));
    }
  }
}

// The rule set before a run: other programs' rules, then the pairs Allow
// gave the run's paths before.
struct Seed {
  enum Shape { Apps, Machine } shape = Apps;
  // Apps: this many plain rules; Machine: the Windows 10 seed and
  // application rules up to this many in all.
  int others = 0;
  Paths allowed;

  std::string Key() const {
    return std::to_string(shape) + "/" + std::to_string(others) + "/" + std::to_string(allowed.paths.size());
  }
  standin::Firewall Make() const {
    standin::Firewall firewall;
    if (shape == Machine) {
      firewall = standin::Windows10Rules();
      AddApplicationRules(firewall, others);
    }
    for (int i = 0; shape == Apps && i < others; ++i) {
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
    for (const std::wstring& path : allowed.paths) {
      for (const std::int32_t direction : {1, 2})
        firewall.AddRule(ProgramRule(FileName(U16(path)), U16(path), 1, direction));
    }
    return firewall;
  }
};

// Each seed's state text, made once; its rules of other programs counted.
struct SeedState {
  std::string text;
  size_t others = 0;
};
const SeedState& StateOf(const Seed& seed) {
  static std::map<std::string, SeedState> made;
  auto found = made.find(seed.Key());
  if (found == made.end()) {
    const standin::Firewall firewall = seed.Make();
    found = made.emplace(seed.Key(),
                         SeedState{standin::Serialize(firewall), firewall.rules.size() - 2 * seed.allowed.paths.size()})
                .first;
  }
  return found->second;
}

void SeedRules(const Seed& seed) {
  if (!standin::Save(kState, StateOf(seed).text)) std::fprintf(stderr, "cannot write the state file\n");
}

// What the tool leaves for its paths: a pair with this action, or nothing.
enum class Leaves { Allowed, Blocked, Nothing };

// Each path has its inbound and its outbound rule under the file's name with
// the tool's action (Remove: no rule), the other programs' rules are all
// still there, and nothing else is.
bool RulesAsLeft(const Paths& run, Leaves leaves, size_t others, std::string& why) {
  standin::Firewall firewall;
  std::string error;
  if (!standin::Load(kState, firewall, error)) {
    why = "state file: " + error;
    return false;
  }
  std::map<std::u16string, std::vector<const standin::Rule*>> byPath;
  for (const std::wstring& path : run.paths) byPath[U16(path)];
  for (const standin::RulePtr& rule : firewall.rules) {
    if (!rule->applicationNameSet) continue;
    const auto found = byPath.find(rule->applicationName);
    if (found != byPath.end()) found->second.push_back(rule.get());
  }
  const std::int32_t action = leaves == Leaves::Allowed ? 1 : 0;
  const size_t each = leaves == Leaves::Nothing ? 0 : 2;
  size_t wrong = 0;
  for (const auto& [path, rules] : byPath) {
    int directions = 0;
    for (const standin::Rule* rule : rules) {
      if (rule->name == FileName(path) && rule->enabled && rule->action == action) directions |= rule->direction;
    }
    if (rules.size() != each || (each && directions != 3)) ++wrong;
  }
  const size_t expected = others + each * byPath.size();
  if (wrong || firewall.rules.size() != expected) {
    why = std::to_string(wrong) + " of " + std::to_string(byPath.size()) +
          " paths without the rules they should have, " + std::to_string(firewall.rules.size()) +
          " rules in all, not " + std::to_string(expected);
    return false;
  }
  return true;
}

struct Sample {
  double toBoxMs = 0;   // from the first CreateProcess until every box is up
  double toExitMs = 0;  // from then, each box answered at once, until every process has ended
  double peakKiB = 0;   // the largest of the processes'
  bool ok = false;
};

BOOL CALLBACK CollectBox(HWND window, LPARAM parameter) {
  if (!IsWindowVisible(window)) return TRUE;
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  if (std::wstring(className) != L"#32770") return TRUE;
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  reinterpret_cast<std::map<DWORD, HWND>*>(parameter)->emplace(owner, window);
  return TRUE;
}

// The processes that show a visible message box now, with their box.
std::map<DWORD, HWND> VisibleBoxes() {
  std::map<DWORD, HWND> boxes;
  EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&boxes));
  return boxes;
}

// Starts the command lines one right after the other, as Explorer does for a
// selection, answers each box as soon as it is up (reading that process's
// peak working set first) and waits for every end; then checks the exit
// codes and, where given, the rules. A tight poll of our own: the harness's
// box wait lets the text settle first, which would add its own delay.
Sample RunOnce(const std::vector<std::wstring>& commandLines, const std::function<bool(std::string&)>& check) {
  Sample sample;
  const harness::Environment environment = {{L"ZELVANE_STANDIN_STATE", kState}};
  const double started = NowMs();
  std::vector<harness::ChildProcess> processes;
  for (const std::wstring& line : commandLines)
    processes.push_back(harness::ChildProcess::Start(line, kWork, environment));
  std::vector<bool> answered(processes.size(), false);
  for (size_t left = processes.size(); left > 0;) {
    const std::map<DWORD, HWND> boxes = VisibleBoxes();
    for (size_t i = 0; i < processes.size(); ++i) {
      if (answered[i]) continue;
      const auto box = boxes.find(processes[i].pid());
      if (box == boxes.end()) {
        // Started together, a tool whose files another one's run took ends
        // with that run, without a box of its own. Asked once: a tool that
        // ends between two looks is no failure.
        const bool running = processes[i].Running();
        if (!running && processes.size() > 1) {
          answered[i] = true;
          --left;
          continue;
        }
        if (!running || NowMs() - started > kTimeoutMs) {
          std::fprintf(stderr, "no box from %ls\n", commandLines[i].substr(0, 120).c_str());
          return sample;
        }
        continue;
      }
      sample.peakKiB = std::max(sample.peakKiB, PeakWorkingSet(processes[i].handle()) / 1024.0);
      PostMessageW(box->second, WM_COMMAND, IDOK, 0);
      answered[i] = true;
      --left;
    }
    if (left > 0) Sleep(1);
  }
  const double boxesUp = NowMs();
  sample.toBoxMs = boxesUp - started;
  std::string why;
  for (size_t i = 0; i < processes.size() && why.empty(); ++i) {
    const std::optional<DWORD> exitCode = processes[i].WaitForExit(kTimeoutMs);
    if (!exitCode) return sample;
    if (*exitCode != 0) why = "exit code " + std::to_string(*exitCode);
  }
  sample.toExitMs = NowMs() - boxesUp;
  if (why.empty() && check && !check(why) && why.empty()) why = "check failed";
  sample.ok = why.empty();
  if (!sample.ok) std::fprintf(stderr, "%s: %ls\n", why.c_str(), commandLines.front().substr(0, 120).c_str());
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

// A set's runs in rounds: a kit run, the limit's and, where there is one,
// the CoCreateInstance limit's, each at the same index; a round counts only
// when all its runs passed.
struct Rounds {
  std::vector<Sample> kit, limit;
  std::vector<Sample> coCreateLimit;  // empty where the limit has no such twin
  int failed = 0;

  Spread Kit(Reading figure) const { return Of(kit, figure); }
  Spread Limit(Reading figure) const { return Of(limit, figure); }
  Spread CoCreateLimit(Reading figure) const { return Of(coCreateLimit, figure); }
  Spread Ratio(Reading figure) const { return RatioTo(limit, figure); }
  Spread CoCreateRatio(Reading figure) const { return RatioTo(coCreateLimit, figure); }
  // The median of the rounds' differences, kit minus limit.
  double Difference(Reading figure) const {
    std::vector<double> differences;
    for (size_t i = 0; i < kit.size(); ++i) differences.push_back(figure(kit[i]) - figure(limit[i]));
    return Summarise(differences).median;
  }

 private:
  // The kit's ratio to a limit, of each round's own.
  Spread RatioTo(const std::vector<Sample>& limits, Reading figure) const {
    std::vector<double> ratios;
    for (size_t i = 0; i < limits.size(); ++i) ratios.push_back(figure(kit[i]) / figure(limits[i]));
    return Summarise(ratios);
  }
  static Spread Of(const std::vector<Sample>& samples, Reading figure) {
    std::vector<double> values;
    for (const Sample& s : samples) values.push_back(figure(s));
    return Summarise(values);
  }
};

using Check = std::function<bool(std::string&)>;

// What the runs of a figure are: the kit's command lines, started at once
// (one for all rows but Explorer's), and the limits', the rule set seeded
// before each run, and what a run must leave for its paths.
struct Runs {
  std::vector<std::wstring> kit;
  std::wstring limit;
  std::string limitName;  // minimal_box, a bare_ program, or the kit's own other run
  Seed seed;
  Paths paths;
  Leaves leaves = Leaves::Allowed;
  bool limitChanges = true;  // false for minimal_box, which does no firewall work
  // The bare_ limit's twin that makes each rule by CoCreateInstance; empty
  // where there is none.
  std::wstring coCreateLimit = {};
  std::string coCreateLimitName = {};

  std::string Key() const {
    std::wstring lines;
    for (const std::wstring& line : kit) lines += line + L"\n";
    lines += limit + L"\n" + coCreateLimit + L"\n";
    return std::string(lines.begin(), lines.end()) + seed.Key();
  }
};

// One more round of the runs: the kit's run, then the limit's, then the
// CoCreateInstance limit's where there is one, each on the rule set seeded
// afresh; it counts only when all passed their checks.
void RunRound(const Runs& runs, Rounds& rounds) {
  const size_t others = StateOf(runs.seed).others;
  const Check kitCheck = [&runs, others](std::string& why) {
    return RulesAsLeft(runs.paths, runs.leaves, others, why);
  };
  const Check limitCheck = runs.limitChanges ? kitCheck : nullptr;
  SeedRules(runs.seed);
  const Sample k = RunOnce(runs.kit, kitCheck);
  SeedRules(runs.seed);
  const Sample l = RunOnce({runs.limit}, limitCheck);
  Sample c;
  c.ok = true;
  if (!runs.coCreateLimit.empty()) {
    SeedRules(runs.seed);
    c = RunOnce({runs.coCreateLimit}, limitCheck);
  }
  if (!k.ok || !l.ok || !c.ok) {
    ++rounds.failed;
    return;
  }
  rounds.kit.push_back(k);
  rounds.limit.push_back(l);
  if (!runs.coCreateLimit.empty()) rounds.coCreateLimit.push_back(c);
}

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

std::string FailedNote(const Rounds& rounds) {
  return rounds.failed ? " [" + std::to_string(rounds.failed) + " rounds failed, left out]" : "";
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

// What a row shows of its rounds; the growth fit shows the slope over its
// runs instead.
struct Figure {
  double (*of)(const Sample&) = nullptr;
  std::string (*format)(const Spread&) = nullptr;
  // The time rows say how many rounds failed; the memory rows, of the same
  // rounds, do not say it again.
  bool notesFailedRounds = false;
  bool growth = false;
};
constexpr Figure kToBox{ToBox, Ms, true, false};
constexpr Figure kToExit{ToExit, Ms, true, false};
constexpr Figure kPeak{Peak, KiB, false, false};
constexpr Figure kGrowth{nullptr, nullptr, false, true};

// One of what a row is held to: the median of the rounds' ratios to the
// limit or to the CoCreateInstance limit, the median of Allow's own figure,
// or the growth exponent.
struct Goal {
  enum Bound { Ratio, RatioToCoCreate, KitMedian, Exponent } bound = Ratio;
  double most = 0;
  std::string text;
  // Why it is not met; a growth fit's goal has the fit's own reason.
  std::function<std::string(const Rounds&)> why = nullptr;
};

// A row of the table. `runs` holds one set of runs; the growth fit's holds
// the 1-path run it is measured above, then each size.
struct Measure {
  std::string name;    // as the list of goals not met names it
  std::string detail;  // the rest of the row's first column
  std::vector<Runs> runs;
  Figure figure;
  std::vector<Goal> goals;
  // A growth fit's size of each set of runs, and what it counts.
  double (*sizeOf)(const Runs&) = nullptr;
  const char* unit = "";
  // What its runs need made first (a folder's files), done only when the
  // row is run.
  std::function<void()> prepare = nullptr;
};

double PathsOf(const Runs& runs) { return static_cast<double>(runs.paths.paths.size()); }
double RulesOf(const Runs& runs) { return runs.seed.others; }

// A row's cells, the figures its goals bound, and a growth fit's reason.
struct Result {
  std::string kit, limit, ratio;
  std::string coCreateLimit, coCreateRatio;  // empty without that limit
  std::map<Goal::Bound, double> bounded;
  bool measured = false;  // a round passed its checks
  std::string why;
};

Result OfRounds(const Measure& measure, const Rounds& r) {
  const Figure& figure = measure.figure;
  const Runs& runs = measure.runs.front();
  Result result;
  result.kit = figure.format(r.Kit(figure.of));
  result.limit = figure.format(r.Limit(figure.of)) + " " + runs.limitName;
  result.ratio = Times(r.Ratio(figure.of));
  result.bounded = {{Goal::Ratio, r.Ratio(figure.of).median}, {Goal::KitMedian, r.Kit(figure.of).median}};
  result.measured = !r.kit.empty();
  if (!runs.coCreateLimit.empty()) {
    result.coCreateLimit = figure.format(r.CoCreateLimit(figure.of)) + " " + runs.coCreateLimitName;
    result.coCreateRatio = Times(r.CoCreateRatio(figure.of));
    result.bounded[Goal::RatioToCoCreate] = r.CoCreateRatio(figure.of).median;
  }
  return result;
}

// A program's growth over the sizes: its median time above its own base run
// (1 path, no rules) at each size, the slope of log time on log N of that,
// and of its whole time.
struct Fit {
  std::vector<double> aboveBase;
  double exponent = 0, wholeExponent = 0;

  std::string Text() const { return Format("%.2f", exponent) + Format(" (%.2f)", wholeExponent); }
};
using ProgramTimes = Spread (Rounds::*)(Reading) const;

Fit FitOf(const std::vector<double>& counts, const std::vector<const Rounds*>& rounds, ProgramTimes times) {
  const double base = (rounds.front()->*times)(ToBox).median;
  std::vector<double> whole;
  Fit fit;
  for (std::size_t i = 1; i < rounds.size(); ++i) {
    whole.push_back((rounds[i]->*times)(ToBox).median);
    fit.aboveBase.push_back(std::max(1.0, whole.back() - base));
  }
  fit.exponent = Exponent(counts, fit.aboveBase);
  fit.wholeExponent = Exponent(counts, whole);
  return fit;
}

// The fits of the kit and of each limit, the whole time's in brackets.
Result OfGrowth(const Measure& measure, const std::vector<const Rounds*>& rounds) {
  std::vector<double> counts;
  bool everySize = true;
  for (std::size_t i = 1; i < rounds.size(); ++i) {
    everySize = everySize && !rounds[i]->kit.empty();
    counts.push_back(measure.sizeOf(measure.runs[i]));
  }
  const Fit kit = FitOf(counts, rounds, &Rounds::Kit);
  const Runs& base = measure.runs.front();
  Result result;
  result.kit = kit.Text();
  result.limit = FitOf(counts, rounds, &Rounds::Limit).Text() + " " + base.limitName;
  const bool coCreateEverywhere = std::all_of(measure.runs.begin(), measure.runs.end(),
                                              [](const Runs& runs) { return !runs.coCreateLimit.empty(); });
  if (coCreateEverywhere)
    result.coCreateLimit = FitOf(counts, rounds, &Rounds::CoCreateLimit).Text() + " " + base.coCreateLimitName;
  // A fit that misses a size meets nothing.
  result.bounded[Goal::Exponent] = everySize ? kit.exponent : HUGE_VAL;
  result.measured = true;
  result.why = "Allow's time per " + std::string(measure.unit) +
               Format(" above its base run goes from %.1f µs", kit.aboveBase.front() * 1000 / counts.front()) +
               Format(" at the smallest size to %.1f µs", kit.aboveBase.back() * 1000 / counts.back()) +
               " at the largest.";
  return result;
}

// Each set of runs is made once, however many rows show it, a round at a
// time: each round runs every set once, so that a busy spell of
// the shared machine falls on every size alike and the growth fits compare
// like with like.
class RoundsMade {
 public:
  RoundsMade(const std::vector<Measure>& measures, int rounds) {
    std::vector<const Runs*> sets;
    for (const Measure& measure : measures) {
      for (const Runs& runs : measure.runs) {
        if (made_.emplace(runs.Key(), Rounds{}).second) sets.push_back(&runs);
      }
    }
    for (int round = 0; round < rounds; ++round) {
      for (const Runs* runs : sets) RunRound(*runs, made_.at(runs->Key()));
    }
  }
  const Rounds& Of(const Runs& runs) const { return made_.at(runs.Key()); }

 private:
  std::map<std::string, Rounds> made_;
};

std::string Joined(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : "; ") + part;
  return joined;
}

struct Table {
  std::vector<std::string> notMet;

  static void Row(const std::vector<std::string>& cells) {
    std::string line = "|";
    for (const std::string& cell : cells) line += " " + cell + " |";
    std::printf("%s\n", line.c_str());
  }
  std::string Verdict(const Measure& measure, const Goal& goal, const Result& result, const Rounds& rounds) {
    // A figure without one round that passed its checks meets nothing.
    if (!result.measured) return NotMet(measure, goal, "no round of runs passed its checks (see the failed runs).");
    const auto figure = result.bounded.find(goal.bound);
    if (figure != result.bounded.end() && figure->second <= goal.most) return "met";
    return NotMet(measure, goal, goal.why ? goal.why(rounds) : result.why);
  }
  std::string NotMet(const Measure& measure, const Goal& goal, const std::string& why) {
    notMet.push_back("- " + measure.name + " (" + goal.text + "): " + why);
    return "**not met**";
  }
  // One row: its rounds, its cells, a verdict for each goal.
  void Show(const Measure& measure, const RoundsMade& made) {
    std::vector<const Rounds*> rounds;
    for (const Runs& runs : measure.runs) rounds.push_back(&made.Of(runs));
    const Result result = measure.figure.growth ? OfGrowth(measure, rounds) : OfRounds(measure, *rounds.front());
    std::vector<std::string> goals, verdicts;
    for (const Goal& goal : measure.goals) {
      goals.push_back(goal.text);
      verdicts.push_back(Verdict(measure, goal, result, *rounds.front()));
    }
    const std::string note = measure.figure.notesFailedRounds ? FailedNote(*rounds.front()) : "";
    Row({measure.name + measure.detail + note, result.kit, result.limit, result.ratio, result.coCreateLimit,
         result.coCreateRatio, Joined(goals), Joined(verdicts)});
  }
};

// Distinct short paths, as many as fit one command line after `head`.
Paths ShortPaths(size_t head) {
  Paths all;
  for (size_t length = head;;) {
    const std::wstring path = L"C:\\p\\" + std::to_wstring(all.paths.size() + 1) + L".exe";
    if (length + 1 + path.size() > kLongestCommandLineLength) break;
    length += 1 + path.size();
    all.paths.push_back(path);
  }
  return all;
}

// Paths as installed programs have them, each of 60 to 70 characters under
// C:\Program Files, distinct, as many as fit one command line after `head`.
Paths ProgramFilesPaths(size_t head) {
  static const wchar_t* const kFolders[] = {
      L"", L"bin\\", L"x64\\", L"current\\", L"Application\\", L"resources\\bin\\", L"app-4.12.7\\"};
  Paths all;
  size_t length = head;
  for (size_t number = 1;; ++number) {
    const std::wstring product = ProductOf(number);
    std::wstring file = product + L" " + std::to_wstring(number) + L".exe";
    file.erase(std::remove(file.begin(), file.end(), L' '), file.end());
    const std::wstring base = L"C:\\Program Files\\" + VendorOf(number) + L"\\" + product + L"\\";
    // The shortest folder that brings the path to its length, which runs
    // through 60 to 70.
    const size_t wanted = 60 + number % 11;
    std::wstring path;
    for (const wchar_t* folder : kFolders) {
      path = base + folder + file;
      if (path.size() >= wanted) break;
    }
    if (path.size() < 60 || path.size() > 70) continue;
    // A blank in a path takes quotes: 3 more characters.
    if (length + 3 + path.size() > kLongestCommandLineLength) break;
    length += 3 + path.size();
    all.paths.push_back(path);
  }
  return all;
}

Paths First(const Paths& paths, size_t count) {
  return Paths{std::vector<std::wstring>(paths.paths.begin(), paths.paths.begin() + count)};
}

// A folder tree of programs in ten subfolders, each path at most 30
// characters.
std::wstring SubfolderOf(const std::wstring& root, int file) { return root + L"\\d" + std::to_wstring(file % 10); }

Paths FolderPrograms(const std::wstring& root, int programs) {
  Paths tree;
  for (int i = 0; i < programs; ++i) tree.paths.push_back(SubfolderOf(root, i) + L"\\p" + std::to_wstring(i) + L".exe");
  return tree;
}

void MakeEmptyFile(const std::wstring& path) {
  const zelvane::win::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
}

// The tree's subfolders, its programs and `others` other files among them.
void MakeFolderTree(const std::wstring& root, const Paths& programs, int others) {
  for (int d = 0; d < 10; ++d) std::filesystem::create_directories(SubfolderOf(root, d));
  for (const std::wstring& path : programs.paths) MakeEmptyFile(path);
  static const wchar_t* const kEndings[] = {L".dll", L".txt", L".pak", L".png"};
  for (int i = 0; i < others; ++i) MakeEmptyFile(SubfolderOf(root, i) + L"\\f" + std::to_wstring(i) + kEndings[i % 4]);
}

// The programs the rows start, as a command line names them: the kit's from
// the kit folder, the limits from beside this driver.
struct Programs {
  std::wstring allow, block, remove, minimal, bareAllow, bareBlock, bareRemove;
  // The limits of Allow and Block that make each rule by CoCreateInstance.
  std::wstring bareAllowCoCreate, bareBlockCoCreate;

  static Programs Find() {
    const std::wstring kit = fixture::KitFolder();
    const std::wstring own = OwnFolder();
    return {fixture::QuotedProgram(kit, L"Allow.exe"),
            fixture::QuotedProgram(kit, L"Block.exe"),
            fixture::QuotedProgram(kit, L"Remove.exe"),
            fixture::QuotedProgram(own, L"minimal_box.exe"),
            fixture::QuotedProgram(own, L"bare_allow.exe"),
            fixture::QuotedProgram(own, L"bare_block.exe"),
            fixture::QuotedProgram(own, L"bare_remove.exe"),
            fixture::QuotedProgram(own, L"bare_allow_cocreate.exe"),
            fixture::QuotedProgram(own, L"bare_block_cocreate.exe")};
  }
  // Those that are given paths.
  std::vector<std::wstring> GivenPaths() const {
    return {allow, block, remove, bareAllow, bareBlock, bareRemove, bareAllowCoCreate, bareBlockCoCreate};
  }
};

// What the groups of rows share: the programs and the paths they are given.
struct Bench {
  Programs programs = Programs::Find();
  Paths one{{L"C:\\bench\\target.exe"}};
  Paths all;                  // short ones, as many as fit one command line of any program
  Paths installed;            // under C:\Program Files, as many as fit
  std::vector<size_t> sizes;  // of the path rows: some, then all

  Bench() {
    size_t longestProgram = 0;
    for (const std::wstring& program : programs.GivenPaths()) longestProgram = std::max(longestProgram, program.size());
    all = ShortPaths(longestProgram);
    installed = ProgramFilesPaths(longestProgram);
    for (const size_t n : {100, 250, 600, 1200}) {
      if (n < all.paths.size()) sizes.push_back(n);
    }
    sizes.push_back(all.paths.size());
  }
  // Allow and its limits on the same paths over the same seeded rules.
  Runs OnPaths(const Paths& paths, Seed seed) const {
    return Runs{{programs.allow + paths.Tail()},
                programs.bareAllow + paths.Tail(),
                "bare_allow",
                seed,
                paths,
                Leaves::Allowed,
                true,
                programs.bareAllowCoCreate + paths.Tail(),
                "bare_allow_cocreate"};
  }
  Runs Base() const { return OnPaths(one, Seed{}); }
};

// Why a row over the bare tool is not met: how much longer the kit takes,
// in all and for each of `count` units.
std::function<std::string(const Rounds&)> Slower(const std::string& limitName, double count, const char* unit) {
  return [limitName, count, unit](const Rounds& p) {
    return Format("the kit takes %.0f ms longer than ", p.Difference(ToBox)) + limitName +
           Format(", %.1f µs more per ", p.Difference(ToBox) * 1000 / count) + unit +
           Format(" (%.2f× in the median round).", p.Ratio(ToBox).median);
  };
}

// Allow at most `most` times the limit that makes each rule by
// CoCreateInstance: what making the rules through the class's factory must
// save.
Goal AtMostOfCoCreate(double most) {
  return {Goal::RatioToCoCreate, most, Format("≤ %.1f× CoCreateInstance limit", most), [](const Rounds& p) {
            return Format("the kit takes %.2f× the time of bare_allow_cocreate", p.CoCreateRatio(ToBox).median) +
                   Format(" in the median round (%.0f ms against", p.Kit(ToBox).median) +
                   Format(" %.0f ms; bare_allow", p.CoCreateLimit(ToBox).median) +
                   Format(" %.0f ms).", p.Limit(ToBox).median);
          }};
}

// Start-up: Allow with one argument that names no program, so that it does
// all it does to start and report but no firewall work, against a program
// that only shows the box; then the base run of the growth fits.
std::vector<Measure> StartUpRows(const Bench& bench) {
  const Runs startUp{
      {bench.programs.allow + L" y"}, bench.programs.minimal, "minimal_box", Seed{}, Paths{}, Leaves::Allowed, false};
  const auto why = [](Figure figure) {
    return [figure](const Rounds& p) {
      return Format("Allow takes %.0f ms longer than the bare box", p.Difference(figure.of)) +
             Format(" (%.2f× in the median round).", p.Ratio(figure.of).median);
    };
  };
  return {
      {"Start-up: 1 argument that is no program, CreateProcess to box up",
       "",
       {startUp},
       kToBox,
       {{Goal::Ratio, 1.2, "≤ 1.2×", why(kToBox)}}},
      {"Start-up: the same, to box up plus OK to exit",
       "",
       {startUp},
       kToExit,
       {{Goal::Ratio, 1.2, "≤ 1.2×", why(kToExit)}}},
      {"1 path, no rules, to box up (base of the growth fits)", "", {bench.Base()}, kToBox, {}},
  };
}

// One path over a machine's rule set as it grows, and the growth over it.
std::vector<Measure> RuleRows(const Bench& bench) {
  Measure growth{"Growth exponent in rules, 1,000 to 20,000 rules",
                 " (fit of log time above the base run on log N; whole time in brackets)",
                 {bench.Base()},
                 kGrowth,
                 {{Goal::Exponent, 1.05, "≤ 1.05"}},
                 RulesOf,
                 "rule"};
  std::vector<Measure> rows;
  for (const int rules : {1000, 2500, 5000, 10000, 20000}) {
    const Runs runs = bench.OnPaths(bench.one, Seed{Seed::Machine, rules, {}});
    rows.push_back({"1 path over " + Grouped(rules) + " rules",
                    " (Windows 10's own and programs'), to box up",
                    {runs},
                    kToBox,
                    {{Goal::Ratio, 1.15, "≤ 1.15×", Slower("bare_allow", rules, "rule")}}});
    growth.runs.push_back(runs);
  }
  rows.push_back(growth);
  return rows;
}

// N distinct paths on an empty rule set and the growth over them; then what
// users have: paths under C:\Program Files, quoted for their blanks.
std::vector<Measure> PathRows(const Bench& bench) {
  Measure growth{
      "Growth exponent in paths, " + Grouped(bench.sizes.front()) + " to " + Grouped(bench.sizes.back()) + " paths",
      " (fit of log time above the base run on log N; whole time in brackets)",
      {bench.Base()},
      kGrowth,
      {{Goal::Exponent, 1.05, "≤ 1.05"}},
      PathsOf,
      "path"};
  std::vector<Measure> rows;
  for (const size_t n : bench.sizes) {
    const Runs runs = bench.OnPaths(First(bench.all, n), Seed{});
    rows.push_back({Grouped(n) + " paths, no rules",
                    " (" + Grouped(runs.kit.front().size()) + " characters), to box up",
                    {runs},
                    kToBox,
                    {{Goal::Ratio, 1.15, "≤ 1.15×", Slower("bare_allow", static_cast<double>(n), "path")}}});
    growth.runs.push_back(runs);
  }
  rows.push_back(growth);
  const size_t installed = bench.installed.paths.size();
  const Runs installedRuns = bench.OnPaths(bench.installed, Seed{});
  rows.push_back({Grouped(installed) + " paths of 60–70 characters under C:\\Program Files, no rules",
                  " (" + Grouped(installedRuns.kit.front().size()) + " characters, quoted), to box up",
                  {installedRuns},
                  kToBox,
                  {{Goal::Ratio, 1.15, "≤ 1.15×", Slower("bare_allow", static_cast<double>(installed), "path")}}});
  return rows;
}

// Block over the pairs Allow left, and Remove of them: every old rule goes.
std::vector<Measure> BlockAndRemoveRows(const Bench& bench) {
  const Programs& p = bench.programs;
  const Paths hundred = First(bench.all, 100);
  const Seed allowed{Seed::Apps, 0, hundred};
  return {
      {"Block after Allow, 100 paths each with its allow pair",
       " (200 old rules renamed and removed), to box up",
       {Runs{{p.block + hundred.Tail()},
             p.bareBlock + hundred.Tail(),
             "bare_block",
             allowed,
             hundred,
             Leaves::Blocked,
             true,
             p.bareBlockCoCreate + hundred.Tail(),
             "bare_block_cocreate"}},
       kToBox,
       {{Goal::Ratio, 1.15, "≤ 1.15×", Slower("bare_block", 100, "path")}}},
      {"Remove, 100 paths each with its pair",
       " (200 rules renamed and removed), to box up",
       {Runs{{p.remove + hundred.Tail()},
             p.bareRemove + hundred.Tail(),
             "bare_remove",
             allowed,
             hundred,
             Leaves::Nothing}},
       kToBox,
       {{Goal::Ratio, 1.15, "≤ 1.15×", Slower("bare_remove", 100, "path")}}},
  };
}

// Explorer's multi-select: one Allow per file, all started at once, against
// one Allow given the same files; the tools' lock makes them take turns.
std::vector<Measure> SelectionRows(const Bench& bench) {
  const std::wstring& allow = bench.programs.allow;
  const Paths fifteen = First(bench.installed, 15);
  Runs selection{{}, allow + fifteen.Tail(), "Allow, 1 process with the 15 files", Seed{Seed::Machine, 0, {}}, fifteen};
  for (const std::wstring& path : fifteen.paths) selection.kit.push_back(allow + L"\"" + path + L"\"");
  return {{"Explorer's multi-select: 15 Allow processes started at once, 1 file each",
           " (over Windows 10's own rules), first CreateProcess until all ended, each box answered at once",
           {selection},
           kToExit,
           {{Goal::Ratio, 3, "≤ 3×", [](const Rounds& p) {
               return Format("the 15 processes take %.0f ms", p.Kit(ToExit).median) +
                      Format(" where one process takes %.0f ms", p.Limit(ToExit).median) +
                      Format(" (%.2f× in the median round).", p.Ratio(ToExit).median);
             }}}}};
}

// The memory the path rows' runs take, of the same rounds.
std::vector<Measure> PeakRows(const Bench& bench) {
  const auto peak = [](const Runs& runs, const std::string& name) {
    return Measure{"Peak working set, " + name + " (box up)",
                   "",
                   {runs},
                   kPeak,
                   {{Goal::Ratio, 1.5, "≤ 1.5×", [](const Rounds& p) {
                       return Format("Allow's peak is %.0f KiB above bare_allow's.", p.Difference(Peak));
                     }}}};
  };
  std::vector<Measure> rows;
  for (const size_t n : bench.sizes)
    rows.push_back(peak(bench.OnPaths(First(bench.all, n), Seed{}), Grouped(n) + " paths"));
  rows.push_back(peak(bench.OnPaths(bench.installed, Seed{}),
                      Grouped(bench.installed.paths.size()) + " paths under C:\\Program Files"));
  return rows;
}

// The case people meet: a hundred programs over a rule set of a thousand;
// and a thousand programs, where making the rules is most of the work.
std::vector<Measure> CommonCaseRows(const Bench& bench) {
  const Seed thousandRules{Seed::Apps, 1000, {}};
  return {{"100 paths over 1,000 rules, to box up",
           "",
           {bench.OnPaths(First(bench.all, 100), thousandRules)},
           kToBox,
           {{Goal::Ratio, 1.15, "≤ 1.15×", Slower("bare_allow", 100, "path")},
            AtMostOfCoCreate(0.8),
            {Goal::KitMedian, 2000, "≤ 2 s (median)",
             [](const Rounds& p) { return Format("Allow took %.0f ms in the median run.", p.Kit(ToBox).median); }}}},
          {"1,000 paths over 1,000 rules, to box up",
           "",
           {bench.OnPaths(First(bench.all, 1000), thousandRules)},
           kToBox,
           {{Goal::Ratio, 1.15, "≤ 1.15×", Slower("bare_allow", 1000, "path")}, AtMostOfCoCreate(0.6)}}};
}

// A folder's programs: listing a folder of 1,000 among 20,000 other files
// and handling them over 1,000 rules, against the same programs as
// arguments; the difference is the listing's time.
std::vector<Measure> FolderRows(const Bench& bench) {
  const std::wstring& allow = bench.programs.allow;
  const std::wstring folder = std::wstring(kWork) + L"\\f";
  const Paths inFolder = FolderPrograms(folder, 1000);
  Measure row{"A folder of 1,000 programs among 20,000 files over 1,000 rules",
              " (/confirmed:1000, against the same programs as arguments), to box up",
              {Runs{{allow + L" /confirmed:1000 /folder " + folder},
                    allow + inFolder.Tail(),
                    "Allow, arguments",
                    Seed{Seed::Apps, 1000, {}},
                    inFolder}},
              kToBox,
              {{Goal::Ratio, 1.2, "≤ 1.2×", [](const Rounds& p) {
                  return Format("listing the folder takes %.0f ms", p.Difference(ToBox)) +
                         Format(" (%.2f× in the median round).", p.Ratio(ToBox).median);
                }}}};
  row.prepare = [folder, inFolder] { MakeFolderTree(folder, inFolder, 20000); };
  return {row};
}

// Every row, in the table's order.
std::vector<Measure> AllRows(const Bench& bench) {
  std::vector<Measure> rows;
  for (const auto group :
       {StartUpRows, RuleRows, PathRows, BlockAndRemoveRows, SelectionRows, PeakRows, CommonCaseRows, FolderRows}) {
    std::vector<Measure> more = group(bench);
    rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return rows;
}

// The rows whose name holds `only`, in any case.
std::vector<Measure> RowsNamed(const std::vector<Measure>& rows, const std::wstring& only) {
  const std::wstring wanted = harness::Lower(only);
  std::vector<Measure> named;
  for (const Measure& row : rows) {
    if (harness::Lower(harness::FromUtf8(row.name)).find(wanted) != std::wstring::npos) named.push_back(row);
  }
  return named;
}

void SayNoRowNamed(const std::wstring& only, const std::vector<Measure>& rows) {
  std::fprintf(stderr, "No row's name holds \"%s\". The rows:\n", harness::ToUtf8(only).c_str());
  for (const Measure& row : rows) std::fprintf(stderr, "  %s\n", row.name.c_str());
}

// Warms the wineserver, the DLLs and the stand-in once, untimed.
void WarmUp(const Bench& bench) {
  SeedRules(Seed{});
  for (const std::wstring& program : bench.programs.GivenPaths()) RunOnce({program + bench.one.Tail()}, nullptr);
  RunOnce({bench.programs.minimal}, nullptr);
}

void PrintTable(const std::vector<Measure>& measures, int runs, const std::wstring& only) {
  std::printf(
      "%d rounds per figure; each round runs every set once: the kit, its limit, then the limit that makes each "
      "rule by CoCreateInstance where the row has one; times are medians (min–max), "
      "ratios the median (min) of the rounds' ratios.\n\n",
      runs);
  if (!only.empty()) std::printf("Only the rows whose name holds \"%s\".\n\n", harness::ToUtf8(only).c_str());
  std::printf(
      "| Measure | Kit | Limit | Ratio | Limit, CoCreateInstance per rule | Ratio | Goal | Goal met |\n"
      "|---|---|---|---|---|---|---|---|\n");
  const RoundsMade made(measures, runs);
  Table table;
  for (const Measure& measure : measures) table.Show(measure, made);

  std::printf("\nPeak working set: PeakWorkingSetSize (K32GetProcessMemoryInfo) read while the box is up.\n");
  if (table.notMet.empty()) {
    std::printf("\nEvery goal met.\n");
  } else {
    std::printf("\nNot met, and why:\n\n");
    for (const std::string& line : table.notMet) std::printf("%s\n", line.c_str());
  }
}

struct Options {
  int runs = 5;
  std::wstring only;  // every row when empty
};

// False on an option it does not know or one without its value.
bool ParseOptions(int argc, wchar_t** argv, Options& options) {
  for (int i = 1; i < argc; i += 2) {
    const std::wstring option = argv[i];
    if (i + 1 >= argc) return false;
    if (option == L"--runs") {
      options.runs = std::max(1, _wtoi(argv[i + 1]));
    } else if (option == L"--only") {
      options.only = argv[i + 1];
    } else {
      return false;
    }
  }
  return true;
}

constexpr int kExitUsage = 2;
constexpr int kExitNoRow = 3;

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: bench_driver.exe [--runs N] [--only TEXT]\n");
    return kExitUsage;
  }
  const Bench bench;
  const std::vector<Measure> all = AllRows(bench);
  const std::vector<Measure> measures = RowsNamed(all, options.only);
  if (measures.empty()) {
    SayNoRowNamed(options.only, all);
    return kExitNoRow;
  }
  std::filesystem::create_directories(kWork);
  for (const Measure& measure : measures) {
    if (measure.prepare) measure.prepare();
  }
  WarmUp(bench);
  PrintTable(measures, options.runs, options.only);
  return 0;
}
