#include "tools/webserver/pool.h"

#include <openssl/evp.h>

#include <random>
#include <vector>

namespace carvina {

namespace {

std::string Sha256Hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1)
    throw ECarvina("ECarvina", "SHA-256 failed");
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

}  // namespace

TAttachmentPool::TAttachmentPool(TAttachmentFactory& factory, TPoolLimits limits)
    : factory_(factory), limits_(limits) {
  if (limits_.PerKey < 1) limits_.PerKey = 1;
  if (limits_.Total < limits_.PerKey) limits_.Total = limits_.PerKey;
  counters_.MaxPerKey = limits_.PerKey;
  counters_.MaxTotal = limits_.Total;
  // A salt of this process: the key of a pooled attachment says nothing
  // about the password to anyone who sees the process's memory later.
  std::random_device rd;
  for (int i = 0; i < 16; ++i) salt_ += static_cast<char>(rd() & 0xFF);
  reaper_ = std::thread([this] { ReaperLoop(); });
}

TAttachmentPool::~TAttachmentPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  reaperWake_.notify_all();
  reaper_.join();
  std::vector<std::unique_ptr<TAttachment>> closing;
  {
    std::lock_guard lock(mu_);
    for (auto& [key, state] : keys_)
      for (auto& idle : state.Idle) closing.push_back(std::move(idle.Att));
    keys_.clear();
  }
  closing.clear();  // detach outside the lock
}

std::string TAttachmentPool::KeyOf(const std::string& database, const std::string& user,
                                   const std::string& password) const {
  // Spellings of one database share their attachments and their bounds.
  std::string key = factory_.CanonicalName(database);
  key += '\0';
  key += user;
  key += '\0';
  key += Sha256Hex(salt_ + password);
  return key;
}

std::unique_ptr<TAttachment> TAttachmentPool::EvictIdleLocked(const std::string* except) {
  TKeyState* oldestState = nullptr;
  for (auto& [key, state] : keys_) {
    if (state.Idle.empty() || (except && key == *except)) continue;
    if (!oldestState || state.Idle.back().Since < oldestState->Idle.back().Since)
      oldestState = &state;
  }
  if (!oldestState) return nullptr;
  std::unique_ptr<TAttachment> att = std::move(oldestState->Idle.back().Att);
  oldestState->Idle.pop_back();
  --oldestState->Count;
  --idle_;
  --total_;
  ++counters_.Closed;
  return att;
}

TAttachmentPool::TLease TAttachmentPool::Acquire(const std::string& database,
                                                 const std::string& user,
                                                 const std::string& password, bool fresh) {
  const std::string key = KeyOf(database, user, password);
  std::unique_ptr<TAttachment> evicted;
  std::unique_lock lock(mu_);
  const auto deadline = Clock::now() + limits_.WaitTimeout;
  bool waited = false;
  for (;;) {
    TKeyState& state = keys_[key];
    // One past its age is not handed out; it takes its slot with it.
    if (!fresh && !evicted && !state.Idle.empty() &&
        Clock::now() - state.Idle.front().Born >= limits_.MaxAge) {
      evicted = std::move(state.Idle.front().Att);
      state.Idle.pop_front();
      --state.Count;
      --idle_;
      --total_;
      ++counters_.Closed;
      lock.unlock();
      evicted.reset();
      lock.lock();
      continue;
    }
    if (!fresh && !state.Idle.empty()) {
      TLease lease;
      lease.pool_ = this;
      lease.key_ = key;
      lease.att_ = std::move(state.Idle.front().Att);
      lease.born_ = state.Idle.front().Born;
      lease.reused_ = true;
      state.Idle.pop_front();
      --idle_;
      ++counters_.Reused;
      return lease;
    }
    // A fresh attachment may take the place of an idle one of its own key.
    if (fresh && state.Count >= limits_.PerKey && !state.Idle.empty()) {
      evicted = std::move(state.Idle.back().Att);
      state.Idle.pop_back();
      --state.Count;
      --idle_;
      --total_;
      ++counters_.Closed;
    }
    if (!evicted && state.Count < limits_.PerKey && total_ >= limits_.Total)
      evicted = EvictIdleLocked(fresh ? nullptr : &key);
    if (state.Count < limits_.PerKey && total_ < limits_.Total) {
      ++state.Count;
      ++total_;
      if (total_ > counters_.PeakOpen) counters_.PeakOpen = total_;
      if (state.Count > counters_.PeakPerKey) counters_.PeakPerKey = state.Count;
      break;
    }
    if (!waited) {
      waited = true;
      ++counters_.Waits;
    }
    if (evicted) {
      lock.unlock();
      evicted.reset();
      lock.lock();
      continue;
    }
    if (noWaiting_ || freed_.wait_until(lock, deadline) == std::cv_status::timeout || noWaiting_) {
      ++counters_.Busy;
      auto it = keys_.find(key);
      if (it != keys_.end() && it->second.Count == 0) keys_.erase(it);
      throw EPoolBusy("no database attachment came free in time; try again");
    }
  }
  lock.unlock();
  evicted.reset();

  TLease lease;
  try {
    lease.att_ = factory_.Attach(database, user, password);
  } catch (...) {
    Return(key, nullptr, false, {});
    throw;
  }
  lease.born_ = Clock::now();
  lease.pool_ = this;
  lease.key_ = key;
  std::lock_guard relock(mu_);
  ++counters_.Attached;
  return lease;
}

void TAttachmentPool::Return(const std::string& key, std::unique_ptr<TAttachment> att,
                             bool keep, Clock::time_point born) noexcept {
  const bool dropped = att && !keep;
  // Past its age: closed here, not counted as dropped.
  const bool aged = keep && att && Clock::now() - born >= limits_.MaxAge;
  if (aged) keep = false;
  // A dropped attachment is closed before its slot is given up, so that the
  // number of open attachments never exceeds the bound, not even briefly.
  if (!keep) att.reset();
  {
    std::lock_guard lock(mu_);
    auto it = keys_.find(key);
    if (it != keys_.end()) {
      if (keep && att && !stopping_) {
        it->second.Idle.push_front(TIdle{std::move(att), Clock::now(), born});
        ++idle_;
      } else {
        --it->second.Count;
        --total_;
        if (dropped) ++counters_.Dropped;
        if (dropped || aged) ++counters_.Closed;
      }
    }
  }
  freed_.notify_all();
  att.reset();
}

void TAttachmentPool::CloseIdle() {
  std::vector<std::pair<std::string, std::unique_ptr<TAttachment>>> closing;
  {
    std::lock_guard lock(mu_);
    const auto now = Clock::now();
    const auto limit = now - limits_.IdleTimeout;
    const auto bornLimit = now - limits_.MaxAge;
    for (auto it = keys_.begin(); it != keys_.end();) {
      TKeyState& state = it->second;
      for (auto idle = state.Idle.begin(); idle != state.Idle.end();) {
        if (idle->Since <= limit || idle->Born <= bornLimit) {
          closing.emplace_back(it->first, std::move(idle->Att));
          idle = state.Idle.erase(idle);
          --idle_;
        } else {
          ++idle;
        }
      }
      it = state.Count == 0 ? keys_.erase(it) : std::next(it);
    }
  }
  if (closing.empty()) return;
  // Closed outside the lock; the slots stay taken until they are.
  for (auto& entry : closing) entry.second.reset();
  {
    std::lock_guard lock(mu_);
    for (auto& entry : closing) {
      auto it = keys_.find(entry.first);
      if (it == keys_.end()) continue;
      --it->second.Count;
      --total_;
      ++counters_.Closed;
    }
  }
  freed_.notify_all();
}

void TAttachmentPool::ReaperLoop() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    reaperWake_.wait_for(lock, std::chrono::seconds(1));
    if (stopping_) break;
    lock.unlock();
    CloseIdle();
    lock.lock();
  }
}

bool TAttachmentPool::HasIdle(const std::string& database, const std::string& user,
                              const std::string& password) const {
  const std::string key = KeyOf(database, user, password);
  std::lock_guard lock(mu_);
  auto it = keys_.find(key);
  return it != keys_.end() && !it->second.Idle.empty();
}

void TAttachmentPool::StopWaiting() {
  {
    std::lock_guard lock(mu_);
    noWaiting_ = true;
  }
  freed_.notify_all();
}

TPoolStats TAttachmentPool::Stats() const {
  std::lock_guard lock(mu_);
  TPoolStats s = counters_;
  s.Open = total_;
  s.Idle = idle_;
  s.InUse = total_ - idle_;
  for (const auto& entry : keys_)
    if (entry.second.Count > 0) ++s.Keys;
  return s;
}

TAttachmentPool::TLease::TLease(TLease&& o) noexcept
    : pool_(o.pool_), key_(std::move(o.key_)), att_(std::move(o.att_)), reused_(o.reused_),
      born_(o.born_) {
  o.pool_ = nullptr;
}

TAttachmentPool::TLease& TAttachmentPool::TLease::operator=(TLease&& o) noexcept {
  if (this != &o) {
    Release(true);
    pool_ = o.pool_;
    key_ = std::move(o.key_);
    att_ = std::move(o.att_);
    reused_ = o.reused_;
    born_ = o.born_;
    o.pool_ = nullptr;
  }
  return *this;
}

TAttachmentPool::TLease::~TLease() { Release(true); }

void TAttachmentPool::TLease::Drop() { Release(false); }

void TAttachmentPool::TLease::Release(bool keep) noexcept {
  if (!pool_) return;
  TAttachmentPool* pool = pool_;
  pool_ = nullptr;
  pool->Return(key_, std::move(att_), keep, born_);
}

}  // namespace carvina
