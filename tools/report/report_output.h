// The preview's pages for carvina-report, kept out of the window's files
// (the report platform's headers and the controls' cannot meet in one file).
#pragma once

#include <memory>
#include <string>

namespace carvina::reporttool {

// Keeps the reports the print commands preview while it is alive.
class TCapturedReports {
 public:
  TCapturedReports();
  ~TCapturedReports();
  TCapturedReports(const TCapturedReports&) = delete;
  TCapturedReports& operator=(const TCapturedReports&) = delete;

  bool Any() const;
  int Pages() const;
  std::string Title() const;
  // The last report as one PDF; its pages as PREFIX-1.png, PREFIX-2.png, ...
  void WritePdf(const std::string& path) const;
  void WritePngs(const std::string& prefix) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace carvina::reporttool
