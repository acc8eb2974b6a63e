// How the five programs' windows look on screen: sizes, places, colours,
// frame, taskbar button and icons, measured on the real windows under Xvfb.
// With ZELVANE_SCREENSHOT_DIR set, each window is also saved there as a BMP.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "shared/win/unique_handle.h"
#include "tests/programs/kit_fixture.h"

namespace zelvane::programs {
namespace {

constexpr COLORREF kBackground = RGB(64, 64, 64);
constexpr COLORREF kDescriptionText = RGB(0, 192, 0);
constexpr COLORREF kLinkText = RGB(0, 255, 255);

// The screenshot folder as this Windows process sees it (a Unix path maps to Z:).
std::wstring ScreenshotFolder() {
  const wchar_t* folder = _wgetenv(L"ZELVANE_SCREENSHOT_DIR");
  if (!folder || !*folder) return L"";
  return folder[0] == L'/' ? harness::FromUnixPath(folder) : folder;
}

void MaybeSaveScreenshot(HWND window, const wchar_t* name) {
  const std::wstring folder = ScreenshotFolder();
  if (folder.empty()) return;
  EXPECT_TRUE(harness::SaveScreenshot(window, folder + L"\\" + name + L".bmp")) << harness::ToUtf8(name);
}

// A child's place within its parent's client area.
RECT PlaceInClient(HWND child, HWND parent) {
  RECT place{};
  GetWindowRect(child, &place);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&place), 2);
  return place;
}

// The client area as it shows on screen.
harness::Bitmap CaptureClient(HWND window) {
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  RECT client{};
  GetClientRect(window, &client);
  const RECT onScreen{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
  auto bitmap = harness::CaptureScreen(onScreen);
  EXPECT_TRUE(bitmap);
  return bitmap ? *bitmap : harness::Bitmap{};
}

int CountPixels(const harness::Bitmap& bitmap, const RECT& area, const std::function<bool(COLORREF)>& wanted) {
  int count = 0;
  for (int y = std::max<LONG>(area.top, 0); y < std::min<LONG>(area.bottom, bitmap.height); ++y) {
    for (int x = std::max<LONG>(area.left, 0); x < std::min<LONG>(area.right, bitmap.width); ++x) {
      if (wanted(bitmap.at(x, y))) ++count;
    }
  }
  return count;
}

// Pixels outside every given area that are not the background.
int ForeignPixelsOutside(const harness::Bitmap& bitmap, const std::vector<RECT>& areas) {
  int count = 0;
  for (int y = 0; y < bitmap.height; ++y) {
    for (int x = 0; x < bitmap.width; ++x) {
      const POINT point{x, y};
      const bool inArea = std::any_of(areas.begin(), areas.end(), [&](const RECT& r) { return PtInRect(&r, point); });
      if (!inArea && bitmap.at(x, y) != kBackground) ++count;
    }
  }
  return count;
}

// Waits until the window has painted its background; a window can be
// visible a moment before its first WM_PAINT.
bool WaitUntilPainted(HWND window) {
  if (!harness::WaitUntil([window] { return harness::PixelAt(window, POINT{1, 1}) == kBackground; }, 5000, 50))
    return false;
  Sleep(200);  // let the labels finish too
  return true;
}

// An icon drawn on a plain ground, as a bitmap of its pixels.
harness::Bitmap DrawIcon(HICON icon, int size, COLORREF ground = RGB(0, 0, 0)) {
  harness::Bitmap picture{size, size, std::vector<COLORREF>(static_cast<size_t>(size) * size, CLR_INVALID)};
  const win::UniqueWindowDc screen(nullptr);
  const win::UniqueMemoryDc canvasDc(CreateCompatibleDC(screen.get()));
  const HDC canvas = canvasDc.get();
  const win::UniqueHbitmap surface(CreateCompatibleBitmap(screen.get(), size, size));
  const win::UniqueSelection drawing(canvas, surface.get());
  RECT all{0, 0, size, size};
  FillRect(canvas, &all, win::UniqueHbrush(CreateSolidBrush(ground)).get());
  if (DrawIconEx(canvas, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL)) {
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) picture.pixels[static_cast<size_t>(y) * size + x] = GetPixel(canvas, x, y);
    }
  }
  return picture;
}

// The tools' icons differ by colour: green allows, red blocks, orange removes,
// blue shows the rules.
enum class Hue { kGreen, kRed, kOrange, kBlue, kOther };

Hue PixelHue(COLORREF pixel) {
  if (pixel == CLR_INVALID) return Hue::kOther;
  const int r = GetRValue(pixel), g = GetGValue(pixel), b = GetBValue(pixel);
  if (g > 2 * r && g > 2 * b) return Hue::kGreen;
  if (r > 3 * g && r > 3 * b) return Hue::kRed;
  if (r > g && g > 2 * b && 4 * g > r) return Hue::kOrange;
  // Deeper than the caption's lighter blue, which has more green in it.
  if (b > 2 * g && b > 2 * r) return Hue::kBlue;
  return Hue::kOther;  // greys, white, the caption's blue
}

// The hue most of the picture's coloured pixels have, within an area.
Hue DominantHue(const harness::Bitmap& picture, const RECT& area) {
  int counts[4] = {};
  for (int y = area.top; y < std::min<LONG>(area.bottom, picture.height); ++y) {
    for (int x = area.left; x < std::min<LONG>(area.right, picture.width); ++x) {
      const Hue hue = PixelHue(picture.at(x, y));
      if (hue != Hue::kOther) ++counts[static_cast<int>(hue)];
    }
  }
  const int* most = std::max_element(counts, counts + 4);
  return *most < 20 ? Hue::kOther : static_cast<Hue>(most - counts);
}

// Where the window draws its small icon: the left end of its caption bar.
harness::Bitmap CaptionStart(HWND window, RECT& area) {
  const auto picture = harness::CaptureWindow(window);
  EXPECT_TRUE(picture);
  RECT frame{};
  GetWindowRect(window, &frame);
  POINT client{0, 0};
  ClientToScreen(window, &client);
  area = RECT{0, 0, 28, client.y - frame.top};
  return picture ? *picture : harness::Bitmap{};
}

const char* HueName(Hue hue) {
  switch (hue) {
    case Hue::kGreen:
      return "green";
    case Hue::kRed:
      return "red";
    case Hue::kOrange:
      return "orange";
    case Hue::kBlue:
      return "blue";
    default:
      return "other";
  }
}

// The first icon of a program file, as Explorer shows it for "Allow.exe,0".
HICON FileIcon(const std::wstring& programPath, int size) {
  HMODULE file = LoadLibraryExW(programPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!file) return nullptr;
  HICON icon = static_cast<HICON>(LoadImageW(file, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
  FreeLibrary(file);
  return icon;
}

struct ToolCase {
  const wchar_t* program;
  const wchar_t* caption;
  const wchar_t* descriptionStart;
  Hue iconHue;
};

const ToolCase kToolCases[] = {
    {L"Allow.exe", L"Zelvane - (Right Click) Allow To Windows Firewall",
     L"This program will auto remove any old firewall rules and add a new rule to the Windows", Hue::kGreen},
    {L"Block.exe", L"Zelvane - (Right Click) Block To Windows Firewall",
     L"This program will auto remove any old firewall rules and add a new rule to block", Hue::kRed},
    {L"Remove.exe", L"Zelvane - (Right Click) Remove From Windows Firewall",
     L"This program will auto remove any old firewall rules from the Windows firewall", Hue::kOrange},
    {L"Rules.exe", L"Zelvane - (Right Click) Show Windows Firewall Rules",
     L"Shows the Windows Firewall rules of a program. Right-click a program and choose Zelvane - Show Windows "
     L"Firewall Rules (from Windows 7 on under Zelvane - Windows Firewall), or drop programs onto this file.",
     Hue::kBlue},
};

// Takes a band off the bottom of the work area, where a taskbar would sit, for
// the programs started while it lives, and puts the work area back after.
// SPI_SETWORKAREA does that on Windows; under Wine the setting stays within
// the process that makes it, and a program starting later reads its work
// area from the monitors Wine keeps in the registry, so those are changed too.
class SmallerWorkArea {
 public:
  explicit SmallerWorkArea(int band) {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &saved_, 0);
    RECT smaller = saved_;
    smaller.bottom -= band;
    SystemParametersInfoW(SPI_SETWORKAREA, 0, &smaller, 0);
    for (const std::wstring& key : WineMonitorWorkAreaKeys()) {
      win::UniqueHkey opened;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, opened.put()) !=
          ERROR_SUCCESS) {
        continue;
      }
      Saved value{key};
      DWORD size = sizeof(value.rect);
      if (RegQueryValueExW(opened.get(), nullptr, nullptr, &value.type, reinterpret_cast<BYTE*>(&value.rect), &size) !=
              ERROR_SUCCESS ||
          size != sizeof(value.rect)) {
        continue;
      }
      RECT monitorSmaller = value.rect;
      monitorSmaller.bottom -= band;
      RegSetValueExW(opened.get(), nullptr, 0, value.type, reinterpret_cast<const BYTE*>(&monitorSmaller),
                     sizeof(monitorSmaller));
      monitors_.push_back(value);
    }
  }
  SmallerWorkArea(const SmallerWorkArea&) = delete;
  SmallerWorkArea& operator=(const SmallerWorkArea&) = delete;
  ~SmallerWorkArea() {
    SystemParametersInfoW(SPI_SETWORKAREA, 0, &saved_, 0);
    for (const Saved& value : monitors_) {
      win::UniqueHkey opened;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, value.key.c_str(), 0, KEY_SET_VALUE, opened.put()) != ERROR_SUCCESS) {
        continue;
      }
      RegSetValueExW(opened.get(), nullptr, 0, value.type, reinterpret_cast<const BYTE*>(&value.rect),
                     sizeof(value.rect));
    }
  }

 private:
  struct Saved {
    std::wstring key;
    DWORD type = REG_NONE;
    RECT rect{};
  };

  // Wine's work-area property of each monitor below Enum\DISPLAY.
  static std::vector<std::wstring> WineMonitorWorkAreaKeys() {
    const std::wstring display = L"System\\CurrentControlSet\\Enum\\DISPLAY";
    std::vector<std::wstring> keys;
    for (const std::wstring& model : Subkeys(display)) {
      for (const std::wstring& instance : Subkeys(display + L"\\" + model)) {
        keys.push_back(display + L"\\" + model + L"\\" + instance +
                       L"\\Properties\\{233a9ef3-afc4-4abd-b564-c32f21f1535b}\\0004");
      }
    }
    return keys;
  }

  static std::vector<std::wstring> Subkeys(const std::wstring& path) {
    std::vector<std::wstring> names;
    win::UniqueHkey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ENUMERATE_SUB_KEYS, key.put()) != ERROR_SUCCESS) {
      return names;
    }
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
      DWORD length = 256;
      if (RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.emplace_back(name, length);
    }
    return names;
  }

  RECT saved_{};
  std::vector<Saved> monitors_;
};

class WindowTest : public KitTest {
 protected:
  // The work area that a program started now sees.
  std::optional<RECT> WorkAreaOfANewProgram() {
    const std::wstring result = workFolder_ + L"\\work_area.txt";
    harness::ChildProcess probe = harness::ChildProcess::Start(
        L"\"" + harness::FromUnixPath(ZELVANE_WORK_AREA_PROBE) + L"\" \"" + result + L"\"", workFolder_);
    if (probe.WaitForExit(kExitTimeoutMs) != 0u) return std::nullopt;
    RECT work{};
    std::ifstream file{std::filesystem::path(result)};
    if (!(file >> work.left >> work.top >> work.right >> work.bottom)) return std::nullopt;
    return work;
  }
};

TEST_F(WindowTest, ToolDescriptionWindowsLookAsDrawn) {
  for (const ToolCase& tool : kToolCases) {
    SCOPED_TRACE(harness::ToUtf8(tool.program));
    harness::ChildProcess process = Start(QuotedProgram(KitFolder(), tool.program));
    const auto window = WaitForMainWindow(process.pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(WaitUntilPainted(window->hwnd));

    EXPECT_EQ(window->caption, tool.caption);
    EXPECT_EQ(window->clientSize.cx, 408);
    EXPECT_EQ(window->clientSize.cy, 86);
    EXPECT_EQ(window->style & WS_CAPTION, WS_CAPTION);
    EXPECT_EQ(window->style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
    // An owned window without WS_EX_APPWINDOW gets no taskbar button.
    EXPECT_NE(window->owner, nullptr);
    EXPECT_EQ(window->exStyle & WS_EX_APPWINDOW, 0);

    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    const RECT& frame = window->windowRect;
    EXPECT_LE(std::abs((frame.left + frame.right) / 2 - screenWidth / 2), 1) << "centred across";
    EXPECT_LE(std::abs((frame.top + frame.bottom) / 2 - screenHeight / 2), 1) << "centred down";

    const auto children = harness::ChildWindows(window->hwnd);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].caption.rfind(tool.descriptionStart, 0), 0u);
    const RECT description = PlaceInClient(children[0].hwnd, window->hwnd);
    EXPECT_EQ(description.left, 5);
    EXPECT_EQ(description.top, 5);
    EXPECT_EQ(description.right - description.left, 399);
    EXPECT_EQ(description.bottom - description.top, 77);

    const harness::Bitmap client = CaptureClient(window->hwnd);
    EXPECT_GT(CountPixels(client, description, [](COLORREF c) { return c == kDescriptionText; }), 200)
        << "the description is drawn in its green";
    EXPECT_EQ(ForeignPixelsOutside(client, {description}), 0) << "around the label only the background shows";
    // Wrapped and centred: text on several lines, with equal room left and right of the widest one.
    int firstColumn = client.width, lastColumn = -1, textRows = 0;
    for (int y = 0; y < client.height; ++y) {
      bool rowHasText = false;
      for (int x = 0; x < client.width; ++x) {
        if (client.at(x, y) == kBackground) continue;
        rowHasText = true;
        firstColumn = std::min(firstColumn, x);
        lastColumn = std::max(lastColumn, x);
      }
      textRows += rowHasText;
    }
    EXPECT_GT(textRows, 30) << "more than two lines of text";
    EXPECT_LE(std::abs(firstColumn - (client.width - 1 - lastColumn)), 6) << "centred";

    // The same picture is the window's icon and the file's first icon.
    RECT captionStart{};
    const harness::Bitmap caption = CaptionStart(window->hwnd, captionStart);
    const Hue windowHue = DominantHue(caption, captionStart);
    EXPECT_EQ(windowHue, tool.iconHue) << "window icon leans " << HueName(windowHue);
    const win::UniqueHicon fileIcon(FileIcon(KitFolder() + L"\\" + tool.program, 16));
    ASSERT_TRUE(fileIcon);
    const harness::Bitmap filePicture = DrawIcon(fileIcon.get(), 16);
    const Hue fileHue = DominantHue(filePicture, RECT{0, 0, 16, 16});
    EXPECT_EQ(fileHue, tool.iconHue) << "file icon leans " << HueName(fileHue);

    std::wstring name = tool.program;
    name = harness::Lower(L"description-" + name.substr(0, name.size() - 4));
    MaybeSaveScreenshot(window->hwnd, name.c_str());

    PostMessageW(window->hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(process.WaitForExit(kExitTimeoutMs), 0u);
  }
}

TEST_F(WindowTest, InstallerWindowLooksAsDrawn) {
  harness::ChildProcess process =
      harness::ChildProcess::Start(QuotedProgram(KitFolder(), L"Verbhook.exe"), workFolder_);
  const auto window = WaitForMainWindow(process.pid());
  ASSERT_TRUE(window);
  ASSERT_TRUE(WaitUntilPainted(window->hwnd));

  EXPECT_EQ(window->caption, L"Zelvane - Right Click Menu Options");
  EXPECT_EQ(window->clientSize.cx, 407);
  EXPECT_EQ(window->clientSize.cy, 162);
  EXPECT_EQ(window->style & WS_CAPTION, WS_CAPTION);
  EXPECT_EQ(window->style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
  // Unowned, so it has its taskbar button.
  EXPECT_EQ(window->owner, nullptr);
  EXPECT_EQ(window->exStyle & WS_EX_TOOLWINDOW, 0);

  const auto children = harness::ChildWindows(window->hwnd);
  ASSERT_EQ(children.size(), 3u);
  auto child = [&](const wchar_t* textStart) -> HWND {
    for (const auto& c : children) {
      if (c.caption.rfind(textStart, 0) == 0) return c.hwnd;
    }
    ADD_FAILURE() << "no control starting with " << harness::ToUtf8(textStart);
    return nullptr;
  };
  const HWND descriptionWindow = child(L"This program will add/remove the right click menu options");
  const HWND addLinkWindow = child(L"Add Right Click Menu");
  const HWND removeLinkWindow = child(L"Remove Right Click Menu");
  ASSERT_TRUE(descriptionWindow && addLinkWindow && removeLinkWindow);

  const RECT description = PlaceInClient(descriptionWindow, window->hwnd);
  EXPECT_EQ(description.left, 5);
  EXPECT_EQ(description.top, 4);
  EXPECT_EQ(description.right - description.left, 397);
  EXPECT_EQ(description.bottom - description.top, 123);

  // The link labels size themselves to their text in the font at hand, so
  // only their places are fixed; their sizes must still keep them on one
  // line, apart, and inside the window.
  const RECT addLink = PlaceInClient(addLinkWindow, window->hwnd);
  const RECT removeLink = PlaceInClient(removeLinkWindow, window->hwnd);
  EXPECT_EQ(addLink.left, 28);
  EXPECT_EQ(addLink.top, 130);
  EXPECT_EQ(removeLink.left, 212);
  EXPECT_EQ(removeLink.top, 130);
  for (const RECT& link : {addLink, removeLink}) {
    EXPECT_GE(link.bottom - link.top, 12);
    EXPECT_LE(link.bottom - link.top, 20);
    EXPECT_LE(link.bottom, 162);
    EXPECT_LE(link.right, 407);
  }
  EXPECT_LT(addLink.right, removeLink.left);

  const harness::Bitmap client = CaptureClient(window->hwnd);
  EXPECT_GT(CountPixels(client, description, [](COLORREF c) { return c == kDescriptionText; }), 300);
  for (const RECT& link : {addLink, removeLink}) {
    EXPECT_GT(CountPixels(client, link, [](COLORREF c) { return c == kLinkText; }), 60);
    EXPECT_EQ(CountPixels(client, link, [](COLORREF c) { return c == kDescriptionText; }), 0);
    // Underlined: one row of the label is nearly all link colour.
    int longestRow = 0;
    for (LONG y = link.top; y < link.bottom; ++y) {
      longestRow = std::max(longestRow, CountPixels(client, RECT{link.left, y, link.right, y + 1},
                                                    [](COLORREF c) { return c == kLinkText; }));
    }
    EXPECT_GE(longestRow, (link.right - link.left) * 8 / 10) << "underline";
  }
  EXPECT_EQ(ForeignPixelsOutside(client, {description, addLink, removeLink}), 0);

  // The menu picture: a light panel holding the three tools' colours, in
  // the caption and as the file's icon.
  constexpr COLORREF kMenuPanel = RGB(250, 250, 250);
  RECT captionStart{};
  const harness::Bitmap caption = CaptionStart(window->hwnd, captionStart);
  EXPECT_GT(CountPixels(caption, captionStart, [](COLORREF c) { return c == kMenuPanel; }), 50) << "window icon";
  const win::UniqueHicon fileIcon(FileIcon(KitFolder() + L"\\Verbhook.exe", 16));
  ASSERT_TRUE(fileIcon);
  const harness::Bitmap picture = DrawIcon(fileIcon.get(), 16);
  EXPECT_GT(std::count(picture.pixels.begin(), picture.pixels.end(), kMenuPanel), 50) << "file icon";
  for (Hue hue : {Hue::kGreen, Hue::kRed, Hue::kOrange}) {
    EXPECT_TRUE(std::any_of(picture.pixels.begin(), picture.pixels.end(), [&](COLORREF c) {
      return PixelHue(c) == hue;
    })) << HueName(hue);
  }

  MaybeSaveScreenshot(window->hwnd, L"installer");
  PostMessageW(window->hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(process.WaitForExit(kExitTimeoutMs), 0u);
}

// Centred on the whole screen, whatever part of it a taskbar takes.
TEST_F(WindowTest, WindowsAreCentredOnTheScreenNotOnTheWorkArea) {
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  {
    const SmallerWorkArea workArea(100);
    const auto work = WorkAreaOfANewProgram();
    ASSERT_TRUE(work);
    ASSERT_EQ(work->bottom, screenHeight - 100) << "the programs started next see the smaller work area";

    const std::pair<const wchar_t*, harness::Environment> programs[] = {{L"Allow.exe", FirewallEnvironment()},
                                                                        {L"Verbhook.exe", {}}};
    for (const auto& [program, environment] : programs) {
      SCOPED_TRACE(harness::ToUtf8(program));
      harness::ChildProcess process =
          harness::ChildProcess::Start(QuotedProgram(KitFolder(), program), workFolder_, environment);
      const auto window = WaitForMainWindow(process.pid());
      ASSERT_TRUE(window);
      const RECT& frame = window->windowRect;
      EXPECT_LE(std::abs((frame.left + frame.right) / 2 - screenWidth / 2), 1) << "centred across";
      EXPECT_LE(std::abs((frame.top + frame.bottom) / 2 - screenHeight / 2), 1) << "centred down the whole screen";
      PostMessageW(window->hwnd, WM_CLOSE, 0, 0);
      EXPECT_EQ(process.WaitForExit(kExitTimeoutMs), 0u);
    }
  }
  const auto restored = WorkAreaOfANewProgram();
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->bottom, screenHeight) << "the work area is back as it was";
}

TEST_F(WindowTest, InstallerPointerIsAHandWithItsHotSpotOnTheFingertip) {
  // Read from the program file, as the window loads it.
  HMODULE file = LoadLibraryExW((KitFolder() + L"\\Verbhook.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(file, nullptr);
  const win::UniqueHcursor pointer(
      static_cast<HCURSOR>(LoadImageW(file, MAKEINTRESOURCEW(1), IMAGE_CURSOR, 32, 32, 0)));
  FreeLibrary(file);
  ASSERT_TRUE(pointer);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(pointer.get(), &info));
  const win::UniqueHbitmap mask(info.hbmMask);
  const win::UniqueHbitmap colour(info.hbmColor);
  constexpr COLORREF kGround = RGB(255, 0, 255);
  const harness::Bitmap picture = DrawIcon(pointer.get(), 32, kGround);
  EXPECT_FALSE(info.fIcon) << "a pointer, not an icon";

  // The hot spot sits on the topmost drawn row, the tip of the pointing finger.
  int topRow = -1, tipLeft = 32, tipRight = -1;
  for (int y = 0; y < 32 && topRow < 0; ++y) {
    for (int x = 0; x < 32; ++x) {
      if (picture.at(x, y) == kGround) continue;
      topRow = y;
      tipLeft = std::min(tipLeft, x);
      tipRight = std::max(tipRight, x);
    }
  }
  ASSERT_GE(topRow, 0) << "the hand is drawn";
  EXPECT_LE(tipRight - tipLeft, 3) << "a finger, not a flat top";
  EXPECT_EQ(static_cast<int>(info.yHotspot), topRow);
  EXPECT_GE(static_cast<int>(info.xHotspot), tipLeft);
  EXPECT_LE(static_cast<int>(info.xHotspot), tipRight);
  // Black outline and white fill, like the system's pointers.
  EXPECT_GT(std::count(picture.pixels.begin(), picture.pixels.end(), RGB(255, 255, 255)), 60);
  EXPECT_GT(std::count(picture.pixels.begin(), picture.pixels.end(), RGB(0, 0, 0)), 40);
}

TEST_F(WindowTest, ReportBoxShowsOverNothingElse) {
  harness::ChildProcess process = Start(QuotedProgram(KitFolder(), L"Allow.exe") + L"\"C:\\Games\\game.exe\"");
  const auto box = harness::WaitForMessageBox(process.pid(), kBoxTimeoutMs);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text, L"1 Allowed/Updated To Windows Firewall.");
  const auto windows = harness::TopLevelWindows(process.pid());
  EXPECT_EQ(std::count_if(windows.begin(), windows.end(), [](const harness::WindowInfo& w) { return w.visible; }), 1)
      << "the tool's own window stays hidden while it reports";
  MaybeSaveScreenshot(box->hwnd, L"report");
  EXPECT_TRUE(harness::PressOk(*box));
  EXPECT_EQ(process.WaitForExit(kExitTimeoutMs), 0u);
}

// A limited administrator's report: the refusal, the offer as its last line,
// Yes and No on screen.
TEST_F(WindowTest, RetryOfferShowsYesAndNoOnScreen) {
  harness::ChildProcess process =
      Start(QuotedProgram(KitFolder(), L"Block.exe") + L"\"C:\\Games\\game.exe\"", {}, harness::StartToken::Limited);
  const auto box = harness::WaitForMessageBox(process.pid(), kBoxTimeoutMs);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->buttons, (std::vector<int>{IDYES, IDNO}));
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  for (const int id : box->buttons) {
    RECT button{};
    ASSERT_TRUE(GetWindowRect(GetDlgItem(box->hwnd, id), &button));
    EXPECT_TRUE(button.left >= screen.left && button.top >= screen.top && button.right <= screen.right &&
                button.bottom <= screen.bottom)
        << id;
  }
  MaybeSaveScreenshot(box->hwnd, L"retry-offer");
  EXPECT_TRUE(harness::PressButton(*box, IDNO));
  EXPECT_EQ(process.WaitForExit(kExitTimeoutMs), 1u);
}

}  // namespace
}  // namespace zelvane::programs
