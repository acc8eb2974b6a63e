// The harness against its own fixture program: what it starts, reads and
// clicks must be what the fixture reports back in its log.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testbed/harness/harness.h"

using namespace zelvane::harness;

namespace {

// The cut falls just after the last backslash, so the result keeps it and callers append a bare
// file name: "C:\t\tests.exe" gives "C:\t\". With no backslash at all, npos + 1 wraps to 0 and the
// result is empty.
std::wstring ExeFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

class HarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    tempFolder_ = folder;
    wchar_t name[MAX_PATH] = {};
    // Passing 0 makes Windows pick an unused name and create an empty file under it, which gives
    // each test a log path of its own.
    GetTempFileNameW(folder, L"hft", 0, name);
    log_ = name;
    // Only the name is wanted: with the file gone, a log that exists was written by a program the
    // test started.
    DeleteFileW(log_.c_str());
  }
  void TearDown() override { DeleteFileW(log_.c_str()); }

  static std::wstring Fixture() { return ExeFolder() + L"harness_fixture_app.exe"; }

  // The variables are taken by value because the mode and the log path are added to them here.
  // Fixture() can serve in the default argument because it is static.
  ChildProcess StartFixture(const std::wstring& mode, const std::wstring& commandLine = Quoted(Fixture()),
                            Environment extra = {}, const std::wstring& directory = L"") {
    extra.emplace_back(L"FIXTURE_MODE", mode);
    extra.emplace_back(L"FIXTURE_LOG", log_);
    return ChildProcess::Start(commandLine, directory, extra);
  }

  // Decodes the whole log before splitting it, so characters of several bytes stay intact. A log
  // that does not exist yet gives no lines, which LogShows treats as "not there yet". The newline
  // that ends the last entry adds no empty line.
  std::vector<std::wstring> LogLines() const {
    std::ifstream in(ToUtf8(log_), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::vector<std::wstring> lines;
    std::wstringstream stream(FromUtf8(content.str()));
    for (std::wstring line; std::getline(stream, line);) lines.push_back(line);
    return lines;
  }

  // The fixture handles input asynchronously, so wait for its log line.
  bool LogShows(const std::wstring& expected, DWORD timeoutMs = 3000) const {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    // The log is read before the clock is checked, so even a timeout of 0 gets one look. A match
    // must be a whole line but may come from any point in the log, so steps within a test need
    // distinct expected lines.
    do {
      for (const auto& line : LogLines()) {
        if (line == expected) return true;
      }
      Sleep(25);
    } while (GetTickCount64() < deadline);
    return false;
  }

  std::wstring tempFolder_;
  std::wstring log_;
};

TEST_F(HarnessTest, CommandLineArrivesExactlyAndExitCodeIsRead) {
  const std::wstring fixture = Quoted(Fixture());
  // The fixture logs GetCommandLineW unparsed, so blanks, quotes and trailing backslashes are
  // compared character by character.
  const struct {
    const char* name;
    std::wstring commandLine;
    std::wstring mode;
    DWORD exitCode;
  } cases[] = {
      {"explorer style, no blank between quoted parts", fixture + L"\"C:\\Games\\game.exe\"", L"exit:0", 0},
      {"double blanks and a quoted path with spaces", fixture + L"  \"C:\\Program Files\\A B\\x.exe\" /y  z", L"exit:7",
       7},
      {"trailing backslash and blank", fixture + L" C:\\Games\\ ", L"exit:200", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture appends, and lines[0] below has to come from this case's run.
    DeleteFileW(log_.c_str());
    auto child = StartFixture(c.mode, c.commandLine);
    // Waiting for the exit first means the log is complete when it is read, so no polling is
    // needed.
    EXPECT_EQ(child.WaitForExit(10000), std::optional<DWORD>(c.exitCode));
    auto lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], L"cmdline: " + c.commandLine);
  }
}

TEST_F(HarnessTest, DirectoryAndEnvironmentReachTheChild) {
  // A non-ASCII title proves the environment block is passed as UTF-16.
  const std::wstring title = L"Grüße €";
  auto child = StartFixture(L"window:200x100", Quoted(Fixture()), {{L"FIXTURE_TITLE", title}}, tempFolder_);
  auto window = WaitForWindow(
      child.pid(), [](const WindowInfo& w) { return w.visible; }, 10000);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->caption, title);
  std::wstring folder = tempFolder_;
  // GetTempPathW ends its result with a backslash, while the current directory is reported without
  // one except at a drive root. "C:\Temp\" becomes "C:\Temp", but "C:\" has just three characters
  // and stays.
  if (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
  EXPECT_TRUE(LogShows(L"cwd: " + folder));
}

TEST_F(HarnessTest, MessageBoxIsReadAndConfirmed) {
  const std::wstring text = L"First line\nSecond line";
  const struct {
    const wchar_t* kind;
    int iconKind;
  } cases[] = {
      {L"information", MB_ICONINFORMATION},
      {L"warning", MB_ICONWARNING},
      {L"error", MB_ICONERROR},
      {L"question", MB_ICONQUESTION},  // drawn closest to information
      {L"none", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.kind));
    const std::wstring title = std::wstring(L"Fixture ") + c.kind;
    auto child = StartFixture(std::wstring(L"box:") + c.kind, Quoted(Fixture()),
                              {{L"FIXTURE_TITLE", title}, {L"FIXTURE_TEXT", text}});
    auto box = WaitForMessageBox(child.pid(), 10000);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title, title);
    EXPECT_EQ(box->text, text);
    EXPECT_EQ(box->iconKind, c.iconKind);
    EXPECT_TRUE(PressOk(*box));
    // The fixture exits with MessageBoxW's result, so IDOK shows that the button press itself
    // closed the box.
    EXPECT_EQ(child.WaitForExit(5000), std::optional<DWORD>(IDOK));
  }
}

TEST_F(HarnessTest, OrdinaryDialogIsNoMessageBox) {
  auto child = StartFixture(L"dialog", Quoted(Fixture()), {{L"FIXTURE_TITLE", L"Settings"}});
  // Finding the dialog first matters: otherwise the wait below could fail merely because nothing
  // was on screen yet.
  auto dialog = WaitForWindow(
      child.pid(), [](const WindowInfo& w) { return w.visible && w.className == L"#32770"; }, 10000);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->caption, L"Settings");
  // The label has ID 0xFFFF and the button is IDOK, just as in a real message box. The edit box is
  // what makes ReadMessageBox refuse it, on each poll until the second is over.
  EXPECT_FALSE(WaitForMessageBox(child.pid(), 1000));
}

// The BMP's pixel at (x, y) from the top, as SaveBitmap writes it (24-bit, bottom-up).
std::optional<COLORREF> BmpPixel(const std::wstring& path, int x, int y, SIZE& size) {
  std::ifstream in(ToUtf8(path), std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) || data.compare(0, 2, "BM") != 0) {
    return std::nullopt;
  }
  BITMAPINFOHEADER info;
  memcpy(&info, data.data() + sizeof(BITMAPFILEHEADER), sizeof(info));
  // Set before the range check, so the caller learns the bitmap's size even when the pixel lies
  // outside the data.
  size = {info.biWidth, info.biHeight};
  // BMP rows are padded to a multiple of 4 bytes: a width of 3 needs 9 bytes and takes 12.
  const size_t rowBytes = (info.biWidth * 3 + 3) & ~3;
  // The bottom row is stored first, so with a height of 200, y = 20 is row 179 in the file.
  const size_t at = sizeof(BITMAPFILEHEADER) + sizeof(info) + (info.biHeight - 1 - y) * rowBytes + x * 3;
  if (at + 3 > data.size()) return std::nullopt;
  auto byte = [&](size_t i) { return static_cast<BYTE>(data[at + i]); };
  // The file stores blue, green, red, whereas RGB takes red first.
  return RGB(byte(2), byte(1), byte(0));
}

TEST_F(HarnessTest, WindowIsReadClickedTypedIntoAndCaptured) {
  // These two must match the colours the fixture paints with.
  constexpr COLORREF kBackground = RGB(0x20, 0x60, 0xA0);
  constexpr COLORREF kSquare = RGB(0xF0, 0x80, 0x10);
  auto child = StartFixture(L"window:320x200", Quoted(Fixture()), {{L"FIXTURE_TITLE", L"Fixture window"}});
  auto window = WaitForWindow(
      child.pid(), [](const WindowInfo& w) { return w.visible && w.className == L"HarnessFixtureWindow"; }, 10000);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->caption, L"Fixture window");
  EXPECT_EQ(window->clientSize.cx, 320);
  EXPECT_EQ(window->clientSize.cy, 200);

  std::wstring targetText;
  for (const auto& control : ChildWindows(window->hwnd)) {
    if (control.controlId == 42) targetText = control.caption;
  }
  EXPECT_EQ(targetText, L"Target");

  // This point is clear of the label, so the window itself gets the click. Two different numbers
  // would also expose swapped coordinates.
  ASSERT_TRUE(ClickAt(window->hwnd, {57, 143}));
  EXPECT_TRUE(LogShows(L"setcursor down"));
  EXPECT_TRUE(LogShows(L"down 57 143"));
  EXPECT_TRUE(LogShows(L"up 57 143"));
  // The centre of the label, which spans (100,50) to (180,80). Its SS_NOTIFY style turns the click
  // into a WM_COMMAND to the window, logged with the control's ID.
  ASSERT_TRUE(ClickAt(window->hwnd, {140, 65}));
  EXPECT_TRUE(LogShows(L"clicked 42"));

  ASSERT_TRUE(PressKeys(window->hwnd, {VK_TAB}));
  EXPECT_TRUE(LogShows(L"key 9"));
  // The suffix in the log comes from the Shift state when Return is handled, so Shift has to be
  // still down at that moment.
  ASSERT_TRUE(PressKeys(window->hwnd, {VK_SHIFT, VK_RETURN}));
  EXPECT_TRUE(LogShows(L"key 13 shift"));

  // The square covers 10 to 29 in both directions; x = 300 is well to the right of it and of the
  // label.
  EXPECT_EQ(PixelAt(window->hwnd, {20, 20}), kSquare);
  EXPECT_EQ(PixelAt(window->hwnd, {300, 20}), kBackground);

  const std::wstring shot = log_ + L".bmp";
  ASSERT_TRUE(SaveScreenshot(window->hwnd, shot));
  // The screenshot covers the whole window with its frame, so the client point goes to screen
  // coordinates and then relative to the window's corner.
  POINT square{20, 20};
  ClientToScreen(window->hwnd, &square);
  SIZE size{};
  auto pixel = BmpPixel(shot, square.x - window->windowRect.left, square.y - window->windowRect.top, size);
  DeleteFileW(shot.c_str());
  EXPECT_EQ(size.cx, window->windowRect.right - window->windowRect.left);
  EXPECT_EQ(size.cy, window->windowRect.bottom - window->windowRect.top);
  EXPECT_EQ(pixel, std::optional<COLORREF>(kSquare));

  // Closing destroys the window, whose WM_DESTROY ends the message loop, and the fixture returns
  // 0.
  PostMessageW(window->hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(child.WaitForExit(5000), std::optional<DWORD>(0));
}

TEST_F(HarnessTest, NoWindowEverTellsSilentProgramsApart) {
  const struct {
    const wchar_t* mode;
    bool silent;
  } cases[] = {
      {L"exit:0", true},
      {L"hidden", true},
      {L"flash", false},           // shown for an instant only
      {L"window:100x100", false},  // never ends within the wait
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.mode));
    auto child = StartFixture(c.mode);
    // True takes both: no visible window was seen and the program ended within the wait.
    EXPECT_EQ(NoWindowEver(child, 3000), c.silent);
  }
}

TEST_F(HarnessTest, KitrunPassesTheRestOfItsLineOnExactly) {
  // With no blank between the quoted parts, splitting and requoting the line on the way would show
  // up as a difference.
  const std::wstring target = Quoted(Fixture()) + L"\"C:\\Games\\game.exe\"";
  const std::wstring line = Quoted(ExeFolder() + L"kitrun.exe") + L" --env FIXTURE_MODE=exit:5 --env \"FIXTURE_LOG=" +
                            log_ + L"\" --timeout 5000 -- " + target;
  auto kitrun = ChildProcess::Start(line);
  EXPECT_EQ(kitrun.WaitForExit(15000), std::optional<DWORD>(5));
  auto lines = LogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], L"cmdline: " + target);
}

// Several lines start together and every box of each is answered: with the
// answer asked for where the box offers it, else with OK. A box left open
// would keep its program running until kitrun kills it.
TEST_F(HarnessTest, KitrunStartsEveryLineAndAnswersEachBox) {
  // Each line one argument of kitrun's, its quotes escaped.
  const auto argument = [](const std::wstring& commandLine) {
    // Turns "a" b into "\"a\" b". Backslashes are copied as they are, which suits lines like
    // these, where none stands right before a quote or at the end.
    std::wstring quoted = L"\"";
    for (const wchar_t c : commandLine) quoted += c == L'"' ? std::wstring(L"\\\"") : std::wstring(1, c);
    return quoted + L"\"";
  };
  const struct {
    const wchar_t* buttons;
    const wchar_t* answer;
    // In the last case "yes" is asked of a box that has only OK, so the expected result is IDOK.
    DWORD exitCode;
  } cases[] = {{L"yesno", L"yes", IDYES}, {L"yesno", L"no", IDNO}, {L"ok", L"yes", IDOK}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(std::wstring(c.buttons) + L" " + c.answer));
    DeleteFileW(log_.c_str());
    const std::wstring first = Quoted(Fixture()) + L" first";
    const std::wstring second = Quoted(Fixture()) + L" second";
    const std::wstring line = Quoted(ExeFolder() + L"kitrun.exe") +
                              L" --env FIXTURE_MODE=box:question --env FIXTURE_TITLE=Fixture --env FIXTURE_TEXT=Sure? "
                              L"--env FIXTURE_BUTTONS=" +
                              c.buttons + L" --env \"FIXTURE_LOG=" + log_ + L"\" --answer " + c.answer +
                              L" --timeout 5000 --unquote -- " + argument(first) + L" " + argument(second);
    auto kitrun = ChildProcess::Start(line);
    EXPECT_EQ(kitrun.WaitForExit(30000), std::optional<DWORD>(c.exitCode)) << "the first line's box, answered";
    std::vector<std::wstring> started;
    for (const auto& logged : LogLines()) {
      // Each program also logs its folder; only the command lines count here, and 9 is the length
      // of the prefix.
      if (logged.rfind(L"cmdline: ", 0) == 0) started.push_back(logged.substr(9));
    }
    // The two programs run side by side and may log in either order; sorting puts "first" before
    // "second".
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, (std::vector<std::wstring>{first, second}));
  }
}

}  // namespace
