// The prepared report: its pages as lists of text runs placed in
// micrometres on the paper. Pagination fills it, renderers only draw it, so
// every renderer shows the same pages.
#pragma once

#include "platform/sys/colors.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/errors.h"

namespace carvina {

CARVINA_ERROR_CLASS(EReportError, ECarvina)

inline constexpr int32_t MmToUm(double mm) {
  return static_cast<int32_t>(mm >= 0 ? mm * 1000 + 0.5 : mm * 1000 - 0.5);
}
inline constexpr double UmToMm(int32_t um) { return um / 1000.0; }

struct TReportFont {
  std::string Name = "Arial";
  int Size = 10;  // points
  bool Bold = false;
  bool Underline = false;
  TColor Color = clBlack;
  bool operator==(const TReportFont&) const = default;
};

enum class TPaperOrientation { Portrait, Landscape };

struct TPageSetup {
  std::string PaperName = "A4";
  int32_t PaperWidth = 210000;   // µm, as the sheet lies in its orientation
  int32_t PaperHeight = 297000;
  TPaperOrientation Orientation = TPaperOrientation::Portrait;
  int32_t TopMargin = 0, BottomMargin = 0, LeftMargin = 0, RightMargin = 0;
};

// One line of text as it sits on the page. Coordinates from the paper's
// top-left corner.
struct TTextRun {
  int32_t X = 0, Y = 0;          // top-left of the text box
  int32_t Width = 0, Height = 0; // the text box: text width by line height
  // The glyphs' horizontal scale, per mille of the font's own widths: a
  // text condensed to fit its column has less than 1000.
  int32_t Scale = 1000;
  int32_t Baseline = 0;          // baseline, from the paper's top
  // The band the item belongs to; nothing is drawn outside it.
  int32_t ClipX = 0, ClipY = 0, ClipWidth = 0, ClipHeight = 0;
  const TReportFont* Font = nullptr;
  bool Opaque = false;           // the text box is filled with BackColor first
  TColor BackColor = clWhite;
  std::string_view Text;
};

class TPreparedReport {
 public:
  // Copies are whole: runs are stored with font indexes and text offsets,
  // and PageRuns points into the copy's own tables.
  //
  // Runs and texts are kept in blocks of fixed size rather than in one
  // growing array: a long report never copies what it holds so far nor
  // needs one large free range of the (32-bit) address space, and the
  // blocks come from the heap, where the pages of a report freed earlier
  // are reused without faulting in fresh ones.
  std::string Title;
  TPageSetup Page;

  int PageCount() const { return static_cast<int>(pageStarts_.size()); }
  // The runs of one page (0-based) in drawing order; the texts point into
  // the report and live as long as it does.
  std::vector<TTextRun> PageRuns(int page) const;
  // The texts of one page, top to bottom and left to right, one line per
  // baseline with the runs joined by a blank: what the tests compare.
  std::string PageText(int page) const;

  // Building, for the pagination.
  void Clear();  // keeps the blocks for the next pagination
  void BeginPage();
  void AddRun(const TTextRun& run);  // run.Text is copied
  int FontIndex(const TReportFont& font);

 private:
  struct Stored {
    int32_t X, Y, Width, Height, Baseline;
    int32_t ClipX, ClipY, ClipWidth, ClipHeight;
    uint32_t TextBlock, TextOffset, TextLength;
    uint16_t Font;
    uint16_t Scale;
    bool Opaque;
    TColor BackColor;
  };
  // Below the C runtime's threshold for allocating straight from the
  // system, so that they come from (and go back to) the heap.
  static constexpr size_t kRunsPerBlock = 1024;
  static constexpr size_t kTextBlockBytes = 32 * 1024;
  const Stored& Run(size_t i) const { return runs_[i / kRunsPerBlock][i % kRunsPerBlock]; }
  std::vector<TReportFont> fonts_;
  size_t lastFont_ = 0;  // runs come in long stretches of one font
  std::vector<std::vector<Stored>> runs_;
  size_t runCount_ = 0;
  std::vector<size_t> pageStarts_;
  std::vector<std::string> text_;
  size_t textBlock_ = 0;  // the block new texts go to
};

}  // namespace carvina
