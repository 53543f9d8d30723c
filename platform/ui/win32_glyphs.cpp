// Win32 backend: the picture buttons and their pictures, drawn with GDI
// primitives on a 16 by 16 grid scaled to the button.
#ifdef _WIN32

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "platform/ui/stdctrls.h"
#include "platform/ui/win32_ui.h"

namespace carvina {
namespace win32 {

namespace {

// Draws on a 16x16 design grid placed in the middle of a rectangle.
class TGlyphPainter {
 public:
  TGlyphPainter(HDC dc, const RECT& r, bool enabled) : dc_(dc), enabled_(enabled) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    size_ = std::max(8, std::min(w, h) - 6);
    x0_ = r.left + (w - size_) / 2;
    y0_ = r.top + (h - size_) / 2;
  }
  POINT P(int x, int y) const { return {x0_ + x * size_ / 16, y0_ + y * size_ / 16}; }
  void Poly(std::initializer_list<POINT> pts, COLORREF fill, COLORREF line = RGB(0, 0, 0)) {
    HBRUSH b = CreateSolidBrush(Gray(fill));
    HPEN p = CreatePen(PS_SOLID, 1, Gray(line));
    HGDIOBJ ob = SelectObject(dc_, b), op = SelectObject(dc_, p);
    std::vector<POINT> v(pts);
    Polygon(dc_, v.data(), static_cast<int>(v.size()));
    SelectObject(dc_, ob);
    SelectObject(dc_, op);
    DeleteObject(b);
    DeleteObject(p);
  }
  void Box(int l, int t, int r, int b, COLORREF fill, COLORREF line = RGB(0, 0, 0)) {
    Poly({P(l, t), P(r, t), P(r, b), P(l, b)}, fill, line);
  }
  void Line(int x1, int y1, int x2, int y2, COLORREF c) {
    HPEN p = CreatePen(PS_SOLID, 1, Gray(c));
    HGDIOBJ op = SelectObject(dc_, p);
    POINT a = P(x1, y1), b = P(x2, y2);
    MoveToEx(dc_, a.x, a.y, nullptr);
    LineTo(dc_, b.x, b.y);
    SelectObject(dc_, op);
    DeleteObject(p);
  }

 private:
  // A disabled button shows its picture in greys.
  COLORREF Gray(COLORREF c) const {
    if (enabled_) return c;
    int l = (GetRValue(c) * 3 + GetGValue(c) * 6 + GetBValue(c)) / 10;
    l = 128 + l / 2;
    return RGB(l, l, l);
  }
  HDC dc_;
  bool enabled_;
  int size_, x0_, y0_;
};

constexpr COLORREF kRed = RGB(220, 0, 0), kDarkRed = RGB(128, 0, 0), kYellow = RGB(255, 220, 60),
                   kDarkYellow = RGB(190, 150, 0), kWhite = RGB(255, 255, 255),
                   kGray = RGB(128, 128, 128), kSilver = RGB(192, 192, 192),
                   kNavy = RGB(0, 0, 128), kPink = RGB(250, 150, 170);

void ArrowRight(TGlyphPainter& g, int dx, int dy, int scale16) {
  auto p = [&](int x, int y) { return g.P(dx + x * scale16 / 16, dy + y * scale16 / 16); };
  g.Poly({p(1, 6), p(8, 6), p(8, 2), p(15, 8), p(8, 14), p(8, 10), p(1, 10)}, kRed, kDarkRed);
}

void ArrowLeft(TGlyphPainter& g) {
  g.Poly({g.P(15, 6), g.P(8, 6), g.P(8, 2), g.P(1, 8), g.P(8, 14), g.P(8, 10), g.P(15, 10)}, kRed,
         kDarkRed);
}

void Floppy(TGlyphPainter& g) {
  g.Poly({g.P(1, 1), g.P(14, 1), g.P(15, 2), g.P(15, 15), g.P(1, 15)}, kNavy);
  g.Box(4, 1, 12, 6, kSilver);       // the shutter
  g.Box(9, 2, 11, 5, kNavy);
  g.Box(3, 9, 13, 15, kWhite);       // the label
  g.Line(5, 11, 11, 11, kGray);
  g.Line(5, 13, 11, 13, kGray);
}

void FolderOpen(TGlyphPainter& g) {
  g.Poly({g.P(1, 3), g.P(6, 3), g.P(7, 5), g.P(13, 5), g.P(13, 14), g.P(1, 14)}, kDarkYellow);
  g.Poly({g.P(3, 8), g.P(16, 8), g.P(13, 14), g.P(1, 14)}, kYellow, kDarkYellow);
}

void Eraser(TGlyphPainter& g) {
  g.Poly({g.P(6, 3), g.P(15, 3), g.P(10, 13), g.P(1, 13)}, kPink, kDarkRed);
  g.Poly({g.P(1, 13), g.P(4, 7), g.P(8, 7), g.P(5, 13)}, kWhite, kDarkRed);
  g.Line(1, 15, 14, 15, kGray);
}

void Printer(TGlyphPainter& g) {
  g.Box(4, 1, 12, 6, kWhite);                  // paper going in
  g.Box(1, 6, 15, 12, kSilver);                // the body
  g.Box(3, 11, 13, 15, kWhite);                // paper coming out
  g.Line(5, 13, 11, 13, kGray);
  g.Box(12, 7, 14, 8, RGB(0, 160, 0), RGB(0, 100, 0));  // the lamp
}

void PageArrow(TGlyphPainter& g) {
  g.Poly({g.P(1, 1), g.P(8, 1), g.P(11, 4), g.P(11, 15), g.P(1, 15)}, kWhite);
  g.Poly({g.P(8, 1), g.P(8, 4), g.P(11, 4)}, kSilver);
  for (int y = 6; y <= 12; y += 2) g.Line(3, y, 8, y, kGray);
  ArrowRight(g, 6, 7, 10);
}

class TSpeedButtonPeer : public TWin32Peer {
 public:
  using TWin32Peer::TWin32Peer;
  TSpeedButton& Button() { return static_cast<TSpeedButton&>(control_); }

  HWND CreateWindowFor(HWND parent) override {
    return MakeWindow(0, kSpeedButtonClass, WS_CHILD, parent);
  }
  // A picture button never takes the focus.
  HWND FocusWindow() const override { return nullptr; }

  LRESULT Message(UINT msg, WPARAM wp, LPARAM lp, bool& handled) override {
    if (LRESULT r; SelfPaintMessage(hwnd_, msg, r, [this](HDC dc) { Paint(dc); })) {
      handled = true;
      return r;
    }
    switch (msg) {
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        if (!control_.Enabled()) return 0;
        down_ = pressed_ = true;
        SetCapture(hwnd_);
        InvalidateRect(hwnd_, nullptr, FALSE);
        handled = true;
        return 0;
      case WM_MOUSEMOVE: {
        const bool inside = Inside(lp);
        if (!hot_) {
          hot_ = true;
          TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, hwnd_, 0};
          TrackMouseEvent(&t);
          InvalidateRect(hwnd_, nullptr, FALSE);
        }
        if (down_ && inside != pressed_) {
          pressed_ = inside;
          InvalidateRect(hwnd_, nullptr, FALSE);
        }
        return 0;
      }
      case WM_MOUSELEAVE:
        hot_ = false;
        InvalidateRect(hwnd_, nullptr, FALSE);
        return 0;
      case WM_LBUTTONUP: {
        if (!down_) return 0;
        const bool click = Inside(lp);
        down_ = pressed_ = false;
        ReleaseCapture();
        InvalidateRect(hwnd_, nullptr, FALSE);
        handled = true;
        if (click) control_.DoClick();  // last: the handler may free us
        return 0;
      }
      case WM_CAPTURECHANGED:
        down_ = pressed_ = false;
        InvalidateRect(hwnd_, nullptr, FALSE);
        return 0;
      default:
        return TWin32Peer::Message(msg, wp, lp, handled);
    }
  }

 private:
  bool Inside(LPARAM lp) {
    RECT r;
    GetClientRect(hwnd_, &r);
    POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    return PtInRect(&r, p) != 0;
  }
  void Paint(HDC dc) {
    RECT r;
    GetClientRect(hwnd_, &r);
    PaintBackground(dc, r);
    if (pressed_) {
      DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
    } else if (!Button().Flat()) {
      DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    } else if (hot_ && control_.Enabled()) {
      DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
    }
    if (pressed_) OffsetRect(&r, 1, 1);
    DrawGlyph(dc, r, static_cast<int>(Button().Glyph()), control_.Enabled());
  }

  bool hot_ = false;      // the mouse is over it
  bool down_ = false;     // the button went down on it
  bool pressed_ = false;  // down and the mouse still over it
};

}  // namespace

void DrawGlyph(HDC dc, const RECT& r, int glyph, bool enabled) {
  TGlyphPainter g(dc, r, enabled);
  switch (static_cast<TGlyph>(glyph)) {
    case TGlyph::None: return;
    case TGlyph::ArrowRightRed: return ArrowRight(g, 0, 0, 16);
    case TGlyph::ArrowLeftRed: return ArrowLeft(g);
    case TGlyph::FloppyDisk: return Floppy(g);
    case TGlyph::FolderOpenYellow: return FolderOpen(g);
    case TGlyph::Eraser: return Eraser(g);
    case TGlyph::Printer: return Printer(g);
    case TGlyph::PageArrowRightRed: return PageArrow(g);
  }
}

std::unique_ptr<TWin32Peer> CreateSpeedButtonPeer(TControl& c) {
  return std::make_unique<TSpeedButtonPeer>(c);
}

}  // namespace win32
}  // namespace carvina

#endif  // _WIN32
