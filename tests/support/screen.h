// Pictures of what is on the screen, for tests that check the progress window
// pixel by pixel, and PNG files of them for people to look at.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lumo::testing {

// 0x00RRGGBB, as colours are written in hex.
using Pixel = std::uint32_t;

struct Image {
  int width = 0, height = 0;
  std::vector<Pixel> pixels;  // rows from the top

  bool empty() const { return pixels.empty(); }
  Pixel at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  // The part inside the rectangle (right and bottom exclusive), clipped to the image.
  Image crop(const RECT& r) const;
};

// What the screen shows in this rectangle, windows of every process included.
Image captureScreen(const RECT& area);
// The whole primary screen.
Image captureScreen();
// What a window of this process has painted into its client area.
Image captureWindow(HWND hwnd);

// One line of text in a box of this size, drawn over the background the way a
// line of the progress window is specified: Segoe UI (Cyrillic), character
// height `size`, weight, colour, centred, one line, cut at the box's edges.
Image renderLine(const std::string& text, int width, int height, int size, int weight, Pixel colour,
                 Pixel background);

// A top-level window of this class belonging to the process (0: to any), or
// null when there is none.
HWND topWindowOf(DWORD pid, const std::wstring& className);

// Posts the message to a window of any process and waits until its thread has
// handled it. One that destroys the window is handled once the window is gone.
// For any other: a window paints only once no posted message waits, so what
// is invalidated after the post is painted after the message. (Not for the
// destroying kind: a window being destroyed empties what is left to paint
// while it still looks visible.) False when that did not happen within the
// limit: the window's thread does not pump.
bool postAndWaitHandled(HWND window, UINT message, bool destroys, DWORD limitMs);

// Writes an 8-bit RGB PNG. False when the file cannot be written.
bool writePng(const std::string& path, const Image& image);
// Where tests leave their screenshots: LUMO_SCREENSHOTS, else "screenshots"
// beside the test program's bin folder. Created on first use.
std::string screenshotDir();
// Saves the image under screenshotDir() with this name; returns the path.
std::string saveScreenshot(const std::string& name, const Image& image);

}  // namespace lumo::testing
