// Move-only owners for every Windows handle the kit and its test bed hold:
// keys, GDI objects, window DCs and selections, kernel and file handles,
// BSTRs, VARIANTs and the COM apartment. Each is released here and nowhere else.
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
inline void DeleteMemoryDc(HDC dc) { DeleteDC(dc); }
inline void ReleaseModule(HMODULE module) { FreeLibrary(module); }
inline void UnmapView(void* view) { UnmapViewOfFile(view); }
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
using UniqueMemoryDc = UniqueHandle<HDC, detail::DeleteMemoryDc>;
using UniqueHmodule = UniqueHandle<HMODULE, detail::ReleaseModule>;
using UniqueMappedView = UniqueHandle<void*, detail::UnmapView>;

// A file handle: CreateFile answers INVALID_HANDLE_VALUE, others null; both mean none.
class UniqueFile {
 public:
  UniqueFile() = default;
  explicit UniqueFile(HANDLE handle) : handle_(Valid(handle) ? handle : nullptr) {}
  UniqueFile(UniqueFile&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueFile& operator=(UniqueFile&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  UniqueFile(const UniqueFile&) = delete;
  UniqueFile& operator=(const UniqueFile&) = delete;
  ~UniqueFile() { reset(); }

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset(HANDLE handle = nullptr) {
    if (handle_) CloseHandle(handle_);
    handle_ = Valid(handle) ? handle : nullptr;
  }

 private:
  static bool Valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  HANDLE handle_ = nullptr;
};

// The DC of a window, or of the screen for a null window.
class UniqueWindowDc {
 public:
  explicit UniqueWindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  UniqueWindowDc(const UniqueWindowDc&) = delete;
  UniqueWindowDc& operator=(const UniqueWindowDc&) = delete;
  ~UniqueWindowDc() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND window_;
  HDC dc_;
};

// A GDI object selected into a DC; the one it replaced goes back at the end.
class UniqueSelection {
 public:
  UniqueSelection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  UniqueSelection(const UniqueSelection&) = delete;
  UniqueSelection& operator=(const UniqueSelection&) = delete;
  ~UniqueSelection() {
    if (previous_) SelectObject(dc_, previous_);
  }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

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

// A FindFirstFileExW search, which fails as INVALID_HANDLE_VALUE (no
// constant, so not a template argument).
class UniqueFind {
 public:
  explicit UniqueFind(HANDLE search) : search_(search) {}
  UniqueFind(const UniqueFind&) = delete;
  UniqueFind& operator=(const UniqueFind&) = delete;
  ~UniqueFind() {
    if (*this) FindClose(search_);
  }
  HANDLE get() const { return search_; }
  explicit operator bool() const { return search_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE search_;
};

}  // namespace zelvane::win
