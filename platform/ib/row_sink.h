// Where a fetch hands its rows: one at a time, as the client left them in
// the statement's output area. The packet sink, every row into one data
// packet, is the default; other sinks sit in front of it to read blobs
// beside the fetch or to bound and batch what a caller holds.
#pragma once

#include "platform/db/packet.h"
#include "platform/ib/column_decode.h"

namespace carvina {

class TRowSink {
 public:
  virtual ~TRowSink() = default;
  // One row: the output area (valid for this call only) and the blobs as
  // the statement's own transaction reads them.
  virtual void Row(const char* data, const short* ind, TBlobSource& blobs) = 0;
  // After the last row, while the cursor and the transaction are still open.
  virtual void End() {}
};

class TPacketSink : public TRowSink {
 public:
  explicit TPacketSink(const TResultColumns& cols) : cols_(cols), b_(cols.FieldDefs()) {}
  void Row(const char* data, const short* ind, TBlobSource& blobs) override {
    cols_.Decode(b_, data, ind, blobs);
  }
  size_t RowCount() const { return b_.RowCount(); }
  // The rows so far as a packet; the sink starts a new one.
  TPacketPtr Finish() { return b_.Finish(); }

 private:
  const TResultColumns& cols_;
  TPacketBuilder b_;
};

}  // namespace carvina
