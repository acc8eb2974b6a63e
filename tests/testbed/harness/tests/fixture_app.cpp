// A stand-in GUI program for the harness's own tests. FIXTURE_MODE picks what
// it does; FIXTURE_LOG names a UTF-8 file it appends its command line,
// folder and every input it sees to, so tests can check what arrived.
//
//   exit:N          exit with code N
//   box:KIND        MessageBoxW(FIXTURE_TITLE, FIXTURE_TEXT) with the icon
//                   KIND (information, warning, error, question, none),
//                   Yes and No when FIXTURE_BUTTONS is "yesno", else OK;
//                   the exit code is the box's result
//   window:WxH      a window with that client size, captioned FIXTURE_TITLE,
//                   until closed
//   dialog          an ordinary #32770 dialog with a label, an edit box and
//                   OK, until killed
//   flash           a visible window destroyed at once
//   hidden          a window that is never shown
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "shared/win/unique_handle.h"
#include "shared/win/wide_text.h"

namespace {

constexpr wchar_t kWindowClass[] = L"HarnessFixtureWindow";
constexpr int kTargetId = 42;
// Painted so tests can check pixels: the background and a square at (10,10).
constexpr COLORREF kBackground = RGB(0x20, 0x60, 0xA0);
constexpr COLORREF kSquare = RGB(0xF0, 0x80, 0x10);

std::wstring Variable(const wchar_t* name) {
  wchar_t buffer[4096] = {};
  DWORD length = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(std::size(buffer)));
  return length < std::size(buffer) ? std::wstring(buffer, length) : std::wstring();
}

void Log(const std::wstring& line) {
  std::wstring path = Variable(L"FIXTURE_LOG");
  if (path.empty()) return;
  std::wstring withEnd = line + L"\n";
  const std::string bytes = zelvane::ToUtf8(zelvane::win::FromWide(withEnd));
  // Opened per line so a test can read the file while the program runs; one
  // writer at a time and at the end, for fixtures started together.
  const zelvane::win::UniqueKernelHandle turn(CreateMutexW(nullptr, FALSE, L"Local\\HarnessFixtureLog"));
  if (turn) WaitForSingleObject(turn.get(), 5000);
  const zelvane::win::UniqueFile file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file) {
    DWORD written = 0;
    SetFilePointerEx(file.get(), LARGE_INTEGER{}, nullptr, FILE_END);
    WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
  if (turn) ReleaseMutex(turn.get());
}

void LogPoint(const wchar_t* what, LPARAM lParam) {
  Log(std::wstring(what) + L" " + std::to_wstring(static_cast<short>(LOWORD(lParam))) + L" " +
      std::to_wstring(static_cast<short>(HIWORD(lParam))));
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETCURSOR:
      if (reinterpret_cast<HWND>(wParam) == hwnd && HIWORD(lParam) == WM_LBUTTONDOWN) Log(L"setcursor down");
      break;
    case WM_LBUTTONDOWN:
      LogPoint(L"down", lParam);
      return 0;
    case WM_LBUTTONUP:
      LogPoint(L"up", lParam);
      return 0;
    case WM_KEYDOWN:
      Log(L"key " + std::to_wstring(wParam) + (GetKeyState(VK_SHIFT) < 0 ? L" shift" : L""));
      return 0;
    case WM_COMMAND:
      if (HIWORD(wParam) == STN_CLICKED) Log(L"clicked " + std::to_wstring(LOWORD(wParam)));
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      RECT client;
      GetClientRect(hwnd, &client);
      const zelvane::win::UniqueHbrush background(CreateSolidBrush(kBackground));
      const zelvane::win::UniqueHbrush square(CreateSolidBrush(kSquare));
      FillRect(dc, &client, background.get());
      RECT squareRect{10, 10, 30, 30};
      FillRect(dc, &squareRect, square.get());
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND CreateFixtureWindow(int clientWidth, int clientHeight, bool visible) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassW(&windowClass);
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT frame{0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  HWND hwnd =
      CreateWindowExW(0, kWindowClass, Variable(L"FIXTURE_TITLE").c_str(), style, 40, 40, frame.right - frame.left,
                      frame.bottom - frame.top, nullptr, nullptr, windowClass.hInstance, nullptr);
  CreateWindowExW(0, L"Static", L"Target", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 100, 50, 80, 30, hwnd,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTargetId)), windowClass.hInstance, nullptr);
  if (visible) {
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    SetFocus(hwnd);
  }
  return hwnd;
}

int RunWindow(int width, int height) {
  CreateFixtureWindow(width, height, true);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

UINT IconFlag(const std::wstring& kind) {
  if (kind == L"information") return MB_ICONINFORMATION;
  if (kind == L"warning") return MB_ICONWARNING;
  if (kind == L"error") return MB_ICONERROR;
  if (kind == L"question") return MB_ICONQUESTION;
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t directory[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, directory);
  Log(std::wstring(L"cmdline: ") + GetCommandLineW());
  Log(std::wstring(L"cwd: ") + directory);

  const std::wstring mode = Variable(L"FIXTURE_MODE");
  if (mode.rfind(L"exit:", 0) == 0) return _wtoi(mode.c_str() + 5);
  if (mode.rfind(L"box:", 0) == 0) {
    return MessageBoxW(nullptr, Variable(L"FIXTURE_TEXT").c_str(), Variable(L"FIXTURE_TITLE").c_str(),
                       (Variable(L"FIXTURE_BUTTONS") == L"yesno" ? MB_YESNO : MB_OK) | IconFlag(mode.substr(4)));
  }
  if (mode.rfind(L"window:", 0) == 0) {
    int width = 0, height = 0;
    if (swscanf(mode.c_str() + 7, L"%dx%d", &width, &height) != 2) return 2;
    return RunWindow(width, height);
  }
  if (mode == L"dialog") {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    HWND dialog = CreateWindowExW(0, L"#32770", Variable(L"FIXTURE_TITLE").c_str(),
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 50, 50, 300, 150, nullptr, nullptr,
                                  instance, nullptr);
    auto control = [&](const wchar_t* type, const wchar_t* text, int x, int width, int id) {
      CreateWindowExW(0, type, text, WS_CHILD | WS_VISIBLE, x, 10, width, 24, dialog,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    };
    control(L"Static", L"Name:", 10, 60, 0xFFFF);
    control(L"Edit", L"", 80, 120, 100);
    control(L"Button", L"OK", 210, 60, IDOK);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
  }
  if (mode == L"flash") {
    DestroyWindow(CreateFixtureWindow(120, 80, true));
    return 0;
  }
  if (mode == L"hidden") {
    HWND hwnd = CreateFixtureWindow(120, 80, false);
    Sleep(300);
    DestroyWindow(hwnd);
    return 0;
  }
  return 3;
}
