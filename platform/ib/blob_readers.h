// Blob contents read beside a fetch, over a few attachments of their own,
// so that the two round trips of each blob (open, first segment) no longer
// come one after another. Only by the caller's choice: each reader is a
// thread and a further attachment with the fetch's credentials, which the
// database's connect triggers and MON$ATTACHMENTS see like any other.
//
// It relies on what the server keeps for an active snapshot transaction:
// the record versions it sees and their blobs stay, whatever other clients
// update or delete, so a stored blob's id names the same bytes through any
// attachment until the fetch's transaction ends. Every blob the readers do
// not deliver (an attachment refused, a blob refused or too large for the
// room left, one nobody has reached yet) is read by the fetch in its own
// transaction, through the source each row comes with.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ib/ibdatabase.h"
#include "platform/ib/row_sink.h"

namespace carvina {

class TBlobReadPool;

// Whether a fetch in tr of these columns may read its blobs beside it.
bool MayReadBlobsBeside(const TIBTransaction& tr, const TResultColumns& cols);

class TBlobReadAhead : public TRowSink {
 public:
  // Bytes the readers may hold, read and not yet handed on, at a moment:
  // what is left of a byte limit. Called from the readers' threads.
  using TRoom = std::function<size_t()>;

  // Every row goes on to next in order, once its blobs are in. The first
  // blobs are read in line: for a few the attachments cost more than they
  // save. No room given: the read-ahead is bounded by rows only.
  TBlobReadAhead(const TIBDatabase& db, int readers, const TResultColumns& cols, TRowSink& next,
                 TRoom room = nullptr);
  ~TBlobReadAhead() override;
  TBlobReadAhead(const TBlobReadAhead&) = delete;
  TBlobReadAhead& operator=(const TBlobReadAhead&) = delete;

  void Row(const char* data, const short* ind, TBlobSource& blobs) override;
  void End() override;

  // From any thread: stops the readers, the reads in flight included; the
  // fetch's next wait for them raises EIBClientError.
  void Cancel();
  // Blobs the readers delivered.
  size_t ReadBeside() const { return readBeside_; }

 private:
  struct TWaiting;
  class TPooledSource;
  void EmitOldest();

  const TIBDatabase& db_;
  const int readers_;
  const TResultColumns& cols_;
  TRowSink& next_;
  TRoom room_;
  std::mutex poolMu_;  // pool_'s making and ending against Cancel
  std::unique_ptr<TBlobReadPool> pool_;
  std::atomic<bool> cancelled_{false};
  TBlobSource* inLine_ = nullptr;  // the fetch's own source, for the rows held back
  size_t blobsInLine_ = 0;
  size_t readBeside_ = 0;
  std::deque<TWaiting> window_;
  std::vector<TWaiting> spare_;
};

}  // namespace carvina
