// Painting of the progress window straight into its device context. Every
// brush, pen and font made here is deleted before the function that made it
// returns, after the object it displaced is back in the device context. No
// result of a drawing call is examined: what cannot be drawn is left out.
#pragma once

#include <windows.h>

#include <string_view>

namespace lumo {

// Paints the whole client area from one snapshot of the progress model.
// Matches its BeginPaint with exactly one EndPaint.
void paint(HWND hwnd);

// A solid rectangle; the brush is never selected into the device context.
void fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour);
// A solid rectangle with fully rounded ends (corner ellipse as high as the box).
void fillRound(HDC dc, int left, int top, int right, int bottom, COLORREF colour);
// One line of text in Segoe UI, centred vertically, cut off at the box's edges;
// flags are combined with DT_VCENTER | DT_SINGLELINE. A text holding a NUL is
// not drawn. Leaves the background mode transparent and the text colour set.
void drawText(HDC dc, std::string_view text, int left, int top, int right, int bottom, int size,
              int weight, COLORREF colour, UINT flags);

// What two SelectObject calls displaced, first object's predecessor first.
struct SelectedPair {
  HGDIOBJ first = nullptr;
  HGDIOBJ second = nullptr;
};
SelectedPair selectInto(HDC dc, HGDIOBJ first, HGDIOBJ second);
// Selects the pair back in the order selectInto made it.
void restore(HDC dc, const SelectedPair& previous);

}  // namespace lumo
