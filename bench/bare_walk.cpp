// The limit for a tool's walk: only the enumeration of the rule set and one
// late-bound ApplicationName read per rule, over the same firewall objects
// the tools use, then the same report box and 250 ms close as minimal_box.
// With /messages it also processes pending messages once per rule, as a
// tool's walk must, to show what that alone costs.
#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <string>

#include "shared/win/unique_handle.h"

namespace {

using Microsoft::WRL::ComPtr;
using zelvane::win::UniqueVariant;

HRESULT GetProperty(IDispatch* object, const wchar_t* member, UniqueVariant& result) {
  // Late binding looks the member up on each object, as the tools do.
  LPOLESTR names[] = {const_cast<LPOLESTR>(member)};
  DISPID id = 0;
  HRESULT found = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(found)) return found;
  DISPPARAMS none{};
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, result.put(), nullptr, nullptr);
}

long WalkRules(bool processMessages) {
  CLSID policyClass{};
  if (FAILED(CLSIDFromProgID(L"HNetCfg.FwPolicy2", &policyClass))) return -1;
  ComPtr<IDispatch> policy;
  if (FAILED(CoCreateInstance(policyClass, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&policy)))) return -1;
  UniqueVariant rules;
  if (FAILED(GetProperty(policy.Get(), L"Rules", rules)) || rules->vt != VT_DISPATCH) return -1;
  UniqueVariant walk;
  DISPPARAMS none{};
  if (FAILED(rules->pdispVal->Invoke(DISPID_NEWENUM, IID_NULL, LOCALE_USER_DEFAULT,
                                     DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none, walk.put(), nullptr, nullptr)) ||
      (walk->vt != VT_UNKNOWN && walk->vt != VT_DISPATCH) || !walk->punkVal) {
    return -1;
  }
  ComPtr<IEnumVARIANT> items;
  if (FAILED(walk->punkVal->QueryInterface(IID_PPV_ARGS(&items)))) return -1;
  long examined = 0;
  UniqueVariant item;
  ULONG fetched = 0;
  while (items->Next(1, item.put(), &fetched) == S_OK && fetched == 1) {
    if (item->vt != VT_DISPATCH || !item->pdispVal) continue;
    UniqueVariant application;
    if (SUCCEEDED(GetProperty(item->pdispVal, L"ApplicationName", application))) ++examined;
    if (processMessages) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
  }
  return examined;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandTail, int) {
  const bool processMessages = commandTail && std::wstring(commandTail).find(L"/messages") != std::wstring::npos;
  long examined = -1;
  {
    const zelvane::win::ComApartment apartment;
    examined = WalkRules(processMessages);
  }
  const std::wstring text = std::to_wstring(examined) + L" rules examined.";
  MessageBoxW(nullptr, text.c_str(), L"bare walk", MB_OK | MB_ICONINFORMATION);
  SetTimer(nullptr, 0, 250, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) break;
    DispatchMessageW(&message);
  }
  return examined < 0 ? 1 : 0;
}
