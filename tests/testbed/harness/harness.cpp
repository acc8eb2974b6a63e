/*
 * Starts programs and then observes and drives their windows from outside, through window
 * messages, synthetic input and pixels read from the screen. ChildProcess::Start supplies a
 * process ID, the waiting functions poll the windows of that process, and the WindowInfo or
 * MessageBoxInfo they return feeds the functions that press, click, type or capture. Window
 * handles belong to another process and can vanish between two calls, so lookups tolerate that and
 * report failure as an empty optional or false, while a failed start throws. Mouse, keyboard focus
 * and screen are shared by the whole desktop, so callers using them must not run side by side.
 */
#include "tests/testbed/harness/harness.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <memory>
#include <system_error>

#include "shared/win/wide_text.h"

namespace zelvane::harness {

namespace {

// Pause between polls and between input events. WaitForMessageBox sleeps twice this long, and
// NoWindowEver does not use it because it has to poll faster.
constexpr DWORD kPollMs = 25;
// Limit for one message, not for a whole description. Reading a window's text takes up to two
// messages, and the polling loops check their deadline only between rounds, so an unresponsive
// target can push a wait past its requested timeout.
constexpr UINT kMessageTimeoutMs = 1000;

// A cross-process SendMessage that cannot hang the harness on a stuck target.
std::optional<DWORD_PTR> Ask(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  DWORD_PTR result = 0;
  // An empty result means that the window did not answer, which differs from an answer of 0.
  // SMTO_ABORTIFHUNG gives up early on a window the system already regards as hung, and SMTO_BLOCK
  // keeps this thread from handling other requests while it waits.
  if (!SendMessageTimeoutW(hwnd, message, wParam, lParam, SMTO_ABORTIFHUNG | SMTO_BLOCK, kMessageTimeoutMs, &result)) {
    return std::nullopt;
  }
  return result;
}

std::wstring ClassNameOf(HWND hwnd) {
  wchar_t name[256] = {};
  int length = GetClassNameW(hwnd, name, static_cast<int>(std::size(name)));
  // The call returns 0 on failure, for example when the window is gone, and the name is then
  // empty.
  return std::wstring(name, length > 0 ? length : 0);
}

// GetWindowText does not ask another process's controls for their text, so
// send WM_GETTEXT itself; the stored caption is the fallback for a busy target.
std::wstring TextOf(HWND hwnd) {
  if (auto length = Ask(hwnd, WM_GETTEXTLENGTH)) {
    // The reported length leaves out the terminating zero, while WM_GETTEXT writes one and counts
    // it in the buffer size. For "OK" the length is 2 and the buffer holds 3 characters.
    std::wstring text(*length + 1, L'\0');
    if (auto copied = Ask(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))) {
      // The text can change between the two messages, and the reported length may exceed the real
      // one. Taking the smaller count drops the terminator and the unused rest of the buffer.
      text.resize(std::min<size_t>(*copied, *length));
      return text;
    }
  }
  wchar_t buffer[1024] = {};
  // Reads the caption without sending a message, so it returns even when the target is stuck. The
  // text is cut at 1023 characters plus the terminator.
  int copied = InternalGetWindowText(hwnd, buffer, static_cast<int>(std::size(buffer)));
  return std::wstring(buffer, copied > 0 ? copied : 0);
}

DWORD ProcessOf(HWND hwnd) {
  // Stays 0 when the window no longer exists, so such a window does not match the ID of a started
  // process.
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  return pid;
}

bool IsIconStatic(const WindowInfo& child) {
  // The static type is a number in the low bits and not a set of flags, so it has to be masked out
  // before comparing. Window class names ignore case, hence the comparison that does so too.
  return _wcsicmp(child.className.c_str(), L"Static") == 0 && (child.style & SS_TYPEMASK) == SS_ICON;
}

// A message box is a #32770 dialog like any other; what sets it apart is that
// it holds nothing but its icon, its message (ID 0xFFFF) and standard buttons
// (IDOK to IDCONTINUE). The box with its title, text and visible buttons, the
// icon not yet told.
std::optional<MessageBoxInfo> ReadMessageBox(const WindowInfo& window) {
  if (!window.visible || window.className != L"#32770") return std::nullopt;
  MessageBoxInfo box{window.hwnd, window.caption, {}, kIconNone, {}};
  bool hasMessage = false;
  for (auto& child : ChildWindows(window.hwnd)) {
    if (_wcsicmp(child.className.c_str(), L"Button") == 0) {
      // One button outside the standard range rules the dialog out, even a hidden one. The range
      // is 1 to 11, so a dialog with a button of ID 12 is not taken for a message box.
      if (child.controlId < IDOK || child.controlId > IDCONTINUE) return std::nullopt;
      if (child.visible) box.buttons.push_back(child.controlId);
    } else if (_wcsicmp(child.className.c_str(), L"Static") == 0) {
      // Statics that are neither the message nor an icon are passed over and do not rule the
      // dialog out. Without a message static the window is rejected further down.
      if (child.controlId == 0xFFFF && !IsIconStatic(child)) {
        box.text = child.caption;
        hasMessage = true;
      }
    } else {
      return std::nullopt;
    }
  }
  if (!hasMessage) return std::nullopt;
  return box;
}

using zelvane::win::UniqueHbitmap;
using zelvane::win::UniqueMemoryDc;
using zelvane::win::UniqueSelection;
using zelvane::win::UniqueWindowDc;

// A 32-bit top-down DIB selected into a memory DC, for reading pixels back.
struct DibCanvas {
  // Members are destroyed in reverse order, so the selection goes first, then the bitmap, then the
  // DC. Keep this order: GDI does not delete a bitmap that is still selected into a DC.
  UniqueMemoryDc dc;
  UniqueHbitmap bitmap;
  std::unique_ptr<UniqueSelection> selection;
  // Points into memory owned by the bitmap, so it is valid only as long as the bitmap is and must
  // not be freed here.
  const std::uint32_t* bits = nullptr;
  int width = 0;
  int height = 0;

  static std::optional<DibCanvas> Create(HDC reference, int width, int height) {
    DibCanvas canvas;
    canvas.dc.reset(CreateCompatibleDC(reference));
    if (!canvas.dc) return std::nullopt;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height asks for rows from top to bottom, so bits[0] is the top left pixel and a
    // pixel's index is y * width + x.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    // At four bytes per pixel the rows need no padding, which is why Read can run through the
    // whole image with one index.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    canvas.bitmap.reset(CreateDIBSection(canvas.dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!canvas.bitmap || !bits) return std::nullopt;
    canvas.selection = std::make_unique<UniqueSelection>(canvas.dc.get(), canvas.bitmap.get());
    canvas.bits = static_cast<const std::uint32_t*>(bits);
    canvas.width = width;
    canvas.height = height;
    return canvas;
  }

  Bitmap Read() const {
    // GDI may hold back drawing calls in a batch. Without the flush, the memory could be read
    // before the drawing has reached it.
    GdiFlush();
    Bitmap result{width, height, {}};
    result.pixels.reserve(static_cast<size_t>(width) * height);
    for (int i = 0; i < width * height; ++i) {
      std::uint32_t bgra = bits[i];
      // The DIB stores a pixel as 0x00RRGGBB, while a COLORREF is 0x00BBGGRR, so red and blue
      // trade places: 0x00FF8000 becomes 0x000080FF. The top byte is dropped because GDI gives it
      // no dependable meaning.
      result.pixels.push_back(RGB((bgra >> 16) & 0xFF, (bgra >> 8) & 0xFF, bgra & 0xFF));
    }
    return result;
  }
};

// The icon drawn as the Static draws it, on black and on white: a pixel that
// comes out the same on both is opaque and must match the screen exactly.
struct IconReference {
  int kind;
  Bitmap onBlack;
  Bitmap onWhite;
};

std::optional<IconReference> RenderReference(int kind, LPCWSTR id, int width, int height) {
  HICON icon = LoadIconW(nullptr, id);  // shared: never destroyed
  if (!icon) return std::nullopt;
  UniqueWindowDc screen(nullptr);
  IconReference reference{kind, {}, {}};
  // Each pass uses a new canvas with its own background. A half-transparent red pixel comes out
  // near (128, 0, 0) on black and (255, 127, 127) on white, so the two images disagree there and
  // IconDistance leaves it out.
  for (int pass = 0; pass < 2; ++pass) {
    auto canvas = DibCanvas::Create(screen.get(), width, height);
    if (!canvas) return std::nullopt;
    RECT all{0, 0, width, height};
    FillRect(canvas->dc.get(), &all, static_cast<HBRUSH>(GetStockObject(pass == 0 ? BLACK_BRUSH : WHITE_BRUSH)));
    DrawIconEx(canvas->dc.get(), 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
    (pass == 0 ? reference.onBlack : reference.onWhite) = canvas->Read();
  }
  return reference;
}

// Sum of the three channel differences, from 0 for equal colours to 765 between black and white.
// The thresholds in DetectIcon are in this unit.
int ChannelDistance(COLORREF a, COLORREF b) {
  return std::abs(GetRValue(a) - GetRValue(b)) + std::abs(GetGValue(a) - GetGValue(b)) +
         std::abs(GetBValue(a) - GetBValue(b));
}

// Mean distance over the reference's opaque pixels; nullopt if it has too few.
std::optional<double> IconDistance(const Bitmap& screen, const IconReference& reference) {
  long long total = 0;
  long long opaque = 0;
  // One index serves three images, so the references must have the same width and height as the
  // screen capture. DetectIcon ensures this by rendering them at the captured size.
  for (size_t i = 0; i < screen.pixels.size(); ++i) {
    if (reference.onBlack.pixels[i] != reference.onWhite.pixels[i]) continue;
    total += ChannelDistance(screen.pixels[i], reference.onBlack.pixels[i]);
    ++opaque;
  }
  // Too few opaque pixels make the mean a matter of chance. A 32 by 32 image has 1024 pixels, so
  // at least 128 of them must be opaque.
  if (opaque < static_cast<long long>(screen.pixels.size()) / 8) return std::nullopt;
  return static_cast<double>(total) / static_cast<double>(opaque);
}

// The foreground belongs to top-level windows, so the request goes to the root of the given
// window. Windows may refuse or delay it, so the loop checks the actual state and does not trust
// the return value. Forty attempts of 25 ms allow about one second.
bool BringToFront(HWND window) {
  HWND root = GetAncestor(window, GA_ROOT);
  if (!root) return false;
  if (IsIconic(root)) ShowWindow(root, SW_RESTORE);
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (GetForegroundWindow() == root) return true;
    SetForegroundWindow(root);
    Sleep(kPollMs);
  }
  return GetForegroundWindow() == root;
}

// These keys share scan codes with the numeric keypad or with the left-hand modifier. The extended
// flag is what tells a target the two apart.
bool IsExtendedKey(WORD vk) {
  switch (vk) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END:
    case VK_INSERT:
    case VK_DELETE:
    case VK_RCONTROL:
    case VK_RMENU:
      return true;
    default:
      return false;
  }
}

// Decides which keys PressKeys holds down. A key not listed here, the Windows key included, is
// pressed and released on its own.
bool IsModifier(WORD vk) {
  switch (vk) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
      return true;
    default:
      return false;
  }
}

INPUT KeyInput(WORD vk, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  // Filled in for targets that look at the scan code and not only at the virtual key.
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (IsExtendedKey(vk) ? KEYEVENTF_EXTENDEDKEY : 0);
  return input;
}

// True means that the event entered the input queue, not that a window has handled it.
bool Send(INPUT input) { return SendInput(1, &input, sizeof(INPUT)) == 1; }

// Cheaper than TopLevelWindows: no window texts, so it can poll tightly.
bool AnyVisibleTopLevel(DWORD pid) {
  struct Search {
    DWORD pid;
    bool found;
  } search{pid, false};
  struct Callback {
    static BOOL CALLBACK Visit(HWND hwnd, LPARAM param) {
      auto* search = reinterpret_cast<Search*>(param);
      if (IsWindowVisible(hwnd) && ProcessOf(hwnd) == search->pid) search->found = true;
      // Returning false ends the enumeration at the first match. EnumWindows then reports failure
      // too, so its result is ignored and only the found flag counts.
      return !search->found;
    }
  };
  EnumWindows(Callback::Visit, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

namespace {

// This process's linked token: the limited one where this one is elevated.
zelvane::win::UniqueKernelHandle LinkedToken() {
  zelvane::win::UniqueKernelHandle own;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, own.put())) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "OpenProcessToken failed");
  }
  TOKEN_LINKED_TOKEN linked{};
  DWORD size = 0;
  // Fails when the token has no linked counterpart, and the caller then gets an exception and not
  // an empty handle.
  if (!GetTokenInformation(own.get(), TokenLinkedToken, &linked, sizeof linked, &size)) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            "GetTokenInformation(TokenLinkedToken) failed");
  }
  // The handle received from the query is ours to close, and the returned wrapper takes over that
  // duty.
  return zelvane::win::UniqueKernelHandle(linked.LinkedToken);
}

}  // namespace

// Runs the command line exactly as given. No application name is passed, so Windows takes the
// program from the first part of the line, and quoting a path with spaces is up to the caller.
// Every failure is thrown, so a returned object refers to a process that did start.
ChildProcess ChildProcess::Start(const std::wstring& exactCommandLine, const std::wstring& currentDirectory,
                                 const Environment& extraEnvironment, StartToken token) {
  // The current environment with the extras set on top, sorted as Windows keeps it.
  std::vector<std::pair<std::wstring, std::wstring>> variables;
  {
    struct Deleter {
      void operator()(wchar_t* block) const { FreeEnvironmentStringsW(block); }
    };
    std::unique_ptr<wchar_t, Deleter> block(GetEnvironmentStringsW());
    // The block is a run of zero-terminated strings closed by an empty one, so each step skips one
    // string and its terminator.
    for (const wchar_t* entry = block.get(); entry && *entry; entry += wcslen(entry) + 1) {
      std::wstring line(entry);
      // Names such as "=C:" start with '=', so look for the separator after it.
      size_t equals = line.find(L'=', 1);
      // Entries without a separator are dropped. For "=C:=C:\work" the search from position 1
      // finds the second sign, giving the name "=C:" and the value "C:\work".
      if (equals == std::wstring::npos) continue;
      variables.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
  }
  for (const auto& [name, value] : extraEnvironment) {
    // Variable names ignore case on Windows. An extra "PATH" has to replace an inherited "Path",
    // or the child would receive both.
    auto same = [&](const auto& variable) { return _wcsicmp(variable.first.c_str(), name.c_str()) == 0; };
    variables.erase(std::remove_if(variables.begin(), variables.end(), same), variables.end());
    // An extra variable can replace or add but not remove: an empty value is passed on as "NAME=".
    variables.emplace_back(name, value);
  }
  std::stable_sort(variables.begin(), variables.end(),
                   [](const auto& a, const auto& b) { return _wcsicmp(a.first.c_str(), b.first.c_str()) < 0; });
  std::wstring environment;
  for (const auto& [name, value] : variables) {
    environment += name + L'=' + value;
    environment += L'\0';
  }
  // Closes the block with the additional zero that marks its end.
  environment += L'\0';

  // CreateProcessW is allowed to write into the command line, so it gets a writable copy and not
  // the caller's constant string.
  std::vector<wchar_t> commandLine(exactCommandLine.begin(), exactCommandLine.end());
  commandLine.push_back(L'\0');

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // A null folder lets the child start in this process's current directory, whereas an empty
  // string would not be a valid path.
  const wchar_t* folder = currentDirectory.empty() ? nullptr : currentDirectory.c_str();
  const bool started =
      token == StartToken::Own
          ? CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                           environment.data(), folder, &startup, &info)
          : CreateProcessAsUserW(LinkedToken().get(), nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                                 CREATE_UNICODE_ENVIRONMENT, environment.data(), folder, &startup, &info);
  if (!started) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            "CreateProcessW failed for " + ToUtf8(exactCommandLine));
  }
  ChildProcess child;
  // From here on the wrapper owns both handles, and they are closed with it. The ID is kept
  // separately for matching windows.
  child.process_.reset(info.hProcess);
  child.thread_.reset(info.hThread);
  child.pid_ = info.dwProcessId;
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(std::move(other.process_)), thread_(std::move(other.thread_)), pid_(std::exchange(other.pid_, 0)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The process held so far is ended before its handle is replaced; otherwise it would go on
    // running with nothing left to stop it. The check for self-assignment keeps an object from
    // killing its own process.
    Kill();
    process_ = std::move(other.process_);
    thread_ = std::move(other.thread_);
    pid_ = std::exchange(other.pid_, 0);
  }
  return *this;
}

// An empty result covers three cases: no process, a timeout and a failed query. Waiting before
// asking for the code matters, because for a running process the query succeeds and returns 259,
// which could pass for a real exit code.
std::optional<DWORD> ChildProcess::WaitForExit(DWORD timeoutMs) {
  if (!process_ || WaitForSingleObject(process_.get(), timeoutMs) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  if (!GetExitCodeProcess(process_.get(), &code)) return std::nullopt;
  return code;
}

// A wait of zero only looks at the state. It gives false both for an object without a process and
// for one whose process has ended.
bool ChildProcess::Running() const { return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

void ChildProcess::Kill() {
  if (Running()) {
    TerminateProcess(process_.get(), 1);
    // Termination only starts when the call returns, so this waits up to five seconds for the
    // process to be gone. The exit code is then 1.
    WaitForSingleObject(process_.get(), 5000);
  }
}

WindowInfo DescribeWindow(HWND hwnd) {
  WindowInfo info;
  info.hwnd = hwnd;
  info.className = ClassNameOf(hwnd);
  info.caption = TextOf(hwnd);
  GetWindowRect(hwnd, &info.windowRect);
  RECT client{};
  GetClientRect(hwnd, &client);
  info.clientSize = {client.right - client.left, client.bottom - client.top};
  info.style = GetWindowLongW(hwnd, GWL_STYLE);
  info.exStyle = GetWindowLongW(hwnd, GWL_EXSTYLE);
  info.visible = IsWindowVisible(hwnd) != FALSE;
  info.owner = GetWindow(hwnd, GW_OWNER);
  // For a window that is not a child, the same slot holds a menu handle and not an ID, so 0 is
  // reported there.
  info.controlId = (info.style & WS_CHILD) ? GetDlgCtrlID(hwnd) : 0;
  return info;
}

// Collects the handles first and describes them afterwards, because describing sends messages to
// the other process and takes time. A window that closes in between is skipped. Hidden windows are
// included, so callers check visibility themselves.
std::vector<WindowInfo> TopLevelWindows(DWORD pid) {
  struct Search {
    DWORD pid;
    std::vector<HWND> found;
  } search{pid, {}};
  struct Callback {
    static BOOL CALLBACK Visit(HWND hwnd, LPARAM param) {
      auto* search = reinterpret_cast<Search*>(param);
      if (ProcessOf(hwnd) == search->pid) search->found.push_back(hwnd);
      return TRUE;
    }
  };
  EnumWindows(Callback::Visit, reinterpret_cast<LPARAM>(&search));
  std::vector<WindowInfo> windows;
  for (HWND hwnd : search.found) {
    if (IsWindow(hwnd)) windows.push_back(DescribeWindow(hwnd));
  }
  return windows;
}

// The enumeration also reaches children of children, so controls nested in a panel appear in the
// same flat list.
std::vector<WindowInfo> ChildWindows(HWND parent) {
  std::vector<HWND> found;
  struct Callback {
    static BOOL CALLBACK Visit(HWND hwnd, LPARAM param) {
      reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
      return TRUE;
    }
  };
  EnumChildWindows(parent, Callback::Visit, reinterpret_cast<LPARAM>(&found));
  std::vector<WindowInfo> children;
  for (HWND hwnd : found) {
    if (IsWindow(hwnd)) children.push_back(DescribeWindow(hwnd));
  }
  return children;
}

std::optional<WindowInfo> WaitForWindow(DWORD pid, const std::function<bool(const WindowInfo&)>& predicate,
                                        DWORD timeoutMs) {
  // The windows are examined once before the deadline is checked, so a timeout of 0 still makes
  // one full attempt.
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    for (auto& window : TopLevelWindows(pid)) {
      if (predicate(window)) return window;
    }
    if (GetTickCount64() >= deadline) return std::nullopt;
    Sleep(kPollMs);
  }
}

const wchar_t* IconKindName(int iconKind) {
  switch (iconKind) {
    case kIconError:
      return L"error";
    case kIconQuestion:
      return L"question";
    case kIconWarning:
      return L"warning";
    case kIconInformation:
      return L"information";
    default:
      return L"none";
  }
}

namespace {

// kIconNone when the box shows no icon; nullopt when it shows one that is
// not (or not yet) drawn as any of the system icons.
std::optional<int> DetectIcon(HWND box) {
  std::optional<WindowInfo> iconStatic;
  for (auto& child : ChildWindows(box)) {
    if (IsIconStatic(child) && child.visible) {
      iconStatic = child;
      break;
    }
  }
  if (!iconStatic) return kIconNone;
  // A static without an icon and one that does not answer are both treated as showing none.
  auto icon = Ask(iconStatic->hwnd, STM_GETICON);
  if (!icon || *icon == 0) return kIconNone;

  // Icon handles belong to the process that loaded them, so neither the
  // handle nor GetIconInfo helps across processes; compare what is shown
  // with the system icons drawn here the same way.
  RECT rect{};
  GetClientRect(iconStatic->hwnd, &rect);
  // Passing the rectangle as two points converts both corners from client to screen coordinates.
  MapWindowPoints(iconStatic->hwnd, nullptr, reinterpret_cast<POINT*>(&rect), 2);
  // Reads what is on the screen, so a window covering the icon makes the comparison fail. That
  // gives an empty result, and WaitForMessageBox tries again.
  auto shown = CaptureScreen(rect);
  if (!shown) return std::nullopt;

  const std::pair<int, LPCWSTR> kinds[] = {{kIconError, IDI_ERROR},
                                           {kIconQuestion, IDI_QUESTION},
                                           {kIconWarning, IDI_WARNING},
                                           {kIconInformation, IDI_INFORMATION}};
  std::vector<std::pair<double, int>> ranked;
  for (const auto& [kind, id] : kinds) {
    auto reference = RenderReference(kind, id, shown->width, shown->height);
    if (!reference) continue;
    if (auto distance = IconDistance(*shown, *reference)) ranked.emplace_back(*distance, kind);
  }
  // Pairs sort by distance first, so the best match comes to the front and the runner-up follows.
  std::sort(ranked.begin(), ranked.end());
  // The same icon drawn the same way matches exactly; information and
  // question, the closest pair, differ by about 28.
  constexpr double kMatch = 8.0;
  constexpr double kMargin = 16.0;
  if (ranked.empty() || ranked[0].first > kMatch) return std::nullopt;
  // A close runner-up makes the result ambiguous. With distances 0 and 28 the first icon is
  // accepted, since 28 is not below 0 + 16; with 5 and 18 neither is, since 18 is below 21.
  if (ranked.size() > 1 && ranked[1].first < ranked[0].first + kMargin) return std::nullopt;
  return ranked[0].second;
}

}  // namespace

// Merges "no icon" and "not recognised" into kIconNone. It looks once and does not wait for
// painting.
int MessageBoxIconKind(HWND box) { return DetectIcon(box).value_or(kIconNone); }

std::optional<MessageBoxInfo> WaitForMessageBox(DWORD pid, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  std::optional<MessageBoxInfo> previous;
  for (;;) {
    std::optional<MessageBoxInfo> current;
    for (auto& window : TopLevelWindows(pid)) {
      current = ReadMessageBox(window);
      if (current) break;
    }
    // The title and the text are set after the box appears; two equal
    // readings one poll apart mean they have settled.
    if (current && previous && current->hwnd == previous->hwnd && current->title == previous->title &&
        current->text == previous->text && !current->title.empty() && !current->text.empty()) {
      // The icon may be painted a moment after the text.
      const ULONGLONG iconDeadline = GetTickCount64() + 1000;
      for (;;) {
        auto icon = DetectIcon(current->hwnd);
        if (icon || GetTickCount64() >= iconDeadline || !IsWindow(current->hwnd)) {
          // An icon not recognised within the extra second is reported as none. This second is not
          // part of timeoutMs, so the call can return later than asked.
          current->iconKind = icon.value_or(kIconNone);
          return current;
        }
        Sleep(kPollMs);
      }
    }
    // Also stores an empty reading, so a box that disappears for a round has to be seen twice
    // again.
    previous = current;
    if (GetTickCount64() >= deadline) return std::nullopt;
    Sleep(kPollMs * 2);
  }
}

bool PressButton(const MessageBoxInfo& box, int buttonId, DWORD timeoutMs) {
  if (!IsWindow(box.hwnd)) return false;
  HWND button = GetDlgItem(box.hwnd, buttonId);
  if (!button) return false;
  // Sends the dialog the notification a real click would cause, so no focus or cursor is needed.
  // Posting returns at once, where sending would block if the handler opened another dialog.
  PostMessageW(box.hwnd, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  // Success means that the box has closed or been hidden. A button that leaves the box open runs
  // into the timeout and gives false.
  while (IsWindow(box.hwnd) && IsWindowVisible(box.hwnd)) {
    if (GetTickCount64() >= deadline) return false;
    Sleep(kPollMs);
  }
  return true;
}

bool ClickAt(HWND window, POINT clientPoint) {
  if (!IsWindow(window) || !BringToFront(window)) return false;
  POINT screen = clientPoint;
  if (!ClientToScreen(window, &screen)) return false;
  HWND hit = WindowFromPoint(screen);
  // Makes sure that the point really shows the target's window or one of its controls. Otherwise
  // the click would land in whatever lies on top.
  if (!hit || GetAncestor(hit, GA_ROOT) != GetAncestor(window, GA_ROOT)) return false;
  if (!SetCursorPos(screen.x, screen.y)) return false;
  Sleep(kPollMs);  // let the move arrive first, as it would under a user's hand

  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  if (!Send(input)) return false;
  Sleep(kPollMs);
  input.mi.dwFlags = MOUSEEVENTF_LEFTUP;
  return Send(input);
}

bool PressKeys(HWND window, const std::vector<WORD>& virtualKeys) {
  if (!IsWindow(window) || !BringToFront(window)) return false;
  // Modifiers stay down until the next ordinary key is released, so
  // {VK_SHIFT, VK_TAB} is Shift+Tab.
  std::vector<WORD> held;
  bool sent = true;
  for (WORD vk : virtualKeys) {
    // The new event stands before the && so that it is sent even after an earlier failure; the
    // other way round, a key could stay pressed.
    sent = Send(KeyInput(vk, false)) && sent;
    if (IsModifier(vk)) {
      held.push_back(vk);
      continue;
    }
    Sleep(kPollMs);
    sent = Send(KeyInput(vk, true)) && sent;
    // Releases modifiers in reverse order of pressing. They last for one ordinary key only, so
    // {VK_SHIFT, VK_TAB, VK_TAB} is Shift+Tab followed by a plain Tab.
    for (auto it = held.rbegin(); it != held.rend(); ++it) sent = Send(KeyInput(*it, true)) && sent;
    held.clear();
    Sleep(kPollMs);
  }
  // Releases modifiers that no ordinary key followed, so {VK_MENU} alone is a tap of Alt and does
  // not stay down on the desktop.
  for (auto it = held.rbegin(); it != held.rend(); ++it) sent = Send(KeyInput(*it, true)) && sent;
  return sent;
}

bool NoWindowEver(ChildProcess& process, DWORD timeoutMs) {
  // Wine 8 delivers no out-of-context WinEvents across processes, so this
  // polls; a window shown for less than a poll can slip through.
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    // True is returned only when the process ends without a visible window having been seen.
    // Reaching the timeout with the process still running counts as false, just like a window.
    if (AnyVisibleTopLevel(process.pid())) return false;
    // The one-millisecond wait serves both as the exit check and as the pause between polls.
    if (WaitForSingleObject(process.handle(), 1) == WAIT_OBJECT_0) return true;
    if (GetTickCount64() >= deadline) return false;
  }
}

COLORREF PixelAt(HWND window, POINT clientPoint) {
  POINT screen = clientPoint;
  // CLR_INVALID stands for failure here, and GetPixel returns it too for a point outside the
  // screen.
  if (!ClientToScreen(window, &screen)) return CLR_INVALID;
  UniqueWindowDc dc(nullptr);
  return dc.get() ? GetPixel(dc.get(), screen.x, screen.y) : CLR_INVALID;
}

std::optional<Bitmap> CaptureScreen(const RECT& screenRect) {
  const int width = screenRect.right - screenRect.left;
  const int height = screenRect.bottom - screenRect.top;
  // Right and bottom lie just outside the rectangle, so the differences are the exact size. Empty
  // or reversed rectangles are turned away before a bitmap is created.
  if (width <= 0 || height <= 0) return std::nullopt;
  UniqueWindowDc screen(nullptr);
  if (!screen.get()) return std::nullopt;
  auto canvas = DibCanvas::Create(screen.get(), width, height);
  if (!canvas) return std::nullopt;
  // CAPTUREBLT includes layered windows, which a plain copy may leave out.
  if (!BitBlt(canvas->dc.get(), 0, 0, width, height, screen.get(), screenRect.left, screenRect.top,
              SRCCOPY | CAPTUREBLT)) {
    return std::nullopt;
  }
  return canvas->Read();
}

std::optional<Bitmap> CaptureWindow(HWND window) {
  // Takes the whole window with its frame, as it appears on the screen, including whatever covers
  // it.
  RECT rect{};
  if (!GetWindowRect(window, &rect)) return std::nullopt;
  return CaptureScreen(rect);
}

bool SaveBitmap(const Bitmap& bitmap, const std::wstring& bmpPath) {
  // 24-bit bottom-up, the form every viewer reads.
  const int rowBytes = (bitmap.width * 3 + 3) & ~3;
  BITMAPINFOHEADER info{};
  info.biSize = sizeof(info);
  info.biWidth = bitmap.width;
  // A positive height means that the bottom row comes first, which is why the loop below counts y
  // downwards.
  info.biHeight = bitmap.height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  info.biSizeImage = static_cast<DWORD>(rowBytes) * bitmap.height;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  // The pixels follow directly after the two headers of 14 and 40 bytes, so the offset is 54.
  file.bfOffBits = sizeof(file) + sizeof(info);
  file.bfSize = file.bfOffBits + info.biSizeImage;

  std::string data(reinterpret_cast<const char*>(&file), sizeof(file));
  data.append(reinterpret_cast<const char*>(&info), sizeof(info));
  for (int y = bitmap.height - 1; y >= 0; --y) {
    // Rows are padded with zeros to a multiple of four bytes: a width of 5 needs 15 bytes of
    // colour and takes 16.
    std::string row(rowBytes, '\0');
    for (int x = 0; x < bitmap.width; ++x) {
      COLORREF color = bitmap.at(x, y);
      // The format stores each pixel as blue, green, red.
      row[x * 3] = static_cast<char>(GetBValue(color));
      row[x * 3 + 1] = static_cast<char>(GetGValue(color));
      row[x * 3 + 2] = static_cast<char>(GetRValue(color));
    }
    data += row;
  }
  zelvane::win::UniqueFile out(
      CreateFileW(bmpPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  // A partial write counts as failure. An existing file of that name has been replaced by then.
  return out && WriteFile(out.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
         written == data.size();
}

bool SaveScreenshot(HWND window, const std::wstring& bmpPath) {
  auto bitmap = CaptureWindow(window);
  return bitmap && SaveBitmap(*bitmap, bmpPath);
}

std::string ToUtf8(const std::wstring& text) { return zelvane::ToUtf8(zelvane::win::FromWide(text)); }

std::wstring FromUtf8(const std::string& text) { return zelvane::win::WideString(zelvane::FromUtf8(text)); }

std::wstring FromUnixPath(const std::wstring& unixPath) {
  // Wine maps drive Z: to the Unix root by default, so "/tmp/a.txt" becomes "Z:\tmp\a.txt". The
  // path has to be absolute, because a relative one would be glued to the drive letter.
  std::wstring path = L"Z:" + unixPath;
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

std::wstring FromUnixPath(const std::string& unixPath) { return FromUnixPath(FromUtf8(unixPath)); }

std::wstring Lower(std::wstring text) {
  // Works one character at a time under the current C locale, so the length never changes.
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

}  // namespace zelvane::harness
