// Move-only owners for the Windows handles the kit holds. Every handle, BSTR
// and VARIANT is released here and nowhere else.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <utility>

namespace zelvane::win {

template <typename Handle, auto Close, Handle Invalid = Handle{}>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, Invalid)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, Invalid));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != Invalid; }
  // For out-parameters of creation calls; releases what was held before.
  Handle* put() {
    reset();
    return &handle_;
  }
  Handle release() { return std::exchange(handle_, Invalid); }
  void reset(Handle handle = Invalid) {
    if (handle_ != Invalid) Close(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = Invalid;
};

namespace detail {
inline void CloseKey(HKEY key) { RegCloseKey(key); }
inline void DeleteGdiObject(HGDIOBJ object) { DeleteObject(object); }
inline void DestroyCursorHandle(HCURSOR cursor) { DestroyCursor(cursor); }
inline void DestroyIconHandle(HICON icon) { DestroyIcon(icon); }
inline void FreeBstr(BSTR text) { SysFreeString(text); }
inline void FreeLocal(HLOCAL memory) { LocalFree(memory); }
inline void CloseKernelHandle(HANDLE handle) { CloseHandle(handle); }
}  // namespace detail

using UniqueHkey = UniqueHandle<HKEY, detail::CloseKey>;
using UniqueHfont = UniqueHandle<HFONT, detail::DeleteGdiObject>;
using UniqueHbrush = UniqueHandle<HBRUSH, detail::DeleteGdiObject>;
using UniqueHbitmap = UniqueHandle<HBITMAP, detail::DeleteGdiObject>;
using UniqueHcursor = UniqueHandle<HCURSOR, detail::DestroyCursorHandle>;
using UniqueHicon = UniqueHandle<HICON, detail::DestroyIconHandle>;
using UniqueBstr = UniqueHandle<BSTR, detail::FreeBstr>;
using UniqueHlocal = UniqueHandle<HLOCAL, detail::FreeLocal>;
using UniqueKernelHandle = UniqueHandle<HANDLE, detail::CloseKernelHandle>;

class UniqueVariant {
 public:
  UniqueVariant() { VariantInit(&value_); }
  UniqueVariant(UniqueVariant&& other) noexcept : value_(other.value_) { VariantInit(&other.value_); }
  UniqueVariant& operator=(UniqueVariant&& other) noexcept {
    if (this != &other) {
      VariantClear(&value_);
      value_ = other.value_;
      VariantInit(&other.value_);
    }
    return *this;
  }
  UniqueVariant(const UniqueVariant&) = delete;
  UniqueVariant& operator=(const UniqueVariant&) = delete;
  ~UniqueVariant() { VariantClear(&value_); }

  VARIANT* get() { return &value_; }
  const VARIANT* get() const { return &value_; }
  VARIANT* operator->() { return &value_; }
  const VARIANT* operator->() const { return &value_; }
  // Clears what it held, for reuse as an out-parameter.
  VARIANT* put() {
    VariantClear(&value_);
    return &value_;
  }

 private:
  VARIANT value_;
};

// Joins the single-threaded apartment; leaves it only if this call joined it.
class ComApartment {
 public:
  ComApartment() {
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    initialized_ = SUCCEEDED(result);  // RPC_E_CHANGED_MODE: someone else owns COM here
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (initialized_) CoUninitialize();
  }

 private:
  bool initialized_ = false;
};

}  // namespace zelvane::win
