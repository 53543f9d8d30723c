// Where prepared reports go to be shown. Windows shows them in the modal
// preview window; elsewhere the default keeps the last one, for tools to
// write out.
#pragma once

#include <memory>

#include "platform/report/prepared.h"

namespace carvina {

class TReportPreviewer {
 public:
  virtual ~TReportPreviewer() = default;
  // Returns when the user has closed the preview.
  virtual void Preview(const TPreparedReport& report) = 0;
};

// Keeps a copy of the last report it was given.
class TKeepLastPreviewer : public TReportPreviewer {
 public:
  void Preview(const TPreparedReport& report) override;
  const TPreparedReport* Last() const { return last_.get(); }
  int Count() const { return count_; }
  void Reset() { last_.reset(); count_ = 0; }

 private:
  std::unique_ptr<TPreparedReport> last_;
  int count_ = 0;
};

// The module's previewer. Setting nullptr restores the default; the caller
// keeps ownership of what it sets. Returns the one it replaces (a seam,
// platform/sys/seam.h).
TReportPreviewer& ReportPreviewer();
TReportPreviewer* SetReportPreviewer(TReportPreviewer* previewer);

// The default previewer of this system: the preview window on Windows, a
// TKeepLastPreviewer elsewhere.
TReportPreviewer& DefaultReportPreviewer();

}  // namespace carvina
