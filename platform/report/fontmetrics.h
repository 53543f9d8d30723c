// Arial text measures from a built-in width table, so that every page is
// laid out the same on every system whatever fonts it has. Liberation Sans
// has the same advance widths, so one table serves both faces.
//
// Lengths are whole micrometres: the page model is integer arithmetic only,
// which x87 and SSE builds compute alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace carvina {

inline constexpr int kArialUnitsPerEm = 2048;
inline constexpr int kArialAscent = 1854;   // font units above the baseline
inline constexpr int kArialDescent = 434;   // font units below it

// Advance width of one Windows-1252 character in font units.
int ArialAdvance(unsigned char c, bool bold);

// Font units summed over the text.
int64_t ArialTextUnits(std::string_view text, bool bold);

// Converts font units at a size in points to micrometres, rounded.
int32_t FontUnitsToUm(int64_t units, int sizePt);

// The same for glyphs scaled horizontally to a share of their own width,
// in per mille (1000: as the font has them).
int32_t ScaledUnitsToUm(int64_t units, int sizePt, int scale);

int32_t TextWidthUm(std::string_view text, int sizePt, bool bold);
// The height of one line (ascent plus descent), as a label sized to its
// text takes.
int32_t LineHeightUm(int sizePt);
int32_t AscentUm(int sizePt);
// The underline: its top below the baseline, and its thickness.
int32_t UnderlineOffsetUm(int sizePt, bool bold);
int32_t UnderlineThicknessUm(int sizePt, bool bold);

// Horizontal scales of a text, per mille of the font's own widths.
inline constexpr int kFullTextScale = 1000;
// A text is condensed no further than this: at 65 % of its width 8 pt
// Arial still reads well on paper, and every full-width value of the
// customer columns (30 "W"s in the 52.9 mm name column, a ten-digit code
// with its sign in the code column) fits at it.
inline constexpr int kMinTextScale = 650;
// The ellipsis of Windows-1252 that ends a text cut short.
inline constexpr char kEllipsis = '\x85';

// How a one-line text is printed in room µm wide.
struct TTextFit {
  size_t Keep = 0;        // the first characters that print
  bool Ellipsis = false;  // "…" follows them
  int Scale = kFullTextScale;
  int32_t Width = 0;      // µm, the ellipsis included
};

// A text that fits is printed as it is. A wider one loses its trailing
// blanks and is condensed just enough to fit, down to kMinTextScale; one
// that needs more prints, at that scale, as many characters as fit before
// an ellipsis. Never a character dropped without the ellipsis saying so.
TTextFit FitText(std::string_view text, int sizePt, bool bold, int32_t room);

}  // namespace carvina
