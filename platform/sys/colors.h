// Colours as 0x00BBGGRR, the layout of a Win32 COLORREF; the system colours
// carry the high bit and a COLOR_* index in the low byte. Shared by the
// controls and the reports.
#pragma once

#include <cstdint>

namespace carvina {

using TColor = uint32_t;
inline constexpr TColor clSystem = 0x80000000u;
inline constexpr TColor clBlack = 0x000000, clWhite = 0xFFFFFF, clRed = 0x0000FF,
                        clBlue = 0xFF0000, clYellow = 0x00FFFF, clNavy = 0x800000,
                        clGreen = 0x008000, clGray = 0x808080, clSilver = 0xC0C0C0;
inline constexpr TColor clWindow = clSystem | 5, clWindowText = clSystem | 8,
                        clBtnFace = clSystem | 15, clHighlight = clSystem | 13,
                        clBtnText = clSystem | 18;
inline constexpr TColor clDefault = 0x20000000u;  // "what the parent or the class has"
constexpr TColor RGBColor(int r, int g, int b) {
  return static_cast<TColor>(r) | static_cast<TColor>(g) << 8 | static_cast<TColor>(b) << 16;
}

}  // namespace carvina
