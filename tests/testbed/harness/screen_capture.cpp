// Pixels from the screen: single colours, rectangles and windows, saved as
// BMP files; and the system icon a box shows, told from its pixels.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/testbed/harness/harness.h"
#include "tests/testbed/harness/harness_internal.h"

namespace zelvane::harness {

namespace {

using zelvane::win::UniqueHbitmap;
using zelvane::win::UniqueMemoryDc;
using zelvane::win::UniqueSelection;
using zelvane::win::UniqueWindowDc;

// A 32-bit top-down DIB selected into a memory DC, for reading pixels back.
struct DibCanvas {
  // Members are destroyed in reverse order, so the selection goes before the bitmap and the DC it
  // was made from. Keep this order: GDI does not delete a bitmap that is still selected into a DC.
  UniqueMemoryDc dc;
  UniqueHbitmap bitmap;
  std::unique_ptr<UniqueSelection> selection;
  // Points into the memory of the DIB section, so it is valid only while bitmap lives.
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
    // A negative height puts the top row first, which lets Read copy the pixels in one straight
    // run. At 32 bits a pixel the rows need no padding either.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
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
    // GDI may still hold drawing calls in its batch; they must be carried out before the bits are
    // read directly.
    GdiFlush();
    Bitmap result{width, height, {}};
    result.pixels.reserve(static_cast<size_t>(width) * height);
    for (int i = 0; i < width * height; ++i) {
      // The DIB keeps red in bits 16 to 23, while a COLORREF keeps it in the lowest byte. So
      // 0x00F08010 is taken apart as F0, 80, 10 and stored as 0x001080F0; the top byte is dropped.
      std::uint32_t bgra = bits[i];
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
  // Each pass draws on a fresh canvas, first black and then white. A fully transparent pixel comes
  // out as the background, black once and white once, and so drops out of the comparison.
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

int ChannelDistance(COLORREF a, COLORREF b) {
  // The channels are bytes that widen to int before the subtraction, so a negative difference does
  // not wrap. The sum runs from 0 to 765; (10,20,30) against (12,15,30) gives 2 + 5 + 0 = 7.
  return std::abs(GetRValue(a) - GetRValue(b)) + std::abs(GetGValue(a) - GetGValue(b)) +
         std::abs(GetBValue(a) - GetBValue(b));
}

// Mean distance over the reference's opaque pixels; nullopt if it has too few.
std::optional<double> IconDistance(const Bitmap& screen, const IconReference& reference) {
  long long total = 0;
  long long opaque = 0;
  // One index serves all three bitmaps, so the reference must have been rendered at the size of
  // the capture, as SystemIconShownIn does.
  for (size_t i = 0; i < screen.pixels.size(); ++i) {
    if (reference.onBlack.pixels[i] != reference.onWhite.pixels[i]) continue;
    total += ChannelDistance(screen.pixels[i], reference.onBlack.pixels[i]);
    ++opaque;
  }
  // At least an eighth of the pixels must be opaque: a 32x32 capture has 1024, so 127 opaque ones
  // are too few and 128 are enough.
  if (opaque < static_cast<long long>(screen.pixels.size()) / 8) return std::nullopt;
  return static_cast<double>(total) / static_cast<double>(opaque);
}

}  // namespace

COLORREF PixelAt(HWND window, POINT clientPoint) {
  POINT screen = clientPoint;
  if (!ClientToScreen(window, &screen)) return CLR_INVALID;
  // The null window gives the DC of the whole screen, so the colour is what is displayed there,
  // even if another window covers this one.
  UniqueWindowDc dc(nullptr);
  return dc.get() ? GetPixel(dc.get(), screen.x, screen.y) : CLR_INVALID;
}

std::optional<Bitmap> CaptureScreen(const RECT& screenRect) {
  const int width = screenRect.right - screenRect.left;
  const int height = screenRect.bottom - screenRect.top;
  // Empty and inverted rectangles stop here, before their size reaches the DIB header or the pixel
  // count.
  if (width <= 0 || height <= 0) return std::nullopt;
  UniqueWindowDc screen(nullptr);
  if (!screen.get()) return std::nullopt;
  auto canvas = DibCanvas::Create(screen.get(), width, height);
  if (!canvas) return std::nullopt;
  // CAPTUREBLT brings in layered windows, which a plain SRCCOPY may leave out.
  if (!BitBlt(canvas->dc.get(), 0, 0, width, height, screen.get(), screenRect.left, screenRect.top,
              SRCCOPY | CAPTUREBLT)) {
    return std::nullopt;
  }
  return canvas->Read();
}

std::optional<Bitmap> CaptureWindow(HWND window) {
  RECT rect{};
  // The window rectangle includes the frame and caption, so client coordinates must be shifted
  // before they index the result.
  if (!GetWindowRect(window, &rect)) return std::nullopt;
  return CaptureScreen(rect);
}

// BMP rows are padded to a multiple of four bytes. A width of 5 needs 15 bytes, and (15 + 3) & ~3
// makes that 16.
bool SaveBitmap(const Bitmap& bitmap, const std::wstring& bmpPath) {
  // 24-bit bottom-up, the form every viewer reads.
  const int rowBytes = (bitmap.width * 3 + 3) & ~3;
  BITMAPINFOHEADER info{};
  info.biSize = sizeof(info);
  info.biWidth = bitmap.width;
  info.biHeight = bitmap.height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  info.biSizeImage = static_cast<DWORD>(rowBytes) * bitmap.height;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  // The pixels follow the two headers directly, at 14 + 40 = 54 bytes.
  file.bfOffBits = sizeof(file) + sizeof(info);
  file.bfSize = file.bfOffBits + info.biSizeImage;

  std::string data(reinterpret_cast<const char*>(&file), sizeof(file));
  data.append(reinterpret_cast<const char*>(&info), sizeof(info));
  // The positive biHeight declares the bottom row first, so the rows are written from the last to
  // the first. Each starts zero-filled, which supplies the padding, and holds its pixels as blue,
  // green, red.
  for (int y = bitmap.height - 1; y >= 0; --y) {
    std::string row(rowBytes, '\0');
    for (int x = 0; x < bitmap.width; ++x) {
      COLORREF color = bitmap.at(x, y);
      row[x * 3] = static_cast<char>(GetBValue(color));
      row[x * 3 + 1] = static_cast<char>(GetGValue(color));
      row[x * 3 + 2] = static_cast<char>(GetRValue(color));
    }
    data += row;
  }
  zelvane::win::UniqueFile out(
      CreateFileW(bmpPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  // A short write counts as a failure, as does a file that could not be created.
  return out && WriteFile(out.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
         written == data.size();
}

bool SaveScreenshot(HWND window, const std::wstring& bmpPath) {
  auto bitmap = CaptureWindow(window);
  return bitmap && SaveBitmap(*bitmap, bmpPath);
}

std::optional<int> SystemIconShownIn(const RECT& screenRect) {
  auto shown = CaptureScreen(screenRect);
  if (!shown) return std::nullopt;
  const std::pair<int, LPCWSTR> kinds[] = {{kIconError, IDI_ERROR},
                                           {kIconQuestion, IDI_QUESTION},
                                           {kIconWarning, IDI_WARNING},
                                           {kIconInformation, IDI_INFORMATION}};
  std::vector<std::pair<double, int>> ranked;
  for (const auto& [kind, id] : kinds) {
    // The reference takes the size of the captured rectangle, which IconDistance relies on. An
    // icon that cannot be loaded or drawn is left out of the ranking.
    auto reference = RenderReference(kind, id, shown->width, shown->height);
    if (!reference) continue;
    if (auto distance = IconDistance(*shown, *reference)) ranked.emplace_back(*distance, kind);
  }
  std::sort(ranked.begin(), ranked.end());
  // The same icon drawn the same way matches exactly; information and
  // question, the closest pair, differ by about 28.
  constexpr double kMatch = 8.0;
  constexpr double kMargin = 16.0;
  // The best icon must be close in itself and clearly ahead of the runner-up. Distances 0 and 28
  // pass, since 28 is not below 0 + 16; distances 5 and 18 fail, since 18 is below 21. An empty
  // result therefore also means "undecided", and callers can capture again.
  if (ranked.empty() || ranked[0].first > kMatch) return std::nullopt;
  if (ranked.size() > 1 && ranked[1].first < ranked[0].first + kMargin) return std::nullopt;
  return ranked[0].second;
}

}  // namespace zelvane::harness
