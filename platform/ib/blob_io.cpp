#include "platform/ib/blob_io.h"

#include <algorithm>

#include "platform/ib/fb_handles.h"

namespace carvina {

namespace {

// A segment asked of the client at a time; also how much of a blob is
// read before a gate has its total length asked: most blobs end sooner,
// and so cost no further round trip.
constexpr size_t kChunk = 32768;

// The total length of an open blob; false with the error in st.
bool TotalLength(isc_blob_handle* blob, size_t& total, TFbStatus& st) {
  const TFbApi& api = FbApi();
  const char items[] = {isc_info_blob_total_length};
  char buf[32];
  api.blobInfo(st.v, blob, sizeof items, items, sizeof buf, buf);
  if (st.Failed()) return false;
  if (buf[0] != isc_info_blob_total_length) return false;
  const short len = static_cast<short>(api.vaxInteger(buf + 1, 2));
  if (len <= 0 || len > 8) return false;
  total = static_cast<size_t>(api.vaxInteger(buf + 3, len));
  return true;
}

}  // namespace

TBlobRead ReadBlob(isc_db_handle* db, isc_tr_handle* tr, const ISC_QUAD& id, std::string& buf,
                   TFbStatus& st, TBlobLengthGate* gate) {
  const TFbApi& api = FbApi();
  TFbBlobHandle blob;
  ISC_QUAD quad = id;
  api.openBlob2(st.v, db, tr, blob.Ptr(), &quad, 0, nullptr);
  if (st.Failed()) return TBlobRead::Failed;
  size_t len = 0;
  bool admitted = gate == nullptr;
  for (;;) {
    if (!admitted && len >= kChunk) {
      size_t total = 0;
      if (!TotalLength(blob.Ptr(), total, st)) return TBlobRead::Failed;
      if (!gate->Admit(total)) {
        buf.resize(len);
        return TBlobRead::TooLarge;
      }
      admitted = true;
    }
    if (buf.size() < len + kChunk) buf.resize(len + kChunk);
    unsigned short got = 0;
    ISC_STATUS r = api.getSegment(st.v, blob.Ptr(), &got, static_cast<unsigned short>(kChunk), buf.data() + len);
    if (r == isc_segstr_eof) break;
    if (r != 0 && r != isc_segment) return TBlobRead::Failed;
    len += got;
  }
  buf.resize(len);
  if (!admitted && !gate->Admit(len)) return TBlobRead::TooLarge;
  TFbStatus closeSt;
  api.closeBlob(closeSt.v, blob.Ptr());
  *blob.Ptr() = 0;
  return TBlobRead::Done;
}

ISC_QUAD WriteBlob(isc_db_handle* db, isc_tr_handle* tr, const std::string& bytes) {
  const TFbApi& api = FbApi();
  TFbBlobHandle blob;
  TFbStatus st;
  ISC_QUAD id{};
  api.createBlob2(st.v, db, tr, blob.Ptr(), &id, 0, nullptr);
  CheckStatus(st);
  size_t pos = 0;
  while (pos < bytes.size()) {
    unsigned short chunk = static_cast<unsigned short>(std::min(bytes.size() - pos, kChunk));
    api.putSegment(st.v, blob.Ptr(), chunk, bytes.data() + pos);
    CheckStatus(st);
    pos += chunk;
  }
  blob.Close();
  return id;
}

}  // namespace carvina
