#include "platform/report/prepared.h"

#include <algorithm>
#include <map>

namespace carvina {

void TPreparedReport::Clear() {
  fonts_.clear();
  lastFont_ = 0;
  for (std::vector<Stored>& block : runs_) block.clear();
  runCount_ = 0;
  pageStarts_.clear();
  for (std::string& block : text_) block.clear();
  textBlock_ = 0;
}

void TPreparedReport::BeginPage() { pageStarts_.push_back(runCount_); }

int TPreparedReport::FontIndex(const TReportFont& font) {
  if (lastFont_ < fonts_.size() && fonts_[lastFont_] == font) return static_cast<int>(lastFont_);
  size_t i = 0;
  while (i < fonts_.size() && !(fonts_[i] == font)) ++i;
  if (i == fonts_.size()) fonts_.push_back(font);
  lastFont_ = i;
  return static_cast<int>(i);
}

void TPreparedReport::AddRun(const TTextRun& run) {
  if (pageStarts_.empty()) BeginPage();
  // A text goes whole into one block: a new one when the current one is
  // full, of the text's own size when the text is longer than a block.
  const size_t length = run.Text.size();
  while (textBlock_ < text_.size() && text_[textBlock_].size() + length > text_[textBlock_].capacity() &&
         !text_[textBlock_].empty())
    ++textBlock_;
  if (textBlock_ == text_.size()) text_.emplace_back().reserve(std::max(kTextBlockBytes, length));
  std::string& text = text_[textBlock_];
  Stored s{run.X, run.Y, run.Width, run.Height, run.Baseline,
           run.ClipX, run.ClipY, run.ClipWidth, run.ClipHeight,
           static_cast<uint32_t>(textBlock_), static_cast<uint32_t>(text.size()), static_cast<uint32_t>(length),
           static_cast<uint16_t>(run.Font ? FontIndex(*run.Font) : FontIndex(TReportFont{})),
           static_cast<uint16_t>(run.Scale), run.Opaque, run.BackColor};
  text.append(run.Text);
  const size_t block = runCount_ / kRunsPerBlock;
  if (block == runs_.size()) runs_.emplace_back().reserve(kRunsPerBlock);
  runs_[block].push_back(s);
  ++runCount_;
}

std::vector<TTextRun> TPreparedReport::PageRuns(int page) const {
  std::vector<TTextRun> out;
  if (page < 0 || page >= PageCount()) return out;
  const size_t from = pageStarts_[page];
  const size_t to = page + 1 < PageCount() ? pageStarts_[page + 1] : runCount_;
  out.reserve(to - from);
  for (size_t i = from; i < to; ++i) {
    const Stored& s = Run(i);
    TTextRun r;
    r.X = s.X; r.Y = s.Y; r.Width = s.Width; r.Height = s.Height; r.Baseline = s.Baseline;
    r.ClipX = s.ClipX; r.ClipY = s.ClipY; r.ClipWidth = s.ClipWidth; r.ClipHeight = s.ClipHeight;
    r.Font = &fonts_[s.Font];
    r.Scale = s.Scale;
    r.Opaque = s.Opaque;
    r.BackColor = s.BackColor;
    r.Text = std::string_view(text_[s.TextBlock]).substr(s.TextOffset, s.TextLength);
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
