#include "shared/win/com_automation.h"

#include <objbase.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "shared/win/unique_handle.h"
#include "shared/win/wide_text.h"

using Microsoft::WRL::ComPtr;

namespace zelvane::win {
namespace {

class ComDispatch;

// A few items in place, more on the heap.
template <typename Item, std::size_t kInPlace = 4>
class SmallVector {
 public:
  explicit SmallVector(std::size_t count) : size_(count) {
    if (count > kInPlace) heap_.resize(count);
  }
  Item* data() { return size_ > kInPlace ? heap_.data() : inPlace_.data(); }
  Item& operator[](std::size_t i) { return data()[i]; }

 private:
  std::size_t size_;
  std::array<Item, kInPlace> inPlace_{};
  std::vector<Item> heap_;
};

// Objects whose methods fail report the method's own code through EXCEPINFO;
// that code is what tells "not listed" from "refused".
HRESULT ExceptionCode(EXCEPINFO& exception) {
  // An object may postpone filling in the record; until this call has run, `scode` and the strings
  // need not be valid.
  if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
  // COM leaves these strings to the caller to free, so they are taken over although their text is
  // not used.
  const UniqueBstr source(exception.bstrSource);
  const UniqueBstr description(exception.bstrDescription);
  const UniqueBstr helpFile(exception.bstrHelpFile);
  // Only a failing `scode` is passed on; otherwise the caller would take the exception for
  // success.
  if (FAILED(exception.scode)) return exception.scode;
  return DISP_E_EXCEPTION;
}

// VARIANT from a core value. Objects pass as VT_DISPATCH, a reference that the
// callee may keep (it AddRefs); the VARIANT holds one of its own.
HResult ToVariant(const Value& value, UniqueVariant& variant);
// Declared ahead of the classes because the two depend on each other: their methods convert
// results here, and an object result becomes a new `ComDispatch`.
void FromVariant(const VARIANT& variant, Value& value);

class ComEnumerator final : public Enumerator {
 public:
  explicit ComEnumerator(ComPtr<IEnumVARIANT> items) : items_(std::move(items)) {}
  HResult Next(Value& item) override {
    UniqueVariant next;
    ULONG fetched = 0;
    const HRESULT result = items_->Next(1, next.put(), &fetched);
    // One item is asked for at a time, so `S_FALSE` means that none was left. Success with nothing
    // fetched also ends the walk, which keeps a caller from looping on empty items.
    if (result == S_FALSE || (result == S_OK && fetched == 0)) return kFalse;
    if (FAILED(result)) return result;
    FromVariant(*next.get(), item);
    return kOk;
  }

 private:
  ComPtr<IEnumVARIANT> items_;
};

class ComDispatch final : public Dispatch {
 public:
  explicit ComDispatch(ComPtr<IDispatch> object) : object_(std::move(object)) {}
  IDispatch* get() const { return object_.Get(); }

  HResult Get(TextView member, Value& result) override { return Invoke(member, DISPATCH_PROPERTYGET, {}, &result); }
  HResult Put(TextView member, const Value& value) override {
    return Invoke(member, DISPATCH_PROPERTYPUT, {&value, 1}, nullptr);
  }
  HResult Call(TextView member, const std::vector<Value>& arguments, Value& result) override {
    return Invoke(member, DISPATCH_METHOD, arguments, &result);
  }
  HResult Enumerate(std::unique_ptr<Enumerator>& enumerator) override {
    UniqueVariant items;
    DISPPARAMS none{};
    const HRESULT invoked =
        object_->Invoke(DISPID_NEWENUM, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none,
                        items.put(), nullptr, nullptr);
    if (FAILED(invoked)) return invoked;
    IUnknown* unknown = items->vt == VT_UNKNOWN ? items->punkVal : items->vt == VT_DISPATCH ? items->pdispVal : nullptr;
    if (!unknown) return DISP_E_TYPEMISMATCH;
    ComPtr<IEnumVARIANT> walk;
    const HRESULT queried = unknown->QueryInterface(IID_PPV_ARGS(&walk));
    if (FAILED(queried)) return queried;
    enumerator = std::make_unique<ComEnumerator>(std::move(walk));
    return kOk;
  }

 private:
  // A run makes tens of thousands of these calls: the member's name and the
  // arguments stay on the stack where they fit.
  HResult Invoke(TextView member, WORD kind, std::span<const Value> arguments, Value* result) {
    MemberName name(member);
    LPOLESTR names[] = {name.get()};
    DISPID id = DISPID_UNKNOWN;
    const HRESULT found = object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(found)) return found;

    // IDispatch takes its arguments last to first.
    Arguments passed(arguments.size());
    for (size_t i = 0; i < arguments.size(); ++i) {
      const HResult converted = ToVariant(arguments[i], passed.owned[arguments.size() - 1 - i]);
      if (!Succeeded(converted)) return converted;
      passed.raw[arguments.size() - 1 - i] = *passed.owned[arguments.size() - 1 - i].get();  // borrowed
    }

    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS parameters{passed.raw.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
    if (kind == DISPATCH_PROPERTYPUT) {
      parameters.rgdispidNamedArgs = &putId;
      parameters.cNamedArgs = 1;
    }
    UniqueVariant returned;
    EXCEPINFO exception{};
    HRESULT invoked = object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &parameters,
                                      result ? returned.put() : nullptr, &exception, nullptr);
    if (invoked == DISP_E_EXCEPTION) invoked = ExceptionCode(exception);
    if (FAILED(invoked)) return invoked;
    if (result) FromVariant(*returned.get(), *result);
    return kOk;
  }

  // The member's name, null-terminated for GetIDsOfNames.
  class MemberName {
   public:
    explicit MemberName(TextView member) {
      if (member.size() < std::size(inPlace_)) {
        std::copy(member.begin(), member.end(), inPlace_);
        inPlace_[member.size()] = L'\0';
      } else {
        long_ = WideString(member);
      }
    }
    wchar_t* get() { return long_.empty() ? inPlace_ : long_.data(); }

   private:
    wchar_t inPlace_[32];
    std::wstring long_;
  };

  // The VARIANTs of a call: owned, and as the array IDispatch reads.
  struct Arguments {
    explicit Arguments(std::size_t count) : owned(count), raw(count) {}
    SmallVector<UniqueVariant> owned;
    SmallVector<VARIANT> raw;
  };

  ComPtr<IDispatch> object_;
};

HResult ToVariant(const Value& value, UniqueVariant& variant) {
  VARIANT& out = *variant.put();
  if (std::holds_alternative<std::monostate>(value)) return kOk;
  if (std::holds_alternative<Omitted>(value)) {
    out.vt = VT_ERROR;
    out.scode = DISP_E_PARAMNOTFOUND;
  } else if (const auto* text = std::get_if<Text>(&value)) {
    // The length is passed explicitly, so NUL units inside the text survive. `vt` is set only
    // after the allocation succeeded, so a failure never leaves a variant marked as a string it
    // does not hold.
    out.bstrVal = SysAllocStringLen(Wide(text->data()), static_cast<UINT>(text->size()));
    if (!out.bstrVal) return E_OUTOFMEMORY;
    out.vt = VT_BSTR;
  } else if (const auto* small = std::get_if<std::int16_t>(&value)) {
    out.vt = VT_I2;
    out.iVal = *small;
  } else if (const auto* number = std::get_if<std::int32_t>(&value)) {
    out.vt = VT_I4;
    out.lVal = *number;
  } else if (const auto* flag = std::get_if<bool>(&value)) {
    out.vt = VT_BOOL;
    out.boolVal = *flag ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (const auto* object = std::get_if<DispatchPtr>(&value)) {
    // Only objects of this layer have an `IDispatch` to hand over; a null pointer or another
    // `Dispatch` implementation gives `E_INVALIDARG`.
    const auto* com = dynamic_cast<const ComDispatch*>(object->get());
    if (!com) return E_INVALIDARG;
    out.vt = VT_DISPATCH;
    out.pdispVal = com->get();
    out.pdispVal->AddRef();
  }
  return kOk;
}

void FromVariant(const VARIANT& variant, Value& value) {
  switch (variant.vt) {
    case VT_BSTR:
      // A null BSTR is a valid empty string in COM and becomes empty text.
      value = variant.bstrVal ? FromWide(variant.bstrVal, SysStringLen(variant.bstrVal)) : Text();
      return;
    case VT_I2:
      value = std::int16_t{variant.iVal};
      return;
    case VT_I4:
      value = std::int32_t{variant.lVal};
      return;
    case VT_BOOL:
      value = variant.boolVal != VARIANT_FALSE;
      return;
    case VT_DISPATCH:
      // The `ComPtr` made from the raw pointer adds a reference, so the object outlives the
      // variant it came in.
      value = variant.pdispVal ? DispatchPtr(std::make_shared<ComDispatch>(variant.pdispVal)) : DispatchPtr();
      return;
    case VT_EMPTY:
    case VT_NULL:
      // Empty and null both become `monostate`, which `AsText` accepts as empty text.
      value = std::monostate{};
      return;
    default: {
      // Anything else is offered as text when it converts, as late binding does.
      UniqueVariant text;
      // The conversion writes to a separate variant, so the source stays unchanged despite the
      // cast.
      if (SUCCEEDED(VariantChangeType(text.get(), const_cast<VARIANT*>(&variant), 0, VT_BSTR)) && text->bstrVal) {
        value = FromWide(text->bstrVal, SysStringLen(text->bstrVal));
      } else {
        // `AsText` refuses this value, so `ReadText` reports `kFail` rather than an empty text.
        value = Omitted{};
      }
    }
  }
}

// The class context every creation of the kit's uses.
constexpr DWORD kClassContext = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;

CLSID ClassIdOf(const ClassId& type) {
  CLSID classId{};
  std::memcpy(&classId, type.platformId.data(), sizeof(classId));
  return classId;
}

class ComClassFactory final : public ClassFactory {
 public:
  explicit ComClassFactory(ComPtr<IClassFactory> factory) : factory_(std::move(factory)) {}
  HResult CreateObject(DispatchPtr& object) override {
    ComPtr<IDispatch> created;
    const HRESULT made = factory_->CreateInstance(nullptr, IID_PPV_ARGS(&created));
    if (FAILED(made)) return made;
    object = std::make_shared<ComDispatch>(std::move(created));
    return kOk;
  }

 private:
  ComPtr<IClassFactory> factory_;
};

}  // namespace

HResult ComObjectFactory::FindClass(TextView progId, ClassId& found) {
  CLSID classId{};
  const HRESULT looked = CLSIDFromProgID(WideString(progId).c_str(), &classId);
  if (FAILED(looked)) return looked;
  // The core keeps the CLSID as 16 plain bytes to stay free of Windows types; the copy here and
  // the one in `CreateObject` rely on equal sizes.
  static_assert(sizeof(classId) == sizeof(found.platformId));
  std::memcpy(found.platformId.data(), &classId, sizeof(classId));
  return kOk;
}

HResult ComObjectFactory::CreateObject(const ClassId& type, DispatchPtr& object) {
  ComPtr<IDispatch> created;
  const HRESULT made = CoCreateInstance(ClassIdOf(type), nullptr, kClassContext, IID_PPV_ARGS(&created));
  if (FAILED(made)) return made;
  object = std::make_shared<ComDispatch>(std::move(created));
  return kOk;
}

HResult ComObjectFactory::GetClassFactory(const ClassId& type, std::unique_ptr<ClassFactory>& factory) {
  ComPtr<IClassFactory> found;
  const HRESULT got = CoGetClassObject(ClassIdOf(type), kClassContext, nullptr, IID_PPV_ARGS(&found));
  if (FAILED(got)) return got;
  if (!found) return kNoInterface;
  factory = std::make_unique<ComClassFactory>(std::move(found));
  return kOk;
}

HResult ComObjectFactory::Bind(TextView moniker, DispatchPtr& object) {
  ComPtr<IDispatch> bound;
  const HRESULT result = CoGetObject(WideString(moniker).c_str(), nullptr, IID_PPV_ARGS(&bound));
  if (FAILED(result)) return result;
  object = std::make_shared<ComDispatch>(std::move(bound));
  return kOk;
}

}  // namespace zelvane::win
