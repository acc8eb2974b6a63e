// The limits for Allow, Block and Remove: what any program must do to give
// each path on its command line an inbound and an outbound rule over these
// firewall objects (or, for Remove, take its rules away) in the order that
// keeps a rule each way at every moment, and nothing else:
//
//   1. one walk of the rule set reading each rule's ApplicationName, and the
//      Name of the paths' own, keeping those rules as the walk hands them
//      out;
//   2. Allow and Block: per path two FWRule objects, their properties written
//      (the same ones as a tool's rules), both added under the rule name;
//   3. per old rule a name of its own written and the rule removed by it.
//
// then the report box and the 250 ms close of minimal_box. The FWRule class
// is looked up once; messages are looked at at most every 16 ms
// (GetTickCount) in every loop. From half a second after the process
// started, the kit's progress window says how far the work is, as a tool's
// does, and goes before the box. The arguments are split on blanks, a quoted
// one taken whole. BARE_ACTION picks the build: 0 Block, 1 Allow, 2 Remove.
//
// BARE_RULE_FACTORY picks how the rule objects are made (Allow and Block):
// 1 through the FWRule class's factory, taken once for the run
// (CoGetClassObject) and released at its end, each object by its
// CreateInstance; 0 each object by CoCreateInstance, which finds the class
// again every time (under Wine it reads the registry on every call). Where
// the class gives no factory, the factory build makes each object by
// CoCreateInstance too.
#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "shared/win/progress_window.h"
#include "shared/win/unique_handle.h"

namespace {

using Microsoft::WRL::ComPtr;
using zelvane::win::UniqueVariant;

constexpr bool kAdds = BARE_ACTION != 2;
constexpr bool kRuleFactory = BARE_RULE_FACTORY != 0;
constexpr LONG kRuleAction = BARE_ACTION == 1 ? 1 : 0;
constexpr const wchar_t* kReport = BARE_ACTION == 0   ? L" Blocked/Updated To Windows Firewall."
                                   : BARE_ACTION == 1 ? L" Allowed/Updated To Windows Firewall."
                                                      : L" Removed From Windows Firewall.";
constexpr const wchar_t* kCaption = BARE_ACTION == 0   ? L"Zelvane - (Right Click) Block To Windows Firewall"
                                    : BARE_ACTION == 1 ? L"Zelvane - (Right Click) Allow To Windows Firewall"
                                                       : L"Zelvane - (Right Click) Remove From Windows Firewall";
constexpr const wchar_t* kWorking = BARE_ACTION == 0   ? L"Blocking "
                                    : BARE_ACTION == 1 ? L"Allowing "
                                                       : L"Removing the rules of ";

// The progress window a tool shows, from half a second after the start.
class Progress {
 public:
  Progress(DWORD start, std::size_t programs)
      : start_(start),
        steps_(programs),
        text_(kWorking + std::to_wstring(programs) + (programs == 1 ? L" program\u2026" : L" programs\u2026")) {}
  // The bar moves at most ten times a second, as the tools' does.
  void Tick() {
    const DWORD now = GetTickCount();
    if (now - start_ < 500 || (shown_ && now - shownAt_ < 100)) return;
    window_.Show(text_.c_str(), steps_, done_);
    shown_ = true;
    shownAt_ = now;
  }
  void ProgramDone() { ++done_; }
  void Hide() { window_.Hide(); }

 private:
  DWORD start_;
  std::size_t steps_;
  std::size_t done_ = 0;
  bool shown_ = false;
  DWORD shownAt_ = 0;
  std::wstring text_;
  zelvane::win::ProgressWindow window_{kCaption, nullptr};
};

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

void SetText(UniqueVariant& value, const std::wstring& text) {
  value->vt = VT_BSTR;
  value->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

HRESULT PutText(IDispatch* object, const wchar_t* member, const std::wstring& text) {
  UniqueVariant value;
  SetText(value, text);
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

HRESULT CallWith(IDispatch* object, const wchar_t* member, const std::wstring& text) {
  UniqueVariant value;
  SetText(value, text);
  return Invoke(object, member, DISPATCH_METHOD, value.get(), nullptr);
}

std::wstring TextOf(const UniqueVariant& value) {
  return value->vt == VT_BSTR && value->bstrVal ? std::wstring(value->bstrVal, SysStringLen(value->bstrVal))
                                                : std::wstring();
}

// Dispatches what is pending, once 16 ms have passed since the last look.
class MessagePump {
 public:
  explicit MessagePump(Progress& progress) : progress_(progress) {}
  void WhenDue() {
    if (GetTickCount() - last_ < 16) return;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    progress_.Tick();
    last_ = GetTickCount();
  }

 private:
  Progress& progress_;
  DWORD last_ = GetTickCount();
};

std::vector<std::wstring> Paths(const wchar_t* line) {
  const std::wstring rest = line ? line : L"";
  // Each argument runs to the next blank, or from a quote to the next quote;
  // the program's own name comes first.
  std::vector<std::wstring> arguments;
  size_t at = 0;
  while (at < rest.size()) {
    if (rest[at] == L' ') {
      ++at;
      continue;
    }
    const bool quoted = rest[at] == L'"';
    const size_t start = quoted ? at + 1 : at;
    size_t end = rest.find(quoted ? L'"' : L' ', start);
    if (end == std::wstring::npos) end = rest.size();
    arguments.push_back(rest.substr(start, end - start));
    at = quoted ? end + 1 : end;
  }
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

struct Program {
  std::wstring path;
  std::wstring ruleName;  // the file's name, as a tool names the rules
  bool goesAhead = false;
};

// A rule the walk found to name one of the paths, as the walk handed it out.
struct OldRule {
  ComPtr<IDispatch> rule;
  std::wstring name;
  Program* program;
};

std::vector<OldRule> Walk(IDispatch* rules, std::vector<Program>& programs, MessagePump& messagePump) {
  std::unordered_map<std::wstring, Program*> byPath;
  for (Program& program : programs) byPath[program.path] = &program;
  std::vector<OldRule> old;
  UniqueVariant walk;
  DISPPARAMS none{};
  if (FAILED(rules->Invoke(DISPID_NEWENUM, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none,
                           walk.put(), nullptr, nullptr)) ||
      (walk->vt != VT_UNKNOWN && walk->vt != VT_DISPATCH) || !walk->punkVal) {
    return old;
  }
  ComPtr<IEnumVARIANT> items;
  if (FAILED(walk->punkVal->QueryInterface(IID_PPV_ARGS(&items)))) return old;
  UniqueVariant item;
  ULONG fetched = 0;
  while (items->Next(1, item.put(), &fetched) == S_OK && fetched == 1) {
    IDispatch* rule = item->vt == VT_DISPATCH ? item->pdispVal : nullptr;
    UniqueVariant application, name;
    if (rule && SUCCEEDED(Get(rule, L"ApplicationName", application)) && application->vt == VT_BSTR &&
        application->bstrVal) {
      const auto found = byPath.find(TextOf(application));
      if (found != byPath.end() && SUCCEEDED(Get(rule, L"Name", name))) {
        old.push_back({rule, TextOf(name), found->second});
      }
    }
    messagePump.WhenDue();
  }
  return old;
}

// Makes the run's new rule objects, through the class's factory in the
// factory build.
class RuleMaker {
 public:
  explicit RuleMaker(const CLSID& ruleClass) : ruleClass_(ruleClass) {
    // Remove makes no rule objects, and takes no factory.
    if (kAdds && kRuleFactory) CoGetClassObject(ruleClass, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory_));
  }
  HRESULT Make(ComPtr<IDispatch>& rule) const {
    if (factory_) return factory_->CreateInstance(nullptr, IID_PPV_ARGS(&rule));
    return CoCreateInstance(ruleClass_, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&rule));
  }

 private:
  CLSID ruleClass_;
  ComPtr<IClassFactory> factory_;  // null in the CoCreateInstance build
};

bool AddPair(IDispatch* rules, const RuleMaker& ruleMaker, const Program& program, MessagePump& messagePump) {
  ComPtr<IDispatch> pair[2];
  for (int i = 0; i < 2; ++i) {
    const bool inbound = i == 0;
    if (FAILED(ruleMaker.Make(pair[i]))) return false;
    IDispatch* rule = pair[i].Get();
    const bool written = SUCCEEDED(PutText(rule, L"Name", program.ruleName)) &&
                         SUCCEEDED(PutText(rule, L"Description", program.ruleName)) &&
                         SUCCEEDED(PutText(rule, L"ApplicationName", program.path)) &&
                         SUCCEEDED(PutNumber(rule, L"Protocol", VT_I2, 256)) &&
                         SUCCEEDED(PutNumber(rule, L"Enabled", VT_BOOL, 1)) &&
                         SUCCEEDED(PutNumber(rule, L"Profiles", VT_I4, 0x7FFFFFFF)) &&
                         SUCCEEDED(PutNumber(rule, L"Action", VT_I2, kRuleAction)) &&
                         SUCCEEDED(PutNumber(rule, L"Direction", VT_I2, inbound ? 1 : 2)) &&
                         (!inbound || SUCCEEDED(PutNumber(rule, L"EdgeTraversal", VT_BOOL, 1)));
    if (!written) return false;
    messagePump.WhenDue();
  }
  for (const ComPtr<IDispatch>& rule : pair) {
    if (FAILED(CallWith(rules, L"Add", rule.Get()))) return false;
    messagePump.WhenDue();
  }
  return true;
}

// True when every path has its pair (Allow, Block) or has lost its old rules
// (Remove); false without a rule set.
bool ApplyAll(const std::vector<std::wstring>& paths, Progress& progress) {
  CLSID policyClass{}, ruleClass{};
  if (FAILED(CLSIDFromProgID(L"HNetCfg.FwPolicy2", &policyClass)) ||
      (kAdds && FAILED(CLSIDFromProgID(L"HNetCfg.FWRule", &ruleClass)))) {
    return false;
  }
  ComPtr<IDispatch> policy;
  if (FAILED(CoCreateInstance(policyClass, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&policy)))) return false;
  UniqueVariant rules;
  if (FAILED(Get(policy.Get(), L"Rules", rules)) || rules->vt != VT_DISPATCH || !rules->pdispVal) return false;

  const RuleMaker ruleMaker(ruleClass);  // its factory released as the run ends
  MessagePump messagePump(progress);
  std::vector<Program> programs;
  for (const std::wstring& path : paths) {
    const size_t slash = path.rfind(L'\\');
    programs.push_back({path, slash == std::wstring::npos ? path : path.substr(slash + 1)});
  }
  const std::vector<OldRule> old = Walk(rules->pdispVal, programs, messagePump);
  bool all = true;
  for (Program& program : programs) {
    program.goesAhead = !kAdds || AddPair(rules->pdispVal, ruleMaker, program, messagePump);
    all = program.goesAhead && all;
    if (kAdds) progress.ProgramDone();
  }
  // Remove: a program is done once its last old rule is gone.
  std::unordered_map<const Program*, std::size_t> rulesLeft;
  for (const OldRule& rule : old) ++rulesLeft[rule.program];
  if (!kAdds) {
    for (const Program& program : programs) {
      if (rulesLeft[&program] == 0) progress.ProgramDone();
    }
  }
  // One GUID for the run, a number for each rule: a name no other rule has.
  GUID guid{};
  wchar_t suffix[40] = L" ";
  CoCreateGuid(&guid);
  StringFromGUID2(guid, suffix + 1, 39);
  long renamed = 0;
  for (const OldRule& rule : old) {
    if (!rule.program->goesAhead) continue;
    const std::wstring uniqueName = rule.name + suffix + std::to_wstring(++renamed);
    all = SUCCEEDED(PutText(rule.rule.Get(), L"Name", uniqueName)) &&
          SUCCEEDED(CallWith(rules->pdispVal, L"Remove", uniqueName)) && all;
    if (--rulesLeft[rule.program] == 0 && !kAdds) progress.ProgramDone();
    messagePump.WhenDue();
  }
  return all;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const DWORD start = zelvane::win::ProcessStartTick();
  const std::vector<std::wstring> paths = Paths(GetCommandLineW());
  bool all = false;
  Progress progress(start, paths.size());
  {
    const zelvane::win::ComApartment apartment;
    all = ApplyAll(paths, progress);
  }
  progress.Hide();
  const std::wstring text = std::to_wstring(paths.size()) + kReport;
  MessageBoxW(nullptr, text.c_str(), L"bare firewall", MB_OK | MB_ICONINFORMATION);
  SetTimer(nullptr, 0, 250, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) break;
    DispatchMessageW(&message);
  }
  return all ? 0 : 1;
}
