// Owners of client handles and descriptor areas, released on every path.
// Releasing never raises: a handle on a dead attachment is just dropped.
#pragma once

#include <cstdlib>
#include <memory>

#include "platform/ib/fb_api.h"

namespace carvina {

struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};
using TXSQLDAPtr = std::unique_ptr<XSQLDA, FreeDeleter>;

// A descriptor area for n columns (at least one, so a statement without
// parameters still has an area to describe into).
TXSQLDAPtr AllocXSQLDA(int n);

// A prepared or allocated DSQL statement; dropped with DSQL_drop.
class TFbStatementHandle {
 public:
  TFbStatementHandle() = default;
  ~TFbStatementHandle() { Release(); }
  TFbStatementHandle(const TFbStatementHandle&) = delete;
  TFbStatementHandle& operator=(const TFbStatementHandle&) = delete;

  isc_stmt_handle* Ptr() { return &h_; }
  bool Assigned() const { return h_ != 0; }
  void Release() noexcept;

 private:
  isc_stmt_handle h_ = 0;
};

// An open blob; closed (read) or cancelled (written but not finished).
class TFbBlobHandle {
 public:
  TFbBlobHandle() = default;
  ~TFbBlobHandle() { Release(); }
  TFbBlobHandle(const TFbBlobHandle&) = delete;
  TFbBlobHandle& operator=(const TFbBlobHandle&) = delete;

  isc_blob_handle* Ptr() { return &h_; }
  // Closes it, raising on failure (a written blob is only stored then).
  void Close();
  void Release() noexcept;

 private:
  isc_blob_handle h_ = 0;
};

}  // namespace carvina
