#include "platform/report/fontmetrics.h"

#include <algorithm>

namespace carvina {
namespace {

// Advance widths of Liberation Sans (and Arial) Regular and Bold for the 256
// Windows-1252 codes; codes without a glyph take the width of the missing
// glyph box.
const uint16_t kRegular[256] = {
    1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536,
    1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536,
    569, 569, 727, 1139, 1139, 1821, 1366, 391, 682, 682, 797, 1196, 569, 682, 569, 569,
    1139, 1139, 1139, 1139, 1139, 1139, 1139, 1139, 1139, 1139, 569, 569, 1196, 1196, 1196, 1139,
    2079, 1366, 1366, 1479, 1479, 1366, 1251, 1593, 1479, 569, 1024, 1366, 1139, 1706, 1479, 1593,
    1366, 1593, 1479, 1366, 1251, 1479, 1366, 1933, 1366, 1366, 1251, 569, 569, 569, 961, 1139,
    682, 1139, 1139, 1024, 1139, 1139, 569, 1139, 1139, 455, 455, 1024, 455, 1706, 1139, 1139,
    1139, 1139, 682, 1024, 569, 1139, 1024, 1479, 1024, 1024, 1024, 684, 532, 684, 1196, 1536,
    1139, 1536, 455, 1139, 682, 2048, 1139, 1139, 682, 2048, 1366, 682, 2048, 1536, 1251, 1536,
    1536, 455, 455, 682, 682, 717, 1139, 2048, 682, 2048, 1024, 682, 1933, 1536, 1024, 1366,
    569, 682, 1139, 1139, 1139, 1139, 532, 1139, 682, 1509, 758, 1139, 1196, 682, 1509, 1131,
    819, 1124, 682, 682, 682, 1180, 1100, 569, 682, 682, 748, 1139, 1708, 1708, 1708, 1251,
    1366, 1366, 1366, 1366, 1366, 1366, 2048, 1479, 1366, 1366, 1366, 1366, 569, 569, 569, 569,
    1479, 1479, 1593, 1593, 1593, 1593, 1593, 1196, 1593, 1479, 1479, 1479, 1479, 1366, 1366, 1251,
    1139, 1139, 1139, 1139, 1139, 1139, 1821, 1024, 1139, 1139, 1139, 1139, 569, 569, 569, 569,
    1139, 1139, 1139, 1139, 1139, 1139, 1139, 1124, 1251, 1139, 1139, 1139, 1139, 1024, 1139, 1024,
};
const uint16_t kBold[256] = {
    1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536,
    1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536,
    569, 682, 971, 1139, 1139, 1821, 1479, 487, 682, 682, 797, 1196, 569, 682, 569, 569,
    1139, 1139, 1139, 1139, 1139, 1139, 1139, 1139, 1139, 1139, 682, 682, 1196, 1196, 1196, 1251,
    1997, 1479, 1479, 1479, 1479, 1366, 1251, 1593, 1479, 569, 1139, 1479, 1251, 1706, 1479, 1593,
    1366, 1593, 1479, 1366, 1251, 1479, 1366, 1933, 1366, 1366, 1251, 682, 569, 682, 1196, 1139,
    682, 1139, 1251, 1139, 1251, 1139, 682, 1251, 1251, 569, 569, 1139, 569, 1821, 1251, 1251,
    1251, 1251, 797, 1139, 682, 1251, 1139, 1593, 1139, 1139, 1024, 797, 573, 797, 1196, 1536,
    1139, 1536, 569, 1139, 1024, 2048, 1139, 1139, 682, 2048, 1366, 682, 2048, 1536, 1251, 1536,
    1536, 569, 569, 1024, 1024, 717, 1139, 2048, 682, 2048, 1139, 682, 1933, 1536, 1024, 1366,
    569, 682, 1139, 1139, 1139, 1139, 573, 1139, 682, 1509, 758, 1139, 1196, 682, 1509, 1131,
    819, 1124, 682, 682, 682, 1180, 1139, 569, 682, 682, 748, 1139, 1708, 1708, 1708, 1251,
    1479, 1479, 1479, 1479, 1479, 1479, 2048, 1479, 1366, 1366, 1366, 1366, 569, 569, 569, 569,
    1479, 1479, 1593, 1593, 1593, 1593, 1593, 1196, 1593, 1479, 1479, 1479, 1479, 1366, 1366, 1251,
    1139, 1139, 1139, 1139, 1139, 1139, 1821, 1139, 1139, 1139, 1139, 1139, 569, 569, 569, 569,
    1251, 1251, 1251, 1251, 1251, 1251, 1251, 1124, 1251, 1251, 1251, 1251, 1251, 1139, 1251, 1139,
};

// Liberation Sans underline, centre below the baseline and thickness.
constexpr int kUnderlineCentre = 142;
constexpr int kUnderlineThickRegular = 150;
constexpr int kUnderlineThickBold = 215;

}  // namespace

int ArialAdvance(unsigned char c, bool bold) { return bold ? kBold[c] : kRegular[c]; }

int64_t ArialTextUnits(std::string_view text, bool bold) {
  const uint16_t* table = bold ? kBold : kRegular;
  int64_t units = 0;
  for (unsigned char c : text) units += table[c];
  return units;
}

int32_t ScaledUnitsToUm(int64_t units, int sizePt, int scale) {
  // 1 pt = 25400/72 µm; one em at sizePt points holds 2048 units.
  const int64_t num = units * sizePt * 25400 * scale;
  const int64_t den = int64_t{72} * kArialUnitsPerEm * kFullTextScale;
  return static_cast<int32_t>(num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den));
}

int32_t FontUnitsToUm(int64_t units, int sizePt) { return ScaledUnitsToUm(units, sizePt, kFullTextScale); }

int32_t TextWidthUm(std::string_view text, int sizePt, bool bold) {
  return FontUnitsToUm(ArialTextUnits(text, bold), sizePt);
}

int32_t LineHeightUm(int sizePt) { return FontUnitsToUm(kArialAscent + kArialDescent, sizePt); }

int32_t AscentUm(int sizePt) { return FontUnitsToUm(kArialAscent, sizePt); }

int32_t UnderlineOffsetUm(int sizePt, bool bold) {
  const int thick = bold ? kUnderlineThickBold : kUnderlineThickRegular;
  return FontUnitsToUm(kUnderlineCentre - thick / 2, sizePt);
}

int32_t UnderlineThicknessUm(int sizePt, bool bold) {
  return FontUnitsToUm(bold ? kUnderlineThickBold : kUnderlineThickRegular, sizePt);
}

TTextFit FitText(std::string_view text, int sizePt, bool bold, int32_t room) {
  TTextFit fit;
  const int64_t whole = ArialTextUnits(text, bold);
  fit.Width = FontUnitsToUm(whole, sizePt);
  fit.Keep = text.size();
  if (fit.Width <= room) return fit;

  // Blanks at the end print nothing: a padded column value is measured
  // by its last visible character.
  size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  const int64_t units = ArialTextUnits(text.substr(0, n), bold);
  fit.Keep = n;
  fit.Width = FontUnitsToUm(units, sizePt);
  if (fit.Width <= room) return fit;

  // The widest scale that fits: the estimate, then corrected for rounding.
  if (room > 0) {
    const int64_t perScale = units * sizePt * 25400;
    int scale = static_cast<int>(std::min<int64_t>(
        kFullTextScale, int64_t{room} * 72 * kArialUnitsPerEm * kFullTextScale / perScale));
    while (scale < kFullTextScale && ScaledUnitsToUm(units, sizePt, scale + 1) <= room) ++scale;
    while (scale >= kMinTextScale && ScaledUnitsToUm(units, sizePt, scale) > room) --scale;
    if (scale >= kMinTextScale) {
      fit.Scale = scale;
      fit.Width = ScaledUnitsToUm(units, sizePt, scale);
      return fit;
    }
  }

  // Cut short at the floor: the longest beginning (without blanks at its
  // end) that leaves room for the ellipsis.
  fit.Scale = kMinTextScale;
  fit.Ellipsis = true;
  const int64_t ellipsis = ArialAdvance(static_cast<unsigned char>(kEllipsis), bold);
  int64_t sum = 0;
  size_t keep = 0;
  for (size_t i = 0; i < n; ++i) {
    sum += ArialAdvance(static_cast<unsigned char>(text[i]), bold);
    if (ScaledUnitsToUm(sum + ellipsis, sizePt, kMinTextScale) > room) break;
    keep = i + 1;
  }
  while (keep > 0 && text[keep - 1] == ' ') --keep;
  fit.Keep = keep;
  fit.Width = ScaledUnitsToUm(ArialTextUnits(text.substr(0, keep), bold) + ellipsis, sizePt, kMinTextScale);
  if (fit.Width > room) {  // not even the ellipsis has room
    fit.Ellipsis = false;
    fit.Width = 0;
  }
  return fit;
}

}  // namespace carvina
