// Database attachments kept open between requests. An attachment is handed
// out again only for the exact database, user and password it was opened
// with; the password itself is not kept, only a salted SHA-256 of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/db/packet.h"
#include "platform/sys/errors.h"

namespace carvina {

// A result past the byte limit of its reply.
class EReplyTooLarge : public ECarvina {
 public:
  explicit EReplyTooLarge(size_t limit)
      : ECarvina("EReplyTooLarge",
                 "The result is larger than the limit of " + std::to_string(limit) + " bytes") {}
};

// How one SELECT is run.
struct TSelectOptions {
  // With MaxBytes, the fetch fails (EReplyTooLarge) once the rows read pass
  // about that many bytes, counted as they are read; a blob longer than
  // what is left is refused before it is read, and the blob readers hold
  // no more than what is left either.
  size_t MaxBytes = 0;
  // Further attachments the fetch may open at once to read blob contents
  // beside it, with the attachment's own user and the request's Password
  // (which is used during the call and not kept); 0 reads them in line.
  int BlobReaders = 0;
  const std::string* Password = nullptr;
  // When set, gets the number of blobs the readers read.
  size_t* BlobsReadBeside = nullptr;
  // With BatchRows, the rows are handed to OnRows as they are fetched, in
  // packets of that many; the packet Select returns holds the last ones.
  size_t BatchRows = 0;
  std::function<void(TPacketPtr)> OnRows;
};

// One open attachment; used by one request at a time.
class TAttachment {
 public:
  virtual ~TAttachment() = default;  // detaches
  // Runs a statement that returns rows, in a read-only transaction of its
  // own that sees one snapshot of the database.
  virtual TPacketPtr Select(const std::string& sql, const TSelectOptions& how) = 0;
  // Runs any other statement in a transaction of its own and commits it.
  virtual void Execute(const std::string& sql) = 0;
  // Asks the statement running on this attachment, from another thread, to
  // stop with an error. The attachment is not reused afterwards.
  virtual void Cancel() {}
  // From another thread as well: closes the attachment's connection under
  // the running call, which then fails; for a call that Cancel does not
  // stop. The attachment is not reused afterwards.
  virtual void Abort() {}
};

class TAttachmentFactory {
 public:
  virtual ~TAttachmentFactory() = default;
  // Attaches with these credentials; raises what the database says when it
  // refuses them.
  virtual std::unique_ptr<TAttachment> Attach(const std::string& database, const std::string& user,
                                              const std::string& password) = 0;
  // Whether the error means the attachment died (server restarted, network
  // gone), so that a new one may succeed.
  virtual bool IsConnectionLost(const std::exception& e) const = 0;
  // Raises, with a message that names no path, when the database name is
  // one this server does not open.
  virtual void CheckDatabaseName(const std::string& database) const { (void)database; }
  // The host a database name points at, in small letters; empty when the
  // name points at none this server would check.
  virtual std::string DatabaseHost(const std::string& database) const {
    (void)database;
    return {};
  }
  // One spelling for every name of the same database, for the pool's key.
  virtual std::string CanonicalName(const std::string& database) const { return database; }
};

// No attachment came free within the pool's waiting time.
CARVINA_ERROR_CLASS(EPoolBusy, ECarvina)

struct TPoolLimits {
  int PerKey = 16;
  int Total = 64;
  std::chrono::milliseconds IdleTimeout{60000};
  std::chrono::milliseconds WaitTimeout{30000};
  // An attachment older than this is closed instead of reused: the
  // database checks the credentials again at least this often.
  std::chrono::milliseconds MaxAge{60000};
};

struct TPoolStats {
  int Open = 0;          // attachments held, idle and in use
  int Idle = 0;
  int InUse = 0;
  int PeakOpen = 0;
  int PeakPerKey = 0;
  int Keys = 0;          // keys with at least one attachment
  uint64_t Attached = 0;  // attachments opened
  uint64_t Reused = 0;    // requests served by an idle attachment
  uint64_t Closed = 0;    // closed after idling, evicted, dropped or aged
  uint64_t Dropped = 0;   // found dead or failed
  uint64_t Waits = 0;     // requests that had to wait for a slot
  uint64_t Busy = 0;      // requests that waited in vain
  int MaxPerKey = 0;
  int MaxTotal = 0;
};

class TAttachmentPool {
 public:
  TAttachmentPool(TAttachmentFactory& factory, TPoolLimits limits);
  ~TAttachmentPool();
  TAttachmentPool(const TAttachmentPool&) = delete;
  TAttachmentPool& operator=(const TAttachmentPool&) = delete;

  class TLease {
   public:
    TLease() = default;
    TLease(TLease&& o) noexcept;
    TLease& operator=(TLease&& o) noexcept;
    ~TLease();
    TAttachment* operator->() const { return att_.get(); }
    TAttachment& operator*() const { return *att_; }
    explicit operator bool() const { return att_ != nullptr; }
    bool Reused() const { return reused_; }
    TAttachment* Get() const { return att_.get(); }
    // Closes the attachment instead of returning it to the pool.
    void Drop();

   private:
    friend class TAttachmentPool;
    TAttachmentPool* pool_ = nullptr;
    std::string key_;
    std::unique_ptr<TAttachment> att_;
    bool reused_ = false;
    std::chrono::steady_clock::time_point born_{};
    void Release(bool keep) noexcept;
  };

  // An idle attachment of the same key, or a new one. Fresh: always a new
  // attachment, so the database checks the credentials now. Waits while
  // the limits are reached; EPoolBusy after the waiting time. Raises what
  // the factory raises when the attach fails.
  TLease Acquire(const std::string& database, const std::string& user,
                 const std::string& password, bool fresh = false);

  // Whether an idle attachment of these credentials waits to be reused.
  bool HasIdle(const std::string& database, const std::string& user,
               const std::string& password) const;

  // Closes every idle attachment unused for the idle time or past its
  // maximum age (done every
  // second by the pool's own thread as well).
  void CloseIdle();
  TPoolStats Stats() const;
  // From now on, a request that waits for a slot, or comes to wait, gets
  // EPoolBusy at once: the server is stopping.
  void StopWaiting();

 private:
  using Clock = std::chrono::steady_clock;
  struct TIdle {
    std::unique_ptr<TAttachment> Att;
    Clock::time_point Since;
    Clock::time_point Born;
  };
  struct TKeyState {
    int Count = 0;           // idle and in use
    std::list<TIdle> Idle;   // most recently used first
  };

  std::string KeyOf(const std::string& database, const std::string& user,
                    const std::string& password) const;
  // Takes the longest-idle attachment, of any key but `except` (or of any
  // key at all when except is null), out of the pool; nullptr if none.
  std::unique_ptr<TAttachment> EvictIdleLocked(const std::string* except);
  void Return(const std::string& key, std::unique_ptr<TAttachment> att, bool keep,
              Clock::time_point born) noexcept;
  void ReaperLoop();

  TAttachmentFactory& factory_;
  TPoolLimits limits_;
  std::string salt_;

  mutable std::mutex mu_;
  std::condition_variable freed_;
  std::map<std::string, TKeyState> keys_;
  int total_ = 0;
  int idle_ = 0;
  TPoolStats counters_;

  bool stopping_ = false;
  bool noWaiting_ = false;
  std::condition_variable reaperWake_;
  std::thread reaper_;
};

}  // namespace carvina
