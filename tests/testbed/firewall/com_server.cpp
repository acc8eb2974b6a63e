// standin_firewall.dll: the stand-in firewall as an in-process COM server.
// Every object is a late-bound IDispatch over the shared Session, so the kit
// sees the same members, value types, refusals and log as the native fake.
// Within a process it is single-threaded (apartment model); between the
// processes that use one state file, a named mutex orders the changes.

#include <windows.h>
#include <oleauto.h>
#include <olectl.h>
#include <wrl/client.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/win/unique_handle.h"
#include "shared/win/wide_text.h"
#include "tests/testbed/firewall/com_classes.h"
#include "tests/testbed/firewall/session.h"

using Microsoft::WRL::ComPtr;
using zelvane::Text;
using zelvane::TextView;
using zelvane::win::FromWide;
using zelvane::win::UniqueBstr;
using zelvane::win::UniqueFile;
using zelvane::win::UniqueHkey;
using zelvane::win::UniqueKernelHandle;
using zelvane::win::UniqueMappedView;
using zelvane::win::UniqueVariant;
using namespace zelvane::standin;

namespace {

// Asked of our own objects only, to get back at the node behind an argument.
constexpr IID kNodeInterface = {0xa96be4d9, 0xd694, 0x4cdd, {0xab, 0x86, 0xa3, 0xf5, 0x23, 0x26, 0xb6, 0xf8}};

// Set at process attach; DllRegisterServer needs it to find this DLL's own path.
HMODULE g_module = nullptr;
// Live objects of this server, kept by CountedObject. Reaching zero closes the session, and
// DllCanUnloadNow agrees to unloading only when this and g_locks are both zero.
LONG g_objects = 0;
LONG g_locks = 0;

// Read from the environment once, when the DLL is loaded; a variable changed later has no effect
// in this process.
struct Configuration {
  std::wstring statePath;
  std::wstring logPath;
  std::wstring refusals;
  std::wstring invalid;
  bool absent = false;
  bool elevated = true;  // the process token's TokenIsElevated; true where there is none
};
Configuration g_configuration;
// Made by TheSession at first use. Releasing the last object closes it but does not destroy it, so
// later objects in the process use the same one.
std::unique_ptr<Session> g_session;
UniqueFile g_log;

bool ProcessIsElevated() {
  UniqueKernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return true;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) return true;
  return elevation.TokenIsElevated != 0;
}

// The API returns the length without the terminator when the value fits, and the size needed with
// it when it does not. A value of 300 characters first gives 301, the buffer grows to that, and
// the second call gives 300, which is less than 301 and ends the loop. Unset and empty variables
// both come back empty.
std::wstring Environment(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);
  }
}

// The log stays open for appending: one write per line, on disk when the
// call returns, even if the process dies next. Nothing is kept in memory.
void AppendToLog(const std::string& line) {
  // Without a log path nothing is logged.
  if (g_configuration.logPath.empty()) return;
  if (!g_log) {
    // With append access alone, each write goes to the end of the file, so several processes can
    // share one log. If the open fails, the line is dropped and the next line tries again.
    g_log.reset(CreateFileW(g_configuration.logPath.c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!g_log) return;
  }
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(g_log.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The name the processes of one state file share their lock and change
// count by: the hash of the file's full path, ignoring case.
std::wstring SharedName(const std::wstring& statePath) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(statePath.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) {
      full = statePath;
      break;
    }
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  const std::uint64_t hash = Fnv1a(zelvane::ToLower(FromWide(full.c_str(), full.size())));
  wchar_t name[64];
  swprintf(name, 64, L"Local\\zelvane-standin-%016llX", static_cast<unsigned long long>(hash));
  return name;
}

// The processes that use one state file take turns through a named mutex,
// and count their changes in a small section beside it, which every one of
// them maps: a read compares the count in memory, with no trip to the
// wineserver. Each keeps the journal open while it uses the store, appends
// through that handle, and the last one to let go can open it alone.
class NamedMutexSharing final : public StoreSharing {
 public:
  explicit NamedMutexSharing(const std::wstring& statePath) : journal_(JournalPath(statePath).wstring()) {
    const std::wstring name = SharedName(statePath);
    mutex_.reset(CreateMutexW(nullptr, FALSE, name.c_str()));
    counter_.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG),
                                      (name + L".changes").c_str()));
    if (counter_) count_.reset(MapViewOfFile(counter_.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(LONG)));
  }

  void Lock() override {
    // WAIT_ABANDONED: the owner died holding it, maybe before it counted its
    // last record, which may be torn too; the store reads the journal by its
    // size under the lock, and cuts such a record off.
    if (mutex_) WaitForSingleObject(mutex_.get(), INFINITE);
  }
  void Unlock() override {
    if (mutex_) ReleaseMutex(mutex_.get());
  }
  void Join() override {
    // Append only: every write lands at the journal's end, also after a
    // torn record was cut off.
    presence_.reset(CreateFileW(journal_.c_str(), FILE_APPEND_DATA | GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  bool LeaveAlone() override {
    presence_.reset();
    const HANDLE alone =
        CreateFileW(journal_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    UniqueFile owned(alone);
    return owned || error != ERROR_SHARING_VIOLATION;
  }
  std::uintmax_t JournalSize(const std::filesystem::path& journal) override {
    LARGE_INTEGER size{};
    if (presence_ && GetFileSizeEx(presence_.get(), &size)) return static_cast<std::uintmax_t>(size.QuadPart);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(journal.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<std::uintmax_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  bool AppendToJournal(const std::filesystem::path&, std::string_view text) override {
    DWORD written = 0;
    return presence_ && WriteFile(presence_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
  }
  std::uint64_t Changes() override {
    // Without the section every read looks at the files, as if each time
    // another process had changed them.
    if (!count_) return ++uncounted_;
    return static_cast<std::uint32_t>(*static_cast<volatile LONG*>(count_.get()));
  }
  void CountChange() override {
    if (count_) InterlockedIncrement(static_cast<volatile LONG*>(count_.get()));
  }

 private:
  std::wstring journal_;
  UniqueKernelHandle mutex_;
  UniqueKernelHandle counter_;
  UniqueMappedView count_;
  UniqueFile presence_;
  std::uint64_t uncounted_ = 0;
};

// The one session behind all objects and factories, built from the configuration on the first
// call. There is no lock around this, so it relies on the single-threaded use described at the
// top.
Session& TheSession() {
  if (!g_session) {
    Session::Options options;
    if (!g_configuration.statePath.empty()) {
      options.statePath = std::filesystem::path(g_configuration.statePath);
      // Only a session with a state file gets the mutex; one without has nothing to take turns
      // over.
      options.sharing = std::make_unique<NamedMutexSharing>(g_configuration.statePath);
    }
    options.refusals = zelvane::ToUtf8(FromWide(g_configuration.refusals));
    options.invalid = zelvane::ToUtf8(FromWide(g_configuration.invalid));
    options.logSink = AppendToLog;
    options.keepLog = false;
    // A firewall lets only an elevated caller change its rules.
    options.callerMayChange = g_configuration.elevated;
    g_session = std::make_unique<Session>(std::move(options));
    // Which process used the firewall, with which token and command line:
    // tests tell a retried run from the first one by it.
    g_session->Note("process " + std::to_string(GetCurrentProcessId()) + " elevated=" +
                    (g_configuration.elevated ? "1 " : "0 ") + zelvane::ToUtf8(FromWide(GetCommandLineW())));
  }
  return *g_session;
}

// With no object left, the process lets go of the state file (Store::Close).
void LastObjectReleased() {
  if (g_session) g_session->Close();
}

// The log's name for a VARIANT type, flags first: VT_BYREF | VT_BSTR gives "BYREF|BSTR", and a
// base type not in the table, such as 36, gives "VT36".
std::string TypeName(VARTYPE type) {
  static constexpr struct {
    VARTYPE type;
    const char* name;
  } kNames[] = {{VT_EMPTY, "EMPTY"},     {VT_NULL, "NULL"},
                {VT_I2, "I2"},           {VT_I4, "I4"},
                {VT_R4, "R4"},           {VT_R8, "R8"},
                {VT_CY, "CY"},           {VT_DATE, "DATE"},
                {VT_BSTR, "BSTR"},       {VT_DISPATCH, "DISPATCH"},
                {VT_ERROR, "ERROR"},     {VT_BOOL, "BOOL"},
                {VT_VARIANT, "VARIANT"}, {VT_UNKNOWN, "UNKNOWN"},
                {VT_DECIMAL, "DECIMAL"}, {VT_I1, "I1"},
                {VT_UI1, "UI1"},         {VT_UI2, "UI2"},
                {VT_UI4, "UI4"},         {VT_I8, "I8"},
                {VT_UI8, "UI8"},         {VT_INT, "INT"},
                {VT_UINT, "UINT"}};
  std::string prefix;
  if (type & VT_BYREF) prefix += "BYREF|";
  if (type & VT_ARRAY) prefix += "ARRAY|";
  // Takes the flag bits off, so that the table needs only the plain types.
  const VARTYPE base = type & VT_TYPEMASK;
  for (const auto& known : kNames) {
    if (known.type == base) return prefix + known.name;
  }
  return prefix + "VT" + std::to_string(base);
}

// The IUnknown half of the server's objects: a reference count that deletes
// the object at zero, and the object count DllCanUnloadNow answers from.
template <typename Interface>
class CountedObject : public Interface {
 public:
  CountedObject() { InterlockedIncrement(&g_objects); }
  CountedObject(const CountedObject&) = delete;
  CountedObject& operator=(const CountedObject&) = delete;
  virtual ~CountedObject() {
    // A derived object's members are destroyed before this runs, so the last object has already
    // dropped its node when the session closes.
    if (InterlockedDecrement(&g_objects) == 0) LastObjectReleased();
  }

  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local, because the member is gone once the object has deleted itself.
    const ULONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return left;
  }

 protected:
  // For the QueryInterface of the derived classes: the one interface pointer serves for every ID
  // they accept, and the caller gets a reference of its own.
  HRESULT Answer(void** object) {
    *object = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }

 private:
  // A new object already belongs to whoever made it, so its pointer is attached or handed on
  // without another AddRef.
  LONG references_ = 1;
};

class DispatchObject;
class EnumObject;
// Declared ahead, since Invoke needs both conversions while they in turn need the complete object
// classes.
HRESULT ToVariant(const Variant& value, VARIANT& out);

Variant FromVariant(const VARIANT& in);

// One late-bound reference to a node. ToVariant makes a new one each time a node is returned, so
// two of these can stand for the same node; what identifies the thing is the node, not the COM
// pointer.
class DispatchObject final : public CountedObject<IDispatch> {
 public:
  explicit DispatchObject(NodePtr node) : node_(std::move(node)) {}
  const NodePtr& node() const { return node_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    // Answering to kNodeInterface is how FromVariant recognizes an object of this server among its
    // arguments.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == kNodeInterface) return Answer(object);
    *object = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;  // late binding only
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    if (count == 0) return E_INVALIDARG;
    HRESULT result = S_OK;
    const auto members = Members(node_->objectClass);
    ids[0] = DISPID_UNKNOWN;
    const TextView name(reinterpret_cast<const char16_t*>(names[0]));
    for (size_t i = 0; i < members.size(); ++i) {
      if (zelvane::EqualsIgnoringCase(members[i].name, name)) {
        // An ID is the member's position plus one, which keeps clear of 0, the reserved ID of a
        // default member; Invoke subtracts the one again. _NewEnum gets its fixed standard ID, by
        // which callers ask for an enumerator without looking up the name.
        ids[0] = members[i].name == u"_NewEnum" ? DISPID_NEWENUM : static_cast<DISPID>(i + 1);
      }
    }
    if (ids[0] == DISPID_UNKNOWN) result = DISP_E_UNKNOWNNAME;
    // No member takes named arguments.
    for (UINT i = 1; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      result = DISP_E_UNKNOWNNAME;
    }
    return result;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                                   EXCEPINFO* exception, UINT*) override {
    if (!parameters) return E_INVALIDARG;
    // The result is an out parameter and may hold anything on entry, so it is initialized, not
    // cleared.
    if (result) VariantInit(result);
    TextView member;
    if (id == DISPID_NEWENUM) {
      member = u"_NewEnum";
    } else {
      const auto members = Members(node_->objectClass);
      // IDs come from the caller, so the range 1 to size is checked before the list is indexed.
      if (id < 1 || static_cast<size_t>(id) > members.size()) return DISP_E_MEMBERNOTFOUND;
      member = members[id - 1].name;
    }
    const Member* known = FindMember(node_->objectClass, member);
    Session& session = TheSession();

    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
      if (parameters->cArgs != 1) return DISP_E_BADPARAMCOUNT;
      // The return value goes through Fail even on success, which it passes on unchanged.
      return Fail(exception, session.Put(node_, member, FromVariant(parameters->rgvarg[0])));
    }
    // IDispatch passes arguments last to first.
    std::vector<Variant> arguments;
    // With two arguments this reads rgvarg[1] and then rgvarg[0], which restores the order in
    // which the caller wrote them.
    for (UINT i = parameters->cArgs; i > 0; --i) arguments.push_back(FromVariant(parameters->rgvarg[i - 1]));
    Variant value;
    zelvane::HResult outcome;
    // Late-bound callers may set the get and method flags together, because they cannot tell a
    // property from a call. The member's kind then decides: a known method is called, and
    // everything else, unknown names included, is read as a property.
    if ((flags & DISPATCH_PROPERTYGET) && (!known || known->kind != Member::kMethod)) {
      if (!arguments.empty()) return DISP_E_BADPARAMCOUNT;
      outcome = session.Get(node_, member, value);
    } else {
      outcome = session.Call(node_, member, arguments, value);
    }
    if (FAILED(outcome)) return Fail(exception, outcome);
    // The caller did not ask for the value, but the member has still run.
    if (!result) return S_OK;
    return ToVariant(value, *result);
  }

 private:
  // With room for exception details, failures come the way type-library
  // dispatch reports them; without, as the plain code.
  static HRESULT Fail(EXCEPINFO* exception, HRESULT result) {
    // Success never becomes an exception, whether or not there is room for details.
    if (SUCCEEDED(result) || !exception) return result;
    *exception = EXCEPINFO{};
    exception->scode = result;
    // The caller owns this string and frees it with the rest of the exception details.
    exception->bstrSource = SysAllocString(L"standin_firewall");
    return DISP_E_EXCEPTION;
  }

  NodePtr node_;
};

// The texts of a one-dimensional array of BSTRs, or of VARIANTs that each
// hold one; none when it is anything else.
std::optional<std::vector<Text>> TextsOf(SAFEARRAY* array, VARTYPE items) {
  LONG lower = 0, upper = -1;
  if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(array, 1, &upper)))
    return std::nullopt;
  std::vector<Text> texts;
  for (LONG i = lower; i <= upper; ++i) {
    UniqueBstr text;
    UniqueVariant item;
    if (items == VT_BSTR) {
      if (FAILED(SafeArrayGetElement(array, &i, text.put()))) return std::nullopt;
    } else if (FAILED(SafeArrayGetElement(array, &i, item.put())) || item->vt != VT_BSTR) {
      return std::nullopt;
    }
    const BSTR got = items == VT_BSTR ? text.get() : item->bstrVal;
    texts.push_back(got ? FromWide(got, SysStringLen(got)) : Text());
  }
  return texts;
}

// The argument as received; anything beyond the kit's plain types is kept as
// Other, with what it converts to, so the log shows exactly what came in.
Variant FromVariant(const VARIANT& in) {
  const VARTYPE base = in.vt & VT_TYPEMASK;
  if ((in.vt & VT_ARRAY) && (base == VT_VARIANT || base == VT_BSTR)) {
    SAFEARRAY* array = (in.vt & VT_BYREF) ? (in.pparray ? *in.pparray : nullptr) : in.parray;
    if (auto texts = TextsOf(array, base)) return TextList{std::move(*texts)};
  }
  switch (in.vt) {
    case VT_EMPTY:
      return std::monostate{};
    case VT_ERROR:
      return ErrorCode{static_cast<std::uint32_t>(in.scode)};
    case VT_BSTR:
      return in.bstrVal ? FromWide(in.bstrVal, SysStringLen(in.bstrVal)) : Text();
    case VT_I2:
      return std::int16_t{in.iVal};
    case VT_I4:
      return std::int32_t{in.lVal};
    case VT_BOOL:
      return in.boolVal != VARIANT_FALSE;
    case VT_DISPATCH: {
      if (!in.pdispVal) return Other{"DISPATCH", u"null", std::nullopt};
      IDispatch* raw = nullptr;
      if (SUCCEEDED(in.pdispVal->QueryInterface(kNodeInterface, reinterpret_cast<void**>(&raw)))) {
        ComPtr<IDispatch> ours;
        ours.Attach(raw);
        return static_cast<DispatchObject*>(raw)->node();
      }
      return Other{"DISPATCH", u"foreign", std::nullopt};
    }
    default:
      break;
  }
  Other other{TypeName(in.vt), std::nullopt, std::nullopt};
  UniqueVariant converted;
  if (SUCCEEDED(VariantChangeTypeEx(converted.put(), const_cast<VARIANT*>(&in), LOCALE_INVARIANT, 0, VT_BSTR)) &&
      converted->bstrVal) {
    other.text = FromWide(converted->bstrVal, SysStringLen(converted->bstrVal));
  }
  if (SUCCEEDED(VariantChangeTypeEx(converted.put(), const_cast<VARIANT*>(&in), LOCALE_INVARIANT, 0, VT_I4))) {
    other.number = converted->lVal;
  }
  return other;
}

// A walk over a collection, handed out for _NewEnum. The position is not kept here: Next, Skip and
// Reset all pass walk_ to the session, which moves it.
class EnumObject final : public CountedObject<IEnumVARIANT> {
 public:
  explicit EnumObject(NodePtr walk) : walk_(std::move(walk)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumVARIANT) return Answer(object);
    *object = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* items, ULONG* fetched) override {
    // The COM rule for Next: the fetched count may be left out only when a single item is asked
    // for.
    if (!items || (!fetched && count != 1)) return E_POINTER;
    ULONG done = 0;
    HRESULT result = S_OK;
    while (done < count) {
      VariantInit(&items[done]);
      Variant item;
      const zelvane::HResult step = TheSession().Next(walk_, item);
      if (step != zelvane::kOk) {
        // A failure is reported as such only before the first item. If three are asked for and the
        // third step fails, the caller gets S_FALSE with a count of 2 and keeps those two.
        result = FAILED(step) && done == 0 ? step : S_FALSE;
        break;
      }
      if (FAILED(result = ToVariant(item, items[done]))) break;
      ++done;
    }
    // Also set on failure, so that the caller knows how many items it has to clear.
    if (fetched) *fetched = done;
    return result;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    for (ULONG i = 0; i < count; ++i) {
      Variant ignored;
      // The end of the walk and a failing step both give S_FALSE: fewer items were skipped than
      // asked for.
      if (TheSession().Next(walk_, ignored) != zelvane::kOk) return S_FALSE;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    TheSession().Reset(walk_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** copy) override {
    if (copy) *copy = nullptr;
    return E_NOTIMPL;
  }

 private:
  NodePtr walk_;
};

// A SAFEARRAY of VARIANTs holding BSTRs, as the platform's rule hands out
// Interfaces. The VARIANT owns the array from the start.
HRESULT ToArray(const std::vector<Text>& texts, VARIANT& out) {
  out.parray = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(texts.size()));
  if (!out.parray) return E_OUTOFMEMORY;
  out.vt = VT_ARRAY | VT_VARIANT;
  HRESULT result = S_OK;
  for (LONG i = 0; i < static_cast<LONG>(texts.size()) && SUCCEEDED(result); ++i) {
    UniqueVariant item;
    item->bstrVal =
        SysAllocStringLen(reinterpret_cast<const OLECHAR*>(texts[i].data()), static_cast<UINT>(texts[i].size()));
    item->vt = item->bstrVal ? VT_BSTR : VT_EMPTY;
    result = item->bstrVal ? SafeArrayPutElement(out.parray, &i, item.get()) : E_OUTOFMEMORY;  // copies the item
  }
  if (FAILED(result)) VariantClear(&out);
  return result;
}

HRESULT ToVariant(const Variant& value, VARIANT& out) {
  VariantInit(&out);
  if (const auto* text = std::get_if<Text>(&value)) {
    out.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text->data()), static_cast<UINT>(text->size()));
    if (!out.bstrVal) return E_OUTOFMEMORY;
    out.vt = VT_BSTR;
  } else if (std::holds_alternative<NullText>(value)) {
    out.vt = VT_BSTR;
    out.bstrVal = nullptr;
  } else if (const auto* small = std::get_if<std::int16_t>(&value)) {
    out.vt = VT_I2;
    out.iVal = *small;
  } else if (const auto* number = std::get_if<std::int32_t>(&value)) {
    out.vt = VT_I4;
    out.lVal = *number;
  } else if (const auto* flag = std::get_if<bool>(&value)) {
    out.vt = VT_BOOL;
    out.boolVal = *flag ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (const auto* list = std::get_if<TextList>(&value)) {
    return ToArray(list->items, out);
  } else if (const auto* node = std::get_if<NodePtr>(&value); node && *node) {
    if ((*node)->objectClass == ObjectClass::Enum) {
      out.vt = VT_UNKNOWN;
      out.punkVal = new EnumObject(*node);
    } else {
      out.vt = VT_DISPATCH;
      out.pdispVal = new DispatchObject(*node);
    }
  }
  return S_OK;
}

// Creates the objects of one class. It keeps only a reference to its table entry, whose ProgID
// tells the session what to make.
class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(const ComClass& comClass) : comClass_(comClass) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The factories are static; only the server lock counts.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    NodePtr node;
    const Text progId = FromWide(comClass_.progId, wcslen(comClass_.progId));
    // The session decides whether the object can be made, and its failure code reaches the caller
    // of CreateInstance unchanged.
    const HRESULT created = TheSession().Create(progId, node);
    if (FAILED(created)) return created;
    ComPtr<IDispatch> instance;
    // The ComPtr holds the first reference and QueryInterface adds the caller's. If the interface
    // is not supported, the ComPtr's release deletes the object again.
    instance.Attach(new DispatchObject(std::move(node)));
    return instance->QueryInterface(riid, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    // Keeps the DLL loaded while a client holds a lock, even without any object.
    if (lock) InterlockedIncrement(&g_locks);
    else InterlockedDecrement(&g_locks);
    return S_OK;
  }

 private:
  const ComClass& comClass_;
};

// In the order of kComClasses, because DllGetClassObject uses one index for both. The assertion
// below catches a difference in number, not in order.
ClassFactory g_factories[] = {ClassFactory(kComClasses[0]), ClassFactory(kComClasses[1]), ClassFactory(kComClasses[2]),
                              ClassFactory(kComClasses[3])};
static_assert(std::size(g_factories) == std::size(kComClasses));

const std::wstring kClassesRoot = L"Software\\Classes\\";

// Writes a string value under the classes root, creating missing keys on the way. A null name
// means the key's default value.
HRESULT SetDefault(const std::wstring& keyPath, const wchar_t* name, const std::wstring& value) {
  UniqueHkey key;
  LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kClassesRoot + keyPath).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                   nullptr, key.put(), nullptr);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  status = RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  return HRESULT_FROM_WIN32(status);
}

std::wstring ReadDefault(const std::wstring& keyPath) {
  wchar_t value[128] = {};
  // One character is held back for the terminator. A class ID in braces has 38 characters and fits
  // easily; a longer value than the buffer takes reads as empty, like a missing one.
  DWORD size = sizeof value - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, (kClassesRoot + keyPath).c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value,
                   &size) != ERROR_SUCCESS) {
    return {};
  }
  return value;
}

}  // namespace

// Attaching only reads the configuration; the session, its mutex and the log file wait for first
// use.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    // Nothing here depends on threads starting or ending, so those notifications are turned off.
    DisableThreadLibraryCalls(instance);
    g_configuration.statePath = Environment(L"ZELVANE_STANDIN_STATE");
    g_configuration.logPath = Environment(L"ZELVANE_STANDIN_LOG");
    g_configuration.refusals = Environment(L"ZELVANE_STANDIN_REFUSE");
    g_configuration.invalid = Environment(L"ZELVANE_STANDIN_INVALID");
    g_configuration.absent = Environment(L"ZELVANE_STANDIN_ABSENT") == L"1";
    g_configuration.elevated = ProcessIsElevated();
  } else if (reason == DLL_PROCESS_DETACH) {
    // Objects still held at the end (or at FreeLibrary) let go here.
    if (g_session) g_session->Close();
    // After the session is closed, since a line logged during Close would open the file again.
    g_log.reset();
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID classId, REFIID riid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Simulates a system without these classes, even though the DLL is registered and loaded.
  if (g_configuration.absent) return CLASS_E_CLASSNOTAVAILABLE;
  for (size_t i = 0; i < std::size(kComClasses); ++i) {
    CLSID known{};
    // The table holds the IDs as text, so each is parsed before it is compared; one that does not
    // parse never matches.
    if (SUCCEEDED(CLSIDFromString(kComClasses[i].classId, &known)) && known == classId) {
      return g_factories[i].QueryInterface(riid, object);
    }
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Static factories do not count here: a client that keeps one must use LockServer to hold the DLL.
STDAPI DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(g_module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    // Unlike the calls above, this API does not tell the size needed: a cut-off path returns the
    // buffer size. So the buffer doubles until the path fits, from 260 to 520 and on.
    path.resize(path.size() * 2);
  }
  for (const ComClass& comClass : kComClasses) {
    const std::wstring classKey = std::wstring(L"CLSID\\") + comClass.classId;
    // The list is built before the loop starts, so all five values of a class are attempted even
    // if the first fails. A failure ends the registration there, and what has been written stays.
    for (HRESULT result :
         {SetDefault(classKey, nullptr, comClass.progId), SetDefault(classKey + L"\\InprocServer32", nullptr, path),
          SetDefault(classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"),
          SetDefault(classKey + L"\\ProgID", nullptr, comClass.progId),
          SetDefault(std::wstring(comClass.progId) + L"\\CLSID", nullptr, comClass.classId)}) {
      if (FAILED(result)) return SELFREG_E_CLASS;
    }
  }
  return S_OK;
}

STDAPI DllUnregisterServer() {
  for (const ComClass& comClass : kComClasses) {
    const std::wstring classKey = kClassesRoot + L"CLSID\\" + comClass.classId;
    // RegDeleteKeyW does not delete a key that has subkeys, so the subkeys go first. The results
    // are ignored, so keys that are already gone do not stop the rest.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, (classKey + L"\\InprocServer32").c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, (classKey + L"\\ProgID").c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, classKey.c_str());
    // Hand the ProgID back to the platform's class, unless someone else took it since.
    const std::wstring progIdKey = std::wstring(comClass.progId) + L"\\CLSID";
    // The case is ignored because the same class ID may be written with small or capital hex
    // digits. A missing ProgID reads as empty, does not match, and is not created.
    if (_wcsicmp(ReadDefault(progIdKey).c_str(), comClass.classId) == 0) {
      if (FAILED(SetDefault(progIdKey, nullptr, comClass.platformClassId))) return SELFREG_E_CLASS;
    }
  }
  return S_OK;
}
