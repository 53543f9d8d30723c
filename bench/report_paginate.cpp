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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "platform/db/dataset.h"
#include "platform/report/canvas_cairo.h"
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

}  // namespace

int main() {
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
  std::vector<double> runs;
  int pages = 0;
  TPreparedReport kept;
  for (int i = 0; i < 3; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    TPreparedReport r = form.QuickRep1->Prepare();
    WriteReportPdf(r, pdf, 0, 1);
    runs.push_back(Ms(std::chrono::steady_clock::now() - t0));
    pages = r.PageCount();
    if (i == 2) kept = std::move(r);
  }
  std::sort(runs.begin(), runs.end());
  const double paginate = runs[1];
  std::printf("report-paginate: %d rows, %d pages, %.1f ms (median of 3)\n", clientes->RecordCount(), pages, paginate);
  Line("report-paginate", paginate, "ms", "fetch-direct", "CARVINA_BENCH_FETCH_DIRECT_MS", "0.1");

  // PDF output of the prepared pages: time per page against the time the
  // pagination spent per page.
  const int pdfPages = std::min(pages, 500);
  auto t0 = std::chrono::steady_clock::now();
  WriteReportPdf(kept, pdf, 0, pdfPages);
  const double pdfMs = Ms(std::chrono::steady_clock::now() - t0);
  const double perPage = pdfMs / pdfPages;
  const double paginatePerPage = paginate / std::max(pages, 1);
  std::printf("report-pdf: %d pages in %.1f ms, %.0f pages/s\n", pdfPages, pdfMs, 1000.0 * pdfPages / pdfMs);
  std::printf("bench report-pdf-page value=%s ms anchor=report-paginate-page anchor_value=%s ms ratio=%s target=n/a\n",
              Num(perPage).c_str(), Num(paginatePerPage).c_str(), Num(perPage / paginatePerPage).c_str());
  std::filesystem::remove(pdf);
  return 0;
}
