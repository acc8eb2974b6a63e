// The COM server under Wine: registered in the test's prefix, driven through
// CoCreateInstance and IDispatch. The DLL reads its configuration once, when
// it loads, so each scenario runs in a child process of this program (the
// DISABLED_ StandinChild tests) and the parent checks the state file and log.

#include <windows.h>
#include <gtest/gtest.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "shared/win/com_automation.h"
#include "shared/win/unique_handle.h"
#include "shared/win/wide_text.h"
#include "tests/testbed/firewall/com_classes.h"
#include "tests/testbed/firewall/model.h"

using Microsoft::WRL::ComPtr;

namespace zelvane::standin {
namespace {

using win::UniqueBstr;
using win::UniqueHlocal;
using win::UniqueKernelHandle;
using win::UniqueVariant;

// Resolved from the module path of the running program (a null handle means the executable
// itself), so the result does not depend on the working directory.
std::wstring ExeFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path().wstring();
}

// The backslash and the macro are joined as adjacent string literals when compiled, so
// STANDIN_DLL_NAME has to be a string literal.
std::wstring DllPath() { return ExeFolder() + L"\\" STANDIN_DLL_NAME; }

// DllRegisterServer or DllUnregisterServer of the DLL beside this program.
HRESULT Register(const char* entry = "DllRegisterServer") {
  // This loads the DLL into the parent itself, for the length of one registration call. The
  // children load it again through COM, each with its own environment.
  HMODULE dll = LoadLibraryW(DllPath().c_str());
  if (!dll) return HRESULT_FROM_WIN32(GetLastError());
  // The detour through void* avoids the compiler's warning about casting between unrelated
  // function types.
  const auto reg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(reinterpret_cast<void*>(GetProcAddress(dll, entry)));
  // A missing export gives E_NOINTERFACE, which tells it apart from a DLL that did not load,
  // reported above as its Win32 error. The entry has to run before FreeLibrary, since its code may
  // be unmapped afterwards.
  const HRESULT result = reg ? reg() : E_NOINTERFACE;
  FreeLibrary(dll);
  return result;
}

// Files of one scenario, in a folder whose name is not ASCII.
struct Scenario {
  std::filesystem::path folder;
  std::filesystem::path state;
  std::filesystem::path log;
  // The folder name ends in the process id, so parallel runs stay apart: scenario "rules" in
  // process 1234 gets standin-ü-rules-1234. Process ids are reused, so leftovers of an earlier run
  // are removed first. Both filesystem calls throw on failure, which fails the test before any
  // child starts.
  explicit Scenario(const wchar_t* name) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    folder = std::filesystem::path(temp) /
             (std::wstring(L"standin-\u00FC-") + name + L"-" + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    state = folder / L"state.txt";
    log = folder / L"calls.log";
  }
  // The error_code overload is used because an exception leaving a destructor would end the whole
  // test program. A file that a child still holds open merely leaves the folder behind.
  ~Scenario() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

// Starts one StandinChild test in a new process with these variables set.
UniqueKernelHandle StartChild(const wchar_t* test,
                              const std::vector<std::pair<const wchar_t*, std::wstring>>& variables) {
  // The variables are set on the parent, because the CreateProcessW call below passes no
  // environment block and the child then inherits a copy of the parent's.
  for (const auto& [name, value] : variables) SetEnvironmentVariableW(name, value.c_str());
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  // Both flags are needed: the filter picks the child test, the other lets a DISABLED_ test run at
  // all. For test "DISABLED_AddOne" the filter is StandinChild.DISABLED_AddOne. The name must
  // match a TEST below exactly, since gtest runs nothing when a filter matches no test. The quotes
  // keep a program path with spaces in one piece.
  std::wstring command =
      L"\"" + std::wstring(exe) + L"\" --gtest_also_run_disabled_tests --gtest_filter=StandinChild." + test;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // CreateProcessW may write into its command line, so it gets the string's own mutable buffer and
  // not a literal.
  const BOOL ok =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started);
  // A null value deletes the variable. Without this, a setting such as ZELVANE_STANDIN_REFUSE
  // would leak into the next child, which may be meant to run without it.
  for (const auto& [name, value] : variables) SetEnvironmentVariableW(name, nullptr);
  if (!ok) return UniqueKernelHandle();
  // Nobody waits on the child's main thread, so its handle is owned here just to be released on
  // return. The process handle goes to the caller, who needs it to wait.
  UniqueKernelHandle thread(started.hThread);
  return UniqueKernelHandle(started.hProcess);
}

// Its exit code, once it ended.
DWORD WaitForChild(const UniqueKernelHandle& process) {
  // 0xFFFFFFFF covers a child that did not start and one still running after 60 seconds. Callers
  // compare with 0, so both fail the test like a bad exit code does.
  if (!process || WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0) return 0xFFFFFFFF;
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(process.get(), &code);
  return code;
}

// The process handle is a temporary that lives until the end of this statement, and so through the
// whole wait.
DWORD RunChild(const wchar_t* test, const std::vector<std::pair<const wchar_t*, std::wstring>>& variables) {
  return WaitForChild(StartChild(test, variables));
}

// Named events by which children of one scenario take turns; the parent
// makes them, the children open them by the prefix in ZELVANE_TEST_EVENTS.
std::wstring EventPrefix() { return L"zelvane-standin-test-" + std::to_wstring(GetCurrentProcessId()) + L"-"; }

// Manual reset and initially unset: once signalled, an event stays signalled, so a process that
// starts waiting late still gets through. When the name exists already, CreateEventW opens that
// same event, which lets the parent call this again whenever it needs a handle.
UniqueKernelHandle Event(const std::wstring& prefix, const wchar_t* name) {
  return UniqueKernelHandle(CreateEventW(nullptr, TRUE, FALSE, (prefix + name).c_str()));
}

// Copies the rules out from behind their pointers, so that comparing two results compares rule
// contents in stored order and not pointer identity.
std::vector<Rule> Values(const Firewall& firewall) {
  std::vector<Rule> values;
  for (const auto& rule : firewall.rules) values.push_back(*rule);
  return values;
}

class StandinComServer : public ::testing::Test {
 protected:
  // Runs once before the first test of this fixture. The children belong to another suite and do
  // not register anything themselves; they find the DLL through what this wrote to the registry.
  static void SetUpTestSuite() { ASSERT_EQ(Register(), S_OK); }
};

// Goes from registered to unregistered and back. The test must end with the DLL registered,
// because the suite's setup is not repeated for the tests that follow.
TEST_F(StandinComServer, RegistrationPointsTheFourProgIdsAtTheDllAndBack) {
  win::ComApartment apartment;
  // EXPECT and not ASSERT, as a failing ASSERT returns without a value and cannot be used in a
  // lambda that returns one. After a failed lookup the class id stays zeroed, and the comparison
  // that follows fails as well.
  const auto classOf = [](const wchar_t* progId) {
    CLSID classId{};
    EXPECT_EQ(CLSIDFromProgID(progId, &classId), S_OK);
    return classId;
  };
  // Unregistering has to hand each ProgID back to the platform's class, not just delete it: the
  // lookups below must still succeed.
  ASSERT_EQ(Register("DllUnregisterServer"), S_OK);
  for (const ComClass& comClass : kComClasses) {
    CLSID platform{};
    ASSERT_EQ(CLSIDFromString(comClass.platformClassId, &platform), S_OK);
    EXPECT_TRUE(IsEqualCLSID(classOf(comClass.progId), platform));
  }
  ASSERT_EQ(Register(), S_OK);
  for (const ComClass& comClass : kComClasses) {
    CLSID expected{};
    ASSERT_EQ(CLSIDFromString(comClass.classId, &expected), S_OK);
    EXPECT_TRUE(IsEqualCLSID(classOf(comClass.progId), expected))
        << ToUtf8(win::FromWide(comClass.progId, wcslen(comClass.progId)));

    const std::wstring key = std::wstring(L"Software\\Classes\\CLSID\\") + comClass.classId + L"\\InprocServer32";
    wchar_t value[MAX_PATH] = {};
    // RegGetValueW takes the size in bytes and overwrites it with the length it read, which is why
    // it is set anew before the second value is read.
    DWORD size = sizeof value;
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size),
              ERROR_SUCCESS);
    // Windows paths ignore case, so the registered path may differ from DllPath() in case alone.
    EXPECT_EQ(_wcsicmp(value, DllPath().c_str()), 0);
    size = sizeof value;
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"ThreadingModel", RRF_RT_REG_SZ, nullptr, value, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(value, L"Apartment");
  }
}

TEST_F(StandinComServer, RulesThroughIDispatchReachTheStateFileAndLog) {
  Scenario scenario(L"rules");
  Firewall seed;
  // Game and GAME differ in case only. When the child removes "game", the first match in stored
  // order has to go, so GAME is the one that must be left.
  for (const char16_t* name : {u"Game", u"Other", u"GAME"}) seed.AddRule(std::make_shared<Rule>(Rule{.name = name}));
  ASSERT_TRUE(Save(scenario.state, seed));

  ASSERT_EQ(RunChild(L"DISABLED_DriveRules", {{L"ZELVANE_STANDIN_STATE", scenario.state.wstring()},
                                              {L"ZELVANE_STANDIN_LOG", scenario.log.wstring()}}),
            0u);

  // The state file itself, rewritten when the child let go: no journal left.
  EXPECT_FALSE(std::filesystem::exists(JournalPath(scenario.state)));
  Firewall saved;
  std::string error;
  // Parse on the raw file sees the state file alone. Load would also apply a journal, as the
  // sharing test below relies on, and so could hide a change that was not folded in.
  ASSERT_TRUE(Parse(ReadWhole(scenario.state), saved, error)) << error;
  Rule other{.name = u"Other"};
  other.enabled = true;  // written on the object from the walk
  Rule second{.name = u"GAME"};
  // Stored as it was when added; the ServiceName came through Item.
  Rule added{.name = u"Added \t\xD800", .protocol = 6, .serviceName = u"Dnscache", .serviceNameSet = true};
  // Order counts: the write to Other leaves it in its place, Game is gone from the front, and the
  // added rule is last. The ApplicationName put after Add is absent, because Add stored a copy.
  EXPECT_EQ(Values(saved), (std::vector<Rule>{other, second, added}));

  // The log shows the VARIANT types as they came, in call order.
  std::vector<std::string> puts;
  // A created object logs its id as the result, such as #5, and an object argument is logged as
  // DISPATCH:#5. Matching the two shows that Add received the very rule created before; the child
  // creates one HNetCfg.FWRule, so the id is unambiguous.
  std::string addedId, addArgument;
  for (const LoggedCall& call : ReadLog(scenario.log)) {
    if (call.kind == "put") puts.push_back(call.member + " " + call.argType + " " + call.result);
    if (call.kind == "create" && call.member == "HNetCfg.FWRule") addedId = call.result;
    if (call.kind == "call" && call.member == "Add") addArgument = call.argType + ":" + ToUtf8(call.argValue);
  }
  // 0x80020005 is DISP_E_TYPEMISMATCH, from putting an object into Name. The child writes
  // "servicename" in lower case, yet the log shows ServiceName, the member's declared spelling.
  EXPECT_EQ(puts,
            (std::vector<std::string>{"Enabled BOOL ok", "Name BSTR ok", "Protocol I2 ok", "ApplicationName BSTR ok",
                                      "Name DISPATCH 0x80020005", "ServiceName BSTR ok"}));
  EXPECT_EQ(addArgument, "DISPATCH:" + addedId);
}

// Each setting names class, kind and member, and @1 picks the first such call: with
// Rules.call.Remove@1 the first Remove fails and the second goes through. REFUSE gives access
// denied, and INVALID gives an invalid argument on objects that are not stored.
TEST_F(StandinComServer, RefusalsValidationAndAbsenceComeFromTheEnvironment) {
  Scenario scenario(L"refuse");
  Firewall seed;
  seed.AddRule(std::make_shared<Rule>(Rule{.name = u"Game", .description = u"first"}));
  seed.AddRule(std::make_shared<Rule>(Rule{.name = u"Game", .description = u"second"}));
  ASSERT_TRUE(Save(scenario.state, seed));

  ASSERT_EQ(
      RunChild(L"DISABLED_RefusedAndInvalid", {{L"ZELVANE_STANDIN_STATE", scenario.state.wstring()},
                                               {L"ZELVANE_STANDIN_LOG", scenario.log.wstring()},
                                               {L"ZELVANE_STANDIN_REFUSE", L"Rules.call.Remove@1,Rule.put.Name@1"},
                                               {L"ZELVANE_STANDIN_INVALID", L"Rule.put.Protocol@1"}}),
      0u);
  Firewall saved;
  std::string error;
  ASSERT_TRUE(Load(scenario.state, saved, error)) << error;
  // The first Remove was refused; the second took the first rule of the name.
  ASSERT_EQ(saved.rules.size(), 1u);
  // Both seeded rules are called Game, so the description is what tells which of them was removed.
  EXPECT_EQ(saved.rules[0]->description, u"second");
  std::vector<std::string> refused;
  for (const LoggedCall& call : ReadLog(scenario.log)) {
    if ((call.kind == "put" || call.kind == "call") && call.result != "ok") {
      refused.push_back(call.member + " " + call.result);
    }
  }
  EXPECT_EQ(refused, (std::vector<std::string>{"Remove refused", "Protocol 0x80070057", "Name refused"}));

  // Absence makes creation itself fail, so it cannot be combined with the calls above in one
  // child.
  EXPECT_EQ(RunChild(L"DISABLED_Absent", {{L"ZELVANE_STANDIN_ABSENT", L"1"}}), 0u);
}

// The events force one order. Writer ready; the reader takes its snapshot; the writer adds; the
// reader removes and disables; the writer checks and exits; the parent inspects the files; the
// reader adds; the parent inspects again; the reader exits. A new step needs its event in the list
// below, since the children open events and do not create them.
TEST_F(StandinComServer, TwoProcessesShareOneStoreThroughItsJournal) {
  Scenario scenario(L"shared");
  const Firewall seed = Windows10Rules();
  ASSERT_TRUE(Save(scenario.state, seed));
  const std::wstring prefix = EventPrefix();
  // A named event disappears with its last handle, and Signal in a child closes its handle at
  // once. Holding all of them here keeps a signal from being lost before the other side waits for
  // it.
  std::vector<UniqueKernelHandle> events;
  for (const wchar_t* name : {L"writer-ready", L"reader-ready", L"added", L"reader-changed", L"writer-done",
                              L"writer-gone", L"reader-added", L"checked"}) {
    events.push_back(Event(prefix, name));
    ASSERT_TRUE(events.back());
  }
  const auto signal = [&](const wchar_t* name) { SetEvent(Event(prefix, name).get()); };
  const auto await = [&](const wchar_t* name) {
    return WaitForSingleObject(Event(prefix, name).get(), 60000) == WAIT_OBJECT_0;
  };
  const std::vector<std::pair<const wchar_t*, std::wstring>> variables = {
      {L"ZELVANE_STANDIN_STATE", scenario.state.wstring()},
      {L"ZELVANE_STANDIN_LOG", scenario.log.wstring()},
      {L"ZELVANE_TEST_EVENTS", prefix},
      {L"ZELVANE_TEST_SEEDED", std::to_wstring(seed.rules.size())}};
  // The exact bytes before either child runs, to prove later that the writer's exit did not
  // rewrite the state file.
  const std::string seeded = ReadWhole(scenario.state);
  const UniqueKernelHandle writer = StartChild(L"DISABLED_SharingWriter", variables);
  const UniqueKernelHandle reader = StartChild(L"DISABLED_SharingReader", variables);
  // The writer-done signal would be too early to look at the files. Letting go of the store
  // happens as the process ends, and what that does to the files is part of the check.
  EXPECT_EQ(WaitForChild(writer), 0u);

  // Each process's changes, in the order they were made.
  Firewall expected = seed;
  Rule fromWriter{.name = u"From writer", .applicationName = u"C:\\w.exe"};
  fromWriter.applicationNameSet = true;
  expected.AddRule(std::make_shared<Rule>(fromWriter));
  std::vector<Rule> values = Values(expected);
  const auto steam = std::find_if(values.begin(), values.end(), [](const Rule& rule) { return rule.name == u"Steam"; });
  ASSERT_NE(steam, values.end());
  values.erase(steam);
  // Searched after the erase, because erasing from a vector invalidates iterators at and behind
  // the erased element.
  const auto dns = std::find_if(values.begin(), values.end(),
                                [](const Rule& rule) { return rule.name == u"Core Networking - DNS (UDP-Out)"; });
  ASSERT_NE(dns, values.end());
  dns->enabled = false;
  // Load combines the state file with its journal. The state file was just seen to be unchanged,
  // so everything beyond the seed must have come from the journal.
  const auto onDisk = [&] {
    Firewall firewall;
    std::string error;
    EXPECT_TRUE(Load(scenario.state, firewall, error)) << error;
    return Values(firewall);
  };
  // The writer is gone, the reader still uses the store: the writer left the
  // journal alone, and state file and journal hold every change.
  EXPECT_EQ(ReadWhole(scenario.state), seeded);
  EXPECT_EQ(onDisk(), values);
  signal(L"writer-gone");
  ASSERT_TRUE(await(L"reader-added"));
  values.push_back(Rule{.name = u"From reader"});
  // The reader has added its rule but is held alive by the checked event, so this sees a change
  // that is on disk before the process lets go.
  EXPECT_EQ(onDisk(), values);
  signal(L"checked");
  EXPECT_EQ(WaitForChild(reader), 0u);

  EXPECT_FALSE(std::filesystem::exists(JournalPath(scenario.state))) << "the last one out folds it in";
  Firewall saved;
  std::string error;
  ASSERT_TRUE(Parse(ReadWhole(scenario.state), saved, error)) << error;
  EXPECT_EQ(Values(saved), values);
}

TEST_F(StandinComServer, AKilledProcessLosesNoAcceptedChange) {
  Scenario scenario(L"killed");
  Firewall seed;
  seed.AddRule(std::make_shared<Rule>(Rule{.name = u"Seeded"}));
  ASSERT_TRUE(Save(scenario.state, seed));
  const std::string seeded = ReadWhole(scenario.state);
  const std::wstring prefix = EventPrefix();
  // Created before the child starts, because the child opens the event by name and fails when it
  // does not exist yet.
  const UniqueKernelHandle changed = Event(prefix, L"changed");
  const std::vector<std::pair<const wchar_t*, std::wstring>> variables = {
      {L"ZELVANE_STANDIN_STATE", scenario.state.wstring()}, {L"ZELVANE_TEST_EVENTS", prefix}};

  const UniqueKernelHandle hung = StartChild(L"DISABLED_ChangeThenHang", variables);
  ASSERT_TRUE(hung);
  ASSERT_EQ(WaitForSingleObject(changed.get(), 60000), WAIT_OBJECT_0);
  ASSERT_TRUE(TerminateProcess(hung.get(), 9));
  // TerminateProcess returns before the process is gone. Its file handles and locks are released
  // once it has ended, so the files are not examined before that.
  WaitForSingleObject(hung.get(), 60000);
  // An unchanged state file means the two accepted changes live in the journal, which the next
  // check reads through Load.
  EXPECT_EQ(ReadWhole(scenario.state), seeded) << "the state file is never left half written";
  const auto names = [&] {
    Firewall firewall;
    std::string error;
    EXPECT_TRUE(Load(scenario.state, firewall, error)) << error;
    std::vector<Text> found;
    // A plus sign marks an enabled rule. The child enabled the seeded one, giving "Seeded+", while
    // its own new rule keeps the disabled default and reads "Before kill".
    for (const auto& rule : firewall.rules) found.push_back(rule->name + (rule->enabled ? u"+" : u""));
    return found;
  };
  EXPECT_EQ(names(), (std::vector<Text>{u"Seeded+", u"Before kill"}));

  // One killed while writing a record leaves it torn: it is cut off, and the
  // next process's record follows the whole ones.
  { std::ofstream(JournalPath(scenario.state), std::ios::binary | std::ios::app) << "rule\tName=Torn\tEnab"; }
  // This child meets the torn record on opening, cuts the journal back to the last whole line and
  // appends after it. Without the cut, its record would continue the torn line and both would be
  // unreadable.
  ASSERT_EQ(RunChild(L"DISABLED_AddOne", variables), 0u);
  // The journal can be gone only if the killed process, which did not let go in an orderly way, is
  // no longer counted as a user of the files.
  EXPECT_FALSE(std::filesystem::exists(JournalPath(scenario.state)));
  Firewall saved;
  std::string error;
  ASSERT_TRUE(Parse(ReadWhole(scenario.state), saved, error)) << error;
  EXPECT_EQ(names(), (std::vector<Text>{u"Seeded+", u"Before kill", u"After kill"}));
}

TEST_F(StandinComServer, ANewRuleReportsEveryPropertyThroughIDispatch) {
  Scenario scenario(L"properties");
  ASSERT_EQ(RunChild(L"DISABLED_EveryProperty", {{L"ZELVANE_STANDIN_STATE", scenario.state.wstring()},
                                                 {L"ZELVANE_STANDIN_LOG", scenario.log.wstring()}}),
            0u);
  Firewall saved;
  std::string error;
  ASSERT_TRUE(Load(scenario.state, saved, error)) << error;
  ASSERT_EQ(saved.rules.size(), 1u);
  const Rule& rule = *saved.rules[0];
  // The second name contains a comma and a space on purpose: a list joined by plain commas would
  // come back as three names. The log below shows them escaped as %2C%20.
  EXPECT_EQ(rule.interfaces, (std::vector<Text>{u"Ethernet", u"Wi-Fi, 2"}));
  // Options holds the value 2, and the older yes-or-no property reads true just for 1, so the two
  // differ here without contradiction.
  EXPECT_EQ(EdgeTraversalOptionsOf(rule), 2);
  EXPECT_FALSE(EdgeTraversalOf(rule));
  EXPECT_EQ(rule.localPorts, u"445");
  EXPECT_EQ(rule.secureFlags, 1);
  std::vector<std::string> interfaces;
  for (const LoggedCall& call : ReadLog(scenario.log)) {
    if (call.member == "Interfaces") interfaces.push_back(call.kind + " " + call.argType + " " + call.result);
  }
  // The first read comes from the walk over kNewRuleReadings and the last from the stored copy
  // after Add. A get has no argument type, which leaves two spaces after the word.
  EXPECT_EQ(interfaces,
            (std::vector<std::string>{"get  EMPTY", "put ARRAY|VARIANT ok", "get  ARRAY|VARIANT:Ethernet,Wi-Fi%2C%202",
                                      "put EMPTY ok", "get  EMPTY", "put ARRAY|VARIANT ok",
                                      "get  ARRAY|VARIANT:Ethernet,Wi-Fi%2C%202"}));
}

TEST_F(StandinComServer, TheDomainProfileKeepsAListOfItsOwn) {
  Scenario scenario(L"profiles");
  Firewall seed;
  // AddApp without a profile puts the entry in the standard list, so the seed must turn up there
  // and not among the domain entries.
  seed.AddApp(AppEntry{.name = u"Seeded", .processImageFileName = u"C:\\seeded.exe"});
  ASSERT_TRUE(Save(scenario.state, seed));
  ASSERT_EQ(RunChild(L"DISABLED_DomainProfile", {{L"ZELVANE_STANDIN_STATE", scenario.state.wstring()}}), 0u);
  Firewall saved;
  std::string error;
  ASSERT_TRUE(Parse(ReadWhole(scenario.state), saved, error)) << error;
  std::vector<Text> standard, domain;
  for (const AppEntry& app : saved.apps) standard.push_back(app.processImageFileName);
  for (const AppEntry& app : saved.domainApps) domain.push_back(app.processImageFileName);
  EXPECT_EQ(standard, (std::vector<Text>{u"C:\\seeded.exe", u"C:\\standard.exe"}));
  EXPECT_EQ(domain, std::vector<Text>{u"C:\\domain.exe"});
}

TEST_F(StandinComServer, TheKitsAdapterReadsASetInterfacesAsTheNativeFakeDoes) {
  Scenario scenario(L"adapter");
  Firewall seed;
  auto bound = std::make_shared<Rule>(Rule{.name = u"Bound"});
  bound->interfaces = std::vector<Text>{u"Ethernet"};
  seed.AddRule(bound);
  ASSERT_TRUE(Save(scenario.state, seed));
  // The child makes all the checks and changes nothing, so its exit code is the whole result.
  EXPECT_EQ(
      RunChild(L"DISABLED_InterfacesThroughTheKitsAdapter", {{L"ZELVANE_STANDIN_STATE", scenario.state.wstring()}}),
      0u);
}

// --- The children: each runs in its own process, configured by its parent.

ComPtr<IDispatch> Create(const wchar_t* progId, HRESULT* failure = nullptr) {
  CLSID classId{};
  ComPtr<IDispatch> object;
  HRESULT result = CLSIDFromProgID(progId, &classId);
  // An in-process server is loaded into the child itself, so the DLL reads the environment that
  // StartChild prepared for this process.
  if (SUCCEEDED(result)) result = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object));
  // Passing failure means the caller judges the result itself, as the absence test does. Otherwise
  // an error is reported here and a null pointer returned, which callers check before going on.
  if (failure) *failure = result;
  else EXPECT_EQ(result, S_OK);
  return object;
}

HRESULT Invoke(IDispatch* object, const wchar_t* name, WORD kind, std::vector<VARIANT> arguments,
               VARIANT* result = nullptr, EXCEPINFO* exception = nullptr) {
  // Late binding as a script does it: the name is looked up first, then invoked by its id. An
  // unknown name ends here with the lookup's error, before any call is made. IDispatch expects
  // arguments last to first; callers here pass one at most, so nothing is reversed.
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  const HRESULT found = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(found)) return found;
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS parameters{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
  // A property put must pass its new value as an argument named DISPID_PROPERTYPUT; IDispatch does
  // not take it as a plain positional argument.
  if (kind == DISPATCH_PROPERTYPUT) {
    parameters.rgdispidNamedArgs = &putId;
    parameters.cNamedArgs = 1;
  }
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &parameters, result, exception, nullptr);
}

// Borrowed views for arguments; the caller keeps what they point to alive.
VARIANT Bstr(BSTR text) {
  VARIANT v{};
  v.vt = VT_BSTR;
  v.bstrVal = text;
  return v;
}
VARIANT Dispatch(IDispatch* object) {
  VARIANT v{};
  v.vt = VT_DISPATCH;
  v.pdispVal = object;
  return v;
}

ComPtr<IDispatch> Property(IDispatch* object, const wchar_t* name) {
  UniqueVariant value;
  EXPECT_EQ(Invoke(object, name, DISPATCH_PROPERTYGET, {}, value.put()), S_OK);
  EXPECT_EQ(value->vt, VT_DISPATCH);
  // The ComPtr takes a reference of its own, so the object outlives the variant that is cleared on
  // return.
  return value->vt == VT_DISPATCH ? ComPtr<IDispatch>(value->pdispVal) : nullptr;
}

std::vector<ComPtr<IDispatch>> Walk(IDispatch* collection) {
  std::vector<ComPtr<IDispatch>> items;
  UniqueVariant walk;
  DISPPARAMS none{};
  // Asks by the fixed id DISPID_NEWENUM, so no name lookup is involved, and with both flags, since
  // a server may offer the member as a method or as a property.
  EXPECT_EQ(collection->Invoke(DISPID_NEWENUM, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                               &none, walk.put(), nullptr, nullptr),
            S_OK);
  if (walk->vt != VT_UNKNOWN) return items;
  ComPtr<IEnumVARIANT> items_walk;
  EXPECT_EQ(walk->punkVal->QueryInterface(IID_PPV_ARGS(&items_walk)), S_OK);
  UniqueVariant item;
  ULONG fetched = 0;
  // Fetches one item at a time. The end is reported as S_FALSE with nothing fetched, and either
  // sign stops the loop.
  while (items_walk && items_walk->Next(1, item.put(), &fetched) == S_OK && fetched == 1) {
    EXPECT_EQ(item->vt, VT_DISPATCH);
    items.emplace_back(item->pdispVal);
  }
  return items;
}

TEST(StandinChild, DISABLED_DriveRules) {
  win::ComApartment apartment;
  const ComPtr<IDispatch> policy = Create(L"HNetCfg.FwPolicy2");
  ASSERT_TRUE(policy);
  const ComPtr<IDispatch> rules = Property(policy.Get(), L"rules");  // names ignore case
  ASSERT_TRUE(rules);

  const auto items = Walk(rules.Get());
  ASSERT_EQ(items.size(), 3u);
  UniqueVariant value;
  ASSERT_EQ(Invoke(items[0].Get(), L"ApplicationName", DISPATCH_PROPERTYGET, {}, value.put()), S_OK);
  EXPECT_EQ(value->vt, VT_BSTR);
  EXPECT_EQ(value->bstrVal, nullptr);  // never set: a null string
  // The seed gave this rule just a name, so the protocol is the default 256, any protocol. It is
  // read back as VT_I4, although a VT_I2 is accepted when writing below.
  ASSERT_EQ(Invoke(items[1].Get(), L"Protocol", DISPATCH_PROPERTYGET, {}, value.put()), S_OK);
  EXPECT_EQ(value->vt, VT_I4);
  EXPECT_EQ(value->lVal, 256);
  VARIANT on{};
  on.vt = VT_BOOL;
  on.boolVal = VARIANT_TRUE;
  // An item from the walk is the stored rule itself, so this write reaches the state file without
  // another Add.
  ASSERT_EQ(Invoke(items[1].Get(), L"Enabled", DISPATCH_PROPERTYPUT, {on}), S_OK);

  const ComPtr<IDispatch> rule = Create(L"HNetCfg.FWRule");
  ASSERT_TRUE(rule);
  // Eight units: five letters, a space, a tab and a lone surrogate. The tab would clash with the
  // separators of the record lines, and the surrogate is not valid UTF-16, so the name proves that
  // text survives the log, the state file and the lookup by Item.
  UniqueBstr name(SysAllocStringLen(L"Added \t\xD800", 8));
  ASSERT_EQ(Invoke(rule.Get(), L"Name", DISPATCH_PROPERTYPUT, {Bstr(name.get())}), S_OK);
  VARIANT tcp{};
  tcp.vt = VT_I2;
  tcp.iVal = 6;
  ASSERT_EQ(Invoke(rule.Get(), L"Protocol", DISPATCH_PROPERTYPUT, {tcp}), S_OK);
  ASSERT_EQ(Invoke(rules.Get(), L"Add", DISPATCH_METHOD, {Dispatch(rule.Get())}), S_OK);
  // The rule set stored a copy: this write stays with the caller's object.
  UniqueBstr path(SysAllocString(L"C:\\Program Files\\a.exe"));
  ASSERT_EQ(Invoke(rule.Get(), L"ApplicationName", DISPATCH_PROPERTYPUT, {Bstr(path.get())}), S_OK);
  // An object does not convert to text. The put has to fail and leave the name as it was, and the
  // failure is logged like any other put.
  EXPECT_EQ(Invoke(rule.Get(), L"Name", DISPATCH_PROPERTYPUT, {Dispatch(rule.Get())}), DISP_E_TYPEMISMATCH);
  // What Item hands out is the stored rule itself.
  UniqueVariant found;
  ASSERT_EQ(Invoke(rules.Get(), L"Item", DISPATCH_METHOD, {Bstr(name.get())}, found.put()), S_OK);
  ASSERT_EQ(found->vt, VT_DISPATCH);
  ASSERT_EQ(Invoke(found->pdispVal, L"ServiceName", DISPATCH_PROPERTYGET, {}, value.put()), S_OK);
  EXPECT_EQ(value->vt, VT_BSTR);
  EXPECT_EQ(value->bstrVal, nullptr);  // never set: a null string
  UniqueBstr service(SysAllocString(L"Dnscache"));
  ASSERT_EQ(Invoke(found->pdispVal, L"servicename", DISPATCH_PROPERTYPUT, {Bstr(service.get())}), S_OK);

  UniqueBstr game(SysAllocString(L"game"));
  ASSERT_EQ(Invoke(rules.Get(), L"Remove", DISPATCH_METHOD, {Bstr(game.get())}), S_OK);
  ASSERT_EQ(Invoke(rules.Get(), L"Count", DISPATCH_PROPERTYGET, {}, value.put()), S_OK);
  EXPECT_EQ(value->vt, VT_I4);
  // Three seeded, one added, one removed.
  EXPECT_EQ(value->lVal, 3);
  EXPECT_EQ(Invoke(rules.Get(), L"NoSuchMember", DISPATCH_PROPERTYGET, {}, value.put()), DISP_E_UNKNOWNNAME);
}

TEST(StandinChild, DISABLED_RefusedAndInvalid) {
  win::ComApartment apartment;
  const ComPtr<IDispatch> policy = Create(L"HNetCfg.FwPolicy2");
  ASSERT_TRUE(policy);
  const ComPtr<IDispatch> rules = Property(policy.Get(), L"Rules");
  ASSERT_TRUE(rules);
  UniqueBstr game(SysAllocString(L"Game"));
  EXCEPINFO exception{};
  // With an EXCEPINFO supplied, a refusal arrives as DISP_E_EXCEPTION and the real code is in
  // scode. The refused put at the end passes none and gets E_ACCESSDENIED directly.
  EXPECT_EQ(Invoke(rules.Get(), L"Remove", DISPATCH_METHOD, {Bstr(game.get())}, nullptr, &exception), DISP_E_EXCEPTION);
  EXPECT_EQ(exception.scode, E_ACCESSDENIED);
  // The caller owns the strings that Invoke leaves in an EXCEPINFO, so they are taken over here to
  // be freed.
  UniqueBstr source(exception.bstrSource);
  UniqueBstr description(exception.bstrDescription);
  EXPECT_EQ(Invoke(rules.Get(), L"Remove", DISPATCH_METHOD, {Bstr(game.get())}), S_OK);

  // A new rule: Rule.put.Name@1 is not for it, only validation is.
  const ComPtr<IDispatch> rule = Create(L"HNetCfg.FWRule");
  ASSERT_TRUE(rule);
  // Succeeds although Rule.put.Name@1 is set, and does not use it up: refusals count puts on
  // stored rules, so the first one is still to come at the end of this test.
  ASSERT_EQ(Invoke(rule.Get(), L"Name", DISPATCH_PROPERTYPUT, {Bstr(game.get())}), S_OK);
  VARIANT tcp{};
  tcp.vt = VT_I4;
  tcp.lVal = 6;
  EXPECT_EQ(Invoke(rule.Get(), L"Protocol", DISPATCH_PROPERTYPUT, {tcp}), E_INVALIDARG);
  // The stored one is refused by the firewall.
  const auto items = Walk(rules.Get());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(Invoke(items[0].Get(), L"Name", DISPATCH_PROPERTYPUT, {Bstr(game.get())}), E_ACCESSDENIED);
}

// The children of a scenario take turns by the parent's named events.
std::wstring EnvironmentValue(const wchar_t* name) {
  // A missing variable yields an empty text. Values have to stay below 256 characters to fit,
  // which the event prefix and the rule count do.
  wchar_t value[256] = {};
  GetEnvironmentVariableW(name, value, 256);
  return value;
}

// Opens and does not create, so a misspelt or missing event fails the test at once; creating one
// would make an event that nobody waits for.
void Signal(const wchar_t* name) {
  const UniqueKernelHandle event(
      OpenEventW(EVENT_MODIFY_STATE, FALSE, (EnvironmentValue(L"ZELVANE_TEST_EVENTS") + name).c_str()));
  ASSERT_TRUE(event);
  SetEvent(event.get());
}

// One wait ends after 30 seconds, against 60 in the parent, and names the missing event. A failed
// ASSERT leaves just this helper: the test goes on, but the recorded failure still shows in the
// exit code.
void AwaitSignal(const wchar_t* name) {
  const UniqueKernelHandle event(
      OpenEventW(SYNCHRONIZE, FALSE, (EnvironmentValue(L"ZELVANE_TEST_EVENTS") + name).c_str()));
  ASSERT_TRUE(event);
  ASSERT_EQ(WaitForSingleObject(event.get(), 30000), WAIT_OBJECT_0) << ToUtf8(win::FromWide(name, wcslen(name)));
}

LONG CountOf(IDispatch* rules) {
  UniqueVariant value;
  EXPECT_EQ(Invoke(rules, L"Count", DISPATCH_PROPERTYGET, {}, value.put()), S_OK);
  // -1 cannot equal a real count, so a result of the wrong type also fails the caller's
  // comparison.
  return value->vt == VT_I4 ? value->lVal : -1;
}

ComPtr<IDispatch> Item(IDispatch* rules, const wchar_t* name) {
  UniqueBstr key(SysAllocString(name));
  UniqueVariant value;
  EXPECT_EQ(Invoke(rules, L"Item", DISPATCH_METHOD, {Bstr(key.get())}, value.put()), S_OK);
  return value->vt == VT_DISPATCH ? ComPtr<IDispatch>(value->pdispVal) : nullptr;
}

std::wstring TextOf(IDispatch* object, const wchar_t* member) {
  UniqueVariant value;
  EXPECT_EQ(Invoke(object, member, DISPATCH_PROPERTYGET, {}, value.put()), S_OK);
  // A null string and an empty one both become empty text here. Where the difference matters,
  // ExpectReading is the helper to use.
  return value->vt == VT_BSTR && value->bstrVal ? value->bstrVal : L"";
}

VARIANT Flag(bool on) {
  VARIANT v{};
  v.vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, so a C++ bool cannot be stored directly.
  v.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

// Returns the caller's own object, not the stored one. Add stores a copy, so later writes to the
// returned rule do not reach the store; Item or a walk gives the stored rule.
ComPtr<IDispatch> AddRule(IDispatch* rules, const wchar_t* name, const wchar_t* application = nullptr) {
  const ComPtr<IDispatch> rule = Create(L"HNetCfg.FWRule");
  UniqueBstr text(SysAllocString(name));
  EXPECT_EQ(Invoke(rule.Get(), L"Name", DISPATCH_PROPERTYPUT, {Bstr(text.get())}), S_OK);
  if (application) {
    UniqueBstr path(SysAllocString(application));
    EXPECT_EQ(Invoke(rule.Get(), L"ApplicationName", DISPATCH_PROPERTYPUT, {Bstr(path.get())}), S_OK);
  }
  EXPECT_EQ(Invoke(rules, L"Add", DISPATCH_METHOD, {Dispatch(rule.Get())}), S_OK);
  return rule;
}

TEST(StandinChild, DISABLED_SharingWriter) {
  win::ComApartment apartment;
  const LONG seeded = std::stol(EnvironmentValue(L"ZELVANE_TEST_SEEDED"));
  const ComPtr<IDispatch> rules = Property(Create(L"HNetCfg.FwPolicy2").Get(), L"Rules");
  ASSERT_TRUE(rules);
  // This read also loads the store while it holds just the seed, so whatever is seen later must
  // have been caught up from the other process's journal records.
  ASSERT_EQ(CountOf(rules.Get()), seeded);
  Signal(L"writer-ready");
  // The add has to wait until the reader holds its snapshot; otherwise the new rule could be part
  // of it and the reader's count would be one too high.
  AwaitSignal(L"reader-ready");
  AddRule(rules.Get(), L"From writer", L"C:\\w.exe");
  Signal(L"added");
  // After this the count is back at seeded: one up through the writer's add, one down through the
  // reader's removal of Steam.
  AwaitSignal(L"reader-changed");
  // What the reader removed and wrote since, seen here at the next read.
  EXPECT_EQ(CountOf(rules.Get()), seeded);
  const ComPtr<IDispatch> dns = Item(rules.Get(), L"Core Networking - DNS (UDP-Out)");
  ASSERT_TRUE(dns);
  UniqueVariant enabled;
  ASSERT_EQ(Invoke(dns.Get(), L"Enabled", DISPATCH_PROPERTYGET, {}, enabled.put()), S_OK);
  // The reader wrote this on a rule from its walk, so it shows that puts on stored rules are
  // shared, not just Add and Remove.
  EXPECT_EQ(enabled->boolVal, VARIANT_FALSE);
  Signal(L"writer-done");
}

TEST(StandinChild, DISABLED_SharingReader) {
  win::ComApartment apartment;
  const LONG seeded = std::stol(EnvironmentValue(L"ZELVANE_TEST_SEEDED"));
  AwaitSignal(L"writer-ready");
  const ComPtr<IDispatch> rules = Property(Create(L"HNetCfg.FwPolicy2").Get(), L"Rules");
  ASSERT_TRUE(rules);
  // A walk started before the writer adds: its snapshot has the seed only.
  UniqueVariant walk;
  DISPPARAMS none{};
  // _NewEnum copies the list of rules at this moment. It must come before reader-ready is
  // signalled, as that is what lets the writer add its rule.
  ASSERT_EQ(rules->Invoke(DISPID_NEWENUM, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, walk.put(),
                          nullptr, nullptr),
            S_OK);
  ComPtr<IEnumVARIANT> items;
  ASSERT_EQ(walk->punkVal->QueryInterface(IID_PPV_ARGS(&items)), S_OK);
  Signal(L"reader-ready");
  AwaitSignal(L"added");
  EXPECT_EQ(CountOf(rules.Get()), seeded + 1);
  // The lookup ignores case, and it finds a rule that another process added after this one opened
  // the store.
  const ComPtr<IDispatch> added = Item(rules.Get(), L"from WRITER");
  ASSERT_TRUE(added);
  EXPECT_EQ(TextOf(added.Get(), L"ApplicationName"), L"C:\\w.exe");
  UniqueBstr steam(SysAllocString(L"Steam"));
  // Steam is still in the snapshot taken above, so the walk below meets a rule that is no longer
  // stored and has to pass over it.
  ASSERT_EQ(Invoke(rules.Get(), L"Remove", DISPATCH_METHOD, {Bstr(steam.get())}), S_OK);

  LONG walked = 0;
  UniqueVariant item;
  ULONG fetched = 0;
  while (items->Next(1, item.put(), &fetched) == S_OK && fetched == 1) {
    ++walked;
    // The walk pauses in the middle on this rule: the change is made, the writer checks it, and
    // then the walk continues. If no rule had this name, the writer would wait for reader-changed
    // until it times out.
    if (TextOf(item->pdispVal, L"Name") == L"Core Networking - DNS (UDP-Out)") {
      ASSERT_EQ(Invoke(item->pdispVal, L"Enabled", DISPATCH_PROPERTYPUT, {Flag(false)}), S_OK);
      Signal(L"reader-changed");
      AwaitSignal(L"writer-done");
    }
  }
  EXPECT_EQ(walked, seeded - 1) << "the rule removed meanwhile is skipped, the one added is not in the snapshot";
  AwaitSignal(L"writer-gone");
  AddRule(rules.Get(), L"From reader");
  Signal(L"reader-added");
  // Exiting now would fold the journal into the state file, before the parent has seen the two
  // side by side.
  AwaitSignal(L"checked");
}

TEST(StandinChild, DISABLED_ChangeThenHang) {
  win::ComApartment apartment;
  const ComPtr<IDispatch> rules = Property(Create(L"HNetCfg.FwPolicy2").Get(), L"Rules");
  ASSERT_TRUE(rules);
  const auto items = Walk(rules.Get());
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(Invoke(items[0].Get(), L"Enabled", DISPATCH_PROPERTYPUT, {Flag(true)}), S_OK);
  AddRule(rules.Get(), L"Before kill");
  // Signalled after both calls have returned, so the parent may demand that both changes survive
  // the kill.
  Signal(L"changed");
  // Keeps the process from ending by itself: an orderly exit would close the store and fold the
  // journal, and there would be no abrupt end to test.
  Sleep(INFINITE);
}

TEST(StandinChild, DISABLED_AddOne) {
  win::ComApartment apartment;
  const ComPtr<IDispatch> rules = Property(Create(L"HNetCfg.FwPolicy2").Get(), L"Rules");
  ASSERT_TRUE(rules);
  // The test returns normally after this, so the store is closed in order and the journal folded,
  // unlike in the child that hangs.
  AddRule(rules.Get(), L"After kill");
}

TEST(StandinChild, DISABLED_Absent) {
  win::ComApartment apartment;
  HRESULT result = S_OK;
  EXPECT_FALSE(Create(L"HNetCfg.FwPolicy2", &result));
  // The ProgID is still registered, so the lookup succeeds and this code comes from creating the
  // object: the DLL is loaded and declines to supply the class.
  EXPECT_EQ(result, CLASS_E_CLASSNOTAVAILABLE);
}

VARIANT Number(LONG number) {
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = number;
  return v;
}

// What a new HNetCfg.FWRule reads on Windows 10: a null text for a null BSTR.
struct Reading {
  const wchar_t* member;
  VARTYPE type;
  // Compared for VT_BSTR only: nullptr expects a null string, L"" an empty one.
  const wchar_t* text;
  // Compared for VT_I4 and VT_BOOL. A true flag would have to be written as VARIANT_TRUE, which is
  // -1.
  LONG number;
};
// ApplicationName and ServiceName read as null when unset, whereas the other unset texts are empty
// or hold a default such as "*" or "All". Interfaces must appear once, as the parent expects
// exactly one read of it in the log before the first put.
constexpr Reading kNewRuleReadings[] = {
    {L"Name", VT_BSTR, L"", 0},
    {L"Description", VT_BSTR, L"", 0},
    {L"ApplicationName", VT_BSTR, nullptr, 0},
    {L"ServiceName", VT_BSTR, nullptr, 0},
    {L"Protocol", VT_I4, nullptr, 256},
    {L"LocalPorts", VT_BSTR, L"", 0},
    {L"RemotePorts", VT_BSTR, L"", 0},
    {L"LocalAddresses", VT_BSTR, L"*", 0},
    {L"RemoteAddresses", VT_BSTR, L"*", 0},
    {L"IcmpTypesAndCodes", VT_BSTR, L"", 0},
    {L"Direction", VT_I4, nullptr, 1},
    {L"Interfaces", VT_EMPTY, nullptr, 0},
    {L"InterfaceTypes", VT_BSTR, L"All", 0},
    {L"Enabled", VT_BOOL, nullptr, VARIANT_FALSE},
    {L"Grouping", VT_BSTR, L"", 0},
    {L"Profiles", VT_I4, nullptr, 2147483647},
    {L"EdgeTraversal", VT_BOOL, nullptr, VARIANT_FALSE},
    {L"Action", VT_I4, nullptr, 1},
    {L"EdgeTraversalOptions", VT_I4, nullptr, 0},
    {L"LocalAppPackageId", VT_BSTR, L"", 0},
    {L"LocalUserOwner", VT_BSTR, L"", 0},
    {L"LocalUserAuthorizedList", VT_BSTR, L"", 0},
    {L"RemoteUserAuthorizedList", VT_BSTR, L"", 0},
    {L"RemoteMachineAuthorizedList", VT_BSTR, L"", 0},
    {L"SecureFlags", VT_I4, nullptr, 0},
};

void ExpectReading(IDispatch* rule, const Reading& reading) {
  UniqueVariant value;
  ASSERT_EQ(Invoke(rule, reading.member, DISPATCH_PROPERTYGET, {}, value.put()), S_OK);
  const std::string member = ToUtf8(win::FromWide(reading.member, wcslen(reading.member)));
  // The type is asserted first, because it decides which field of the variant's union may be read
  // below. For VT_EMPTY this is the whole check.
  ASSERT_EQ(value->vt, reading.type) << member;
  if (reading.type == VT_BSTR && !reading.text) EXPECT_EQ(value->bstrVal, nullptr) << member;
  else if (reading.type == VT_BSTR) EXPECT_STREQ(value->bstrVal, reading.text) << member;
  else if (reading.type == VT_I4) EXPECT_EQ(value->lVal, reading.number) << member;
  else if (reading.type == VT_BOOL) EXPECT_EQ(value->boolVal, reading.number) << member;
}

// A SAFEARRAY of VARIANTs holding BSTRs, as a script passes Interfaces.
UniqueVariant InterfaceArray(std::initializer_list<const wchar_t*> names) {
  UniqueVariant array;
  array->parray = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(names.size()));
  array->vt = VT_ARRAY | VT_VARIANT;
  LONG at = 0;
  for (const wchar_t* name : names) {
    UniqueVariant item;
    item->vt = VT_BSTR;
    item->bstrVal = SysAllocString(name);
    // SafeArrayPutElement stores a copy of the variant together with its string, so the item can
    // free its own at the end of each round.
    EXPECT_EQ(SafeArrayPutElement(array->parray, &at, item.get()), S_OK);
    ++at;
  }
  return array;
}

std::vector<std::wstring> InterfaceNames(IDispatch* rule) {
  UniqueVariant value;
  EXPECT_EQ(Invoke(rule, L"Interfaces", DISPATCH_PROPERTYGET, {}, value.put()), S_OK);
  EXPECT_EQ(value->vt, VT_ARRAY | VT_VARIANT);
  std::vector<std::wstring> names;
  if (value->vt != (VT_ARRAY | VT_VARIANT)) return names;
  // Starting at 0 and -1 makes the loop run zero times if the bounds cannot be read. The upper
  // bound is inclusive: two names give 0 and 1.
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(value->parray, 1, &lower);
  SafeArrayGetUBound(value->parray, 1, &upper);
  for (LONG i = lower; i <= upper; ++i) {
    UniqueVariant item;
    EXPECT_EQ(SafeArrayGetElement(value->parray, &i, item.put()), S_OK);
    EXPECT_EQ(item->vt, VT_BSTR);
    names.push_back(item->vt == VT_BSTR ? item->bstrVal : L"?");
  }
  return names;
}

TEST(StandinChild, DISABLED_EveryProperty) {
  win::ComApartment apartment;
  const ComPtr<IDispatch> rule = Create(L"HNetCfg.FWRule");
  ASSERT_TRUE(rule);
  // Read before any put, so these are the defaults of a fresh rule.
  for (const Reading& reading : kNewRuleReadings) ExpectReading(rule.Get(), reading);

  const UniqueVariant interfaces = InterfaceArray({L"Ethernet", L"Wi-Fi, 2"});
  // Dereferencing makes a shallow copy of the variant; the array still belongs to interfaces,
  // which is how it can be passed a second time below.
  ASSERT_EQ(Invoke(rule.Get(), L"Interfaces", DISPATCH_PROPERTYPUT, {*interfaces.get()}), S_OK);
  EXPECT_EQ(InterfaceNames(rule.Get()), (std::vector<std::wstring>{L"Ethernet", L"Wi-Fi, 2"}));
  // A zeroed VARIANT is VT_EMPTY, which clears the list, so the next read gives EMPTY and not an
  // array of length zero. The list is then set again for the Add at the end.
  ASSERT_EQ(Invoke(rule.Get(), L"Interfaces", DISPATCH_PROPERTYPUT, {VARIANT{}}), S_OK);
  ExpectReading(rule.Get(), {L"Interfaces", VT_EMPTY, nullptr, 0});
  ASSERT_EQ(Invoke(rule.Get(), L"Interfaces", DISPATCH_PROPERTYPUT, {*interfaces.get()}), S_OK);

  // Two views of one setting: writing true makes the options read 1, and writing options 2 makes
  // the flag read false.
  ASSERT_EQ(Invoke(rule.Get(), L"EdgeTraversal", DISPATCH_PROPERTYPUT, {Flag(true)}), S_OK);
  ExpectReading(rule.Get(), {L"EdgeTraversalOptions", VT_I4, nullptr, 1});
  ASSERT_EQ(Invoke(rule.Get(), L"EdgeTraversalOptions", DISPATCH_PROPERTYPUT, {Number(2)}), S_OK);
  ExpectReading(rule.Get(), {L"EdgeTraversal", VT_BOOL, nullptr, VARIANT_FALSE});
  UniqueBstr ports(SysAllocString(L"445"));
  ASSERT_EQ(Invoke(rule.Get(), L"LocalPorts", DISPATCH_PROPERTYPUT, {Bstr(ports.get())}), S_OK);
  ASSERT_EQ(Invoke(rule.Get(), L"SecureFlags", DISPATCH_PROPERTYPUT, {Number(1)}), S_OK);
  const ComPtr<IDispatch> rules = Property(Create(L"HNetCfg.FwPolicy2").Get(), L"Rules");
  ASSERT_TRUE(rules);
  ASSERT_EQ(Invoke(rules.Get(), L"Add", DISPATCH_METHOD, {Dispatch(rule.Get())}), S_OK);
  const auto stored = Walk(rules.Get());
  ASSERT_EQ(stored.size(), 1u);
  // The stored copy must carry its own list, not just the object the caller still holds.
  EXPECT_EQ(InterfaceNames(stored[0].Get()), (std::vector<std::wstring>{L"Ethernet", L"Wi-Fi, 2"}));
}

// The kit's own adapter reads an array it cannot convert as Omitted, and
// succeeds: what the native fake gives for a set Interfaces.
TEST(StandinChild, DISABLED_InterfacesThroughTheKitsAdapter) {
  win::ComApartment apartment;
  win::ComObjectFactory factory;
  ObjectMaker maker(factory);
  DispatchPtr policy, fresh;
  ASSERT_EQ(maker.Create(u"HNetCfg.FwPolicy2", policy), kOk);
  ASSERT_EQ(maker.Create(u"HNetCfg.FWRule", fresh), kOk);
  Value rules, stored, value;
  ASSERT_EQ(policy->Get(u"Rules", rules), kOk);
  ASSERT_EQ(AsObject(rules)->Call(u"Item", {Text(u"Bound")}, stored), kOk);
  ASSERT_TRUE(AsObject(stored));
  // The read succeeds, but an array has no form in the adapter's Value, so it comes back as
  // Omitted. The fresh rule below gives monostate, so callers can still tell a set list from one
  // that was not set.
  EXPECT_EQ(AsObject(stored)->Get(u"Interfaces", value), kOk);
  EXPECT_EQ(value, Value(Omitted{}));
  EXPECT_EQ(fresh->Get(u"Interfaces", value), kOk);
  EXPECT_EQ(value, Value(std::monostate{}));
}

TEST(StandinChild, DISABLED_DomainProfile) {
  win::ComApartment apartment;
  const ComPtr<IDispatch> policy = Property(Create(L"HNetCfg.FwMgr").Get(), L"LocalPolicy");
  ASSERT_TRUE(policy);
  // Type 0 is the domain profile and 1 the standard one, as the Type readings below confirm; 2 is
  // not accepted and gives E_INVALIDARG.
  const auto profileOf = [&](LONG type) {
    UniqueVariant profile;
    EXPECT_EQ(Invoke(policy.Get(), L"GetProfileByType", DISPATCH_METHOD, {Number(type)}, profile.put()), S_OK);
    return profile->vt == VT_DISPATCH ? ComPtr<IDispatch>(profile->pdispVal) : nullptr;
  };
  const auto add = [](IDispatch* profile, const wchar_t* image) {
    const ComPtr<IDispatch> app = Create(L"HNetCfg.FwAuthorizedApplication");
    UniqueBstr path(SysAllocString(image));
    EXPECT_EQ(Invoke(app.Get(), L"ProcessImageFileName", DISPATCH_PROPERTYPUT, {Bstr(path.get())}), S_OK);
    // The list is fetched from the given profile for each add, and that choice of profile decides
    // where the entry lands.
    const ComPtr<IDispatch> apps = Property(profile, L"AuthorizedApplications");
    EXPECT_EQ(Invoke(apps.Get(), L"Add", DISPATCH_METHOD, {Dispatch(app.Get())}), S_OK);
  };
  const ComPtr<IDispatch> domain = profileOf(0);
  const ComPtr<IDispatch> current = Property(policy.Get(), L"CurrentProfile");
  ASSERT_TRUE(domain && current);
  ExpectReading(domain.Get(), {L"Type", VT_I4, nullptr, 0});
  ExpectReading(current.Get(), {L"Type", VT_I4, nullptr, 1});
  add(domain.Get(), L"C:\\domain.exe");
  add(current.Get(), L"C:\\standard.exe");
  // The seeded entry and the one added through the current profile must not show here. The
  // standard list below has those two, which also shows that type 1 and CurrentProfile reach the
  // same list.
  EXPECT_EQ(CountOf(Property(domain.Get(), L"AuthorizedApplications").Get()), 1);
  EXPECT_EQ(CountOf(Property(profileOf(1).Get(), L"AuthorizedApplications").Get()), 2) << "the current one";
  UniqueVariant none;
  EXPECT_EQ(Invoke(policy.Get(), L"GetProfileByType", DISPATCH_METHOD, {Number(2)}, none.put()), E_INVALIDARG);
}

}  // namespace
}  // namespace zelvane::standin
