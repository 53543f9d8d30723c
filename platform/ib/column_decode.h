// The result columns of a prepared statement: where each value sits in the
// output area the client fills at every fetch, the packet field it
// becomes, and the decode of one fetched row into a packet row. Portable;
// used by TIBSQL and by the sinks its fetch feeds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/db/packet.h"
#include "platform/ib/blob_io.h"
#include "platform/ib/fb_api.h"

namespace carvina {

// Day 0 of TDateTime (30 Dec 1899) in the server's day count (days since
// 17 Nov 1858), and the server's unit of time of day (1/10 000 s).
constexpr int kFbDateOffset = 15018;
constexpr double kFbTimeUnitsPerDay = 864000000.0;

// The contents of the blobs of a row, as a fetch reads them.
class TBlobSource {
 public:
  virtual ~TBlobSource() = default;
  // The whole contents of blob `id`, valid until the next call. With a
  // gate, its length is admitted there before the blob is read whole (a
  // gate refuses by raising).
  virtual const std::string& Blob(const ISC_QUAD& id, TBlobLengthGate* gate) = 0;
};

class TResultColumns {
 public:
  // Lays out an output area for out's columns and points out's variables
  // into it; every column gets a null indicator, so one test serves all.
  void Setup(XSQLDA& out);

  size_t Count() const { return cols_.size(); }
  const std::vector<TFieldDef>& FieldDefs() const { return defs_; }
  // The output area each fetch fills: the values, then one indicator per
  // column (negative: null).
  const std::vector<char>& Data() const { return data_; }
  const std::vector<short>& Ind() const { return ind_; }
  // The columns that hold blobs, in order.
  const std::vector<size_t>& BlobColumns() const { return blobCols_; }
  // The id of the blob of column col in an output area (or a copy of one).
  ISC_QUAD BlobId(const char* data, size_t col) const;
  // The bytes a packet takes for a row's values other than blobs, with a
  // few bytes per column for their framing: what a byte limit counts.
  size_t ValueBytes(const char* data, const short* ind) const;
  // One row of an output area (the live one or a copy of it) into b; each
  // blob's length passes gate, when given.
  void Decode(TPacketBuilder& b, const char* data, const short* ind, TBlobSource& blobs,
              TBlobLengthGate* gate = nullptr) const;

 private:
  enum TKind {
    kNull, kShort, kLong, kInt64, kBcdShort, kBcdLong, kBcdInt64, kFloat, kDouble,
    kText, kVarying, kDate, kTime, kTimestamp, kBool, kBlob
  };
  struct TColumn {
    TKind kind = kNull;
    int scale = 0;
    int len = 0;        // bytes of the value as described
    size_t offset = 0;  // in the output area
  };
  static TFieldDef FieldDef(const XSQLVAR& v, const TColumn& c, bool required);

  std::vector<TColumn> cols_;
  std::vector<TFieldDef> defs_;
  std::vector<size_t> blobCols_;
  std::vector<char> data_;
  std::vector<short> ind_;
};

}  // namespace carvina
