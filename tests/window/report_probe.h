// What the print commands handed to the previewer, seen without the report
// platform's headers (they cannot share a file with the window's controls).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace carvina::wintest {

// In force from construction to destruction: keeps every report previewed.
class TReportProbe {
 public:
  TReportProbe();
  ~TReportProbe();
  TReportProbe(const TReportProbe&) = delete;
  TReportProbe& operator=(const TReportProbe&) = delete;

  int Count() const;
  // Of the last report: its title, its page count, the text of all pages.
  std::string Title() const;
  int Pages() const;
  std::string Text() const;
  // The detail lines' codes ("00042" ...) in print order.
  std::vector<std::string> Codes() const;
  // The group headings: the lines that hold only a city name.
  void WritePdf(const std::string& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace carvina::wintest
