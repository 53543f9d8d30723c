// The banded report: a report component with page header, group header,
// detail, group footer and page footer bands holding printed items. It
// paginates its rows into a TPreparedReport and hands that to the module's
// previewer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/prepared.h"
#include "platform/report/rows.h"
#include "platform/sys/component.h"
#include "platform/sys/datetime.h"

namespace carvina {

class TDataSet;
class TQuickRep;
class TQRBand;

enum class TQRBandType { PageHeader, GroupHeader, Detail, GroupFooter, PageFooter };
enum class TQRAlignment { Left, Center, Right };

// Screen units of a band's Height: 15 of them are 4.0 mm.
inline constexpr int32_t ScreenUnitsToUm(int units) { return units * 800 / 3; }
inline constexpr int UmToScreenUnits(int32_t um) { return (um * 3 + 400) / 800; }

// An item of a band: one line, sized to its text.
class TQRPrintable : public TComponent {
 public:
  explicit TQRPrintable(TQRBand* band);

  // Where the item sits in its band, µm. X is the left edge for left
  // alignment, the right edge for right alignment, the centre for centred
  // text; with AlignToBand the band's edges (or centre) take its place.
  int32_t X = 0, Y = 0;
  TQRAlignment Alignment = TQRAlignment::Left;
  bool AlignToBand = false;
  TReportFont Font;
  bool Transparent = true;
  TColor Color = clWhite;  // the background when not transparent

  // Run just before the item prints, with the text it is about to print;
  // the hook may change that text or other bands' heights.
  std::function<void(TQRPrintable& sender, std::string& value)> OnPrint;

  TQRBand* Band() const { return band_; }
  // The text the item prints for the current row.
  virtual std::string Value(TQuickRep& report) = 0;
  // The same text into a buffer the pagination keeps from band to band.
  virtual void ValueInto(TQuickRep& report, std::string& out) { out = Value(report); }
  // Once per report, before the first row: look up fields, clear sums.
  virtual void Prepare(TQuickRep&) {}

 private:
  TQRBand* band_;
};

class TQRLabel : public TQRPrintable {
 public:
  using TQRPrintable::TQRPrintable;
  std::string Caption;
  std::string Value(TQuickRep&) override { return Caption; }
  void ValueInto(TQuickRep&, std::string& out) override { out.assign(Caption); }
};

// A field of the report's rows; a Mask of zeros pads whole numbers to that
// many digits ("00000": 42 prints as "00042"). Its text keeps to its room
// in the band: condensed, or cut short with "…" (FitText).
class TQRDBText : public TQRPrintable {
 public:
  using TQRPrintable::TQRPrintable;
  std::string DataField;
  std::string Mask;
  std::string Value(TQuickRep& report) override;
  void ValueInto(TQuickRep& report, std::string& out) override;
  void Prepare(TQuickRep& report) override;

 private:
  int field_ = -1;
};

// "SUM(FIELD)" over the detail rows printed since the last reset; written
// as a whole number.
class TQRExpr : public TQRPrintable {
 public:
  using TQRPrintable::TQRPrintable;
  std::string Expression;
  bool ResetAfterPrint = false;
  std::string Value(TQuickRep& report) override;
  void ValueInto(TQuickRep& report, std::string& out) override;
  void Prepare(TQuickRep& report) override;
  // Called for every detail row; the report does it.
  void Accumulate(TQuickRep& report);
  void Reset() { sum_ = 0; count_ = 0; }
  int64_t Sum() const { return sum_; }
  // Detail rows summed since the last reset.
  int64_t Count() const { return count_; }

 private:
  int field_ = -1;
  int64_t sum_ = 0;
  int64_t count_ = 0;
};

enum class TQRSysDataType { Date, PageNumber };

class TQRSysData : public TQRPrintable {
 public:
  using TQRPrintable::TQRPrintable;
  TQRSysDataType Data = TQRSysDataType::Date;
  std::string Text;  // printed before the data
  std::string Value(TQuickRep& report) override;
  void ValueInto(TQuickRep& report, std::string& out) override;
};

class TQRBand : public TComponent {
 public:
  TQRBand(TQuickRep* report, TQRBandType type, int32_t heightUm);

  TQRBandType BandType() const { return type_; }
  TQuickRep* Report() const { return report_; }
  // Height in screen units, as event handlers set it.
  int Height() const { return UmToScreenUnits(height_); }
  void SetHeight(int screenUnits) { height_ = ScreenUnitsToUm(screenUnits); }
  int32_t HeightUm() const { return height_; }
  void SetHeightUm(int32_t um) { height_ = um; }
  int32_t DesignHeightUm() const { return designHeight_; }

  // Items in printing order; the band owns them.
  template <class T>
  T* Add(const std::string& name) {
    T* item = new T(this);
    item->SetName(name);
    return item;
  }
  const std::vector<TQRPrintable*>& Items() const { return items_; }

 private:
  friend class TQRPrintable;
  friend class TQuickRep;
  TQuickRep* report_;
  TQRBandType type_;
  int32_t height_;
  int32_t designHeight_;
  std::vector<TQRPrintable*> items_;
  // Fixed at each Prepare, so that printing a band asks no item its type:
  // which items are data texts (kept to their room in the band),
  // and the sums of the band.
  std::vector<char> dataText_;
  std::vector<TQRExpr*> sums_;
};

// A group header: a new group starts whenever the expression (a field
// name) gives another text than on the previous row.
class TQRGroup : public TQRBand {
 public:
  TQRGroup(TQuickRep* report, int32_t heightUm) : TQRBand(report, TQRBandType::GroupHeader, heightUm) {}
  std::string Expression;
  TQRBand* FooterBand = nullptr;
};

class TQuickRep : public TComponent {
 public:
  explicit TQuickRep(TComponent* owner = nullptr);
  ~TQuickRep() override;

  std::string ReportTitle;
  TPageSetup Page;
  TReportFont DefaultFont;
  bool PrintIfEmpty = true;
  // The date the date items print; the current date when not set.
  std::function<TDateTime()> Clock;

  // Bands, owned by the report. One of each kind (one group level).
  TQRBand* AddBand(const std::string& name, TQRBandType type, double heightMm);
  TQRGroup* AddGroup(const std::string& name, double heightMm);
  TQRBand* FindBand(TQRBandType type) const;
  int32_t BandWidthUm() const { return Page.PaperWidth - Page.LeftMargin - Page.RightMargin; }

  // The rows: a dataset (read from first to last, never opened or closed
  // here) or any other row source. Neither is owned.
  void SetDataSet(TDataSet* dataSet);
  void SetRows(TReportRows* rows);
  TReportRows* Rows() const { return rows_; }

  // Paginates the rows. Errors of the rows pass through.
  TPreparedReport Prepare();
  // Prepares and shows the pages in the module's previewer; returns when
  // the preview is closed.
  void PreviewModal();

  // While preparing: the page being filled (1-based) and the print date.
  int PageNumber() const { return pageNumber_; }
  TDateTime PrintDate() const { return printDate_; }

 private:
  struct Pager;
  std::vector<TQRBand*> bands_;
  TReportRows* rows_ = nullptr;
  std::unique_ptr<TReportRows> ownedRows_;
  int pageNumber_ = 0;
  TDateTime printDate_ = 0;
};

}  // namespace carvina
