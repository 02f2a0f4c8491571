#include "window/paint.h"

#include <algorithm>

#include "base/handle.h"
#include "base/text.h"
#include "progress/progress.h"
#include "window/layout.h"

namespace lumo {

namespace {

// BeginPaint and its one EndPaint on every way out.
class PaintScope {
 public:
  explicit PaintScope(HWND hwnd) : hwnd_(hwnd), dc_(BeginPaint(hwnd, &ps_)) {}
  ~PaintScope() { EndPaint(hwnd_, &ps_); }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  HDC dc() const { return dc_; }

 private:
  HWND hwnd_;
  PAINTSTRUCT ps_{};
  HDC dc_;
};

// The mark and the bar: a brush and a pen of one colour for RoundRect.
void roundedShape(HDC dc, const Box& box, COLORREF colour, int corner) {
  UniqueBrush brush(CreateSolidBrush(colour));
  UniquePen pen(CreatePen(PS_SOLID, 1, colour));
  // With either missing, RoundRect would use whatever is selected (the stock
  // white brush, the black pen) and draw a wrong shape rather than none.
  if (!brush || !pen) return;
  const SelectedPair previous = selectInto(dc, brush.get(), pen.get());
  RoundRect(dc, box.left, box.top, box.right, box.bottom, corner, corner);
  restore(dc, previous);
  brush.reset();
  pen.reset();
}

// File names and versions in the detail come from the server: an "&" in them
// is a character to show, not a mnemonic prefix that swallows it.
constexpr UINT kLineFlags = DT_CENTER | DT_NOPREFIX;

void drawLine(HDC dc, std::string_view text, const Box& box, const TextStyle& style) {
  drawText(dc, text, box.left, box.top, box.right, box.bottom, style.size, style.weight,
           style.colour, kLineFlags);
}

}  // namespace

void paint(HWND hwnd) {
  PaintScope scope(hwnd);
  const ProgressSnapshot snapshot = progress().read();
  HDC dc = scope.dc();
  if (!dc) return;
  const Box& bg = kBackgroundBox;
  fill(dc, bg.left, bg.top, bg.right, bg.bottom, kBackgroundColour);
  roundedShape(dc, kMarkBox, kAccentColour, kMarkCorner);
  drawLine(dc, kHeadingText, kHeadingBox, kHeadingStyle);
  drawLine(dc, snapshot.title, kTitleBox, kTitleStyle);
  const Box& track = kTrackBox;
  fillRound(dc, track.left, track.top, track.right, track.bottom, kTrackColour);
  if (auto f = barFill(snapshot.percent))
    fillRound(dc, f->left, f->top, f->right, f->bottom, kAccentColour);
  if (!snapshot.detail.empty()) drawLine(dc, snapshot.detail, kDetailBox, kDetailStyle);
}

void fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  const RECT rect{left, top, right, bottom};
  UniqueBrush brush(CreateSolidBrush(colour));
  if (brush) FillRect(dc, &rect, brush.get());
}

void fillRound(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  const Box box{left, top, right, bottom};
  roundedShape(dc, box, colour, box.height());
}

void drawText(HDC dc, std::string_view text, int left, int top, int right, int bottom, int size,
              int weight, COLORREF colour, UINT flags) {
  RECT rect{left, top, right, bottom};
  LOGFONTW lf{};
  lf.lfHeight = -size;  // negative: the character height, not the cell height
  lf.lfWeight = weight;
  lf.lfCharSet = RUSSIAN_CHARSET;
  constexpr std::wstring_view face = L"Segoe UI";
  std::copy_n(face.begin(), std::min<std::size_t>(face.size(), LF_FACESIZE - 1), lf.lfFaceName);
  UniqueFont font(CreateFontIndirectW(&lf));
  if (!font) return;
  HGDIOBJ previous = SelectObject(dc, font.get());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  if (auto wide = utf16(text))
    DrawTextW(dc, wide->c_str(), -1, &rect, flags | DT_VCENTER | DT_SINGLELINE);
  SelectObject(dc, previous);
  font.reset();
}

SelectedPair selectInto(HDC dc, HGDIOBJ first, HGDIOBJ second) {
  SelectedPair previous;
  previous.first = SelectObject(dc, first);
  previous.second = SelectObject(dc, second);
  return previous;
}

void restore(HDC dc, const SelectedPair& previous) {
  SelectObject(dc, previous.first);
  SelectObject(dc, previous.second);
}

}  // namespace lumo
