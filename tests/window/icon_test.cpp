// The icon the built launcher carries, read back from the executable: one
// group, number 1 in English (United States), of seven 32-bit PNG images of
// 16 to 256 pixels numbered 2 to 8, showing a coral square with a white ring.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/syserror.h"
#include "base/text.h"
#include "e2e/harness.h"

namespace lumo::e2e {
namespace {

constexpr WORD kEnglishUs = 1033;

// Returns a copy of the resource's bytes, or an empty string when it is missing, which the
// callers' size checks then report.
std::string resourceBytes(HMODULE m, LPCWSTR type, LPCWSTR name) {
  HRSRC r = FindResourceExW(m, type, name, kEnglishUs);
  if (!r) return {};
  const void* p = LockResource(LoadResource(m, r));
  return p ? std::string(static_cast<const char*>(p), SizeofResource(m, r)) : std::string();
}

// PNG stores its numbers with the high byte first: 00 00 01 00 is 256. The casts to uint8_t keep
// bytes above 0x7F from being sign-extended. The caller makes sure four bytes are there.
std::uint32_t big32(const std::string& s, std::size_t at) {
  return (std::uint32_t(std::uint8_t(s[at])) << 24) |
         (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

BOOL CALLBACK collectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) {
  // The pointer is a number for numbered resources and a string otherwise. A string name is
  // recorded as -1, so it fails the comparison with the expected list instead of going unnoticed.
  if (IS_INTRESOURCE(name))
    reinterpret_cast<std::vector<int>*>(out)->push_back(
        static_cast<int>(reinterpret_cast<ULONG_PTR>(name)));
  else reinterpret_cast<std::vector<int>*>(out)->push_back(-1);
  return TRUE;
}

// Draws the icon over blue and reads back 0x00RRGGBB pixels.
std::vector<std::uint32_t> drawOverBlue(HICON icon, int size) {
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  // The negative height makes the rows run from the top down, so pixel (x, y) is at y * size + x;
  // 32-bit rows have no padding.
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), size, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  RECT all{0, 0, size, size};
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(mem, &all, blue);
  DeleteObject(blue);
  DrawIconEx(mem, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
  // GDI may batch its drawing, so it must be flushed before the bitmap's memory is read directly.
  GdiFlush();
  const auto* px = static_cast<const std::uint32_t*>(bits);
  // Copied now, because deleting the bitmap frees the memory behind bits.
  std::vector<std::uint32_t> out(px, px + size * size);
  // Drops the top byte, which isn't part of the colour, so pixels can be compared with plain
  // 0xRRGGBB values.
  for (auto& p : out) p &= 0xFFFFFF;
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return out;
}

TEST(LauncherIcon, SevenPngImagesInGroupOne) {
  HMODULE exe = LoadLibraryExW(utf16(launcherExe()).value().c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(exe, nullptr) << launcherExe();

  std::vector<int> groups, images;
  EnumResourceNamesW(exe, RT_GROUP_ICON, collectName, reinterpret_cast<LONG_PTR>(&groups));
  EnumResourceNamesW(exe, RT_ICON, collectName, reinterpret_cast<LONG_PTR>(&images));
  EXPECT_EQ(groups, std::vector<int>{1});
  EXPECT_EQ(images, (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));

  const std::string group = resourceBytes(exe, RT_GROUP_ICON, MAKEINTRESOURCEW(1));
  ASSERT_EQ(group.size(), 6u + 7 * 14) << "GRPICONDIR of seven entries";
  auto word = [&](std::size_t at) {
    return static_cast<int>(std::uint8_t(group[at]) | (std::uint8_t(group[at + 1]) << 8));
  };
  EXPECT_EQ(word(0), 0);
  EXPECT_EQ(word(2), 1) << "type: icon";
  EXPECT_EQ(word(4), 7);

  const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
  for (int i = 0; i < 7; ++i) {
    const int s = sizes[i];
    SCOPED_TRACE(s);
    const std::size_t e = 6 + 14 * static_cast<std::size_t>(i);
    const int listed = s == 256 ? 0 : s;
    EXPECT_EQ(std::uint8_t(group[e]), listed);
    EXPECT_EQ(std::uint8_t(group[e + 1]), listed);
    EXPECT_EQ(word(e + 4), 1) << "planes";
    EXPECT_EQ(word(e + 6), 32) << "bits per pixel";
    const int id = word(e + 12);
    EXPECT_EQ(id, i + 2);

    const std::string png = resourceBytes(exe, RT_ICON, MAKEINTRESOURCEW(id));
    ASSERT_GT(png.size(), 33u);
    std::uint32_t bytesInRes = 0;
    std::memcpy(&bytesInRes, group.data() + e + 8, 4);
    EXPECT_EQ(bytesInRes, png.size());
    ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    ASSERT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(big32(png, 16), static_cast<std::uint32_t>(s));
    EXPECT_EQ(big32(png, 20), static_cast<std::uint32_t>(s));
    EXPECT_EQ(png[24], 8) << "bit depth";
    EXPECT_EQ(png[25], 6) << "colour type: RGB with alpha";

    // The picture: transparent corners, coral inside, white on the ring
    // (a quarter of the width from the centre), coral again in its middle.
    if (s < 48) continue;  // too few pixels for a clear ring
    HICON icon =
        CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(png.data())),
                                 static_cast<DWORD>(png.size()), TRUE, 0x00030000, s, s, 0);
    ASSERT_NE(icon, nullptr);
    const auto px = drawOverBlue(icon, s);
    DestroyIcon(icon);
    auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y) * s + x]; };
    auto coral = [](std::uint32_t p) {
      const int r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
      return r > 220 && g > 60 && g < 180 && b > 60 && b < 150;
    };
    EXPECT_EQ(at(0, 0), 0x0000FFu) << "corner shows what is behind";
    EXPECT_EQ(at(s - 1, s - 1), 0x0000FFu);
    EXPECT_TRUE(coral(at(s / 2, s / 2))) << std::hex << at(s / 2, s / 2);
    EXPECT_TRUE(coral(at(s / 8 + 2, s / 2))) << std::hex << at(s / 8 + 2, s / 2);
    auto white = [](std::uint32_t p) {
      return (p >> 16) >= 240 && ((p >> 8) & 0xFF) >= 240 && (p & 0xFF) >= 240;
    };
    const int ring = s / 2 - (s * 250 + 512) / 1024;
    EXPECT_TRUE(white(at(s / 2, ring))) << std::hex << at(s / 2, ring);
    EXPECT_TRUE(white(at(s / 2, s - 1 - ring))) << std::hex << at(s / 2, s - 1 - ring);
  }
  FreeLibrary(exe);
}

}  // namespace
}  // namespace lumo::e2e
