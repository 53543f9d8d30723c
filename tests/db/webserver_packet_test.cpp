// The packets the real xir-webserver writes from the real Firebird server,
// in both forms, read by the client dataset's reader: every type the
// module's statements produce, column aliases that are no XML names, and
// times with fractions below the packet's millisecond.
#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

#include "platform/db/packet_binary.h"
#include "platform/db/packet_xml.h"
#include "platform/ib/ibdatabase.h"
#include "platform/net/http_client.h"
#include "platform/sys/datetime.h"
#include "tests/common/fb_test_db.h"
#include "tests/db/packet_fixtures.h"
#include "tests/webserver/server_process.h"
#include "tests/webserver/test_util.h"
#include "tools/webserver/options.h"

namespace carvina {
namespace {

using dbtest::ExpectSameCells;

class WebServerPackets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testdb::ServerConfigured()) return;
    db_ = new testdb::TTestDatabase("wspkt");
    db_->RunScript(
        "CREATE TABLE TIPOS (ID INTEGER NOT NULL, S SMALLINT, I INTEGER, B BIGINT, "
        "N4 NUMERIC(4,2), N9 NUMERIC(9,3), N18 NUMERIC(18,4), D18 DECIMAL(18,0), "
        "F FLOAT, DP DOUBLE PRECISION, C CHAR(5), V VARCHAR(30), DT DATE, TM TIME, TS TIMESTAMP, "
        "BO BOOLEAN, MEMO BLOB SUB_TYPE TEXT, BIN BLOB SUB_TYPE BINARY);"
        "INSERT INTO TIPOS VALUES (1, -32768, -2147483648, -9223372036854775808, -99.99, "
        "123456.789, -12345678901234.5678, 999999999999999999, 1.5, -2.25e-300, 'ab', "
        "'São Paulo / ''Zé''', '0001-01-01', '00:00:00.0001', '1899-12-29 06:00:00', TRUE, "
        "'linha 1' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'linha 2', x'00FF80');"
        "INSERT INTO TIPOS VALUES (2, 32767, 2147483647, 9223372036854775807, 0.01, -0.001, "
        "0, -1, -0.0, 1e300, 'abcde', '', '9999-12-31', '23:59:59.9999', "
        "'9999-12-31 23:59:59.9999', FALSE, '', x'');"
        "INSERT INTO TIPOS (ID) VALUES (3);");
    const std::vector<std::string> alias = {"--alias", "demo=" + db_->DatabaseName()};
    for (const char* format : {"xml", "binary"}) {
      std::vector<std::string> args = alias;
      args.push_back("--packet-format");
      args.push_back(format);
      std::string log = testdb::Server().dbDir + "/wspkt_" + format + "_" + std::to_string(getpid()) + ".log";
      logs_.push_back(log);
      servers_.push_back(std::make_unique<webtest::TServerProcess>(XIR_WEBSERVER_EXE, args, log));
    }
  }
  static void TearDownTestSuite() {
    servers_.clear();
    for (const std::string& l : logs_) std::remove(l.c_str());
    logs_.clear();
    delete db_;
    db_ = nullptr;
  }
  void SetUp() override { CARVINA_REQUIRE(testdb::ServerMissing()); }

  // The reply of the server for that form, as the dataset would read it.
  static TPacketPtr Select(TDataPacketFormat format, const std::string& sql, bool z,
                           std::string* bytes = nullptr) {
    TIdHTTP http;
    const auto& server = *servers_[format == dfXML ? 0 : 1];
    std::string reply = http.Post(server.Url("/ixirwebserver.dll/sql"),
                                  {std::string("z=") + (z ? "true" : "false"), "db=demo",
                                   "u=" + testdb::Server().user, "p=" + testdb::Server().password,
                                   "q=" + sql});
    if (webtest::IsErrorPage(reply)) throw std::runtime_error("error page: " + webtest::PageMessage(reply));
    if (z) reply = webtest::Inflate(reply);
    if (bytes) *bytes = reply;
    return ReadPacket(reply);
  }
  static TPacketPtr Direct(const std::string& sql) {
    TIBDatabase conn;
    db_->Configure(conn);
    conn.SetConnected(true);
    return testdb::FetchAll(conn, sql);
  }

  static testdb::TTestDatabase* db_;
  static std::vector<std::unique_ptr<webtest::TServerProcess>> servers_;
  static std::vector<std::string> logs_;
};

testdb::TTestDatabase* WebServerPackets::db_ = nullptr;
std::vector<std::unique_ptr<webtest::TServerProcess>> WebServerPackets::servers_;
std::vector<std::string> WebServerPackets::logs_;

TEST_F(WebServerPackets, EveryFirebirdTypeReadsTheSameFromBothForms) {
  const std::string sql = "SELECT * FROM TIPOS ORDER BY ID";
  std::string xmlBytes, binBytes;
  TPacketPtr xml = Select(dfXML, sql, false, &xmlBytes);
  TPacketPtr bin = Select(dfBinary, sql, false, &binBytes);
  EXPECT_FALSE(IsBinaryPacket(xmlBytes));
  EXPECT_TRUE(IsBinaryPacket(binBytes));
  ASSERT_EQ(xml->RowCount(), 3u);
  ExpectSameCells(*xml, *bin);
  ExpectSameCells(*bin, *Select(dfBinary, sql, true));
  ExpectSameCells(*xml, *Select(dfXML, sql, true));
  // What the web server wrote in one form is what it writes in the other.
  EXPECT_EQ(WriteXmlPacket(*ReadBinaryPacket(binBytes)), xmlBytes);
  EXPECT_EQ(WriteBinaryPacket(*ReadXmlPacket(xmlBytes)), binBytes);
  // And the same as the Firebird components give, to the millisecond.
  TPacketPtr direct = Direct(sql);
  ASSERT_EQ(direct->Fields().size(), xml->Fields().size());
  for (size_t c = 0; c < direct->Fields().size(); ++c) {
    EXPECT_EQ(direct->Fields()[c].DataType, xml->Fields()[c].DataType) << c;
    EXPECT_EQ(direct->Fields()[c].Size, xml->Fields()[c].Size) << c;
    EXPECT_EQ(direct->Fields()[c].Scale, xml->Fields()[c].Scale) << c;
  }
  EXPECT_EQ(std::string(bin->Cell(0, 11).Bytes), "S\xE3o Paulo / 'Z\xE9'");
  EXPECT_EQ(std::string(bin->Cell(0, 6).Bytes), "-12345678901234.5678");
  EXPECT_EQ(bin->Cell(2, 1).Null, true);
}

TEST_F(WebServerPackets, AliasesThatAreNoXmlNamesReadBack) {
  const std::string sql =
      "SELECT 1 AS \"a b\", 2 AS \"a=b\", 3 AS \"a<b\", 4 AS \"a&b\", 5 AS \"a\"\"b\", "
      "6 AS \"_x0020_\" FROM RDB$DATABASE";
  const char* names[] = {"a b", "a=b", "a<b", "a&b", "a\"b", "_x0020_"};
  for (TDataPacketFormat f : {dfXML, dfBinary})
    for (bool z : {false, true}) {
      SCOPED_TRACE(std::string(f == dfXML ? "xml" : "binary") + (z ? " compressed" : " plain"));
      TPacketPtr p = Select(f, sql, z);
      ASSERT_EQ(p->Fields().size(), 6u);
      ASSERT_EQ(p->RowCount(), 1u);
      for (size_t c = 0; c < 6; ++c) {
        EXPECT_EQ(p->Fields()[c].Name, names[c]);
        EXPECT_FALSE(p->Cell(0, c).Null) << names[c];
        EXPECT_EQ(p->Cell(0, c).Int, static_cast<int64_t>(c + 1)) << names[c];
      }
    }
}

TEST_F(WebServerPackets, FractionsBelowAMillisecondStayOnTheirDay) {
  const std::string sql =
      "SELECT CAST('23:59:59.9995' AS TIME) AS T, CAST('9999-12-31 23:59:59.9999' AS TIMESTAMP) AS TS, "
      "CAST('2024-02-29 23:59:59.9996' AS TIMESTAMP) AS LEAP FROM RDB$DATABASE";
  for (TDataPacketFormat f : {dfXML, dfBinary}) {
    SCOPED_TRACE(f == dfXML ? "xml" : "binary");
    TPacketPtr p = Select(f, sql, false);
    ASSERT_EQ(p->RowCount(), 1u);
    int h, m, s, ms, y, mo, d;
    DecodeTime(p->Cell(0, 0).Float, h, m, s, ms);
    EXPECT_EQ(p->Cell(0, 0).Float < 1, true);
    EXPECT_EQ(ms + 1000 * (s + 60 * (m + 60 * h)), 86399999);
    DecodeDate(p->Cell(0, 1).Float, y, mo, d);
    EXPECT_EQ(y * 10000 + mo * 100 + d, 99991231);
    EXPECT_DOUBLE_EQ(p->Cell(0, 1).Float, EncodeDate(9999, 12, 31) + 86399999 / 86400000.0);
    EXPECT_DOUBLE_EQ(p->Cell(0, 2).Float, EncodeDate(2024, 2, 29) + 86399999 / 86400000.0);
  }
}

TEST(WebServerPacketFormat, OptionPicksTheFormAndRefusesOthers) {
  EXPECT_EQ(ParseServerOptions({}).PacketFormat, dfXML);
  EXPECT_EQ(ParseServerOptions({"--packet-format", "binary"}).PacketFormat, dfBinary);
  EXPECT_EQ(ParseServerOptions({"--packet-format", "xml"}).PacketFormat, dfXML);
  for (std::vector<std::string> args : {std::vector<std::string>{"--packet-format", "BINARY"},
                                        std::vector<std::string>{"--packet-format"}}) {
    try {
      ParseServerOptions(args);
      ADD_FAILURE() << "accepted";
    } catch (const EUsageError& e) {
      EXPECT_NE(e.Message().find("--packet-format"), std::string::npos) << e.Message();
    }
  }
}

}  // namespace
}  // namespace carvina
