// Arial text measures from a built-in width table, so that every page is
// laid out the same on every system whatever fonts it has. Liberation Sans
// has the same advance widths, so one table serves both faces.
//
// Lengths are whole micrometres: the page model is integer arithmetic only,
// which x87 and SSE builds compute alike.
#pragma once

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

int32_t TextWidthUm(std::string_view text, int sizePt, bool bold);
// The height of one line (ascent plus descent), as a label sized to its
// text takes.
int32_t LineHeightUm(int sizePt);
int32_t AscentUm(int sizePt);
// The underline: its top below the baseline, and its thickness.
int32_t UnderlineOffsetUm(int sizePt, bool bold);
int32_t UnderlineThicknessUm(int sizePt, bool bold);

}  // namespace carvina
