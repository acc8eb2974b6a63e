// Drives the kit's real programs from black-box tests: starts them with an
// exact command line, reads their windows and message boxes, and clicks and
// types into them as a user would.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared/win/unique_handle.h"

namespace zelvane::harness {

using Environment = std::vector<std::pair<std::wstring, std::wstring>>;

// Asks `condition` until it holds, once every `stepMs` (0: at once again,
// for a condition that waits itself), for up to `timeoutMs`; whether it held.
// It is asked at least once, and once more after the time is up.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 10000, DWORD stepMs = 20);

// The token a program starts with: this process's own (under Wine a full,
// elevated one), or its linked limited token, as Explorer gives an
// administrator's programs under UAC.
enum class StartToken { Own, Limited };

// A started program; killed on destruction if it is still running so that a
// failed test never leaves it behind in the shared prefix.
class ChildProcess {
 public:
  // lpApplicationName stays NULL and the command line is passed verbatim, so
  // the child's GetCommandLineW is exactly this string. The environment is
  // this process's one with extraEnvironment set on top (names compare
  // case-insensitively, as on Windows). Suspended, it runs from Resume on,
  // so that several can start at the same moment. Throws std::system_error.
  static ChildProcess Start(const std::wstring& exactCommandLine, const std::wstring& currentDirectory = L"",
                            const Environment& extraEnvironment = {}, StartToken token = StartToken::Own,
                            bool suspended = false);
  void Resume();

  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess() { Kill(); }

  DWORD pid() const noexcept { return pid_; }
  HANDLE handle() const noexcept { return process_.get(); }

  // The exit code, or nullopt if it is still running after timeoutMs.
  std::optional<DWORD> WaitForExit(DWORD timeoutMs);
  bool Running() const;
  void Kill();

 private:
  zelvane::win::UniqueKernelHandle process_;
  zelvane::win::UniqueKernelHandle thread_;
  DWORD pid_ = 0;
};

// The running processes whose parent is `pid`: a program's retry as
// administrator, or the programs a launcher started. With `programFiles`,
// only those whose program file is one of them (letter case aside): Wine
// starts helpers of its own as children of the program that first needs them.
std::vector<DWORD> ChildrenOf(DWORD pid, const std::vector<std::wstring>& programFiles = {});

struct WindowInfo {
  HWND hwnd = nullptr;
  std::wstring className;
  std::wstring caption;  // for controls: their text (WM_GETTEXT)
  RECT windowRect{};     // screen coordinates
  SIZE clientSize{};
  LONG style = 0;
  LONG exStyle = 0;
  bool visible = false;
  HWND owner = nullptr;
  int controlId = 0;  // GetDlgCtrlID; 0 for top-level windows
};

WindowInfo DescribeWindow(HWND hwnd);

// Every top-level window of the process, hidden and owned ones included.
std::vector<WindowInfo> TopLevelWindows(DWORD pid);

// The visible top-level windows of any of the processes, by one pass over
// the desktop's windows and with their class names only: cheap enough to
// look every few milliseconds.
struct VisibleWindow {
  DWORD pid = 0;
  std::wstring className;
};
std::vector<VisibleWindow> VisibleTopLevelWindows(const std::vector<DWORD>& pids);

// Every descendant of the window, in Z order, with control IDs and texts.
std::vector<WindowInfo> ChildWindows(HWND parent);

std::optional<WindowInfo> WaitForWindow(DWORD pid, const std::function<bool(const WindowInfo&)>& predicate,
                                        DWORD timeoutMs);

// Icon kinds as the MB_ICON* values: 16 error, 32 question, 48 warning,
// 64 information; 0 when the box has no icon or one that is none of these.
enum IconKind : int {
  kIconNone = 0,
  kIconError = MB_ICONERROR,
  kIconQuestion = MB_ICONQUESTION,
  kIconWarning = MB_ICONWARNING,
  kIconInformation = MB_ICONINFORMATION,
};
const wchar_t* IconKindName(int iconKind);

struct MessageBoxInfo {
  HWND hwnd = nullptr;
  std::wstring title;
  std::wstring text;
  int iconKind = kIconNone;
  std::vector<int> buttons;  // control IDs (IDOK, IDYES, ...) in Z order
};

// A visible message box of the process (a #32770 window with only an icon,
// the message Static and standard buttons, so ordinary dialogs do not count)
// whose title and message text are both present and no longer changing. The icon is told from the pixels on screen,
// so the box must not be covered; an icon that matches none of the system
// ones reads as kIconNone.
std::optional<MessageBoxInfo> WaitForMessageBox(DWORD pid, DWORD timeoutMs);

// The icon of a box already found, from its pixels on screen.
int MessageBoxIconKind(HWND box);

// Sends the button's click (IDOK, IDYES, IDNO, ...) to the box and waits
// until it is gone.
bool PressButton(const MessageBoxInfo& box, int buttonId, DWORD timeoutMs = 2000);
inline bool PressOk(const MessageBoxInfo& box, DWORD timeoutMs = 2000) { return PressButton(box, IDOK, timeoutMs); }

// A real mouse click (SendInput) at a client point of the window, after
// bringing it to the front. False if the point is off screen or another
// window covers it. The target handles the input asynchronously: wait for its
// effect rather than assuming it on return.
bool ClickAt(HWND window, POINT clientPoint);

// Key presses (down and up each) through SendInput to the foreground window,
// after bringing this one to the front.
bool PressKeys(HWND window, const std::vector<WORD>& virtualKeys);

// Waits up to timeoutMs for the process to end; true if it ended and never
// showed a visible top-level window. It polls every millisecond or so (Wine
// delivers no WinEvents across processes), so a window visible for less than
// that can be missed.
// With `className`, only windows of that class count (L"#32770": boxes).
bool NoWindowEver(ChildProcess& process, DWORD timeoutMs, const wchar_t* className = nullptr);

// The colour on screen at a client point of the window; CLR_INVALID if off screen.
COLORREF PixelAt(HWND window, POINT clientPoint);

// Pixels copied from the screen, row by row from the top.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<COLORREF> pixels;
  COLORREF at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

std::optional<Bitmap> CaptureScreen(const RECT& screenRect);
// The whole window, frame included, as it shows on screen.
std::optional<Bitmap> CaptureWindow(HWND window);
bool SaveBitmap(const Bitmap& bitmap, const std::wstring& bmpPath);
bool SaveScreenshot(HWND window, const std::wstring& bmpPath);

// UTF-8 <-> UTF-16 for logs and console output.
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

// A Unix path (of the build, say) as a Windows process under Wine sees it:
// Z: maps the Unix root.
std::wstring FromUnixPath(const std::wstring& unixPath);
std::wstring FromUnixPath(const std::string& unixPath);

// Each unit lower-cased by towlower, for comparing paths ignoring case.
std::wstring Lower(std::wstring text);

}  // namespace zelvane::harness
