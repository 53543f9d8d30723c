// The blobs of a fetch read over further attachments: the same values as
// the fetch's own transaction reads in line, also after other clients
// changed the rows, and a fall-back to the in-line read where the further
// attachments are refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/ib/blob_io.h"
#include "platform/ib/blob_readers.h"
#include "platform/ib/ibdatabase.h"
#include "platform/ib/ibsql.h"
#include "tests/common/fb_test_db.h"
#include "tests/db/packet_fixtures.h"

namespace carvina {
namespace {

using testdb::TTestDatabase;

constexpr int kRows = 300;

// Sizes from empty to several segments; every seventh row has no blob.
std::string Text(int id, char fill) {
  const size_t size = id % 50 == 0 ? 70000 + id : static_cast<size_t>(id % 13) * 37;
  return std::string(size, fill) + "#" + std::to_string(id);
}

class BlobReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CARVINA_REQUIRE(testdb::ServerMissing());
    testDb_ = std::make_unique<TTestDatabase>("blobread");
    testDb_->RunScript(
        "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, MEMO BLOB SUB_TYPE TEXT, PIC BLOB SUB_TYPE BINARY);");
    testDb_->Configure(db_);
    db_.SetConnected(true);
    testDb_->Configure(other_);
    other_.SetConnected(true);
    TIBTransaction tr;
    tr.SetDefaultDatabase(&db_);
    tr.StartTransaction();
    TIBSQL ins(db_, tr);
    ins.Prepare("INSERT INTO T VALUES (:ID, :MEMO, :PIC)");
    for (int id = 1; id <= kRows; ++id) {
      TParams p;
      p.CreateParam(ftInteger, "ID", ptInput).SetValue(TVariant::FromInteger(id));
      TParam& memo = p.CreateParam(ftMemo, "MEMO", ptInput);
      if (id % 7) memo.SetValue(TVariant::FromString(Text(id, 'm')));
      TParam& pic = p.CreateParam(ftBlob, "PIC", ptInput);
      if (id % 3 == 0) pic.SetValue(TVariant::FromString(Text(id, '\xE9')));
      ins.Bind(p);
      ins.Execute();
    }
    ins.Free();
    tr.Commit();
  }

  TPacketPtr Fetch(TIBTransaction& tr, int attachments, size_t* beside = nullptr) {
    TIBSQL q(db_, tr);
    q.SetBlobReadAttachments(attachments);
    q.Prepare("SELECT ID, MEMO, PIC, MEMO || '.' AS COMPUTED FROM T ORDER BY ID");
    TPacketPtr p = q.FetchAll();
    if (beside) *beside = q.BlobsReadBeside();
    return p;
  }

  std::unique_ptr<TTestDatabase> testDb_;
  TIBDatabase db_, other_;
};

TEST_F(BlobReadTest, ReadBesideGivesTheValuesOfTheInLineRead) {
  TIBTransaction tr;
  tr.SetDefaultDatabase(&db_);
  tr.StartTransaction();
  TPacketPtr inLine = Fetch(tr, 0);
  size_t beside = 0;
  TPacketPtr shared = Fetch(tr, 3, &beside);
  tr.Commit();
  dbtest::ExpectSameCells(*inLine, *shared);
  // Past the first blobs read in line, the stored ones go to the pool, as
  // far as its attachments are up in time: a blob nobody has picked up yet is
  // read in line, so how many went beside depends on the machine's load and
  // is recorded, not asserted; the values must be the same either way.
  RecordProperty("blobs_read_beside", static_cast<int>(beside));
  ASSERT_EQ(shared->RowCount(), static_cast<size_t>(kRows));
  EXPECT_EQ(shared->Cell(49, 1).Bytes, Text(50, 'm'));
  EXPECT_EQ(shared->Cell(49, 3).Bytes, Text(50, 'm') + ".");
  EXPECT_TRUE(shared->Cell(6, 1).Null);
  EXPECT_EQ(shared->Cell(2, 2).Bytes, Text(3, '\xE9'));
}

TEST_F(BlobReadTest, RowsChangedByOthersAfterTheSnapshotReadAsTheSnapshotSeesThem) {
  TIBTransaction before;
  before.SetDefaultDatabase(&db_);
  before.StartTransaction();
  TPacketPtr expected = Fetch(before, 0);
  before.Commit();

  TIBTransaction tr;
  tr.SetDefaultDatabase(&db_);
  tr.StartTransaction();
  // Another client rewrites half the blobs and deletes a third of the rows,
  // then a scan collects what garbage it may and new blobs are stored.
  testdb::Execute(other_, "UPDATE T SET MEMO = 'changed ' || ID, PIC = NULL WHERE MOD(ID, 2) = 0");
  testdb::Execute(other_, "DELETE FROM T WHERE MOD(ID, 3) = 1");
  testdb::FetchAll(other_, "SELECT COUNT(*) FROM T");
  testdb::Execute(other_, "INSERT INTO T SELECT ID + 1000, MEMO || MEMO, PIC FROM T");
  size_t beside = 0;
  TPacketPtr shared = Fetch(tr, 3, &beside);
  tr.Commit();
  RecordProperty("blobs_read_beside", static_cast<int>(beside));
  dbtest::ExpectSameCells(*expected, *shared);
}

TEST_F(BlobReadTest, ReadCommittedFetchesReadEveryBlobInLine) {
  TIBTransaction tr;
  tr.SetDefaultDatabase(&db_);
  tr.Params().SetText("read\nread_committed\nrec_version");
  tr.StartTransaction();
  size_t beside = 1;
  TPacketPtr p = Fetch(tr, 3, &beside);
  tr.Commit();
  EXPECT_EQ(beside, 0u);
  EXPECT_EQ(p->Cell(49, 1).Bytes, Text(50, 'm'));
}

// A user who may read the rows only through a view: the further
// attachments are refused the blobs of the table, and the fetch reads them
// in its own transaction.
TEST_F(BlobReadTest, BlobsRefusedToTheFurtherAttachmentsAreReadInLine) {
  const std::string sysdbaPassword = std::getenv("CARVINA_FB_SYSDBA_PASSWORD") ? std::getenv("CARVINA_FB_SYSDBA_PASSWORD") : "";
  if (sysdbaPassword.empty()) GTEST_SKIP() << "CARVINA_FB_SYSDBA_PASSWORD is not set";
  const std::string user = "CARVINA_VIEWER_" + std::to_string(::getpid());
  const std::string password = "v" + std::to_string(::getpid());
  TIBDatabase admin;
  testDb_->Configure(admin);
  admin.Params().SetText("user_name=SYSDBA\npassword=" + sysdbaPassword + "\nlc_ctype=WIN1252");
  admin.SetConnected(true);
  testdb::Execute(admin, "CREATE USER " + user + " PASSWORD '" + password + "' USING PLUGIN Srp");
  struct TDropUser {
    TIBDatabase& admin;
    std::string user;
    ~TDropUser() {
      try {
        testdb::Execute(admin, "DROP USER " + user + " USING PLUGIN Srp");
      } catch (...) {
      }
    }
  } dropUser{admin, user};
  testdb::Execute(db_, "CREATE VIEW V AS SELECT ID, MEMO, PIC FROM T");
  testdb::Execute(db_, "GRANT SELECT ON V TO USER " + user);

  TIBDatabase viewer;
  testDb_->Configure(viewer);
  viewer.Params().SetText("user_name=" + user + "\npassword=" + password + "\nlc_ctype=WIN1252");
  viewer.SetConnected(true);
  TIBTransaction tr;
  tr.SetDefaultDatabase(&viewer);
  tr.StartTransaction();
  TIBSQL q(viewer, tr);
  q.SetBlobReadAttachments(3);
  q.Prepare("SELECT ID, MEMO, PIC FROM V ORDER BY ID");
  TPacketPtr p = q.FetchAll();
  const size_t beside = q.BlobsReadBeside();
  q.Free();
  tr.Commit();
  viewer.SetConnected(false);
  EXPECT_EQ(beside, 0u);
  ASSERT_EQ(p->RowCount(), static_cast<size_t>(kRows));
  for (int id = 1; id <= kRows; ++id) {
    const TCell memo = p->Cell(static_cast<size_t>(id - 1), 1);
    ASSERT_EQ(memo.Null, id % 7 == 0) << id;
    if (!memo.Null) {
      ASSERT_EQ(memo.Bytes, Text(id, 'm')) << id;
    }
  }
}

// Admits totals up to a limit and remembers what it was asked.
class TRecordingGate : public TBlobLengthGate {
 public:
  explicit TRecordingGate(size_t limit) : limit_(limit) {}
  bool Admit(size_t total) override {
    asked.push_back(total);
    return total <= limit_;
  }
  std::vector<size_t> asked;

 private:
  size_t limit_;
};

// Reads each row's MEMO through ReadBlob with a gate of its own.
class TGatedMemos : public TRowSink {
 public:
  TGatedMemos(TIBDatabase& db, TIBTransaction& tr, const TResultColumns& cols, size_t limit)
      : db_(db), tr_(tr), cols_(cols), limit_(limit) {}
  void Row(const char* data, const short* ind, TBlobSource&) override {
    if (ind[1] < 0) return;
    int32_t id;
    std::memcpy(&id, data, sizeof id);  // ID, the first column, sits at offset 0
    const std::string want = Text(id, 'm');
    SCOPED_TRACE(id);
    TRecordingGate gate(limit_);
    TFbStatus st;
    std::string buf;
    const TBlobRead r = ReadBlob(db_.Handle(), tr_.Handle(), cols_.BlobId(data, 1), buf, st, &gate);
    // Asked once, for the blob's whole length.
    EXPECT_EQ(gate.asked, std::vector<size_t>{want.size()});
    if (want.size() <= limit_) {
      EXPECT_EQ(r, TBlobRead::Done);
      EXPECT_EQ(buf, want);
    } else {
      EXPECT_EQ(r, TBlobRead::TooLarge);
      ++refused;
      // Refused by the time its first chunk is read, not read whole.
      EXPECT_LE(buf.size(), std::min<size_t>(want.size(), 32768));
    }
  }
  int refused = 0;

 private:
  TIBDatabase& db_;
  TIBTransaction& tr_;
  const TResultColumns& cols_;
  size_t limit_;
};

TEST_F(BlobReadTest, AGateIsAskedEachBlobsLengthAndALongBlobItRefusesIsNotReadWhole) {
  for (size_t limit : {size_t{1} << 30, size_t{50000}, size_t{100}}) {
    SCOPED_TRACE(limit);
    TIBTransaction tr;
    tr.SetDefaultDatabase(&db_);
    tr.StartTransaction();
    TIBSQL q(db_, tr);
    q.Prepare("SELECT ID, MEMO FROM T ORDER BY ID");
    TGatedMemos sink(db_, tr, q.Columns(), limit);
    q.Fetch(sink);
    q.Free();
    tr.Commit();
    int longer = 0;
    for (int id = 1; id <= kRows; ++id)
      if (id % 7 && Text(id, 'm').size() > limit) ++longer;
    EXPECT_EQ(sink.refused, longer);
  }
}

// The read-ahead held to a room of bytes: what does not fit is read in
// line, and every value is the same.
TEST_F(BlobReadTest, ReadAheadHeldToItsRoomGivesEveryValue) {
  struct Case {
    const char* what;
    size_t room;
    bool readsBeside;
  } const cases[] = {
      {"no room: every blob in line", 0, false},
      {"room for a few blobs", 20000, true},
      {"room for all", size_t{1} << 30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TIBTransaction tr;
    tr.SetDefaultDatabase(&db_);
    tr.StartTransaction();
    TIBSQL q(db_, tr);
    q.Prepare("SELECT ID, MEMO, PIC FROM T ORDER BY ID");
    TPacketSink packet(q.Columns());
    TBlobReadAhead ahead(db_, 3, q.Columns(), packet, [&c] { return c.room; });
    q.Fetch(ahead);
    TPacketPtr p = packet.Finish();
    q.Free();
    tr.Commit();
    // Without room nothing is read beside; with room the readers may read
    // some, but on a loaded machine the fetch can reach every blob first.
    if (!c.readsBeside) {
      EXPECT_EQ(ahead.ReadBeside(), 0u);
    }
    ASSERT_EQ(p->RowCount(), static_cast<size_t>(kRows));
    for (int id = 1; id <= kRows; ++id) {
      const TCell memo = p->Cell(static_cast<size_t>(id - 1), 1);
      const TCell pic = p->Cell(static_cast<size_t>(id - 1), 2);
      ASSERT_EQ(memo.Null, id % 7 == 0) << id;
      ASSERT_EQ(pic.Null, id % 3 != 0) << id;
      if (!memo.Null) {
        ASSERT_EQ(memo.Bytes, Text(id, 'm')) << id;
      }
      if (!pic.Null) {
        ASSERT_EQ(pic.Bytes, Text(id, '\xE9')) << id;
      }
    }
  }
}

}  // namespace
}  // namespace carvina
