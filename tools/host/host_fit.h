// What a person sees of a window's texts, measured in the process that
// owns the window (its fonts are handles of that process), by the ink of
// the texts drawn: whether every text of a box or toolbar is whole in its
// control and its title in the title bar, and how heavy the ink of a drawn
// text is. Used by demo-host's
// answers to host-ctl.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/host/host_text.h"

namespace carvina {

namespace fit {

inline std::wstring ClassName(HWND h) {
  wchar_t cls[64] = {};
  GetClassNameW(h, cls, 64);
  return cls;
}

// A button's caption as drawn: "&&" is one "&", a single "&" underlines.
inline std::wstring WithoutPrefix(const std::wstring& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == L'&' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

struct Part {
  std::string kind;
  std::wstring text;
  SIZE need;
  SIZE room;
};

inline std::string Line(const Part& p) {
  const bool whole = p.need.cx <= p.room.cx && p.need.cy <= p.room.cy;
  char size[96];
  std::snprintf(size, sizeof size, "%ldx%ld in %ldx%ld", static_cast<long>(p.need.cx),
                static_cast<long>(p.need.cy), static_cast<long>(p.room.cx), static_cast<long>(p.room.cy));
  return std::string(whole ? "whole" : "cut") + "\t" + p.kind + "\t" + Utf8(p.text) + "\t" + size;
}

// The size of `text` as it is drawn in `font`: drawn into a bitmap of its
// own, wrapped at `wrap` pixels when given, and measured by its ink. A
// text's drawn glyphs can reach further than the system's measure of it
// (Wine's hinted glyphs do), and that is what a person sees cut.
inline SIZE DrawnSize(HFONT font, const std::wstring& text, UINT flags, int wrap) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  const int w = std::max(wrap, 0) + 600, h = 400;
  HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ oldBmp = SelectObject(dc, bmp);
  HGDIOBJ oldFont = SelectObject(dc, font);
  RECT all{0, 0, w, h};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  RECT r{0, 0, wrap > 0 ? wrap : w, h};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, flags | DT_NOCLIP);
  SIZE size{0, 0};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (GetPixel(dc, x, y) != RGB(255, 255, 255)) {
        size.cx = std::max<LONG>(size.cx, x + 1);
        size.cy = std::max<LONG>(size.cy, y + 1);
      }
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBmp);
  DeleteObject(bmp);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return size;
}

struct Walk {
  HWND top;
  std::vector<Part> parts;
};

inline BOOL CALLBACK MeasureChild(HWND h, LPARAM lp) {
  auto* w = reinterpret_cast<Walk*>(lp);
  if (GetParent(h) != w->top || !IsWindowVisible(h)) return TRUE;
  const std::wstring cls = ClassName(h);
  const LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
  const bool button = _wcsicmp(cls.c_str(), L"Button") == 0;
  const bool label = _wcsicmp(cls.c_str(), L"Static") == 0 && (style & SS_TYPEMASK) <= SS_RIGHT;
  if (!button && !label) return TRUE;
  std::wstring text = WindowText(h);
  if (text.empty()) return TRUE;
  RECT client;
  GetClientRect(h, &client);
  // What of the control lies outside its window's client area is not seen:
  // its room is the part inside.
  RECT outer, in;
  GetClientRect(w->top, &outer);
  GetWindowRect(h, &in);
  MapWindowPoints(HWND_DESKTOP, w->top, reinterpret_cast<POINT*>(&in), 2);
  const LONG cutX = std::max<LONG>(0, in.right - outer.right) + std::max<LONG>(0, outer.left - in.left);
  const LONG cutY = std::max<LONG>(0, in.bottom - outer.bottom) + std::max<LONG>(0, outer.top - in.top);
  client.right = std::max<LONG>(0, client.right - cutX);
  client.bottom = std::max<LONG>(0, client.bottom - cutY);
  const auto font = reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0));
  Part p;
  p.text = text;
  if (button) {
    // A push button draws its caption inside its edges and focus frame.
    p.kind = "button";
    p.need = DrawnSize(font, text, DT_SINGLELINE, 0);
    p.room = {client.right - 6, client.bottom - 4};
  } else {
    // A label wraps at its width, as the control draws it: all of its ink
    // must fall inside.
    p.kind = "text";
    p.need = DrawnSize(font, text, DT_WORDBREAK | DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0),
                       client.right);
    p.room = {client.right, client.bottom};
  }
  w->parts.push_back(p);
  return TRUE;
}

}  // namespace fit

// One line per text of the top-level window h: "whole|cut<TAB>kind<TAB>
// text<TAB>needed in room"; its title first, then its buttons and labels.
inline std::string TextFits(HWND h) {
  fit::Walk w{h, {}};
  const std::wstring title = WindowText(h);
  if (!title.empty()) {
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof ncm;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
    HFONT font = CreateFontIndirectW(&ncm.lfCaptionFont);
    fit::Part p;
    p.kind = "title";
    p.text = title;
    p.need = fit::DrawnSize(font, title, DT_SINGLELINE | DT_NOPREFIX, 0);
    DeleteObject(font);
    // The title bar less the frame, the icon's place and the buttons: the
    // close button, and minimize and maximize where the window has them.
    RECT wr;
    GetWindowRect(h, &wr);
    const LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
    int buttons = 1;
    if (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) buttons = 3;
    const int room = (wr.right - wr.left) - 2 * GetSystemMetrics(SM_CXFRAME) -
                     GetSystemMetrics(SM_CXSMICON) - buttons * GetSystemMetrics(SM_CXSIZE);
    p.room = {room, GetSystemMetrics(SM_CYCAPTION)};
    p.need.cy = std::min<LONG>(p.need.cy, p.room.cy);  // the height is the bar's own
    w.parts.push_back(p);
  }
  EnumChildWindows(h, fit::MeasureChild, reinterpret_cast<LPARAM>(&w));
  std::string out;
  for (const fit::Part& p : w.parts) out += (out.empty() ? "" : "\n") + fit::Line(p);
  return out;
}

namespace fit {

// Black ink of a bitmap's rows y0..y1: how many pixels are near black. A
// bold text inks markedly more of them than the same text drawn regular;
// coloured or grey pixels (the grid's lines, blue cells) do not count.
inline double BlackPixels(HDC dc, int width, int y0, int y1) {
  long inked = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < width; ++x) {
      const COLORREF c = GetPixel(dc, x, y);
      if (c != CLR_INVALID && GetRValue(c) < 100 && GetGValue(c) < 100 && GetBValue(c) < 100) ++inked;
    }
  return static_cast<double>(inked);
}

// The text drawn unsmoothed, where the weight of small text shows best.
inline double DrawnRun(const std::wstring& face, int height, int weight, const std::wstring& text) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  const int w = 400, h = height + 10;
  HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ oldBmp = SelectObject(dc, bmp);
  RECT r{0, 0, w, h};
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  HFONT font = CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str());
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  TextOutW(dc, 2, 5, text.c_str(), static_cast<int>(text.size()));
  const double run = BlackPixels(dc, w, 0, h);
  SelectObject(dc, oldFont);
  DeleteObject(font);
  SelectObject(dc, oldBmp);
  DeleteObject(bmp);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return run;
}

}  // namespace fit

// The weight of the black text drawn in rows y0..y1 of window h's client
// area, against the same text drawn here regular and bold in that face
// and pixel height: "drawn=N regular=N bold=N" (near-black pixels).
inline std::string InkWeight(HWND h, int y0, int y1, const std::wstring& face, int height,
                             const std::wstring& text) {
  RECT client;
  GetClientRect(h, &client);
  HDC wdc = GetDC(h);
  HDC dc = CreateCompatibleDC(wdc);
  HBITMAP bmp = CreateCompatibleBitmap(wdc, std::max<LONG>(1, client.right), std::max<LONG>(1, client.bottom));
  HGDIOBJ old = SelectObject(dc, bmp);
  BitBlt(dc, 0, 0, client.right, client.bottom, wdc, 0, 0, SRCCOPY);
  const double drawn = fit::BlackPixels(dc, client.right, std::max(0, y0), std::min<int>(y1, client.bottom));
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  ReleaseDC(h, wdc);
  char out[128];
  std::snprintf(out, sizeof out, "drawn=%.0f regular=%.0f bold=%.0f", drawn,
                fit::DrawnRun(face, height, FW_NORMAL, text), fit::DrawnRun(face, height, FW_BOLD, text));
  return out;
}

namespace fit {

// The rightmost column of dc's w x h pixels that differs from `back`.
inline int InkedRight(HDC dc, int w, int h, COLORREF back) {
  for (int x = w - 1; x >= 0; --x)
    for (int y = 0; y < h; ++y) {
      const COLORREF c = GetPixel(dc, x, y);
      if (std::abs(GetRValue(c) - GetRValue(back)) + std::abs(GetGValue(c) - GetGValue(back)) +
              std::abs(GetBValue(c) - GetBValue(back)) > 90)
        return x + 1;
    }
  return 0;
}

}  // namespace fit

// How far right a label's text is inked, against the same text drawn here
// in its font whole and with "&" taken as an accelerator mark (the "&"
// dropped, the next letter underlined): "drawn=N whole=N prefixed=N", in
// pixels from the label's left. Its background is the colour of its last pixel.
inline std::string InkWidth(HWND h) {
  RECT client;
  GetClientRect(h, &client);
  const int w = std::max<LONG>(1, client.right), ht = std::max<LONG>(1, client.bottom);
  HDC wdc = GetDC(h);
  HDC dc = CreateCompatibleDC(wdc);
  HBITMAP bmp = CreateCompatibleBitmap(wdc, w, ht);
  HGDIOBJ oldBmp = SelectObject(dc, bmp);
  BitBlt(dc, 0, 0, w, ht, wdc, 0, 0, SRCCOPY);
  const int drawn = fit::InkedRight(dc, w, ht, GetPixel(dc, w - 1, ht - 1));
  const std::wstring text = WindowText(h);
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  int ref[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    RECT r{0, 0, w, ht};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
              DT_LEFT | DT_SINGLELINE | (i == 0 ? DT_NOPREFIX : 0));
    ref[i] = fit::InkedRight(dc, w, ht, RGB(255, 255, 255));
  }
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBmp);
  DeleteObject(bmp);
  DeleteDC(dc);
  ReleaseDC(h, wdc);
  char out[96];
  std::snprintf(out, sizeof out, "drawn=%d whole=%d prefixed=%d", drawn, ref[0], ref[1]);
  return out;
}

}  // namespace carvina
