#include "support/screen.h"

#include <algorithm>
#include <array>

#include "base/fs.h"
#include "base/handle.h"
#include "base/paths.h"
#include "base/syserror.h"
#include "base/text.h"

namespace lumo::testing {

namespace {

using UniqueBitmap = UniqueHandle<GdiObjectTraits<HBITMAP>>;

// A COLORREF keeps red in its lowest byte where a Pixel keeps blue, so 0x112233 becomes 0x332211.
COLORREF colorRef(Pixel p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }

// A top-down 32-bit DIB selected into a memory DC; its pixels read back as 0x00RRGGBB.
class Canvas {
 public:
  Canvas(HDC like, int width, int height) : width_(width), height_(height) {
    BITMAPINFO bi{};
    // The negative height puts the top row first in memory, and 32-bit pixels need no padding at
    // row ends, so image() can copy the bits as one run.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    dc_ = CreateCompatibleDC(like);
    bitmap_.reset(CreateDIBSection(like, &bi, DIB_RGB_COLORS, &bits_, nullptr, 0));
    previous_ = SelectObject(dc_, bitmap_.get());
  }
  ~Canvas() {
    // The first bitmap goes back before the DC is deleted; bitmap_ frees ours only after this
    // body, when no DC holds it any more.
    SelectObject(dc_, previous_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC dc() const { return dc_; }
  Image image() const {
    // GDI may still hold drawing calls in a batch; without the flush the bits could be read before
    // they are drawn.
    GdiFlush();
    Image img{width_, height_, {}};
    if (!bits_) return {};
    const auto* px = static_cast<const std::uint32_t*>(bits_);
    img.pixels.assign(px, px + static_cast<std::size_t>(width_) * height_);
    for (auto& p : img.pixels) p &= 0xFFFFFF;  // DIB order BGRA reads as 0xAARRGGBB
    return img;
  }

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  UniqueBitmap bitmap_;
  void* bits_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

Image copyFrom(HDC source, int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  Canvas canvas(source, width, height);
  // CAPTUREBLT also takes in layered windows lying over the source.
  BitBlt(canvas.dc(), 0, 0, width, height, source, x, y, SRCCOPY | CAPTUREBLT);
  return canvas.image();
}

std::array<std::uint32_t, 256> crcTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // One step for each bit of the index, lowest first: 128 shifts down to 1 in seven steps, and
    // the eighth makes its entry 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}

std::uint32_t crc32(const std::string& bytes) {
  static const auto table = crcTable();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void putBig32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The length counts the data alone, while the checksum covers the type and the data. type must
// have at least four characters; an empty data still gives a full chunk, as IEND needs.
void chunk(std::string& png, const char* type, const std::string& data) {
  putBig32(png, static_cast<std::uint32_t>(data.size()));
  std::string typed = std::string(type, 4) + data;
  png += typed;
  putBig32(png, crc32(typed));
}

// zlib stream of stored (uncompressed) blocks: screenshots are small, and
// this needs no compression library.
std::string zlibStored(const std::string& raw) {
  std::string z = "\x78\x01";
  std::size_t at = 0;
  do {
    // A stored block gives its length in 16 bits, so 70000 bytes become blocks of 65535 and 4465,
    // the second marked last. The loop tests at its end, so empty input still gets one final
    // block.
    const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
    const bool last = at + n == raw.size();
    z += static_cast<char>(last ? 1 : 0);
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    // The length is followed by its bitwise complement, low byte first like the length itself.
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  // The Adler-32 checksum of the uncompressed bytes, which ends a zlib stream: for the single byte
  // 97 both sums are 98, giving 0x00620062.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  putBig32(z, (b << 16) | a);
  return z;
}

}  // namespace

// Cropping a 10 by 10 image to left -2, top 3, right 4, bottom 20 gives columns 0 to 3 and rows 3
// to 9, so 4 by 7. A rectangle wholly outside gives an empty image.
Image Image::crop(const RECT& r) const {
  const int left = std::max<int>(r.left, 0), top = std::max<int>(r.top, 0);
  const int right = std::min<int>(r.right, width), bottom = std::min<int>(r.bottom, height);
  Image out;
  if (right <= left || bottom <= top) return out;
  out.width = right - left;
  out.height = bottom - top;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) out.pixels.push_back(at(x, y));
  return out;
}

Image captureScreen(const RECT& area) {
  HDC screen = GetDC(nullptr);
  Image img = copyFrom(screen, area.left, area.top, area.right - area.left, area.bottom - area.top);
  ReleaseDC(nullptr, screen);
  return img;
}

Image captureScreen() {
  return captureScreen({0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
}

Image captureWindow(HWND hwnd) {
  RECT client{};
  GetClientRect(hwnd, &client);
  HDC dc = GetDC(hwnd);
  Image img = copyFrom(dc, 0, 0, client.right, client.bottom);
  ReleaseDC(hwnd, dc);
  return img;
}

Image renderLine(const std::string& text, int width, int height, int size, int weight, Pixel colour,
                 Pixel background) {
  HDC screen = GetDC(nullptr);
  Image img;
  {
    Canvas canvas(screen, width, height);
    RECT all{0, 0, width, height};
    UniqueBrush bg(CreateSolidBrush(colorRef(background)));
    FillRect(canvas.dc(), &all, bg.get());
    LOGFONTW lf{};
    lf.lfHeight = -size;
    lf.lfWeight = weight;
    lf.lfCharSet = RUSSIAN_CHARSET;
    lstrcpynW(lf.lfFaceName, L"Segoe UI", LF_FACESIZE);
    UniqueFont font(CreateFontIndirectW(&lf));
    HGDIOBJ old = SelectObject(canvas.dc(), font.get());
    SetBkMode(canvas.dc(), TRANSPARENT);
    SetTextColor(canvas.dc(), colorRef(colour));
    std::wstring w = utf16(text).value();
    DrawTextW(canvas.dc(), w.c_str(), -1, &all,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(canvas.dc(), old);
    img = canvas.image();
  }
  ReleaseDC(nullptr, screen);
  return img;
}

bool writePng(const std::string& path, const Image& image) {
  if (image.empty()) return false;
  std::string raw;
  // Each row is a filter byte and three bytes a pixel: a 2 by 2 image takes 14 bytes.
  raw.reserve(static_cast<std::size_t>(image.height) * (1 + 3 * image.width));
  for (int y = 0; y < image.height; ++y) {
    raw += '\0';  // filter: none
    for (int x = 0; x < image.width; ++x) {
      const Pixel p = image.at(x, y);
      raw += static_cast<char>((p >> 16) & 0xFF);
      raw += static_cast<char>((p >> 8) & 0xFF);
      raw += static_cast<char>(p & 0xFF);
    }
  }
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  putBig32(header, static_cast<std::uint32_t>(image.width));
  putBig32(header, static_cast<std::uint32_t>(image.height));
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  header +=
      std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", zlibStored(raw));
  chunk(png, "IEND", "");
  return writeFile(path, png).ok();
}

std::string screenshotDir() {
  std::string dir = getEnv("LUMO_SCREENSHOTS");
  if (dir.empty()) {
    auto exe = exePath();
    dir = joinPath(parentDir(parentDir(exe.ok() ? *exe : std::string("."))), "screenshots");
  }
  (void)makeDirs(dir);
  return dir;
}

std::string saveScreenshot(const std::string& name, const Image& image) {
  const std::string path = joinPath(screenshotDir(), name);
  (void)writePng(path, image);
  return path;
}

HWND topWindowOf(DWORD pid, const std::wstring& className) {
  struct Search {
    DWORD pid;
    const std::wstring& className;
    HWND found;
  } search{pid, className, nullptr};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        wchar_t cls[64] = {};
        GetClassNameW(w, cls, 64);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        // Returning TRUE moves on to the next window; a pid of 0 skips the owner test.
        if (cls != s->className || (s->pid && owner != s->pid)) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool postAndWaitHandled(HWND window, UINT message, bool destroys, DWORD limitMs) {
  PostMessageW(window, message, 0, 0);
  InvalidateRect(window, nullptr, FALSE);
  const auto handled = [&] {
    return destroys ? !IsWindow(window) : !GetUpdateRect(window, nullptr, FALSE);
  };
  // The state is checked before the limit, so a limit of 0 still gets one check. With 50, the
  // checks come after 0, 20, 40 and 60 ms of sleep, and the last one decides.
  for (DWORD waited = 0; !handled(); waited += 20) {
    if (waited >= limitMs) return false;
    Sleep(20);
  }
  return true;
}

}  // namespace lumo::testing
