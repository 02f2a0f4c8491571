// What the progress window must look like, checked pixel by pixel on a
// picture of its 460 x 232 client area. The values are written out here as the
// window is specified, independently of the launcher's own constants.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/screen.h"

namespace lumo::testing {

inline constexpr Pixel kBackground = 0xFFFDF9;
inline constexpr Pixel kAccent = 0xFF6F5E;
inline constexpr Pixel kTrack = 0xF1E9DC;
inline constexpr Pixel kHeadingInk = 0x3A342C;
inline constexpr Pixel kTitleInk = 0x8A806F;
inline constexpr Pixel kDetailInk = 0xB5AB9A;

inline constexpr RECT kMarkBox{204, 30, 256, 82};
inline constexpr RECT kHeadingBox{28, 92, 432, 116};
inline constexpr RECT kTitleBox{28, 122, 432, 144};
inline constexpr RECT kTrackBox{92, 162, 368, 170};
inline constexpr RECT kDetailBox{20, 182, 440, 202};

struct WindowLook {
  std::string title;
  std::string detail;  // empty: the detail box shows only background
  int fillRight = 92;  // where the bar's fill ends (exclusive); 92 means no fill
};

// Every way the picture differs from the look, one line each; empty when it
// matches. Background everywhere outside the mark, the three text boxes and
// the track; the mark in the accent colour with rounded corners; the fill and
// the track on the bar's middle row; each text box equal to renderLine's
// drawing of its text.
std::vector<std::string> lookMismatches(const Image& window, const WindowLook& want);

// Where the fill ends on the bar's middle row: 92 when nothing is filled.
int fillRight(const Image& window);
// Whether any pixel in the box differs from the background.
bool hasInk(const Image& window, const RECT& box);

// The progress window on a picture of the whole screen: the bounding box of
// the pixels in its background colour, which nothing else on a test screen uses.
std::optional<RECT> findWindow(const Image& screen);

}  // namespace lumo::testing
