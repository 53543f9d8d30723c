#include "platform/report/quickrep.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/report/dataset_rows.h"
#include "platform/report/fontmetrics.h"
#include "platform/report/previewer.h"
#include "platform/sys/convert.h"

namespace carvina {

TQRPrintable::TQRPrintable(TQRBand* band) : TComponent(band), band_(band) {
  band->items_.push_back(this);
  if (band->Report()) Font = band->Report()->DefaultFont;
}

namespace {

// Appends the decimal digits of a whole number.
void AppendInteger(std::string& out, int64_t value) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

// A mask of zeros (and '#' for optional digits) pads a whole number to the
// count of zeros; any other mask prints the value as it is.
void ApplyNumberMask(const std::string& mask, int64_t value, std::string& out) {
  out.clear();
  size_t zeros = 0;
  for (char c : mask) {
    if (c == '0') ++zeros;
    else if (c != '#') return AppendInteger(out, value);
  }
  const bool negative = value < 0;
  char buf[24];
  const uint64_t magnitude = negative ? -static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const size_t digits = static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, magnitude).ptr - buf);
  if (negative) out += '-';
  if (digits < zeros) out.append(zeros - digits, '0');
  out.append(buf, digits);
}

// Parses "SUM(FIELD)" into FIELD.
std::string SumField(const std::string& expression) {
  std::string e;
  for (char c : expression)
    if (c != ' ') e += c;
  if (e.size() > 5 && StartsTextAscii(e, "sum(") && e.back() == ')')
    return e.substr(4, e.size() - 5);
  throw EReportError("Expressão não suportada: " + expression);
}

TReportRows& NeedRows(TQuickRep& report) {
  if (!report.Rows()) throw EReportError(report.Name() + ": sem conjunto de dados");
  return *report.Rows();
}

}  // namespace

void TQRDBText::Prepare(TQuickRep& report) { field_ = NeedRows(report).FieldIndex(DataField); }

std::string TQRDBText::Value(TQuickRep& report) {
  std::string out;
  ValueInto(report, out);
  return out;
}

void TQRDBText::ValueInto(TQuickRep& report, std::string& out) {
  TReportRows& rows = NeedRows(report);
  if (rows.Eof()) return out.clear();
  if (Mask.empty()) return rows.ReadText(field_, out);  // "" for null
  if (rows.IsNull(field_)) return out.clear();
  ApplyNumberMask(Mask, rows.AsInteger(field_), out);
}

void TQRExpr::Prepare(TQuickRep& report) {
  field_ = NeedRows(report).FieldIndex(SumField(Expression));
  Reset();
}

void TQRExpr::Accumulate(TQuickRep& report) {
  TReportRows& rows = NeedRows(report);
  if (!rows.IsNull(field_)) sum_ += rows.AsInteger(field_);
  ++count_;
}

std::string TQRExpr::Value(TQuickRep&) { return std::to_string(sum_); }

void TQRExpr::ValueInto(TQuickRep&, std::string& out) {
  out.clear();
  AppendInteger(out, sum_);
}

std::string TQRSysData::Value(TQuickRep& report) {
  std::string out;
  ValueInto(report, out);
  return out;
}

void TQRSysData::ValueInto(TQuickRep& report, std::string& out) {
  out.assign(Text);
  switch (Data) {
    case TQRSysDataType::Date: out += DateToStr(report.PrintDate()); break;
    case TQRSysDataType::PageNumber: AppendInteger(out, report.PageNumber()); break;
  }
}

TQRBand::TQRBand(TQuickRep* report, TQRBandType type, int32_t heightUm)
    : TComponent(report), report_(report), type_(type), height_(heightUm), designHeight_(heightUm) {}

TQuickRep::TQuickRep(TComponent* owner) : TComponent(owner) {}
TQuickRep::~TQuickRep() = default;

TQRBand* TQuickRep::AddBand(const std::string& name, TQRBandType type, double heightMm) {
  TQRBand* band = new TQRBand(this, type, MmToUm(heightMm));
  band->SetName(name);
  bands_.push_back(band);
  return band;
}

TQRGroup* TQuickRep::AddGroup(const std::string& name, double heightMm) {
  TQRGroup* group = new TQRGroup(this, MmToUm(heightMm));
  group->SetName(name);
  bands_.push_back(group);
  return group;
}

TQRBand* TQuickRep::FindBand(TQRBandType type) const {
  for (TQRBand* b : bands_)
    if (b->BandType() == type) return b;
  return nullptr;
}

void TQuickRep::SetRows(TReportRows* rows) {
  ownedRows_.reset();
  rows_ = rows;
}

void TQuickRep::SetDataSet(TDataSet* dataSet) {
  rows_ = nullptr;
  ownedRows_.reset();
  if (dataSet) {
    ownedRows_ = std::make_unique<TDataSetRows>(dataSet);
    rows_ = ownedRows_.get();
  }
}

// Lays bands out down the page; a band that does not fit above the page
// footer goes to the top of the next page.
struct TQuickRep::Pager {
  TQuickRep& rep;
  TPreparedReport& out;
  TQRBand* header;
  TQRBand* footer;
  int32_t y = 0;
  int32_t bodyTop = 0;
  int32_t footerTop = 0;
  std::vector<TTextRun> runs;
  std::vector<std::string> texts;

  // The run of one item's text for the current row, at its place in the
  // band. Written field by field where it is kept: a run built aside and
  // copied in is read back before its parts have been stored.
  void Place(TTextRun& run, TQRPrintable* item, const std::string& value, int32_t bandTop, int32_t bandHeight) {
    const int32_t left = rep.Page.LeftMargin;
    const int32_t width = rep.BandWidthUm();
    const TReportFont& f = item->Font;
    run.Width = TextWidthUm(value, f.Size, f.Bold);
    run.Height = LineHeightUm(f.Size);
    run.Scale = kFullTextScale;
    int32_t x = item->X;
    switch (item->Alignment) {
      case TQRAlignment::Left: x = item->AlignToBand ? 0 : item->X; break;
      case TQRAlignment::Right: x = (item->AlignToBand ? width : item->X) - run.Width; break;
      case TQRAlignment::Center: x = (item->AlignToBand ? width / 2 : item->X) - run.Width / 2; break;
    }
    run.X = left + x;
    run.Y = bandTop + item->Y;
    run.Baseline = run.Y + AscentUm(f.Size);
    run.ClipX = left;
    run.ClipY = bandTop;
    run.ClipWidth = width;
    run.ClipHeight = bandHeight;
    run.Font = &f;
    run.Opaque = !item->Transparent;
    run.BackColor = item->Color;
  }

  // Prints the text in the room the run has, condensed or cut short with
  // an ellipsis (FitText); a right-aligned run keeps its right edge.
  static void Fit(TTextRun& run, std::string& text, int32_t room, bool keepRight) {
    const TTextFit fit = FitText(text, run.Font->Size, run.Font->Bold, room);
    text.resize(fit.Keep);
    if (fit.Ellipsis) text += kEllipsis;
    if (keepRight) run.X += run.Width - fit.Width;
    run.Width = fit.Width;
    run.Scale = fit.Scale;
  }

  // The data texts of a band keep to their room: a left-aligned one ends a
  // blank's width before the next item begins (or at the band's edge), a
  // right-aligned one starts as far after the item on its left (or at the
  // band's edge). Whatever its length, the value prints whole and apart
  // from its neighbours, or visibly shortened; never over the next column,
  // never cut silently. Texts that fit are left as they are.
  void FitDataTexts(TQRBand* band, size_t count) {
    const int32_t left = rep.Page.LeftMargin;
    const int32_t right = left + rep.BandWidthUm();
    for (size_t i = 0; i < count; ++i) {
      if (!band->dataText_[i] || band->Items()[i]->Alignment != TQRAlignment::Left) continue;
      TTextRun& run = runs[i];
      const int32_t gap = TextWidthUm(" ", run.Font->Size, run.Font->Bold);
      int32_t next = right, edge = right;
      for (size_t j = 0; j < count; ++j)
        if (j != i && runs[j].X > run.X && runs[j].X < next) next = runs[j].X, edge = next - gap;
      // Nothing of the run is drawn past the next item.
      run.ClipWidth = std::max(0, std::min(run.ClipX + run.ClipWidth, next) - run.ClipX);
      Fit(run, texts[i], edge - run.X, false);
    }
    for (size_t i = 0; i < count; ++i) {
      if (!band->dataText_[i] || band->Items()[i]->Alignment != TQRAlignment::Right) continue;
      TTextRun& run = runs[i];
      const int32_t end = run.X + run.Width;
      const int32_t gap = TextWidthUm(" ", run.Font->Size, run.Font->Bold);
      int32_t start = left;
      for (size_t j = 0; j < count; ++j)
        if (j != i && band->Items()[j]->Alignment == TQRAlignment::Left && runs[j].X < end && runs[j].Width > 0)
          start = std::max(start, runs[j].X + runs[j].Width + gap);
      Fit(run, texts[i], end - start, true);
    }
  }

  void PrintBand(TQRBand* band) {
    const int32_t left = rep.Page.LeftMargin;
    const int32_t width = rep.BandWidthUm();
    const int32_t height = band->HeightUm();
    const std::vector<TQRPrintable*>& items = band->Items();
    // Kept from band to band: a long report prints many thousands, and
    // each text's buffer is reused for the same item's next value.
    if (runs.size() < items.size()) runs.resize(items.size());
    if (texts.size() < items.size()) texts.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      std::string& value = texts[i];
      items[i]->ValueInto(rep, value);
      if (items[i]->OnPrint) items[i]->OnPrint(*items[i], value);
      Place(runs[i], items[i], value, y, height);
    }
    FitDataTexts(band, items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      TTextRun& run = runs[i];
      run.Text = texts[i];
      // An item wholly outside its band (a band of no height) shows nothing.
      const bool visible = height > 0 && run.Width > 0 && run.Y < y + height &&
                           run.X < left + width && run.X + run.Width > left;
      if (visible) out.AddRun(run);
    }
    for (TQRExpr* e : band->sums_)
      if (e->ResetAfterPrint) e->Reset();
    y += height;
  }

  void StartPage() {
    ++rep.pageNumber_;
    out.BeginPage();
    y = rep.Page.TopMargin;
    if (header) PrintBand(header);
    bodyTop = y;
  }

  void EndPage() {
    if (!footer) return;
    y = footerTop;
    PrintBand(footer);
  }

  // A band that does not fit starts a new page, unless the page has
  // nothing on it yet (a band taller than a page prints anyway).
  void PrintBody(TQRBand* band) {
    if (y + band->HeightUm() > footerTop && y > bodyTop) {
      EndPage();
      StartPage();
    }
    PrintBand(band);
  }
};

TPreparedReport TQuickRep::Prepare() {
  TPreparedReport out;
  out.Title = ReportTitle;
  out.Page = Page;
  pageNumber_ = 0;
  printDate_ = Clock ? Clock() : Date();
  for (TQRBand* b : bands_) b->height_ = b->designHeight_;

  TQRBand* detail = FindBand(TQRBandType::Detail);
  auto* group = static_cast<TQRGroup*>(FindBand(TQRBandType::GroupHeader));
  TQRBand* groupFooter = group ? group->FooterBand : nullptr;
  std::vector<TQRExpr*> exprs;
  for (TQRBand* b : bands_) {
    b->dataText_.clear();
    b->sums_.clear();
    for (TQRPrintable* item : b->Items()) {
      item->Prepare(*this);
      b->dataText_.push_back(dynamic_cast<TQRDBText*>(item) != nullptr);
      if (auto* e = dynamic_cast<TQRExpr*>(item)) {
        exprs.push_back(e);
        b->sums_.push_back(e);
      }
    }
  }

  Pager p{*this, out, FindBand(TQRBandType::PageHeader), FindBand(TQRBandType::PageFooter), 0, 0, 0, {}, {}};
  p.footerTop = Page.PaperHeight - Page.BottomMargin - (p.footer ? p.footer->HeightUm() : 0);

  TReportRows& rows = NeedRows(*this);
  int groupField = group ? rows.FieldIndex(group->Expression) : -1;
  rows.First();
  if (rows.Eof() && !PrintIfEmpty) return out;
  p.StartPage();
  bool inGroup = false;
  std::string groupValue, v;
  while (!rows.Eof()) {
    if (group) {
      rows.ReadText(groupField, v);
      if (!inGroup || v != groupValue) {
        if (inGroup && groupFooter) p.PrintBody(groupFooter);
        p.PrintBody(group);
        groupValue.swap(v);
        inGroup = true;
      }
    }
    for (TQRExpr* e : exprs) e->Accumulate(*this);
    if (detail) p.PrintBody(detail);
    rows.Next();
  }
  if (inGroup && groupFooter) p.PrintBody(groupFooter);
  p.EndPage();
  return out;
}

void TQuickRep::PreviewModal() {
  TPreparedReport prepared = Prepare();
  ReportPreviewer().Preview(prepared);
}

}  // namespace carvina
