#include "platform/ib/blob_readers.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "platform/ib/blob_io.h"

namespace carvina {

namespace {

// Blobs read in line before the readers start.
constexpr size_t kBlobsInLine = 64;
// Rows fetched ahead of the one waiting for its blobs.
constexpr size_t kWindowRows = 2048;
constexpr size_t kInLine = static_cast<size_t>(-1);  // a blob the fetch reads itself

}  // namespace

bool MayReadBlobsBeside(const TIBTransaction& tr, const TResultColumns& cols) {
  return !cols.BlobColumns().empty() && tr.IsSnapshot();
}

// The readers: jobs are numbered 0, 1, ... in the order submitted, and
// taken by the readers and by the fetch in that order.
class TBlobReadPool {
 public:
  enum class TTake { Read, ReadItYourself, Cancelled };

  TBlobReadPool(const TIBDatabase& db, int readers, TBlobReadAhead::TRoom room)
      : room_(std::move(room)), alive_(readers), attachments_(static_cast<size_t>(readers), 0) {
    for (int i = 0; i < readers; ++i)
      threads_.emplace_back([this, &db, i] { Work(db, static_cast<size_t>(i)); });
  }
  ~TBlobReadPool() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  TBlobReadPool(const TBlobReadPool&) = delete;
  TBlobReadPool& operator=(const TBlobReadPool&) = delete;

  size_t Submit(const ISC_QUAD& id) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      jobs_.push_back(TJob{id, kQueued, 0, {}});
    }
    wake_.notify_one();
    return submitted_++;
  }

  // Job `index`'s bytes, or word that the caller reads it itself.
  TTake Take(size_t index, std::string& bytes) {
    std::unique_lock<std::mutex> lock(mu_);
    TJob& j = jobs_[index - base_];
    // Nobody has it yet: reading it at once is quicker than waiting.
    if (j.state == kQueued) j.state = kFailed;
    done_.wait(lock, [&] { return cancelled_ || j.state == kRead || j.state == kFailed; });
    if (cancelled_) return TTake::Cancelled;
    const bool ok = j.state == kRead;
    if (ok) bytes.swap(j.bytes);
    held_ -= j.reserved;
    // Every job up to this one is taken: the queue keeps only those ahead.
    while (base_ <= index) {
      jobs_.pop_front();
      ++base_;
    }
    lock.unlock();
    if (room_) wake_.notify_all();  // room freed for a reader that waits for it
    return ok ? TTake::Read : TTake::ReadItYourself;
  }

  void Cancel() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      cancelled_ = stop_ = true;
      CancelReadsLocked();
    }
    wake_.notify_all();
    done_.notify_all();
  }

 private:
  enum TState { kQueued, kReading, kRead, kFailed };
  struct TJob {
    ISC_QUAD id;
    TState state = kQueued;
    size_t reserved = 0;  // bytes of the room it holds
    std::string bytes;
  };

  // Admits a blob into the room left, reserving its bytes.
  class TGate : public TBlobLengthGate {
   public:
    TGate(TBlobReadPool& pool, size_t index) : pool_(pool), index_(index) {}
    bool Admit(size_t total) override {
      std::lock_guard<std::mutex> lock(pool_.mu_);
      if (pool_.held_ + total > pool_.room_()) return false;
      pool_.held_ += total;
      pool_.jobs_[index_ - pool_.base_].reserved = total;
      return true;
    }

   private:
    TBlobReadPool& pool_;
    size_t index_;
  };

  // A job waits for a reader; with a room, also some of it left.
  bool MayTakeLocked() {
    if (std::max(next_, base_) >= base_ + jobs_.size()) return false;
    return !room_ || held_ < room_();
  }

  void CancelReadsLocked() {
    const TFbApi& api = FbApi();
    if (!api.cancelOperation) return;
    for (isc_db_handle& att : attachments_) {
      if (!att) continue;
      TFbStatus st;
      api.cancelOperation(st.v, &att, fb_cancel_raise);
    }
  }

  bool Attach(const TIBDatabase& db, size_t slot, isc_db_handle& att, isc_tr_handle& tr) {
    const TFbApi& api = FbApi();
    try {
      att = db.AttachAnother();
    } catch (...) {
      return false;  // refused: the fetch reads this reader's share itself
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      attachments_[slot] = att;
    }
    // Read-only snapshot: blobs are all it reads.
    static const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_nowait};
    TFbStatus st;
    api.startTransaction(st.v, &tr, 1, &att, static_cast<unsigned short>(sizeof tpb), tpb);
    if (st.Failed()) tr = 0;
    return tr != 0;
  }

  void Work(const TIBDatabase& db, size_t slot) {
    isc_db_handle att = 0;
    isc_tr_handle tr = 0;
    std::string buf;
    bool ok = Attach(db, slot, att, tr);
    while (ok) {
      size_t index;
      ISC_QUAD id;
      {
        std::unique_lock<std::mutex> lock(mu_);
        wake_.wait(lock, [&] { return stop_ || MayTakeLocked(); });
        if (stop_) break;
        index = std::max(next_, base_);
        next_ = index + 1;
        TJob& j = jobs_[index - base_];
        if (j.state != kQueued) continue;
        j.state = kReading;
        id = j.id;
      }
      TFbStatus st;
      TGate gate(*this, index);
      const TBlobRead r = ReadBlob(&att, &tr, id, buf, st, room_ ? &gate : nullptr);
      {
        std::lock_guard<std::mutex> lock(mu_);
        TJob& j = jobs_[index - base_];
        j.state = r == TBlobRead::Done ? kRead : kFailed;
        if (r == TBlobRead::Done) j.bytes.swap(buf);
      }
      done_.notify_all();
      // A refusal is rarely the blob's alone (no right on its table, the
      // attachment gone): this reader takes no further job. A blob too
      // large for the room is the fetch's to refuse.
      ok = r != TBlobRead::Failed;
    }
    Finish(slot, att, tr);
  }

  void Finish(size_t slot, isc_db_handle& att, isc_tr_handle& tr) {
    const TFbApi& api = FbApi();
    {
      std::lock_guard<std::mutex> lock(mu_);
      attachments_[slot] = 0;  // no cancel reaches it past this point
    }
    TFbStatus st;
    if (tr) api.rollbackTransaction(st.v, &tr);
    if (att) api.detachDatabase(st.v, &att);
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The last one out hands every job still queued back to the fetch.
      if (--alive_ == 0)
        for (TJob& j : jobs_)
          if (j.state == kQueued) j.state = kFailed;
    }
    done_.notify_all();
  }

  TBlobReadAhead::TRoom room_;
  std::mutex mu_;
  std::condition_variable wake_, done_;
  std::deque<TJob> jobs_;
  size_t base_ = 0;       // number of jobs_.front()
  size_t next_ = 0;       // next job for a reader
  size_t submitted_ = 0;  // the fetch's thread only
  size_t held_ = 0;       // bytes reserved by jobs not yet taken
  int alive_;
  bool stop_ = false;
  bool cancelled_ = false;
  std::vector<isc_db_handle> attachments_;  // per reader, 0 when it has none
  std::vector<std::thread> threads_;
};

// A row held back until the readers have its blobs: a copy of the output
// area and, per blob that is not null, its job (or kInLine).
struct TBlobReadAhead::TWaiting {
  std::vector<char> data;
  std::vector<short> ind;
  std::vector<size_t> jobs;
};

// The blobs of one held-back row, in column order: from the readers, or
// in line when they hand a job back.
class TBlobReadAhead::TPooledSource : public TBlobSource {
 public:
  TPooledSource(TBlobReadAhead& ahead, const TWaiting& w) : ahead_(ahead), w_(w) {}
  const std::string& Blob(const ISC_QUAD& id, TBlobLengthGate* gate) override {
    const size_t job = w_.jobs[k_++];
    if (job == kInLine) return ahead_.inLine_->Blob(id, gate);
    switch (ahead_.pool_->Take(job, buf_)) {
      case TBlobReadPool::TTake::Read:
        // Held in the readers' room until now; the gate counts it from here.
        if (gate && !gate->Admit(buf_.size())) break;
        ++ahead_.readBeside_;
        return buf_;
      case TBlobReadPool::TTake::ReadItYourself: return ahead_.inLine_->Blob(id, gate);
      case TBlobReadPool::TTake::Cancelled: throw EIBClientError("The fetch was cancelled");
    }
    throw EIBClientError("The blob is larger than the room left for the result");
  }

 private:
  TBlobReadAhead& ahead_;
  const TWaiting& w_;
  size_t k_ = 0;
  std::string buf_;
};

TBlobReadAhead::TBlobReadAhead(const TIBDatabase& db, int readers, const TResultColumns& cols,
                               TRowSink& next, TRoom room)
    : db_(db), readers_(readers), cols_(cols), next_(next), room_(std::move(room)) {}

// Still holding its pool only when the fetch failed: the reads in flight
// are stopped rather than waited for.
TBlobReadAhead::~TBlobReadAhead() {
  std::lock_guard<std::mutex> lock(poolMu_);
  if (pool_) pool_->Cancel();
  pool_.reset();
}

void TBlobReadAhead::Cancel() {
  cancelled_ = true;
  std::lock_guard<std::mutex> lock(poolMu_);
  if (pool_) pool_->Cancel();
}

void TBlobReadAhead::Row(const char* data, const short* ind, TBlobSource& blobs) {
  inLine_ = &blobs;
  if (cancelled_) throw EIBClientError("The fetch was cancelled");
  if (!pool_) {
    next_.Row(data, ind, blobs);
    for (size_t col : cols_.BlobColumns())
      if (ind[col] >= 0) ++blobsInLine_;
    if (blobsInLine_ >= kBlobsInLine && readers_ > 0) {
      std::lock_guard<std::mutex> lock(poolMu_);
      pool_ = std::make_unique<TBlobReadPool>(db_, readers_, room_);
    }
    return;
  }
  TWaiting w;
  if (!spare_.empty()) {
    w = std::move(spare_.back());
    spare_.pop_back();
  }
  const size_t size = cols_.Data().size();
  w.data.assign(data, data + size);
  w.ind.assign(ind, ind + cols_.Count());
  w.jobs.clear();
  for (size_t col : cols_.BlobColumns()) {
    if (ind[col] < 0) continue;
    const ISC_QUAD q = cols_.BlobId(data, col);
    w.jobs.push_back(IsStoredBlob(q) ? pool_->Submit(q) : kInLine);
  }
  window_.push_back(std::move(w));
  if (window_.size() >= kWindowRows) EmitOldest();
}

void TBlobReadAhead::EmitOldest() {
  TWaiting& w = window_.front();
  TPooledSource source(*this, w);
  next_.Row(w.data.data(), w.ind.data(), source);
  spare_.push_back(std::move(w));
  window_.pop_front();
}

void TBlobReadAhead::End() {
  while (!window_.empty()) EmitOldest();
  {
    std::lock_guard<std::mutex> lock(poolMu_);
    pool_.reset();
  }
  next_.End();
}

}  // namespace carvina
