/*
 * Pure arithmetic that places the window and sizes the bar's fill from the arguments and layout
 * constants.
 */
#include "window/layout.h"

#include <algorithm>

namespace lumo {

Origin windowOrigin(int screenWidth, int screenHeight) {
  return {(screenWidth - kWindowWidth) >> 1, (screenHeight - kWindowHeight) >> 1};
}

std::optional<Box> barFill(std::int64_t percent) {
  if (percent <= 0) return std::nullopt;
  const std::int64_t p = std::min<std::int64_t>(percent, 100);
  const int trackWidth = kTrackBox.right - kTrackBox.left;
  const int w = static_cast<int>(trackWidth * static_cast<double>(p) / 100);
  // At 3 percent 8.28 is cut to 8, so nothing is drawn; 4 percent gives 11.
  if (w <= 8) return std::nullopt;
  return Box{kTrackBox.left, kTrackBox.top, kTrackBox.left + w, kTrackBox.bottom};
}

}  // namespace lumo
