// What the server guarantees about blob ids, which the parallel blob read
// of a fetch builds on: a blob id fetched by a snapshot transaction names
// the same contents, through any other attachment, for as long as that
// transaction is active, even when other clients update or delete the row
// and the old record versions are scanned for garbage meanwhile. A
// read-only read-committed transaction is started pre-committed and
// protects nothing, and a computed (temporary) blob lives only in the
// transaction that made it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ib/fb_handles.h"
#include "platform/ib/ibdatabase.h"
#include "tests/common/fb_test_db.h"

namespace carvina {
namespace {

using testdb::TTestDatabase;

struct TBlobRef {
  int id = 0;
  ISC_QUAD quad{};
};

// The rows of "SELECT <int>, <blob> ..." with their blob ids, read straight
// from the client so that no blob is opened.
std::vector<TBlobRef> FetchIds(TIBDatabase& db, TIBTransaction& tr, const std::string& sql) {
  const TFbApi& api = FbApi();
  TFbStatementHandle stmt;
  TFbStatus st;
  api.dsqlAllocateStatement(st.v, db.Handle(), stmt.Ptr());
  CheckStatus(st);
  TXSQLDAPtr out = AllocXSQLDA(2);
  api.dsqlPrepare(st.v, tr.Handle(), stmt.Ptr(), 0, sql.c_str(), 3, out.get());
  CheckStatus(st);
  ISC_LONG id = 0;
  ISC_QUAD quad{};
  short ind[2] = {0, 0};
  out->sqlvar[0].sqltype = SQL_LONG | 1;
  out->sqlvar[0].sqllen = sizeof id;
  out->sqlvar[0].sqldata = reinterpret_cast<char*>(&id);
  out->sqlvar[0].sqlind = &ind[0];
  out->sqlvar[1].sqltype = SQL_BLOB | 1;
  out->sqlvar[1].sqldata = reinterpret_cast<char*>(&quad);
  out->sqlvar[1].sqlind = &ind[1];
  api.dsqlExecute(st.v, tr.Handle(), stmt.Ptr(), 3, nullptr);
  CheckStatus(st);
  std::vector<TBlobRef> rows;
  while (api.dsqlFetch(st.v, stmt.Ptr(), 3, out.get()) == 0) rows.push_back({id, quad});
  CheckStatus(st);
  return rows;
}

// The contents of a blob by its id, or nothing when the server refuses it.
std::optional<std::string> ReadById(TIBDatabase& db, TIBTransaction& tr, ISC_QUAD quad) {
  const TFbApi& api = FbApi();
  TFbBlobHandle blob;
  TFbStatus st;
  api.openBlob2(st.v, db.Handle(), tr.Handle(), blob.Ptr(), &quad, 0, nullptr);
  if (st.Failed()) return std::nullopt;
  std::string bytes;
  char buf[4096];
  for (;;) {
    unsigned short got = 0;
    ISC_STATUS r = api.getSegment(st.v, blob.Ptr(), &got, sizeof buf, buf);
    if (r == isc_segstr_eof) break;
    if (r != 0 && r != isc_segment) return std::nullopt;
    bytes.append(buf, got);
  }
  blob.Close();
  return bytes;
}

std::string Contents(int id, char fill) { return std::to_string(id) + ":" + std::string(200 + id, fill); }

class BlobProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CARVINA_REQUIRE(testdb::ServerMissing());
    testDb_ = std::make_unique<TTestDatabase>("blobprobe");
    testDb_->RunScript("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, B BLOB SUB_TYPE TEXT)");
    for (int id = 1; id <= 3; ++id)
      testDb_->Exec("INSERT INTO T VALUES (" + std::to_string(id) + ", '" + Contents(id, 'a') + "')");
    for (TIBDatabase* db : {&fetcher_, &reader_, &other_}) {
      testDb_->Configure(*db);
      db->SetConnected(true);
    }
    fetchTr_.SetDefaultDatabase(&fetcher_);
    readTr_.SetDefaultDatabase(&reader_);
  }

  // Another client changes row 1's blob and deletes row 2, commits, then a
  // fresh transaction scans the table (collecting the garbage it may) and
  // new rows take new blobs, which may land where freed ones were.
  void ChangeMeanwhile() {
    testdb::Execute(other_, "UPDATE T SET B = '" + Contents(1, 'u') + "' WHERE ID = 1");
    testdb::Execute(other_, "DELETE FROM T WHERE ID = 2");
    testdb::FetchAll(other_, "SELECT COUNT(*) FROM T");
    testdb::FetchAll(other_, "SELECT ID, B FROM T");
    for (int id = 10; id < 40; ++id)
      testdb::Execute(other_, "INSERT INTO T VALUES (" + std::to_string(id) + ", '" + Contents(id, 'n') + "')");
  }

  std::unique_ptr<TTestDatabase> testDb_;
  TIBDatabase fetcher_, reader_, other_;
  TIBTransaction fetchTr_, readTr_;
};

TEST_F(BlobProbeTest, SnapshotIdsReadThroughAnotherAttachmentGiveWhatTheFetcherSees) {
  fetchTr_.StartTransaction();  // the server's default: concurrency, write
  const std::vector<TBlobRef> rows = FetchIds(fetcher_, fetchTr_, "SELECT ID, B FROM T ORDER BY ID");
  ASSERT_EQ(rows.size(), 3u);
  ChangeMeanwhile();
  readTr_.Params().SetText("read\nconcurrency");
  readTr_.StartTransaction();
  for (const TBlobRef& r : rows) {
    EXPECT_EQ(ReadById(reader_, readTr_, r.quad), Contents(r.id, 'a')) << "row " << r.id;
    EXPECT_EQ(ReadById(fetcher_, fetchTr_, r.quad), Contents(r.id, 'a')) << "row " << r.id;
  }
  readTr_.Commit();
  fetchTr_.Commit();
}

TEST_F(BlobProbeTest, PreCommittedReadOnlyReadCommittedProtectsNoBlob) {
  fetchTr_.Params().SetText("read\nread_committed\nrec_version");
  fetchTr_.StartTransaction();
  const std::vector<TBlobRef> rows = FetchIds(fetcher_, fetchTr_, "SELECT ID, B FROM T ORDER BY ID");
  ASSERT_EQ(rows.size(), 3u);
  ChangeMeanwhile();
  readTr_.StartTransaction();
  // The updated and the deleted row's old blobs went with their record
  // versions: refused, or another blob's contents.
  int lost = 0;
  for (const TBlobRef& r : rows)
    if (ReadById(reader_, readTr_, r.quad) != Contents(r.id, 'a')) ++lost;
  EXPECT_GE(lost, 1);
  readTr_.Commit();
  fetchTr_.Commit();
}

TEST_F(BlobProbeTest, ComputedBlobsBelongToTheirTransactionAndCarryNoRelation) {
  fetchTr_.StartTransaction();
  const std::vector<TBlobRef> stored = FetchIds(fetcher_, fetchTr_, "SELECT ID, B FROM T ORDER BY ID");
  const std::vector<TBlobRef> computed =
      FetchIds(fetcher_, fetchTr_, "SELECT ID, B || 'x' FROM T ORDER BY ID");
  ASSERT_EQ(computed.size(), 3u);
  readTr_.StartTransaction();
  for (const TBlobRef& r : stored) EXPECT_NE(r.quad.gds_quad_high & 0xFFFF, 0) << "row " << r.id;
  for (const TBlobRef& r : computed) {
    EXPECT_EQ(r.quad.gds_quad_high & 0xFFFF, 0) << "row " << r.id;
    EXPECT_EQ(ReadById(reader_, readTr_, r.quad), std::nullopt) << "row " << r.id;
    EXPECT_EQ(ReadById(fetcher_, fetchTr_, r.quad), Contents(r.id, 'a') + "x") << "row " << r.id;
  }
  readTr_.Commit();
  fetchTr_.Commit();
}

}  // namespace
}  // namespace carvina
