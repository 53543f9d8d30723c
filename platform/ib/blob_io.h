// Blob contents in and out over the client: a blob read whole by its id in
// a given attachment and transaction, a new blob written. Portable; the
// fetch reads through it in line, the blob readers beside it.
#pragma once

#include <cstddef>
#include <string>

#include "platform/ib/fb_api.h"

namespace carvina {

// Asked once per blob whether its whole length may be read: the room a
// byte limit has left.
class TBlobLengthGate {
 public:
  virtual ~TBlobLengthGate() = default;
  virtual bool Admit(size_t totalBytes) = 0;
};

enum class TBlobRead { Done, TooLarge, Failed };

// The whole contents of blob id into buf. With a gate, a blob that is done
// within its first chunk is admitted by the length read; a longer one has
// its total length asked of the server first and is read no further when
// the gate refuses it (TooLarge, buf holding the bytes read: at most the
// first chunk). Failed leaves the server's error in st.
TBlobRead ReadBlob(isc_db_handle* db, isc_tr_handle* tr, const ISC_QUAD& id, std::string& buf,
                   TFbStatus& st, TBlobLengthGate* gate = nullptr);

// A new blob holding bytes; raises the server's error.
ISC_QUAD WriteBlob(isc_db_handle* db, isc_tr_handle* tr, const std::string& bytes);

// A blob stored in a table carries its table's relation id in the low half
// of the high word; a computed (temporary) blob has none and is known only
// to the transaction that made it.
inline bool IsStoredBlob(const ISC_QUAD& id) { return (id.gds_quad_high & 0xFFFF) != 0; }

}  // namespace carvina
