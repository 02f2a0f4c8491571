/*
 * Compares a picture of the progress window with its specified look and describes the differences
 * as text. lookMismatches() first checks the size, then the background outside the known boxes,
 * sample points of the mark, the bar's middle row and finally the three texts, which are drawn
 * afresh and compared pixel for pixel. The other functions answer narrower questions about a
 * picture: where the bar's fill ends, whether a box has ink, and where the window lies on a whole
 * screen.
 */
#include "support/window_picture.h"

#include <algorithm>
#include <cstdio>

namespace lumo::testing {

namespace {

bool inside(const RECT& r, int x, int y) {
  // Right and bottom are exclusive: the mark's box, 204 to 256, covers columns 204 to 255.
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

std::string hex(Pixel p) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06X", static_cast<unsigned>(p));
  return buf;
}

std::string at(int x, int y) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "(%d,%d)", x, y);
  return buf;
}

void expectPixel(std::vector<std::string>& out, const Image& img, int x, int y, Pixel want,
                 const char* what) {
  if (img.at(x, y) != want)
    out.push_back(std::string(what) + " at " + at(x, y) + " is #" + hex(img.at(x, y)) + ", want #" +
                  hex(want));
}

void expectText(std::vector<std::string>& out, const Image& img, const RECT& box,
                const std::string& text, int size, int weight, Pixel ink, const char* what) {
  const int w = box.right - box.left, h = box.bottom - box.top;
  // An empty text expects a box of plain background, so leftovers of an earlier text count as
  // differences.
  const Image want =
      text.empty() ? Image{w, h, std::vector<Pixel>(static_cast<std::size_t>(w) * h, kBackground)}
                   : renderLine(text, w, h, size, weight, ink, kBackground);
  const Image got = img.crop(box);
  int differ = 0, firstX = 0, firstY = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (got.at(x, y) != want.at(x, y) && differ++ == 0) firstX = x, firstY = y;
  // The crop counts from its own corner, so the box's origin is added back to give window
  // coordinates.
  if (differ)
    out.push_back(std::string(what) + " \"" + text + "\": " + std::to_string(differ) +
                  " pixels differ, first at " + at(box.left + firstX, box.top + firstY));
}

}  // namespace

std::vector<std::string> lookMismatches(const Image& img, const WindowLook& want) {
  std::vector<std::string> out;
  // The checks below use fixed coordinates, which mean nothing in a picture of another size.
  if (img.width != 460 || img.height != 232) {
    out.push_back("picture is " + std::to_string(img.width) + "x" + std::to_string(img.height));
    return out;
  }
  int stray = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      if (inside(kMarkBox, x, y) || inside(kHeadingBox, x, y) || inside(kTitleBox, x, y) ||
          inside(kTrackBox, x, y) || inside(kDetailBox, x, y))
        continue;
      // Only the first stray pixel gets its own line; the total follows after the loop.
      if (img.at(x, y) != kBackground && stray++ == 0)
        out.push_back("first non-background pixel outside the boxes at " + at(x, y) + ": #" +
                      hex(img.at(x, y)));
    }
  if (stray) out.push_back(std::to_string(stray) + " non-background pixels outside the boxes");

  // The mark: solid accent with rounded corners.
  expectPixel(out, img, 230, 56, kAccent, "mark centre");
  // Middles of the four sides, on the outermost columns and rows of the box (204 and 255, 30 and
  // 81).
  for (auto [x, y] : {std::pair{204, 56}, {255, 56}, {230, 30}, {230, 81}})
    expectPixel(out, img, x, y, kAccent, "mark edge");
  for (auto [x, y] : {std::pair{204, 30}, {255, 30}, {204, 81}, {255, 81}})
    expectPixel(out, img, x, y, kBackground, "mark corner");

  // The bar's middle row: fill up to fillRight, track after it.
  for (int x = 92; x < 368; ++x) {
    // With fillRight 230, columns 92 to 229 must be accent and 230 to 367 track: 138 of 276, half
    // the bar.
    const Pixel wantPx = x < want.fillRight ? kAccent : kTrack;
    // Stops at the first wrong column; a shifted fill would otherwise add a line for each column.
    if (img.at(x, 166) != wantPx) {
      expectPixel(out, img, x, 166, wantPx, x < want.fillRight ? "bar fill" : "bar track");
      break;
    }
  }
  expectPixel(out, img, 92, 162, kBackground, "track's rounded end");
  expectPixel(out, img, 367, 169, kBackground, "track's rounded end");

  expectText(out, img, kHeadingBox, "morvik.lumo", 17, 800, kHeadingInk, "heading");
  expectText(out, img, kTitleBox, want.title, 14, 400, kTitleInk, "title");
  expectText(out, img, kDetailBox, want.detail, 12, 400, kDetailInk, "detail");
  return out;
}

int fillRight(const Image& img) {
  // Gives 368 for a full bar. The picture must reach that column and row 166, so check its size
  // first.
  int x = 92;
  while (x < 368 && img.at(x, 166) == kAccent) ++x;
  return x;
}

bool hasInk(const Image& img, const RECT& box) {
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x)
      if (img.at(x, y) != kBackground) return true;
  return false;
}

std::optional<RECT> findWindow(const Image& screen) {
  // Starts inside out, so the first match sets all four sides. A single match at (5,7) gives 5, 7,
  // 6, 8; a right side still at -1 means no match.
  RECT r{screen.width, screen.height, -1, -1};
  for (int y = 0; y < screen.height; ++y)
    for (int x = 0; x < screen.width; ++x)
      if (screen.at(x, y) == kBackground) {
        r.left = std::min<LONG>(r.left, x);
        r.top = std::min<LONG>(r.top, y);
        r.right = std::max<LONG>(r.right, x + 1);
        r.bottom = std::max<LONG>(r.bottom, y + 1);
      }
  if (r.right < 0) return std::nullopt;
  return r;
}

}  // namespace lumo::testing
