// Statements, parameters and result columns against the test server.
#include "platform/ib/ibquery.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ib/ibsql.h"
#include "tests/common/fb_test_db.h"
#include "tests/common/throws.h"

namespace carvina {
namespace {

using testdb::TTestDatabase;

// Each statement component holds a database it does not own: freed first,
// the database is forgotten (and the component's own end touches nothing
// of it); moved to another, the first one no longer reports to it.
TEST(DatabaseRef, StatementComponentsForgetADatabaseFreedBeforeThem) {
  struct Case {
    const char* component;
    std::function<void(TIBQuery&, TIBClientDataSet&, TIBDatabase*)> set;
    std::function<TIBDatabase*(TIBQuery&, TIBClientDataSet&)> get;
  } const cases[] = {
      {"TIBQuery", [](TIBQuery& q, TIBClientDataSet&, TIBDatabase* db) { q.SetDatabase(db); },
       [](TIBQuery& q, TIBClientDataSet&) { return q.Database(); }},
      {"TIBClientDataSet", [](TIBQuery&, TIBClientDataSet& ds, TIBDatabase* db) { ds.SetDBConnection(db); },
       [](TIBQuery&, TIBClientDataSet& ds) { return ds.DBConnection(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component);
    auto q = std::make_unique<TIBQuery>();
    auto ds = std::make_unique<TIBClientDataSet>();
    TIBDatabase kept;
    {
      TIBDatabase freed;
      c.set(*q, *ds, &kept);
      c.set(*q, *ds, &freed);
      EXPECT_EQ(c.get(*q, *ds), &freed);
    }
    EXPECT_EQ(c.get(*q, *ds), nullptr);
    c.set(*q, *ds, &kept);
    q.reset();
    ds.reset();
    // Freed after the components: nothing of theirs is left to tell.
  }
}

TEST(ConvertNamedParams, ReferencesOutsideQuotesAndCommentsBecomeMarkers) {
  struct Case {
    const char* sql;
    const char* converted;
    std::vector<std::string> names;
  } cases[] = {
      {"WHERE (UF =:XUF) AND (CIDADE =:XCIDADE)", "WHERE (UF =?) AND (CIDADE =?)", {"XUF", "XCIDADE"}},
      {"SELECT ':NO', \":NO2\" FROM T WHERE A = :A", "SELECT ':NO', \":NO2\" FROM T WHERE A = ?", {"A"}},
      {"A = 'it''s :X' OR B=:B,C=:C)", "A = 'it''s :X' OR B=?,C=?)", {"B", "C"}},
      {"X = :P -- :Q\r\nAND Y = /* :R */ :P", "X = ? -- :Q\r\nAND Y = /* :R */ ?", {"P", "P"}},
      {"A = ? AND B = :B", "A = ? AND B = ?", {"", "B"}},
      {"A::B : C", "A::B : C", {}},
      {"CIDADE LIKE :XNOME\r\n", "CIDADE LIKE ?\r\n", {"XNOME"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    EXPECT_EQ(ConvertNamedParams(c.sql, names), c.converted) << c.sql;
    EXPECT_EQ(names, c.names) << c.sql;
  }
}

class IBQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CARVINA_REQUIRE(testdb::ServerMissing());
    testDb_ = std::make_unique<TTestDatabase>("ibquery");
    testDb_->Configure(db_);
    tr_.SetDefaultDatabase(&db_);
  }

  // Runs a statement through TIBQuery and commits.
  void Exec(const std::string& sql, const std::function<void(TParams&)>& setParams = {}) {
    TIBQuery q;
    q.SetDatabase(&db_);
    q.SetTransaction(&tr_);
    q.SQL().SetText(sql);
    if (setParams) setParams(q.Params());
    q.ExecSQL();
    tr_.Commit();
  }

  // Runs a SELECT into a fresh client dataset and ends its transaction.
  std::unique_ptr<TIBClientDataSet> Select(const std::string& sql,
                                           const std::function<void(TParams&)>& setParams = {}) {
    auto ds = std::make_unique<TIBClientDataSet>();
    ds->SetDBConnection(&db_);
    ds->SetDBTransaction(&tr_);
    ds->SetCommandText(sql);
    if (setParams) setParams(ds->Params());
    ds->Open();
    tr_.Commit();
    return ds;
  }

  std::unique_ptr<TTestDatabase> testDb_;
  TIBDatabase db_;
  TIBTransaction tr_;
};

const char kAllTypes[] =
    "CREATE TABLE ALLTYPES (ID INTEGER NOT NULL PRIMARY KEY, C_SMALL SMALLINT, C_INT INTEGER,"
    " C_BIG BIGINT, C_FLOAT FLOAT, C_DOUBLE DOUBLE PRECISION, C_NUM NUMERIC(15,2),"
    " C_DEC DECIMAL(9,3), C_NUM4 NUMERIC(4,1), C_CHAR CHAR(5), C_VARCHAR VARCHAR(300),"
    " C_DATE DATE, C_TIME TIME, C_TS TIMESTAMP, C_BOOL BOOLEAN, C_MEMO BLOB SUB_TYPE TEXT,"
    " C_BLOB BLOB SUB_TYPE BINARY, C_UTF VARCHAR(10) CHARACTER SET UTF8)";

std::string EveryTextByte() {
  std::string s;
  for (int c = 0x20; c <= 0xFF; ++c) s += static_cast<char>(c);
  return s + "''\"\"";
}

TEST_F(IBQueryTest, EveryColumnTypeRoundTripsThroughThePacket) {
  testDb_->RunScript(kAllTypes);
  const std::string text = EveryTextByte();
  std::string memo;
  for (int i = 0; i < 7000; ++i) memo += "linha çã " + std::to_string(i) + "\r\n";
  std::string blob;
  for (int i = 0; i < 1000; ++i)
    for (int c = 0; c < 256; ++c) blob += static_cast<char>(c);
  const TDateTime date = EncodeDate(1850, 6, 15);
  const TDateTime time = EncodeTime(13, 45, 30, 250);
  const TDateTime ts = EncodeDate(2024, 12, 31) + EncodeTime(23, 59, 59, 999);

  Exec(
      "INSERT INTO ALLTYPES VALUES (:ID, :SMALL, :INT, :BIG, :FLT, :DBL, :NUM, :DEC, :NUM4,"
      " :CHR, :VCHR, :DT, :TM, :TS, :BOOL, :MEMO, :BLOB, :UTF)",
      [&](TParams& p) {
        p.CreateParam(ftUnknown, "ID", ptInput).SetAsInteger(1);
        p.CreateParam(ftUnknown, "SMALL", ptInput).SetAsInteger(-32768);
        p.CreateParam(ftUnknown, "INT", ptInput).SetAsInteger(2147483647);
        p.CreateParam(ftUnknown, "BIG", ptInput).SetAsLargeInt(-9223372036854775807LL);
        p.CreateParam(ftUnknown, "FLT", ptInput).SetAsFloat(1.5);
        p.CreateParam(ftUnknown, "DBL", ptInput).SetAsFloat(3.141592653589793);
        p.CreateParam(ftUnknown, "NUM", ptInput).SetAsString("-12345678901.25");
        p.CreateParam(ftUnknown, "DEC", ptInput).SetAsString("1.005");
        p.CreateParam(ftUnknown, "NUM4", ptInput).SetAsFloat(-0.5);
        p.CreateParam(ftUnknown, "CHR", ptInput).SetAsString("ab");
        p.CreateParam(ftUnknown, "VCHR", ptInput).SetAsString(text);
        p.CreateParam(ftUnknown, "DT", ptInput).SetAsDate(date);
        p.CreateParam(ftUnknown, "TM", ptInput).SetAsTime(time);
        p.CreateParam(ftUnknown, "TS", ptInput).SetAsDateTime(ts);
        p.CreateParam(ftUnknown, "BOOL", ptInput).SetAsBoolean(true);
        p.CreateParam(ftUnknown, "MEMO", ptInput).SetAsString(memo);
        p.CreateParam(ftUnknown, "BLOB", ptInput).SetAsString(blob);
        p.CreateParam(ftUnknown, "UTF", ptInput).SetAsString("ação ÿ€");
      });
  // A row of NULLs: unassigned values and cleared ones alike.
  Exec("INSERT INTO ALLTYPES (ID, C_INT, C_VARCHAR, C_MEMO, C_DATE) VALUES (:ID, :A, :B, :C, :D)",
       [](TParams& p) {
         p.CreateParam(ftUnknown, "ID", ptInput).SetAsInteger(2);
         p.CreateParam(ftInteger, "A", ptInput);
         p.CreateParam(ftString, "B", ptInput).Clear();
         p.CreateParam(ftUnknown, "C", ptInput).SetValue(TVariant::Null());
         p.CreateParam(ftDate, "D", ptInput);
       });

  auto ds = Select("SELECT * FROM ALLTYPES ORDER BY ID");
  TPacketPtr packet = ds->Data();
  ASSERT_TRUE(packet);
  struct Def {
    const char* name;
    TFieldType type;
    int size, precision, scale;
  } defs[] = {
      {"ID", ftInteger, 0, 0, 0},       {"C_SMALL", ftSmallint, 0, 0, 0},
      {"C_INT", ftInteger, 0, 0, 0},    {"C_BIG", ftLargeint, 0, 0, 0},
      {"C_FLOAT", ftFloat, 0, 0, 0},    {"C_DOUBLE", ftFloat, 0, 0, 0},
      {"C_NUM", ftBCD, 0, 18, 2},       {"C_DEC", ftBCD, 0, 9, 3},
      {"C_NUM4", ftBCD, 0, 4, 1},       {"C_CHAR", ftString, 5, 0, 0},
      {"C_VARCHAR", ftString, 300, 0, 0}, {"C_DATE", ftDate, 0, 0, 0},
      {"C_TIME", ftTime, 0, 0, 0},      {"C_TS", ftDateTime, 0, 0, 0},
      {"C_BOOL", ftBoolean, 0, 0, 0},   {"C_MEMO", ftMemo, 0, 0, 0},
      {"C_BLOB", ftBlob, 0, 0, 0},      {"C_UTF", ftString, 10, 0, 0},
  };
  ASSERT_EQ(packet->Fields().size(), std::size(defs));
  for (size_t i = 0; i < std::size(defs); ++i) {
    const TFieldDef& f = packet->Fields()[i];
    EXPECT_EQ(f.Name, defs[i].name);
    EXPECT_EQ(f.DataType, defs[i].type) << f.Name;
    EXPECT_EQ(f.Size, defs[i].size) << f.Name;
    EXPECT_EQ(f.Precision, defs[i].precision) << f.Name;
    EXPECT_EQ(f.Scale, defs[i].scale) << f.Name;
    EXPECT_EQ(f.Origin, std::string("ALLTYPES.") + defs[i].name);
    EXPECT_EQ(f.Required, i == 0) << f.Name;
  }

  // The values as a plain client dataset sees them from the shared packet.
  TClientDataSet copy;
  copy.SetData(packet);
  EXPECT_EQ(copy.Data().get(), packet.get());
  ASSERT_EQ(copy.RecordCount(), 2);
  copy.First();
  EXPECT_EQ(copy.FieldByName("C_SMALL").AsInteger(), -32768);
  EXPECT_EQ(copy.FieldByName("C_INT").AsInteger(), 2147483647);
  EXPECT_EQ(copy.FieldByName("C_BIG").AsLargeInt(), -9223372036854775807LL);
  EXPECT_EQ(copy.FieldByName("C_FLOAT").AsFloat(), 1.5);
  EXPECT_EQ(copy.FieldByName("C_DOUBLE").AsFloat(), 3.141592653589793);
  EXPECT_EQ(packet->Cell(0, 6).Bytes, "-12345678901.25");
  EXPECT_EQ(packet->Cell(0, 7).Bytes, "1.005");
  EXPECT_EQ(packet->Cell(0, 8).Bytes, "-0.5");
  EXPECT_EQ(copy.FieldByName("C_CHAR").AsString(), "ab   ");
  EXPECT_EQ(copy.FieldByName("C_VARCHAR").AsString(), text);
  EXPECT_EQ(copy.FieldByName("C_DATE").AsDateTime(), date);
  EXPECT_NEAR(copy.FieldByName("C_TIME").AsDateTime(), time, 1e-9);
  EXPECT_NEAR(copy.FieldByName("C_TS").AsDateTime(), ts, 1e-9);
  EXPECT_TRUE(copy.FieldByName("C_BOOL").AsBoolean());
  EXPECT_EQ(copy.FieldByName("C_MEMO").AsString(), memo);
  EXPECT_EQ(packet->Cell(0, 16).Bytes, blob);
  EXPECT_EQ(copy.FieldByName("C_UTF").AsString(), "ação ÿ€");

  copy.Next();
  EXPECT_EQ(copy.FieldByName("ID").AsInteger(), 2);
  for (int i = 1; i < copy.FieldCount(); ++i)
    EXPECT_TRUE(copy.Fields(i).IsNull()) << copy.Fields(i).FieldName();
}

TEST_F(IBQueryTest, NoRowsGivesColumnsAndAnEmptyOpenDataset) {
  testDb_->RunScript(kAllTypes);
  auto ds = Select("SELECT ID, C_VARCHAR AS NOME FROM ALLTYPES WHERE ID < 0");
  EXPECT_TRUE(ds->Active());
  EXPECT_EQ(ds->RecordCount(), 0);
  ASSERT_EQ(ds->FieldCount(), 2);
  EXPECT_EQ(ds->Fields(1).FieldName(), "NOME");
  EXPECT_EQ(ds->Fields(1).Origin(), "ALLTYPES.C_VARCHAR");
}

TEST_F(IBQueryTest, DuplicateColumnNamesGetTheProviderSuffix) {
  testDb_->RunScript(
      "CREATE TABLE A (ID INTEGER, CIDADE VARCHAR(30));"
      "CREATE TABLE B (ID INTEGER, CIDADE VARCHAR(30));"
      "INSERT INTO A VALUES (1, 'FRANCA'); INSERT INTO B VALUES (1, 'BAURU');");
  auto ds = Select("SELECT A.CIDADE, B.CIDADE, A.ID, B.ID FROM A JOIN B ON B.ID = A.ID");
  ASSERT_EQ(ds->FieldCount(), 4);
  EXPECT_EQ(ds->FieldByName("CIDADE").AsString(), "FRANCA");
  EXPECT_EQ(ds->FieldByName("CIDADE_1").AsString(), "BAURU");
  EXPECT_EQ(ds->FieldByName("CIDADE_1").Origin(), "B.CIDADE");
  EXPECT_NE(ds->FindField("ID_1"), nullptr);
}

TEST_F(IBQueryTest, HundredThousandRowsAllArrive) {
  testDb_->CreateClientes(100000);
  auto ds = Select("SELECT * FROM CLIENTES ORDER BY CODIGO");
  ASSERT_EQ(ds->RecordCount(), 100000);
  EXPECT_EQ(ds->FieldCount(), 32);
  ds->Last();
  EXPECT_EQ(ds->FieldByName("CODIGO").AsInteger(), 100000);
  EXPECT_EQ(ds->FieldByName("NOME_RAZAO").AsString(), "CLIENTE NÚMERO 100000");
  EXPECT_EQ(ds->FieldByName("OBS").AsString(), "Observação do cliente 100000");
  EXPECT_EQ(ds->FieldByName("CIDADE").Origin(), "CLIENTES.CIDADE");
  ds->Prior();
  EXPECT_TRUE(ds->FieldByName("OBS").IsNull());
  EXPECT_TRUE(ds->FieldByName("FOTO").IsNull());
}

// One value of each kind sent to a column of some type, read back typed.
struct ParamCase {
  const char* name;
  const char* column;
  std::function<void(TParam&)> set;
  std::string expected;  // the cell as text; "NULL" for null
};

void PrintTo(const ParamCase& c, std::ostream* os) { *os << c.name; }

std::string CellText(const TFieldDef& f, const TCell& c) {
  if (c.Null) return "NULL";
  char buf[64];
  switch (f.DataType) {
    case ftSmallint: case ftInteger: case ftLargeint: case ftBoolean:
      return std::to_string(c.Int);
    case ftFloat: case ftDate: case ftTime: case ftDateTime:
      std::snprintf(buf, sizeof buf, "%.10g", c.Float);
      return buf;
    default:
      return std::string(c.Bytes);
  }
}

std::string Num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

class ParamTypeTest : public IBQueryTest, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(ParamTypeTest, ServerStoresTheValue) {
  const ParamCase& c = GetParam();
  testDb_->RunScript(
      "CREATE TABLE P (ID INTEGER, C_INT INTEGER, C_BIG BIGINT, C_NUM NUMERIC(15,2),"
      " C_DBL DOUBLE PRECISION, C_VC VARCHAR(20), C_DATE DATE, C_TIME TIME, C_TS TIMESTAMP,"
      " C_BOOL BOOLEAN, C_SMALL SMALLINT, C_MEMO BLOB SUB_TYPE TEXT)");
  Exec(std::string("INSERT INTO P (ID, ") + c.column + ") VALUES (7, :V)",
       [&](TParams& p) { c.set(p.CreateParam(ftUnknown, "V", ptInput)); });
  auto ds = Select(std::string("SELECT ") + c.column + " FROM P WHERE ID = :ID",
                   [](TParams& p) { p.CreateParam(ftUnknown, "ID", ptInput).SetAsString("7"); });
  ASSERT_EQ(ds->RecordCount(), 1);
  EXPECT_EQ(CellText(ds->Data()->Fields()[0], ds->Data()->Cell(0, 0)), c.expected);
}

const TDateTime kDay = EncodeDate(2024, 2, 29);

INSTANTIATE_TEST_SUITE_P(
    Values, ParamTypeTest,
    ::testing::Values(
        ParamCase{"TextToInteger", "C_INT", [](TParam& p) { p.SetAsString(" 42 "); }, "42"},
        ParamCase{"IntegerToInteger", "C_INT", [](TParam& p) { p.SetAsInteger(-7); }, "-7"},
        ParamCase{"Int64ToBigint", "C_BIG", [](TParam& p) { p.SetAsLargeInt(9007199254740993LL); }, "9007199254740993"},
        ParamCase{"FloatToNumeric", "C_NUM", [](TParam& p) { p.SetAsFloat(12.5); }, "12.50"},
        ParamCase{"CurrencyToNumeric", "C_NUM", [](TParam& p) { p.SetAsCurrency(1234.5678); }, "1234.57"},
        ParamCase{"IntegerToNumeric", "C_NUM", [](TParam& p) { p.SetAsInteger(3); }, "3.00"},
        ParamCase{"TextToNumeric", "C_NUM", [](TParam& p) { p.SetAsString("-0.07"); }, "-0.07"},
        ParamCase{"TextToDouble", "C_DBL", [](TParam& p) { p.SetAsString("2.25"); }, "2.25"},
        ParamCase{"IntegerToText", "C_VC", [](TParam& p) { p.SetAsInteger(5); }, "5"},
        ParamCase{"VariantTextUntyped", "C_VC", [](TParam& p) { p.SetValue(TVariant::FromString("São")); }, "São"},
        ParamCase{"DateToDate", "C_DATE", [](TParam& p) { p.SetAsDate(kDay); }, Num(kDay)},
        ParamCase{"TextToDate", "C_DATE", [](TParam& p) { p.SetAsString("2024-02-29"); }, Num(kDay)},
        ParamCase{"DateTimeToDate", "C_DATE", [](TParam& p) { p.SetAsDateTime(kDay + 0.5); }, Num(kDay)},
        ParamCase{"TimeToTime", "C_TIME", [](TParam& p) { p.SetAsTime(0.25); }, "0.25"},
        ParamCase{"DateTimeToTimestamp", "C_TS", [](TParam& p) { p.SetAsDateTime(kDay + 0.75); }, Num(kDay + 0.75)},
        ParamCase{"DateToTimestampIsMidnight", "C_TS", [](TParam& p) { p.SetAsDate(kDay + 0.75); }, Num(kDay)},
        ParamCase{"BooleanToBoolean", "C_BOOL", [](TParam& p) { p.SetAsBoolean(true); }, "1"},
        ParamCase{"TextToBoolean", "C_BOOL", [](TParam& p) { p.SetAsString("FALSE"); }, "0"},
        ParamCase{"BooleanToSmallint", "C_SMALL", [](TParam& p) { p.SetAsBoolean(true); }, "1"},
        ParamCase{"IntegerToMemo", "C_MEMO", [](TParam& p) { p.SetAsInteger(12); }, "12"},
        ParamCase{"NullToInteger", "C_INT", [](TParam& p) { p.Clear(); }, "NULL"},
        ParamCase{"UnassignedToDate", "C_DATE", [](TParam&) {}, "NULL"},
        ParamCase{"NullToMemo", "C_MEMO", [](TParam& p) { p.Clear(); }, "NULL"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IBQueryTest, ParamsBindByNameWhenTheirCountDiffers) {
  testDb_->RunScript("CREATE TABLE N (A INTEGER, B INTEGER); INSERT INTO N VALUES (1, 2);"
                     "INSERT INTO N VALUES (3, 1);");
  auto ds = Select("SELECT A FROM N WHERE B = :X OR A = :X ORDER BY A", [](TParams& p) {
    p.CreateParam(ftUnknown, "X", ptInput).SetAsInteger(1);
  });
  EXPECT_EQ(ds->RecordCount(), 2);
  TIBClientDataSet missing;
  missing.SetDBConnection(&db_);
  missing.SetCommandText("SELECT A FROM N WHERE A = :X AND B = :Y");
  missing.Params().CreateParam(ftUnknown, "Y", ptInput).SetAsInteger(1);
  EXPECT_THROW(missing.Open(), EIBClientError);
}

TEST_F(IBQueryTest, ExecSQLConnectsAndStartsATransactionButNeverCommits) {
  testDb_->RunScript("CREATE TABLE T (A INTEGER)");
  TIBQuery q;
  q.SetDatabase(&db_);  // no Transaction: the database's default
  q.SQL().Add("INSERT INTO T VALUES (:A)");
  q.Params().CreateParam(ftUnknown, "A", ptInput).SetAsInteger(1);
  ASSERT_FALSE(db_.Connected());
  q.ExecSQL();
  EXPECT_TRUE(db_.Connected());
  EXPECT_TRUE(tr_.InTransaction());
  EXPECT_EQ(q.RowsAffected(), 1);
  tr_.Rollback();
  EXPECT_EQ(Select("SELECT * FROM T")->RecordCount(), 0);
  q.ExecSQL();
  tr_.Commit();
  EXPECT_EQ(Select("SELECT * FROM T")->RecordCount(), 1);
}

TEST_F(IBQueryTest, OpenConnectsAndLeavesTheTransactionOpen) {
  TIBClientDataSet ds;
  ds.SetDBConnection(&db_);
  ds.SetDBTransaction(&tr_);
  ds.SetCommandText("SELECT CURRENT_DATE AS HOJE FROM RDB$DATABASE");
  ds.Open();
  EXPECT_TRUE(db_.Connected());
  EXPECT_TRUE(tr_.InTransaction());
  EXPECT_EQ(ds.RecordCount(), 1);
  EXPECT_EQ(ds.Fields(0).DataType(), ftDate);
  EXPECT_EQ(ds.Fields(0).Origin(), "");
}

TEST_F(IBQueryTest, ServerErrorsCarryTheMessageAndLeaveTheDatasetAsItWas) {
  TIBClientDataSet ds;
  ds.SetDBConnection(&db_);
  ds.SetDBTransaction(&tr_);
  ds.SetCommandText("SELECT * FROM NO_SUCH_TABLE");
  auto e = testutil::Thrown<EIBInterBaseError>([&] { ds.Open(); });
  ASSERT_TRUE(e);
  EXPECT_NE(e->Message().find("Table unknown"), std::string::npos) << e->Message();
  EXPECT_EQ(e->SQLCode(), -204);
  EXPECT_FALSE(ds.Active());
  ds.SetCommandText("SELECT 1 AS N FROM RDB$DATABASE");
  ds.Open();
  EXPECT_EQ(ds.Fields(0).AsInteger(), 1);
}

// Statements are dropped after each call: the server holds no more of
// them for this attachment at the end than at the start.
TEST_F(IBQueryTest, StatementHandlesAreReleased) {
  testDb_->RunScript("CREATE TABLE T (A INTEGER)");
  auto serverStatements = [&] {
    auto ds = Select("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
    return ds->Fields(0).AsInteger();
  };
  db_.SetConnected(true);
  const int before = serverStatements();
  TIBQuery q;
  q.SetDatabase(&db_);
  q.SQL().Add("INSERT INTO T VALUES (:A)");
  TIBClientDataSet ds;
  ds.SetDBConnection(&db_);
  ds.SetCommandText("SELECT A FROM T WHERE A = :A");
  for (int i = 0; i < 5000; ++i) {
    q.Params().Clear();
    q.Params().CreateParam(ftUnknown, "A", ptInput).SetAsInteger(i);
    q.ExecSQL();
    ds.Close();
    ds.Params().Clear();
    ds.Params().CreateParam(ftUnknown, "A", ptInput).SetAsInteger(i);
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 1);
    // Failing statements release theirs too.
    if (i % 100 == 0) {
      TIBQuery bad;
      bad.SetDatabase(&db_);
      bad.SQL().Add("INSERT INTO NOWHERE VALUES (1)");
      EXPECT_THROW(bad.ExecSQL(), EIBInterBaseError);
    }
  }
  tr_.Commit();
  EXPECT_LE(serverStatements(), before + 2);
}

}  // namespace
}  // namespace carvina
