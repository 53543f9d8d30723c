#ifndef _WIN32
#include "platform/report/canvas_cairo.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <memory>

#include "platform/report/fontmetrics.h"
#include "platform/sys/cp1252.h"

namespace carvina {
namespace {

constexpr double kPtPerMm = 72.0 / 25.4;

void SetColor(cairo_t* cr, TColor c) {
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

void Check(cairo_status_t status, const std::string& what) {
  if (status != CAIRO_STATUS_SUCCESS)
    throw EReportError(what + ": " + cairo_status_to_string(status));
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

void CheckRange(const TPreparedReport& report, int page) {
  if (page < 0 || page >= report.PageCount())
    throw EReportError("Página " + std::to_string(page + 1) + " não existe");
}

}  // namespace

void TCairoCanvas::BeginPage(const TPageSetup&) {
  // Advances must be the font's own, unhinted, so that runs keep the page
  // model's widths.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr_, options);
  cairo_font_options_destroy(options);
}

void TCairoCanvas::DrawTextRun(const TTextRun& run) {
  const TReportFont& f = *run.Font;
  cairo_save(cr_);
  cairo_rectangle(cr_, UmToMm(run.ClipX), UmToMm(run.ClipY), UmToMm(run.ClipWidth), UmToMm(run.ClipHeight));
  cairo_clip(cr_);
  if (run.Opaque) {
    SetColor(cr_, run.BackColor);
    cairo_rectangle(cr_, UmToMm(run.X), UmToMm(run.Y), UmToMm(run.Width), UmToMm(run.Height));
    cairo_fill(cr_);
  }
  SetColor(cr_, f.Color);
  cairo_select_font_face(cr_, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                         f.Bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  // A condensed run: the glyphs narrowed by its scale, their advances with
  // them, as the page model measured it.
  cairo_matrix_t size;
  cairo_matrix_init_scale(&size, f.Size / kPtPerMm * run.Scale / kFullTextScale, f.Size / kPtPerMm);
  cairo_set_font_matrix(cr_, &size);
  cairo_move_to(cr_, UmToMm(run.X), UmToMm(run.Baseline));
  const std::string utf8 = Cp1252ToUtf8(std::string(run.Text));
  cairo_show_text(cr_, utf8.c_str());
  if (f.Underline) {
    cairo_rectangle(cr_, UmToMm(run.X), UmToMm(run.Baseline + UnderlineOffsetUm(f.Size, f.Bold)),
                    UmToMm(run.Width), UmToMm(UnderlineThicknessUm(f.Size, f.Bold)));
    cairo_fill(cr_);
  }
  cairo_restore(cr_);
}

void WriteReportPdf(const TPreparedReport& report, const std::string& path, int first, int count) {
  CheckRange(report, first);
  const int last = count < 0 ? report.PageCount() : std::min(report.PageCount(), first + count);
  const double w = UmToMm(report.Page.PaperWidth) * kPtPerMm;
  const double h = UmToMm(report.Page.PaperHeight) * kPtPerMm;
  SurfacePtr surface(cairo_pdf_surface_create(path.c_str(), w, h));
  Check(cairo_surface_status(surface.get()), path);
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, Cp1252ToUtf8(report.Title).c_str());
  ContextPtr cr(cairo_create(surface.get()));
  cairo_scale(cr.get(), kPtPerMm, kPtPerMm);
  TCairoCanvas canvas(cr.get());
  for (int page = first; page < last; ++page) {
    DrawReportPage(report, page, canvas);
    cairo_show_page(cr.get());
  }
  Check(cairo_status(cr.get()), path);
  cr.reset();
  cairo_surface_finish(surface.get());
  Check(cairo_surface_status(surface.get()), path);
}

void WriteReportPagePng(const TPreparedReport& report, int page, const std::string& path, double dpi) {
  CheckRange(report, page);
  const double scale = dpi / 25.4;  // pixels per mm
  const int w = static_cast<int>(UmToMm(report.Page.PaperWidth) * scale + 0.5);
  const int h = static_cast<int>(UmToMm(report.Page.PaperHeight) * scale + 0.5);
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
  Check(cairo_surface_status(surface.get()), path);
  ContextPtr cr(cairo_create(surface.get()));
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  cairo_scale(cr.get(), scale, scale);
  TCairoCanvas canvas(cr.get());
  DrawReportPage(report, page, canvas);
  Check(cairo_status(cr.get()), path);
  Check(cairo_surface_write_to_png(surface.get(), path.c_str()), path);
}

}  // namespace carvina
#endif
