// The small window a tool shows while it waits for another tool or works
// through many programs: when it shows, what it says, how it looks at two
// DPIs, and that it is gone before the report. The screenshots go to the
// build's folder as PNGs.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/programs/kit_fixture.h"

namespace zelvane::programs {
namespace {

constexpr wchar_t kProgressClass[] = L"ZelvaneProgressWindow";
constexpr wchar_t kAllowCaption[] = L"Zelvane - (Right Click) Allow To Windows Firewall";
constexpr wchar_t kWaitingBefore[] = L"Waiting for another of the kit's tools to finish\u2026 (";
constexpr COLORREF kBackground = RGB(64, 64, 64);
constexpr DWORD kRunTimeoutMs = 120000;

// The tool's progress window once it is visible; nothing after timeoutMs.
std::optional<harness::WindowInfo> WaitForProgressWindow(DWORD pid, DWORD timeoutMs) {
  return harness::WaitForWindow(
      pid, [](const harness::WindowInfo& window) { return window.visible && window.className == kProgressClass; },
      timeoutMs);
}

bool ProgressWindowVisible(DWORD pid) {
  const auto windows = harness::TopLevelWindows(pid);
  return std::any_of(windows.begin(), windows.end(), [](const harness::WindowInfo& window) {
    return window.visible && window.className == kProgressClass;
  });
}

struct Controls {
  HWND text = nullptr;
  HWND bar = nullptr;
};
Controls ControlsOf(HWND window) {
  Controls controls;
  for (const auto& child : harness::ChildWindows(window)) {
    if (child.className == L"Static") controls.text = child.hwnd;
    if (harness::Lower(child.className) == L"msctls_progress32") controls.bar = child.hwnd;
  }
  return controls;
}

std::wstring TextOf(HWND control) {
  wchar_t text[256] = {};
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(control, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, &copied))
    return L"";
  return std::wstring(text, copied);
}

// The seconds in "… (57 s left)"; -1 when the text is not the waiting one.
int SecondsLeft(const std::wstring& text) {
  const std::wstring before = kWaitingBefore;
  if (text.rfind(before, 0) != 0 || text.size() < before.size() + 8) return -1;
  const std::wstring rest = text.substr(before.size());
  const auto end = rest.find(L" s left)");
  if (end == std::wstring::npos || end == 0 || end + 8 != rest.size()) return -1;
  const std::wstring digits = rest.substr(0, end);
  if (!std::all_of(digits.begin(), digits.end(), [](wchar_t c) { return std::iswdigit(c); })) return -1;
  return std::stoi(digits);
}

// HKCU\Control Panel\Desktop\LogPixels for the programs started meanwhile.
class ScreenDpi {
 public:
  explicit ScreenDpi(DWORD dpi) {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                    key_.put(), nullptr);
    DWORD size = sizeof before_;
    had_ = RegQueryValueExW(key_.get(), L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&before_), &size) ==
           ERROR_SUCCESS;
    RegSetValueExW(key_.get(), L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
  }
  ~ScreenDpi() {
    if (had_) {
      RegSetValueExW(key_.get(), L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&before_), sizeof before_);
    } else {
      RegDeleteValueW(key_.get(), L"LogPixels");
    }
  }

 private:
  win::UniqueHkey key_;
  DWORD before_ = 0;
  bool had_ = false;
};

// ---- PNG, uncompressed: what a test needs to leave a picture behind ----

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = type + data;
  out += typed;
  PutBigEndian(out, Crc32(typed));
}

bool SavePng(const harness::Bitmap& bitmap, const std::filesystem::path& path) {
  std::string raw;
  for (int y = 0; y < bitmap.height; ++y) {
    raw += '\0';  // no filter
    for (int x = 0; x < bitmap.width; ++x) {
      const COLORREF pixel = bitmap.at(x, y);
      raw += static_cast<char>(GetRValue(pixel));
      raw += static_cast<char>(GetGValue(pixel));
      raw += static_cast<char>(GetBValue(pixel));
    }
  }
  // zlib with stored blocks, then the Adler-32 of the raw bytes.
  std::string deflated = "\x78\x01";
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
    deflated += static_cast<char>(at + length >= raw.size() ? 1 : 0);
    deflated += static_cast<char>(length & 0xFF);
    deflated += static_cast<char>(length >> 8);
    deflated += static_cast<char>(~length & 0xFF);
    deflated += static_cast<char>((~length >> 8) & 0xFF);
    deflated.append(raw, at, length);
    if (raw.empty()) break;
  }
  std::uint32_t a = 1, b = 0;
  for (const unsigned char byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBigEndian(deflated, (b << 16) | a);
  std::string header;
  PutBigEndian(header, static_cast<std::uint32_t>(bitmap.width));
  PutBigEndian(header, static_cast<std::uint32_t>(bitmap.height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
  std::string png = "\x89PNG\r\n\x1a\n";
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", deflated);
  PutChunk(png, "IEND", "");
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary);
  file.write(png.data(), static_cast<std::streamsize>(png.size()));
  return file.good();
}

std::filesystem::path ScreenshotPath(const wchar_t* name) {
  return std::filesystem::path(harness::FromUnixPath(std::string(ZELVANE_PROGRESS_SCREENSHOT_DIR))) /
         (std::wstring(name) + L".png");
}

class ProgressWindowTest : public KitTest {};

// Queued behind another tool, a tool says so within a second, its seconds
// count down, and the window has gone when the report shows.
TEST_F(ProgressWindowTest, AQueuedToolShowsItsWaitAndHidesItBeforeTheReport) {
  HeldLock lock;
  ASSERT_TRUE(lock.held());
  const DWORD started = GetTickCount();
  harness::ChildProcess allow = Start(QuotedProgram(KitFolder(), L"Allow.exe") + L" C:\\Games\\game.exe");
  const auto window = WaitForProgressWindow(allow.pid(), 5000);
  ASSERT_TRUE(window) << "no waiting window";
  const DWORD shownAfter = GetTickCount() - started;
  EXPECT_GE(shownAfter, 500u) << "not before half a second";
  EXPECT_LE(shownAfter, 1500u) << "within a second of the start, give or take Wine's start-up";
  EXPECT_EQ(window->caption, kAllowCaption);
  EXPECT_TRUE(window->exStyle & WS_EX_NOACTIVATE);
  EXPECT_TRUE(window->exStyle & WS_EX_APPWINDOW) << "a taskbar button";
  EXPECT_NE(GetForegroundWindow(), window->hwnd) << "it does not take the focus";
  const int middleX = (window->windowRect.left + window->windowRect.right) / 2;
  const int middleY = (window->windowRect.top + window->windowRect.bottom) / 2;
  EXPECT_LE(std::abs(middleX - GetSystemMetrics(SM_CXSCREEN) / 2), 1);
  EXPECT_LE(std::abs(middleY - GetSystemMetrics(SM_CYSCREEN) / 2), 1);

  const Controls controls = ControlsOf(window->hwnd);
  ASSERT_TRUE(controls.text);
  const int first = SecondsLeft(TextOf(controls.text));
  EXPECT_GE(first, 58) << harness::ToUtf8(TextOf(controls.text));
  EXPECT_LE(first, 60);
  EXPECT_FALSE(controls.bar && IsWindowVisible(controls.bar)) << "no bar while waiting";
  Sleep(2200);
  const int later = SecondsLeft(TextOf(controls.text));
  EXPECT_GE(first - later, 2) << "the seconds count down";
  EXPECT_LE(first - later, 3);

  lock.Release();
  const auto box = harness::WaitForMessageBox(allow.pid(), kBoxTimeoutMs);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text, ReportOf(Tool::Allow, 1));
  EXPECT_FALSE(ProgressWindowVisible(allow.pid())) << "gone before the report";
  EXPECT_TRUE(harness::PressOk(*box));
  EXPECT_EQ(allow.WaitForExit(kExitTimeoutMs), 0u);
}

// Many programs over many rules: the count of programs after duplicates
// merge, the bar at 0 during the walk, then one step a program to the end.
TEST_F(ProgressWindowTest, ALongRunCountsItsProgramsOnTheBar) {
  // Enough that the bar, moving ten times a second, is seen under way.
  constexpr int kPrograms = 1000;
  // A walk of a few seconds, so that the window shows while it goes.
  Seed(ManyOtherRules(100000));
  std::wstring commandLine = QuotedProgram(KitFolder(), L"Block.exe");
  for (int i = 0; i < kPrograms; ++i) commandLine += L" C:\\Apps\\app" + std::to_wstring(i) + L".exe";
  commandLine += L" C:\\Apps\\APP0.EXE C:\\Apps\\notes.txt";
  harness::ChildProcess block = Start(commandLine);
  const auto window = WaitForProgressWindow(block.pid(), 20000);
  ASSERT_TRUE(window) << "no progress window";
  const Controls controls = ControlsOf(window->hwnd);
  ASSERT_TRUE(controls.text && controls.bar);
  EXPECT_EQ(TextOf(controls.text), L"Blocking " + std::to_wstring(kPrograms) + L" programs\u2026");

  DWORD_PTR top = 0;
  SendMessageTimeoutW(controls.bar, PBM_GETRANGE, FALSE, 0, SMTO_NORMAL, 2000, &top);
  EXPECT_EQ(static_cast<int>(top), kPrograms) << "one step a program";
  // The bar as it moves, until the window goes.
  std::vector<int> positions;
  std::optional<harness::Bitmap> barPicture;
  bool ranThrough = true;
  harness::WaitUntil(
      [&] {
        DWORD_PTR position = 0;
        if (!IsWindowVisible(window->hwnd) ||
            !SendMessageTimeoutW(controls.bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, 2000, &position))
          return true;
        positions.push_back(static_cast<int>(position));
        // The bar on screen once it is well under way; Wine puts what a window
        // drew on the screen a moment later.
        if (!barPicture && static_cast<int>(position) > kPrograms / 4 && static_cast<int>(position) < kPrograms / 2) {
          Sleep(50);
          RECT bar{};
          GetWindowRect(controls.bar, &bar);
          barPicture = harness::CaptureScreen(bar);
          EXPECT_TRUE(SavePng(*harness::CaptureWindow(window->hwnd), ScreenshotPath(L"progress-bar-96dpi")));
        }
        ranThrough = block.Running();
        return !ranThrough;
      },
      kRunTimeoutMs, 10);
  ASSERT_TRUE(ranThrough) << "the tool ended while its window showed";
  ASSERT_TRUE(barPicture) << "the bar was not seen a quarter through";
  // Filled from the left, a quarter or more and not to the end.
  const int middle = barPicture->height / 2;
  EXPECT_NE(barPicture->at(barPicture->width / 20, middle),
            barPicture->at(barPicture->width - 1 - barPicture->width / 20, middle));
  ASSERT_GE(positions.size(), 3u);
  EXPECT_EQ(positions.front(), 0) << "at 0 during the walk";
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_GT(std::count_if(positions.begin(), positions.end(), [](int p) { return p > 0 && p < kPrograms; }), 0)
      << "seen between the ends";

  const auto box = harness::WaitForMessageBox(block.pid(), kRunTimeoutMs);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text, ReportOf(Tool::Block, kPrograms + 2));
  EXPECT_FALSE(ProgressWindowVisible(block.pid())) << "gone before the report";
  EXPECT_TRUE(harness::PressOk(*box));
  EXPECT_EQ(block.WaitForExit(kExitTimeoutMs), 0u);
}

// A run that is over within half a second never shows the window.
TEST_F(ProgressWindowTest, AShortRunShowsNone) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD started = GetTickCount();
    harness::ChildProcess allow = Start(QuotedProgram(KitFolder(), L"Allow.exe") + L" C:\\Games\\game.exe");
    bool seen = false;
    std::optional<harness::MessageBoxInfo> box;
    harness::WaitUntil(
        [&] {
          seen = seen || ProgressWindowVisible(allow.pid());
          box = harness::WaitForMessageBox(allow.pid(), 20);
          return box.has_value();
        },
        kBoxTimeoutMs, 0);
    ASSERT_TRUE(box);
    const DWORD took = GetTickCount() - started;
    EXPECT_TRUE(harness::PressOk(*box));
    EXPECT_EQ(allow.WaitForExit(kExitTimeoutMs), 0u);
    // Wine's start-up may make a run longer; then another try.
    if (took >= 450) continue;
    EXPECT_FALSE(seen);
    return;
  }
  GTEST_SKIP() << "no run under Wine was over within half a second";
}

// The window in the kit's look at 96 and 144 DPI: the client area scales,
// the ground is the kit's grey, the text its green, and it is centred.
TEST_F(ProgressWindowTest, LooksAsTheKitAtTwoDpis) {
  for (const DWORD dpi : {96u, 144u}) {
    SCOPED_TRACE(dpi);
    const ScreenDpi screenDpi(dpi);
    HeldLock lock;
    ASSERT_TRUE(lock.held());
    harness::ChildProcess allow = Start(QuotedProgram(KitFolder(), L"Allow.exe") + L" C:\\Games\\game.exe");
    const auto window = WaitForProgressWindow(allow.pid(), 5000);
    ASSERT_TRUE(window);
    Sleep(300);  // painted
    EXPECT_EQ(window->clientSize.cx, MulDiv(6120, static_cast<int>(dpi), 1440));
    EXPECT_EQ(window->clientSize.cy, MulDiv(1080, static_cast<int>(dpi), 1440));
    const auto picture = harness::CaptureWindow(window->hwnd);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(SavePng(*picture, ScreenshotPath(dpi == 96 ? L"progress-96dpi" : L"progress-144dpi")));

    POINT origin{0, 0};
    ClientToScreen(window->hwnd, &origin);
    const int left = origin.x - window->windowRect.left;
    const int top = origin.y - window->windowRect.top;
    int ground = 0, green = 0, other = 0;
    for (int y = top; y < top + window->clientSize.cy; ++y) {
      for (int x = left; x < left + window->clientSize.cx; ++x) {
        const COLORREF pixel = picture->at(x, y);
        const int r = GetRValue(pixel), g = GetGValue(pixel), b = GetBValue(pixel);
        if (pixel == kBackground) {
          ++ground;
        } else if (g > 2 * r && g > 2 * b) {
          ++green;
        } else {
          ++other;
        }
      }
    }
    const int all = window->clientSize.cx * window->clientSize.cy;
    EXPECT_GT(ground, all * 8 / 10) << "the kit's grey";
    EXPECT_GT(green, static_cast<int>(dpi)) << "the text in the kit's green";
    EXPECT_LT(other, green) << "little but grey and green (the text's smoothing)";

    lock.Release();
    const auto box = harness::WaitForMessageBox(allow.pid(), kBoxTimeoutMs);
    ASSERT_TRUE(box);
    EXPECT_TRUE(harness::PressOk(*box));
    EXPECT_EQ(allow.WaitForExit(kExitTimeoutMs), 0u);
  }
}

}  // namespace
}  // namespace zelvane::programs
