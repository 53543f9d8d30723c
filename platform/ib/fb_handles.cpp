#include "platform/ib/fb_handles.h"

#include <new>

namespace carvina {

TXSQLDAPtr AllocXSQLDA(int n) {
  if (n < 1) n = 1;
  void* p = std::calloc(1, XSQLDA_LENGTH(n));
  if (!p) throw std::bad_alloc();
  TXSQLDAPtr da(static_cast<XSQLDA*>(p));
  da->version = SQLDA_VERSION1;
  da->sqln = static_cast<ISC_SHORT>(n);
  return da;
}

void TFbStatementHandle::Release() noexcept {
  if (!h_) return;
  TFbStatus st;
  FbApi().dsqlFreeStatement(st.v, &h_, DSQL_drop);
  h_ = 0;
}

void TFbBlobHandle::Close() {
  if (!h_) return;
  TFbStatus st;
  FbApi().closeBlob(st.v, &h_);
  h_ = 0;
  CheckStatus(st);
}

void TFbBlobHandle::Release() noexcept {
  if (!h_) return;
  TFbStatus st;
  FbApi().cancelBlob(st.v, &h_);
  h_ = 0;
}

}  // namespace carvina
