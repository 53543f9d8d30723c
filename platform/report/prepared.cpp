#include "platform/report/prepared.h"

#include <algorithm>
#include <map>

namespace carvina {

void TPreparedReport::Clear() {
  fonts_.clear();
  runs_.clear();
  pageStarts_.clear();
  text_.clear();
}

void TPreparedReport::BeginPage() { pageStarts_.push_back(runs_.size()); }

int TPreparedReport::FontIndex(const TReportFont& font) {
  for (size_t i = 0; i < fonts_.size(); ++i)
    if (fonts_[i] == font) return static_cast<int>(i);
  fonts_.push_back(font);
  return static_cast<int>(fonts_.size() - 1);
}

void TPreparedReport::AddRun(const TTextRun& run) {
  if (pageStarts_.empty()) BeginPage();
  Stored s{run.X, run.Y, run.Width, run.Height, run.Baseline,
           run.ClipX, run.ClipY, run.ClipWidth, run.ClipHeight,
           static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(run.Text.size()),
           static_cast<uint16_t>(run.Font ? FontIndex(*run.Font) : FontIndex(TReportFont{})),
           run.Opaque, run.BackColor};
  text_.append(run.Text);
  runs_.push_back(s);
}

std::vector<TTextRun> TPreparedReport::PageRuns(int page) const {
  std::vector<TTextRun> out;
  if (page < 0 || page >= PageCount()) return out;
  const size_t from = pageStarts_[page];
  const size_t to = page + 1 < PageCount() ? pageStarts_[page + 1] : runs_.size();
  out.reserve(to - from);
  for (size_t i = from; i < to; ++i) {
    const Stored& s = runs_[i];
    TTextRun r;
    r.X = s.X; r.Y = s.Y; r.Width = s.Width; r.Height = s.Height; r.Baseline = s.Baseline;
    r.ClipX = s.ClipX; r.ClipY = s.ClipY; r.ClipWidth = s.ClipWidth; r.ClipHeight = s.ClipHeight;
    r.Font = &fonts_[s.Font];
    r.Opaque = s.Opaque;
    r.BackColor = s.BackColor;
    r.Text = std::string_view(text_).substr(s.TextOffset, s.TextLength);
    out.push_back(r);
  }
  return out;
}

std::string TPreparedReport::PageText(int page) const {
  std::vector<TTextRun> runs = PageRuns(page);
  std::stable_sort(runs.begin(), runs.end(), [](const TTextRun& a, const TTextRun& b) {
    return a.Baseline != b.Baseline ? a.Baseline < b.Baseline : a.X < b.X;
  });
  std::string out;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (i > 0) out += runs[i].Baseline == runs[i - 1].Baseline ? " " : "\n";
    out.append(runs[i].Text);
  }
  if (!runs.empty()) out += "\n";
  return out;
}

}  // namespace carvina
