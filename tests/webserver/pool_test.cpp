#include "tools/webserver/pool.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "tests/webserver/fake_backend.h"

namespace carvina {
namespace {

using webtest::TFakeFactory;

TPoolLimits Limits(int perKey, int total) {
  TPoolLimits l;
  l.PerKey = perKey;
  l.Total = total;
  return l;
}

std::string Credentials(const TAttachmentPool::TLease& lease) {
  // The fake's rows name the credentials the attachment was opened with.
  TPacketPtr p = lease->Select("SELECT 1", {});
  return std::string(p->Cell(0, 1).Bytes);
}

TEST(AttachmentPool, ReusesAnIdleAttachmentOnlyForTheExactKey) {
  TFakeFactory f;
  TAttachmentPool pool(f, Limits(4, 8));
  { auto lease = pool.Acquire("db1", "ANA", "secret"); }
  EXPECT_EQ(f.state.attaches, 1);
  {
    auto lease = pool.Acquire("db1", "ANA", "secret");
    EXPECT_TRUE(lease.Reused());
    EXPECT_EQ(Credentials(lease), "db1|ANA|secret");
  }
  EXPECT_EQ(f.state.attaches, 1);

  // Another user, another database, another password: never the idle one.
  { auto lease = pool.Acquire("db1", "BIA", "secret"); EXPECT_FALSE(lease.Reused()); }
  { auto lease = pool.Acquire("db2", "ANA", "secret"); EXPECT_FALSE(lease.Reused()); }
  f.state.password = "other";
  EXPECT_THROW(pool.Acquire("db1", "ANA", "wrong"), EIBInterBaseError);
  {
    auto lease = pool.Acquire("db1", "ANA", "other");
    EXPECT_FALSE(lease.Reused());
    EXPECT_EQ(Credentials(lease), "db1|ANA|other");
  }
  EXPECT_EQ(f.state.attaches, 4);
  // Key parts never run into each other.
  f.state.password = "secret";
  { auto lease = pool.Acquire("db", "1ANA", "secret"); EXPECT_FALSE(lease.Reused()); }
}

TEST(AttachmentPool, FreshAlwaysAttachesAnew) {
  TFakeFactory f;
  TAttachmentPool pool(f, Limits(1, 1));
  { auto lease = pool.Acquire("db", "ANA", "secret"); }
  { auto lease = pool.Acquire("db", "ANA", "secret", true); EXPECT_FALSE(lease.Reused()); }
  EXPECT_EQ(f.state.attaches, 2);
  EXPECT_EQ(f.state.live, 1);  // the fresh one took the idle one's place
}

TEST(AttachmentPool, AFailedAttachGivesItsSlotBack) {
  TFakeFactory f;
  TAttachmentPool pool(f, Limits(1, 1));
  for (int i = 0; i < 3; ++i) EXPECT_THROW(pool.Acquire("db", "ANA", "bad"), EIBInterBaseError);
  auto lease = pool.Acquire("db", "ANA", "secret");
  EXPECT_TRUE(lease);
  TPoolStats s = pool.Stats();
  EXPECT_EQ(s.Open, 1);
  EXPECT_EQ(s.InUse, 1);
}

TEST(AttachmentPool, DropClosesInsteadOfKeeping) {
  TFakeFactory f;
  TAttachmentPool pool(f, Limits(2, 2));
  auto lease = pool.Acquire("db", "ANA", "secret");
  lease.Drop();
  EXPECT_EQ(f.state.live, 0);
  EXPECT_EQ(pool.Stats().Open, 0);
  EXPECT_FALSE(pool.Acquire("db", "ANA", "secret").Reused());
}

TEST(AttachmentPool, ClosesIdleAttachmentsAfterTheIdleTime) {
  TFakeFactory f;
  TPoolLimits l = Limits(4, 4);
  l.IdleTimeout = std::chrono::milliseconds(0);
  TAttachmentPool pool(f, l);
  {
    auto a = pool.Acquire("db", "ANA", "secret");
    auto b = pool.Acquire("db", "ANA", "secret");
    auto c = pool.Acquire("db", "BIA", "secret");
  }
  EXPECT_EQ(f.state.live, 3);
  pool.CloseIdle();
  EXPECT_EQ(f.state.live, 0);
  TPoolStats s = pool.Stats();
  EXPECT_EQ(s.Open, 0);
  EXPECT_EQ(s.Keys, 0);
  EXPECT_EQ(s.Closed, 3u);
}

TEST(AttachmentPool, EvictsTheLongestIdleOfAnotherKeyWhenFull) {
  TFakeFactory f;
  TAttachmentPool pool(f, Limits(2, 2));
  auto a = pool.Acquire("db", "ANA", "secret");
  auto b = pool.Acquire("db", "BIA", "secret");
  a = TAttachmentPool::TLease();  // idles longer than b
  b = TAttachmentPool::TLease();
  auto c = pool.Acquire("db", "CAU", "secret");
  EXPECT_FALSE(c.Reused());
  EXPECT_EQ(f.state.live, 2);
  EXPECT_EQ(pool.Stats().Open, 2);
  auto b2 = pool.Acquire("db", "BIA", "secret");
  EXPECT_TRUE(b2.Reused());
}

TEST(AttachmentPool, WaitsForAFreeSlotAndGivesUpAfterTheWaitingTime) {
  TFakeFactory f;
  TPoolLimits l = Limits(1, 1);
  l.WaitTimeout = std::chrono::milliseconds(100);
  TAttachmentPool pool(f, l);
  auto held = pool.Acquire("db", "ANA", "secret");
  EXPECT_THROW(pool.Acquire("db", "ANA", "secret"), EPoolBusy);
  EXPECT_THROW(pool.Acquire("db", "BIA", "secret"), EPoolBusy);
  EXPECT_EQ(pool.Stats().Busy, 2u);

  l.WaitTimeout = std::chrono::seconds(60);
  TAttachmentPool patient(f, l);
  auto first = patient.Acquire("db", "ANA", "secret");
  auto waiter = std::async(std::launch::async, [&] {
    auto lease = patient.Acquire("db", "ANA", "secret");
    return lease.Reused();
  });
  while (patient.Stats().Waits == 0) std::this_thread::yield();
  first = TAttachmentPool::TLease();  // back to the pool: the waiter gets it
  EXPECT_TRUE(waiter.get());
}

TEST(AttachmentPool, StopWaitingReleasesEveryWaiterAtOnce) {
  TFakeFactory f;
  TPoolLimits l = Limits(1, 1);
  l.WaitTimeout = std::chrono::seconds(60);
  TAttachmentPool pool(f, l);
  auto held = pool.Acquire("db", "ANA", "secret");
  auto waiter = std::async(std::launch::async, [&] { pool.Acquire("db", "ANA", "secret"); });
  while (pool.Stats().Waits == 0) std::this_thread::yield();
  pool.StopWaiting();
  EXPECT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_THROW(waiter.get(), EPoolBusy);
  EXPECT_THROW(pool.Acquire("db", "ANA", "secret"), EPoolBusy);  // comes to wait: refused
}

TEST(AttachmentPool, StaysWithinItsBoundsUnderManyThreads) {
  TFakeFactory f;
  TAttachmentPool pool(f, Limits(3, 5));
  const char* users[] = {"ANA", "BIA", "CAU", "DUDA"};
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 24; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        std::string user = users[(t + i) % 4];
        auto lease = pool.Acquire("db", user, "secret");
        if (Credentials(lease) != "db|" + user + "|secret") ++wrong;
        if (pool.Stats().Open > 5) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
  TPoolStats s = pool.Stats();
  EXPECT_LE(f.state.peakLive, 5);
  EXPECT_LE(s.PeakOpen, 5);
  EXPECT_LE(s.PeakPerKey, 3);
  EXPECT_EQ(s.InUse, 0);
  EXPECT_GT(s.Reused, 0u);
}

}  // namespace
}  // namespace carvina
