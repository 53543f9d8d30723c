// report-paginate: the city layout over 100 000 customers (about 2 700
// pages), paginated and its first page written as PDF; compared with
// fetching the same rows in direct mode.
//
// The anchor, fetch-direct, is the time to fetch the customers of the bench
// database (CARVINA_BENCH_DB, seeded with 100 000) through the Firebird
// client into a client dataset; those rows are then the ones paginated.
// Without the Firebird layer or the database, CARVINA_BENCH_FETCH_DIRECT_MS
// may give the anchor in milliseconds, the rows are made up here, and
// without either the anchor is reported as n/a.
#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "platform/db/dataset.h"
#include "platform/report/canvas_cairo.h"
#include "platform/report/fontmetrics.h"
#include "platform/report/quickrep.h"
#include "platform/sys/datetime.h"
#include "reports/Relatorio.h"
#include "tests/db/field_def.h"
#ifdef CARVINA_BENCH_HAS_IB
#include "platform/ib/ibdatabase.h"
#include "platform/ib/ibquery.h"
#endif

using namespace carvina;
using carvina::bench::Env;
using carvina::bench::Ms;

namespace {

constexpr int kRows = 100000;

using dbtest::Def;

// Customers ordered by city, one to three in each (1,1,2,3,1,2 in turn).
TPacketPtr Customers() {
  TPacketBuilder b({Def("CODIGO", ftInteger), Def("NOME_RAZAO", ftString, 30), Def("ENDERECO", ftString, 30),
                    Def("BAIRRO", ftString, 15), Def("CIDADE", ftString, 30), Def("UF", ftString, 2),
                    Def("TELEFONE_COMERCIAL", ftString, 14)});
  b.Reserve(kRows);
  const int sizes[] = {1, 1, 2, 3, 1, 2};
  int city = 0, left = sizes[0];
  char buf[64];
  for (int i = 0; i < kRows; ++i) {
    if (left == 0) left = sizes[++city % 6];
    --left;
    b.BeginRow();
    b.SetInt(0, i + 1);
    std::snprintf(buf, sizeof buf, "CLIENTE NÚMERO %d LTDA", i + 1);
    b.SetBytes(1, buf);
    std::snprintf(buf, sizeof buf, "RUA SÃO JOÃO, %d", i % 997);
    b.SetBytes(2, buf);
    b.SetBytes(3, i % 3 ? "CENTRO" : "JARDIM AMÉRICA");
    std::snprintf(buf, sizeof buf, "CIDADE %06d", city);
    b.SetBytes(4, buf);
    b.SetBytes(5, "SP");
    std::snprintf(buf, sizeof buf, "(11) %04d-%04d", i % 10000, (i * 7) % 10000);
    b.SetBytes(6, buf);
    b.EndRow();
  }
  return b.Finish();
}

std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// Fetches the same rows again, in place; its time in seconds.
std::function<double()> refetch;

// Milliseconds to fetch every customer in direct mode into the dataset; 0
// when there is no database to fetch from.
double FetchDirect(TClientDataSet*& rows) {
#ifdef CARVINA_BENCH_HAS_IB
  // Kept to the end of the process and never destroyed: the Firebird client
  // tears down its own state at exit, after which no attachment may detach.
  static TIBDatabase& db = *new TIBDatabase;
  static TIBTransaction& tr = *new TIBTransaction;
  static TIBClientDataSet& ds = *new TIBClientDataSet;
  if (Env("CARVINA_BENCH_DB").empty()) return 0;
  try {
    db.SetDatabaseName(Env("CARVINA_BENCH_DB"));
    db.Params().Add("user_name=" + Env("CARVINA_FB_USER"));
    db.Params().Add("password=" + Env("CARVINA_FB_PASSWORD"));
    db.Params().Add("lc_ctype=WIN1252");
    tr.SetDefaultDatabase(&db);
    db.Open();
    ds.SetDBConnection(&db);
    ds.SetDBTransaction(&tr);
    ds.SetCommandText("SELECT * FROM CLIENTES ORDER BY CIDADE, BAIRRO, ENDERECO");
    auto t0 = std::chrono::steady_clock::now();
    ds.Open();
    const double ms = Ms(std::chrono::steady_clock::now() - t0);
    tr.Commit();
    refetch = [] {
      ds.Close();
      auto t = std::chrono::steady_clock::now();
      ds.Open();
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
      tr.Commit();
      return s;
    };
    std::printf("fetch-direct: %d rows in %.1f ms\n", ds.RecordCount(), ms);
    if (ds.RecordCount() == 0) return 0;
    rows = &ds;
    return ms;
  } catch (const Exception& e) {
    std::printf("fetch-direct: not measured: %s\n", e.what());
    return 0;
  }
#else
  (void)rows;
  return 0;
#endif
}

double anchorFetch = 0;

void Line(const std::string& name, double value, const std::string& unit, const std::string& anchor,
          const char* anchorEnv, const std::string& target) {
  const char* a = std::getenv(anchorEnv);
  const double anchorValue = anchorFetch > 0 ? anchorFetch : a ? std::atof(a) : 0;
  const bool haveAnchor = anchorValue > 0;
  std::printf("bench %s value=%s %s anchor=%s anchor_value=%s %s ratio=%s target=%s\n", name.c_str(),
              Num(value).c_str(), unit.c_str(), anchor.c_str(), haveAnchor ? Num(anchorValue).c_str() : "n/a",
              unit.c_str(), haveAnchor ? Num(value / anchorValue).c_str() : "n/a", target.c_str());
}


// The floor of report-paginate: the city layout's runs, with the same
// widths and page breaks, laid out by one direct loop over the packet's
// cells. The geometry (positions, fonts, heights) is read off the layout's
// bands once; the loop knows the layout's shape: page header, a heading per
// city, a detail line per customer (its data texts kept to their room,
// as the engine keeps them), the city's footer, page footer.
class TFloorLayout {
 public:
  TFloorLayout(const TQuickRep& rep, const TPacket& rows) : rep_(rep), rows_(rows) {
    header_ = Band(rep.FindBand(TQRBandType::PageHeader));
    auto* g = static_cast<TQRGroup*>(rep.FindBand(TQRBandType::GroupHeader));
    group_ = Band(g);
    groupField_ = Column(g->Expression);
    footer_ = Band(g->FooterBand);
    detail_ = Band(rep.FindBand(TQRBandType::Detail));
    detail_.cut = true;
    group_.cut = true;
    page_ = Band(rep.FindBand(TQRBandType::PageFooter));
  }

  int Paginate(TPreparedReport& out) {
    out.Clear();
    out.Page = rep_.Page;
    date_ = DateToStr(Date());
    pageNumber_ = 0;
    footerTop_ = rep_.Page.PaperHeight - rep_.Page.BottomMargin - page_.height;
    StartPage(out);
    std::string_view city;
    sum_ = count_ = 0;
    const size_t n = rows_.RowCount();
    for (size_t r = 0; r < n; ++r) {
      const TCell c = rows_.Cell(r, groupField_);
      if (r == 0 || c.Bytes != city) {
        if (r > 0) Body(out, footer_, r);
        Body(out, group_, r);
        city = c.Bytes;
      }
      sum_ += rows_.Cell(r, sumField_).Int;
      ++count_;
      Body(out, detail_, r);
    }
    if (n) Body(out, footer_, n - 1);
    y_ = footerTop_;
    Print(out, page_, n ? n - 1 : 0);
    return out.PageCount();
  }

 private:
  enum TKind { kLabel, kField, kMasked, kSum, kDate, kPage };
  struct TItem {
    TKind kind;
    int col = 0;
    size_t zeros = 0;
    std::string text;
    const TQRPrintable* item;
  };
  struct TBandItems {
    int32_t height = 0;
    bool cut = false;
    std::vector<TItem> items;
  };

  int Column(const std::string& name) const {
    auto same = [](const std::string& a, const std::string& b) {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
          return false;
      return true;
    };
    for (size_t i = 0; i < rows_.Fields().size(); ++i)
      if (same(rows_.Fields()[i].Name, name)) return static_cast<int>(i);
    return 0;
  }

  TBandItems Band(const TQRBand* band) {
    TBandItems b;
    b.height = band->HeightUm();
    for (const TQRPrintable* it : band->Items()) {
      TItem i{kLabel, 0, 0, {}, it};
      if (auto* l = dynamic_cast<const TQRLabel*>(it)) {
        i.text = l->Caption;
      } else if (auto* d = dynamic_cast<const TQRDBText*>(it)) {
        i.kind = d->Mask.empty() ? kField : kMasked;
        i.col = Column(d->DataField);
        i.zeros = d->Mask.size();
      } else if (auto* e = dynamic_cast<const TQRExpr*>(it)) {
        i.kind = kSum;
        sumField_ = Column(e->Expression.substr(4, e->Expression.size() - 5));
      } else if (auto* sd = dynamic_cast<const TQRSysData*>(it)) {
        i.kind = sd->Data == TQRSysDataType::Date ? kDate : kPage;
        i.text = sd->Text;
      }
      b.items.push_back(std::move(i));
    }
    return b;
  }

  void StartPage(TPreparedReport& out) {
    ++pageNumber_;
    out.BeginPage();
    y_ = rep_.Page.TopMargin;
    Print(out, header_, 0);
    bodyTop_ = y_;
  }

  void Body(TPreparedReport& out, const TBandItems& b, size_t row) {
    if (y_ + b.height > footerTop_ && y_ > bodyTop_) {
      y_ = footerTop_;
      Print(out, page_, row);
      StartPage(out);
    }
    Print(out, b, row);
  }

  void Print(TPreparedReport& out, const TBandItems& b, size_t row) {
    const int32_t left = rep_.Page.LeftMargin, width = rep_.BandWidthUm();
    const size_t n = b.items.size();
    if (runs_.size() < n) runs_.resize(n), nums_.resize(n);
    for (size_t k = 0; k < n; ++k) {
      const TItem& i = b.items[k];
      std::string_view text;
      char* num = nums_[k].data();
      switch (i.kind) {
        case kLabel: text = i.text; break;
        case kField: text = rows_.Cell(row, static_cast<size_t>(i.col)).Bytes; break;
        case kMasked: {
          const TCell c = rows_.Cell(row, static_cast<size_t>(i.col));
          text = c.Null ? std::string_view() : std::string_view(num, static_cast<size_t>(std::snprintf(num, 32, "%0*lld", static_cast<int>(i.zeros), static_cast<long long>(c.Int))));
          break;
        }
        case kSum:
          text = std::string_view(num, static_cast<size_t>(std::snprintf(num, 32, "%lld", static_cast<long long>(sum_))));
          sum_ = count_ = 0;
          break;
        case kDate: dateText_ = i.text + date_; text = dateText_; break;
        case kPage: pageText_ = i.text + std::to_string(pageNumber_); text = pageText_; break;
      }
      const TQRPrintable& it = *i.item;
      const TReportFont& f = it.Font;
      TTextRun& run = runs_[k];
      run.Width = TextWidthUm(text, f.Size, f.Bold);
      run.Height = LineHeightUm(f.Size);
      run.Scale = kFullTextScale;
      int32_t x = it.X;
      if (it.Alignment == TQRAlignment::Left) x = it.AlignToBand ? 0 : it.X;
      else if (it.Alignment == TQRAlignment::Right) x = (it.AlignToBand ? width : it.X) - run.Width;
      else x = (it.AlignToBand ? width / 2 : it.X) - run.Width / 2;
      run.X = left + x;
      run.Y = y_ + it.Y;
      run.Baseline = run.Y + AscentUm(f.Size);
      run.ClipX = left;
      run.ClipY = y_;
      run.ClipWidth = width;
      run.ClipHeight = b.height;
      run.Font = &f;
      run.Opaque = !it.Transparent;
      run.BackColor = it.Color;
      run.Text = text;
    }
    if (b.cut) {
      // Data texts keep to their room: condensed or shortened (FitText),
      // left-aligned ones a blank before the next item, the right-aligned
      // code from the band's edge.
      if (fitted_.size() < n) fitted_.resize(n);
      for (size_t k = 0; k < n; ++k) {
        const TQRPrintable& it = *b.items[k].item;
        if (b.items[k].kind != kField && b.items[k].kind != kMasked) continue;
        TTextRun& run = runs_[k];
        int32_t room;
        const bool right = it.Alignment == TQRAlignment::Right;
        if (it.Alignment == TQRAlignment::Left) {
          int32_t next = left + width, edge = next;
          for (size_t j = 0; j < n; ++j)
            if (j != k && runs_[j].X > run.X && runs_[j].X < next)
              next = runs_[j].X, edge = next - TextWidthUm(" ", run.Font->Size, run.Font->Bold);
          run.ClipWidth = std::max(0, std::min(run.ClipX + run.ClipWidth, next) - run.ClipX);
          room = edge - run.X;
        } else if (right) {
          room = run.X + run.Width - left;  // nothing on its left in the city layout
        } else {
          continue;
        }
        const TTextFit fit = FitText(run.Text, run.Font->Size, run.Font->Bold, room);
        if (fit.Ellipsis) {
          fitted_[k].assign(run.Text.substr(0, fit.Keep));
          fitted_[k] += kEllipsis;
          run.Text = fitted_[k];
        } else {
          run.Text = run.Text.substr(0, fit.Keep);
        }
        if (right) run.X += run.Width - fit.Width;
        run.Width = fit.Width;
        run.Scale = fit.Scale;
      }
    }
    for (size_t k = 0; k < n; ++k)
      if (const TTextRun& run = runs_[k]; b.height > 0 && run.Width > 0 && run.Y < y_ + b.height && run.X < left + width && run.X + run.Width > left)
        out.AddRun(run);
    y_ += b.height;
  }

  const TQuickRep& rep_;
  const TPacket& rows_;
  TBandItems header_, group_, footer_, detail_, page_;
  int groupField_ = 0, sumField_ = 0;
  int32_t y_ = 0, bodyTop_ = 0, footerTop_ = 0;
  int pageNumber_ = 0;
  int64_t sum_ = 0, count_ = 0;
  std::string date_, dateText_, pageText_;
  std::vector<TTextRun> runs_;  // one band's runs before the cut
  std::vector<std::string> fitted_;  // texts shortened with an ellipsis
  std::vector<std::array<char, 32>> nums_;  // their numbers' digits
};

// The first page (0-based) whose runs differ in place, size, clip, font or
// text; -1 when every page is the same.
int FirstDifferentPage(const TPreparedReport& a, const TPreparedReport& b) {
  for (int p = 0; p < std::max(a.PageCount(), b.PageCount()); ++p) {
    const std::vector<TTextRun> ra = a.PageRuns(p), rb = b.PageRuns(p);
    if (ra.size() != rb.size()) return p;
    for (size_t i = 0; i < ra.size(); ++i) {
      const TTextRun &x = ra[i], &y = rb[i];
      if (x.X != y.X || x.Y != y.Y || x.Width != y.Width || x.Height != y.Height || x.Scale != y.Scale || x.Baseline != y.Baseline ||
          x.ClipX != y.ClipX || x.ClipY != y.ClipY || x.ClipWidth != y.ClipWidth || x.ClipHeight != y.ClipHeight ||
          !(*x.Font == *y.Font) || x.Opaque != y.Opaque || x.BackColor != y.BackColor || x.Text != y.Text)
        return p;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  carvina::bench::Figures(argc, argv, true, {"report-paginate", "report-paginate-floor", "report-pdf-page"});
  if (!carvina::bench::AnyWanted({"report-paginate", "report-paginate-floor", "report-pdf-page"})) return 0;
  TClientDataSet made;
  TClientDataSet* clientes = nullptr;
  anchorFetch = FetchDirect(clientes);
  if (!clientes) {
    made.SetData(Customers());
    clientes = &made;
  }
  TClientDataSet individual;
  Tform_Relatorio form(nullptr, clientes, &individual);

  const std::string pdf = (std::filesystem::temp_directory_path() / "carvina-report-bench.pdf").string();
  int pages = 0, floorPages = 0;
  TPreparedReport kept, floorOut;
  const TPacketPtr packet = clientes->Data();
  TFloorLayout floor(*form.QuickRep1, *packet);
  std::vector<std::function<double()>> contenders = {
      [&] {
        TPreparedReport r = form.QuickRep1->Prepare();
        WriteReportPdf(r, pdf, 0, 1);
        pages = r.PageCount();
        return -1.0;
      },
      [&] {
        kept = form.QuickRep1->Prepare();
        return -1.0;
      },
      [&] {
        floorPages = floor.Paginate(floorOut);
        return -1.0;
      }};
  if (refetch) contenders.push_back(refetch);
  const std::vector<bench::TSpread> t = bench::Interleave(5, contenders);
  if (const int differs = FirstDifferentPage(floorOut, kept); floorPages != pages || differs >= 0) {
    std::fprintf(stderr, "report_paginate: the floor's pages differ from the layout's (%d against %d, page %d)\n",
                 floorPages, pages, differs + 1);
    return 1;
  }
  const double paginate = t[0].min;
  std::printf("report-paginate: %d rows, %d pages, %.1f ms\n", clientes->RecordCount(), pages, paginate);
  if (refetch) {
    if (bench::Wanted("report-paginate")) bench::Line("report-paginate", t[0], "ms", "fetch-direct", t[3], 0.1);
  } else {
    Line("report-paginate", paginate, "ms", "fetch-direct", "CARVINA_BENCH_FETCH_DIRECT_MS", "0.1");
  }
  if (bench::Wanted("report-paginate-floor"))
    bench::Line("report-paginate-floor", t[1], "ms", "direct-layout-loop", t[2], 3);

  // PDF output of the prepared pages: time per page against the time the
  // pagination spent per page.
  const int pdfPages = std::min(pages, 500);
  auto t0 = std::chrono::steady_clock::now();
  WriteReportPdf(kept, pdf, 0, pdfPages);
  const double pdfMs = Ms(std::chrono::steady_clock::now() - t0);
  const double perPage = pdfMs / pdfPages;
  const double paginatePerPage = paginate / std::max(pages, 1);
  std::printf("report-pdf: %d pages in %.1f ms, %.0f pages/s\n", pdfPages, pdfMs, 1000.0 * pdfPages / pdfMs);
  if (bench::Wanted("report-pdf-page"))
    std::printf("bench report-pdf-page value=%s ms anchor=report-paginate-page anchor_value=%s ms ratio=%s target=n/a\n",
              Num(perPage).c_str(), Num(paginatePerPage).c_str(), Num(perPage / paginatePerPage).c_str());
  std::filesystem::remove(pdf);
  return 0;
}
