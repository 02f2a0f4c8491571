// What the progress window looks like, in physical pixels: its size and place
// on the screen, the boxes of everything it paints, colours and text styles.
// Free of platform headers so the arithmetic is checked natively.
#pragma once

#include <cstdint>
#include <optional>

#include "base/product_names.h"

namespace lumo {

// A rectangle as the system's rectangle functions take it: right and bottom
// are exclusive.
struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  int height() const { return bottom - top; }
  friend bool operator==(const Box&, const Box&) = default;
};

struct Origin {
  int x = 0, y = 0;
  friend bool operator==(const Origin&, const Origin&) = default;
};

// The system's colour value, 0x00BBGGRR.
using Colour = std::uint32_t;
constexpr Colour rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return r | (g << 8) | (b << 16);
}

inline constexpr const char* kWindowTitle = kLauncherName;
// WS_EX_TOPMOST | WS_EX_TOOLWINDOW: above other windows, no taskbar button.
inline constexpr std::uint32_t kWindowExStyle = 0x88;
// WS_POPUP | WS_VISIBLE: no caption, frame or system menu.
inline constexpr std::uint32_t kWindowStyle = 0x90000000;
inline constexpr int kWindowWidth = 460;
inline constexpr int kWindowHeight = 232;

inline constexpr Colour kBackgroundColour = rgb(255, 253, 249);
inline constexpr Colour kAccentColour = rgb(255, 111, 94);
inline constexpr Colour kTrackColour = rgb(241, 233, 220);
inline constexpr Colour kHeadingColour = rgb(58, 52, 44);
inline constexpr Colour kTitleColour = rgb(138, 128, 111);
inline constexpr Colour kDetailColour = rgb(181, 171, 154);

struct TextStyle {
  int size;    // character height in pixels
  int weight;  // 800 extra bold, 400 normal
  Colour colour;
};

inline constexpr Box kBackgroundBox{0, 0, kWindowWidth, kWindowHeight};
inline constexpr Box kMarkBox{204, 30, 256, 82};
inline constexpr int kMarkCorner = 18;
inline constexpr Box kHeadingBox{28, 92, 432, 116};
inline constexpr Box kTitleBox{28, 122, 432, 144};
inline constexpr Box kTrackBox{92, 162, 368, 170};
inline constexpr Box kDetailBox{20, 182, 440, 202};

inline constexpr const char* kHeadingText = kLauncherName;
inline constexpr TextStyle kHeadingStyle{17, 800, kHeadingColour};
inline constexpr TextStyle kTitleStyle{14, 400, kTitleColour};
inline constexpr TextStyle kDetailStyle{12, 400, kDetailColour};

// Top-left corner that centres the window on a screen of this size. Each
// coordinate is halved by an arithmetic shift, so it rounds down, also below
// zero on a screen smaller than the window.
Origin windowOrigin(int screenWidth, int screenHeight);

// The bar's fill for a percent, or nothing when none is drawn: percents of 0
// or less, and fills of 8 pixels or less, which the track's rounded ends
// would swallow. Percents above 100 fill the track exactly.
std::optional<Box> barFill(std::int64_t percent);

}  // namespace lumo
