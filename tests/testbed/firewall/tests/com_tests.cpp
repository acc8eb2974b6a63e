// The COM server under Wine: registered in the test's prefix, driven through
// CoCreateInstance and IDispatch. The DLL reads its configuration once, when
// it loads, so each scenario runs in a child process of this program (the
// DISABLED_ StandinChild tests) and the parent checks the state file and log.

#include <windows.h>
#include <gtest/gtest.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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

std::wstring ExeFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path().wstring();
}

std::wstring DllPath() { return ExeFolder() + L"\\" STANDIN_DLL_NAME; }

// DllRegisterServer or DllUnregisterServer of the DLL beside this program.
HRESULT Register(const char* entry = "DllRegisterServer") {
  HMODULE dll = LoadLibraryW(DllPath().c_str());
  if (!dll) return HRESULT_FROM_WIN32(GetLastError());
  const auto reg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(reinterpret_cast<void*>(GetProcAddress(dll, entry)));
  const HRESULT result = reg ? reg() : E_NOINTERFACE;
  FreeLibrary(dll);
  return result;
}

// Files of one scenario, in a folder whose name is not ASCII.
struct Scenario {
  std::filesystem::path folder;
  std::filesystem::path state;
  std::filesystem::path log;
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
  ~Scenario() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

// Runs one StandinChild test in a new process with these variables set; its exit code.
DWORD RunChild(const wchar_t* test, const std::vector<std::pair<const wchar_t*, std::wstring>>& variables) {
  for (const auto& [name, value] : variables) SetEnvironmentVariableW(name, value.c_str());
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring command =
      L"\"" + std::wstring(exe) + L"\" --gtest_also_run_disabled_tests --gtest_filter=StandinChild." + test;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  const BOOL ok =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started);
  for (const auto& [name, value] : variables) SetEnvironmentVariableW(name, nullptr);
  if (!ok) return 0xFFFFFFFF;
  UniqueKernelHandle process(started.hProcess);
  UniqueKernelHandle thread(started.hThread);
  WaitForSingleObject(process.get(), 60000);
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(process.get(), &code);
  return code;
}

class StandinComServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(Register(), S_OK); }
};

TEST_F(StandinComServer, RegistrationPointsTheFourProgIdsAtTheDllAndBack) {
  win::ComApartment apartment;
  const auto classOf = [](const wchar_t* progId) {
    CLSID classId{};
    EXPECT_EQ(CLSIDFromProgID(progId, &classId), S_OK);
    return classId;
  };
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
    DWORD size = sizeof value;
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size),
              ERROR_SUCCESS);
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
  for (const char16_t* name : {u"Game", u"Other", u"GAME"}) seed.AddRule(std::make_shared<Rule>(Rule{.name = name}));
  ASSERT_TRUE(Save(scenario.state, seed));

  ASSERT_EQ(RunChild(L"DISABLED_DriveRules", {{L"ZELVANE_STANDIN_STATE", scenario.state.wstring()},
                                              {L"ZELVANE_STANDIN_LOG", scenario.log.wstring()}}),
            0u);

  Firewall saved;
  std::string error;
  ASSERT_TRUE(Load(scenario.state, saved, error)) << error;
  std::vector<Rule> rules;
  for (const auto& rule : saved.rules) rules.push_back(*rule);
  Rule other{.name = u"Other"};
  other.enabled = true;  // written on the object from the walk
  Rule second{.name = u"GAME"};
  Rule added{.name = u"Added \t\xD800", .applicationName = u"C:\\Program Files\\a.exe"};
  added.applicationNameSet = true;
  added.protocol = 6;
  EXPECT_EQ(rules, (std::vector<Rule>{other, second, added}));

  // The log shows the VARIANT types as they came, in call order.
  std::vector<std::string> puts;
  std::string addedId, addArgument;
  for (const LoggedCall& call : ReadLog(scenario.log)) {
    if (call.kind == "put") puts.push_back(call.member + " " + call.argType + " " + call.result);
    if (call.kind == "create" && call.member == "HNetCfg.FWRule") addedId = call.result;
    if (call.kind == "call" && call.member == "Add") addArgument = call.argType + ":" + ToUtf8(call.argValue);
  }
  EXPECT_EQ(puts, (std::vector<std::string>{"Enabled BOOL ok", "Name BSTR ok", "Protocol I2 ok",
                                            "ApplicationName BSTR ok", "Name DISPATCH 0x80020005"}));
  EXPECT_EQ(addArgument, "DISPATCH:" + addedId);
}

TEST_F(StandinComServer, RefusalsAndAbsenceComeFromTheEnvironment) {
  Scenario scenario(L"refuse");
  Firewall seed;
  seed.AddRule(std::make_shared<Rule>(Rule{.name = u"Game", .description = u"first"}));
  seed.AddRule(std::make_shared<Rule>(Rule{.name = u"Game", .description = u"second"}));
  ASSERT_TRUE(Save(scenario.state, seed));

  ASSERT_EQ(RunChild(L"DISABLED_RefusedRemove", {{L"ZELVANE_STANDIN_STATE", scenario.state.wstring()},
                                                 {L"ZELVANE_STANDIN_REFUSE", L"Rules.call.Remove@1"}}),
            0u);
  Firewall saved;
  std::string error;
  ASSERT_TRUE(Load(scenario.state, saved, error)) << error;
  // The first Remove was refused; the second took the first rule of the name.
  ASSERT_EQ(saved.rules.size(), 1u);
  EXPECT_EQ(saved.rules[0]->description, u"second");

  EXPECT_EQ(RunChild(L"DISABLED_Absent", {{L"ZELVANE_STANDIN_ABSENT", L"1"}}), 0u);
}

// --- The children: each runs in its own process, configured by its parent.

ComPtr<IDispatch> Create(const wchar_t* progId, HRESULT* failure = nullptr) {
  CLSID classId{};
  ComPtr<IDispatch> object;
  HRESULT result = CLSIDFromProgID(progId, &classId);
  if (SUCCEEDED(result)) result = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object));
  if (failure) *failure = result;
  else EXPECT_EQ(result, S_OK);
  return object;
}

HRESULT Invoke(IDispatch* object, const wchar_t* name, WORD kind, std::vector<VARIANT> arguments,
               VARIANT* result = nullptr, EXCEPINFO* exception = nullptr) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  const HRESULT found = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(found)) return found;
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS parameters{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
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
  return value->vt == VT_DISPATCH ? ComPtr<IDispatch>(value->pdispVal) : nullptr;
}

std::vector<ComPtr<IDispatch>> Walk(IDispatch* collection) {
  std::vector<ComPtr<IDispatch>> items;
  UniqueVariant walk;
  DISPPARAMS none{};
  EXPECT_EQ(collection->Invoke(DISPID_NEWENUM, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                               &none, walk.put(), nullptr, nullptr),
            S_OK);
  if (walk->vt != VT_UNKNOWN) return items;
  ComPtr<IEnumVARIANT> items_walk;
  EXPECT_EQ(walk->punkVal->QueryInterface(IID_PPV_ARGS(&items_walk)), S_OK);
  UniqueVariant item;
  ULONG fetched = 0;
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
  ASSERT_EQ(Invoke(items[1].Get(), L"Protocol", DISPATCH_PROPERTYGET, {}, value.put()), S_OK);
  EXPECT_EQ(value->vt, VT_I4);
  EXPECT_EQ(value->lVal, 256);
  VARIANT on{};
  on.vt = VT_BOOL;
  on.boolVal = VARIANT_TRUE;
  ASSERT_EQ(Invoke(items[1].Get(), L"Enabled", DISPATCH_PROPERTYPUT, {on}), S_OK);

  const ComPtr<IDispatch> rule = Create(L"HNetCfg.FWRule");
  ASSERT_TRUE(rule);
  UniqueBstr name(SysAllocStringLen(L"Added \t\xD800", 8));
  ASSERT_EQ(Invoke(rule.Get(), L"Name", DISPATCH_PROPERTYPUT, {Bstr(name.get())}), S_OK);
  VARIANT tcp{};
  tcp.vt = VT_I2;
  tcp.iVal = 6;
  ASSERT_EQ(Invoke(rule.Get(), L"Protocol", DISPATCH_PROPERTYPUT, {tcp}), S_OK);
  ASSERT_EQ(Invoke(rules.Get(), L"Add", DISPATCH_METHOD, {Dispatch(rule.Get())}), S_OK);
  // Still live after Add: this write reaches the stored rule and the state file.
  UniqueBstr path(SysAllocString(L"C:\\Program Files\\a.exe"));
  ASSERT_EQ(Invoke(rule.Get(), L"ApplicationName", DISPATCH_PROPERTYPUT, {Bstr(path.get())}), S_OK);
  EXPECT_EQ(Invoke(rule.Get(), L"Name", DISPATCH_PROPERTYPUT, {Dispatch(rule.Get())}), DISP_E_TYPEMISMATCH);

  UniqueBstr game(SysAllocString(L"game"));
  ASSERT_EQ(Invoke(rules.Get(), L"Remove", DISPATCH_METHOD, {Bstr(game.get())}), S_OK);
  ASSERT_EQ(Invoke(rules.Get(), L"Count", DISPATCH_PROPERTYGET, {}, value.put()), S_OK);
  EXPECT_EQ(value->vt, VT_I4);
  EXPECT_EQ(value->lVal, 3);
  EXPECT_EQ(Invoke(rules.Get(), L"NoSuchMember", DISPATCH_PROPERTYGET, {}, value.put()), DISP_E_UNKNOWNNAME);
}

TEST(StandinChild, DISABLED_RefusedRemove) {
  win::ComApartment apartment;
  const ComPtr<IDispatch> policy = Create(L"HNetCfg.FwPolicy2");
  ASSERT_TRUE(policy);
  const ComPtr<IDispatch> rules = Property(policy.Get(), L"Rules");
  ASSERT_TRUE(rules);
  UniqueBstr game(SysAllocString(L"Game"));
  EXCEPINFO exception{};
  EXPECT_EQ(Invoke(rules.Get(), L"Remove", DISPATCH_METHOD, {Bstr(game.get())}, nullptr, &exception), DISP_E_EXCEPTION);
  EXPECT_EQ(exception.scode, E_ACCESSDENIED);
  UniqueBstr source(exception.bstrSource);
  UniqueBstr description(exception.bstrDescription);
  EXPECT_EQ(Invoke(rules.Get(), L"Remove", DISPATCH_METHOD, {Bstr(game.get())}), S_OK);
}

TEST(StandinChild, DISABLED_Absent) {
  win::ComApartment apartment;
  HRESULT result = S_OK;
  EXPECT_FALSE(Create(L"HNetCfg.FwPolicy2", &result));
  EXPECT_EQ(result, CLASS_E_CLASSNOTAVAILABLE);
}

}  // namespace
}  // namespace zelvane::standin
