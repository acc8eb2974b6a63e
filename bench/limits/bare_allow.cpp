// The limit for Allow: what any program must do to give each path on its
// command line an inbound and an outbound allow rule over these firewall
// objects, add first, rename last, and nothing else:
//
//   1. per path two FWRule objects, their properties written (the same ones
//      as a tool's rules), both added under a temporary name;
//   2. one walk of the rule set reading each rule's ApplicationName, and the
//      Name of the paths' own, keeping the new rules as the walk hands them
//      out;
//   3. those rules renamed;
//
// then the report box and the 250 ms close of minimal_box. It looks at the
// window messages at most every 16 ms (GetTickCount) in every loop. The
// arguments are paths without blanks or quotes, split on blanks.
#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "shared/win/unique_handle.h"

namespace {

using Microsoft::WRL::ComPtr;
using zelvane::win::UniqueVariant;

// Late binding looks each member up on its object, as the tools do.
HRESULT Invoke(IDispatch* object, const wchar_t* member, WORD kind, VARIANT* argument, VARIANT* result) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(member)};
  DISPID id = 0;
  const HRESULT found = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(found)) return found;
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS parameters{argument, nullptr, argument ? 1u : 0u, 0};
  if (kind == DISPATCH_PROPERTYPUT) {
    parameters.rgdispidNamedArgs = &putId;
    parameters.cNamedArgs = 1;
  }
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &parameters, result, nullptr, nullptr);
}

HRESULT Get(IDispatch* object, const wchar_t* member, UniqueVariant& result) {
  return Invoke(object, member, DISPATCH_PROPERTYGET, nullptr, result.put());
}

HRESULT PutText(IDispatch* object, const wchar_t* member, const std::wstring& text) {
  UniqueVariant value;
  value->vt = VT_BSTR;
  value->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return Invoke(object, member, DISPATCH_PROPERTYPUT, value.get(), nullptr);
}

HRESULT PutNumber(IDispatch* object, const wchar_t* member, VARTYPE type, LONG number) {
  VARIANT value;
  VariantInit(&value);
  value.vt = type;
  if (type == VT_I2) value.iVal = static_cast<SHORT>(number);
  if (type == VT_I4) value.lVal = number;
  if (type == VT_BOOL) value.boolVal = number ? VARIANT_TRUE : VARIANT_FALSE;
  return Invoke(object, member, DISPATCH_PROPERTYPUT, &value, nullptr);
}

HRESULT CallWith(IDispatch* object, const wchar_t* member, IDispatch* argument) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_DISPATCH;
  value.pdispVal = argument;  // borrowed
  return Invoke(object, member, DISPATCH_METHOD, &value, nullptr);
}

// Dispatches what is pending, once 16 ms have passed since the last look.
class MessagePump {
 public:
  void WhenDue() {
    if (GetTickCount() - last_ < 16) return;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    last_ = GetTickCount();
  }

 private:
  DWORD last_ = GetTickCount();
};

std::vector<std::wstring> Paths(const wchar_t* line) {
  std::wstring rest = line ? line : L"";
  // The program's own name comes first, quoted or not.
  size_t at = 0;
  if (!rest.empty() && rest[0] == L'"') {
    at = rest.find(L'"', 1);
    at = at == std::wstring::npos ? rest.size() : at + 1;
  } else {
    at = rest.find(L' ');
    if (at == std::wstring::npos) at = rest.size();
  }
  std::vector<std::wstring> paths;
  while (at < rest.size()) {
    const size_t start = rest.find_first_not_of(L' ', at);
    if (start == std::wstring::npos) break;
    size_t end = rest.find(L' ', start);
    if (end == std::wstring::npos) end = rest.size();
    paths.push_back(rest.substr(start, end - start));
    at = end;
  }
  return paths;
}

struct Program {
  std::wstring path;
  std::wstring ruleName;  // the file's name, as a tool names the rules
  std::wstring temporaryName;
  std::vector<ComPtr<IDispatch>> live;  // its new rules as the walk handed them out
};

bool AddPair(IDispatch* rules, const CLSID& ruleClass, Program& program, MessagePump& messagePump) {
  ComPtr<IDispatch> pair[2];
  for (int i = 0; i < 2; ++i) {
    const bool inbound = i == 0;
    if (FAILED(CoCreateInstance(ruleClass, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&pair[i])))) return false;
    IDispatch* rule = pair[i].Get();
    const bool written =
        SUCCEEDED(PutText(rule, L"Name", program.temporaryName)) &&
        SUCCEEDED(PutText(rule, L"Description", program.ruleName)) &&
        SUCCEEDED(PutText(rule, L"ApplicationName", program.path)) &&
        SUCCEEDED(PutNumber(rule, L"Protocol", VT_I2, 256)) && SUCCEEDED(PutNumber(rule, L"Enabled", VT_BOOL, 1)) &&
        SUCCEEDED(PutNumber(rule, L"Profiles", VT_I4, 0x7FFFFFFF)) && SUCCEEDED(PutNumber(rule, L"Action", VT_I2, 1)) &&
        SUCCEEDED(PutNumber(rule, L"Direction", VT_I2, inbound ? 1 : 2)) &&
        (!inbound || SUCCEEDED(PutNumber(rule, L"EdgeTraversal", VT_BOOL, 1)));
    if (!written) return false;
    messagePump.WhenDue();
  }
  for (const ComPtr<IDispatch>& rule : pair) {
    if (FAILED(CallWith(rules, L"Add", rule.Get()))) return false;
  }
  return true;
}

void Walk(IDispatch* rules, std::vector<Program>& programs, MessagePump& messagePump) {
  std::unordered_map<std::wstring, Program*> byPath;
  for (Program& program : programs) byPath[program.path] = &program;
  UniqueVariant walk;
  DISPPARAMS none{};
  if (FAILED(rules->Invoke(DISPID_NEWENUM, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none,
                           walk.put(), nullptr, nullptr)) ||
      (walk->vt != VT_UNKNOWN && walk->vt != VT_DISPATCH) || !walk->punkVal) {
    return;
  }
  ComPtr<IEnumVARIANT> items;
  if (FAILED(walk->punkVal->QueryInterface(IID_PPV_ARGS(&items)))) return;
  UniqueVariant item;
  ULONG fetched = 0;
  while (items->Next(1, item.put(), &fetched) == S_OK && fetched == 1) {
    IDispatch* rule = item->vt == VT_DISPATCH ? item->pdispVal : nullptr;
    UniqueVariant application, name;
    if (rule && SUCCEEDED(Get(rule, L"ApplicationName", application)) && application->vt == VT_BSTR &&
        application->bstrVal) {
      const auto found = byPath.find(std::wstring(application->bstrVal, SysStringLen(application->bstrVal)));
      if (found != byPath.end() && SUCCEEDED(Get(rule, L"Name", name)) && name->vt == VT_BSTR && name->bstrVal &&
          found->second->temporaryName == std::wstring(name->bstrVal, SysStringLen(name->bstrVal))) {
        found->second->live.push_back(rule);
      }
    }
    messagePump.WhenDue();
  }
}

// The number of paths that got their pair under its name; -1 without a rule set.
long AllowAll(const std::vector<std::wstring>& paths) {
  CLSID policyClass{}, ruleClass{};
  if (FAILED(CLSIDFromProgID(L"HNetCfg.FwPolicy2", &policyClass)) ||
      FAILED(CLSIDFromProgID(L"HNetCfg.FWRule", &ruleClass))) {
    return -1;
  }
  ComPtr<IDispatch> policy;
  if (FAILED(CoCreateInstance(policyClass, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&policy)))) return -1;
  UniqueVariant rules;
  if (FAILED(Get(policy.Get(), L"Rules", rules)) || rules->vt != VT_DISPATCH || !rules->pdispVal) return -1;

  GUID guid{};
  wchar_t suffix[40] = L" ";
  CoCreateGuid(&guid);
  StringFromGUID2(guid, suffix + 1, 39);
  MessagePump messagePump;
  std::vector<Program> programs;
  for (const std::wstring& path : paths) {
    const size_t slash = path.rfind(L'\\');
    Program program;
    program.path = path;
    program.ruleName = slash == std::wstring::npos ? path : path.substr(slash + 1);
    program.temporaryName = program.ruleName + suffix;
    if (AddPair(rules->pdispVal, ruleClass, program, messagePump)) programs.push_back(std::move(program));
  }
  Walk(rules->pdispVal, programs, messagePump);
  long named = 0;
  for (const Program& program : programs) {
    bool all = program.live.size() == 2;
    for (const ComPtr<IDispatch>& rule : program.live) {
      all = SUCCEEDED(PutText(rule.Get(), L"Name", program.ruleName)) && all;
      messagePump.WhenDue();
    }
    if (all) ++named;
  }
  return named;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::vector<std::wstring> paths = Paths(GetCommandLineW());
  long named = -1;
  {
    const zelvane::win::ComApartment apartment;
    named = AllowAll(paths);
  }
  const std::wstring text = std::to_wstring(paths.size()) + L" Allowed/Updated To Windows Firewall.";
  MessageBoxW(nullptr, text.c_str(), L"bare allow", MB_OK | MB_ICONINFORMATION);
  SetTimer(nullptr, 0, 250, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) break;
    DispatchMessageW(&message);
  }
  return named == static_cast<long>(paths.size()) ? 0 : 1;
}
