// The binary data packet: genuine packets the platform wrote, the change
// log, both forms of every type, and bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/db/dataset.h"
#include "platform/db/packet_binary.h"
#include "platform/db/packet_xml.h"
#include "tests/db/db_test_util.h"
#include "tests/db/field_def.h"
#include "tests/db/packet_fixtures.h"
#include "tools/packet/packet_tool.h"

namespace carvina {
namespace {

using dbtest::Def;
using dbtest::EveryType;
using dbtest::ExpectSameCells;

std::string Genuine(const std::string& name) {
  std::ifstream f(std::string(CARVINA_DB_PACKETS) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  if (s.str().empty()) ADD_FAILURE() << "no fixture " << name;
  return s.str();
}

// Line `row` of the packet's CSV (0 is the header).
std::string CsvLine(const TPacket& p, size_t row) {
  std::istringstream in(PacketCsv(p));
  std::string line;
  for (size_t i = 0; i <= row && std::getline(in, line); ++i) {
  }
  return line;
}

// ---- Genuine packets ------------------------------------------------------

TEST(BinaryPacket, GenuineEmployeeReadsAsThePlatformWroteIt) {
  TPacketAbout about;
  TPacketPtr p = ReadPacket(Genuine("employee.cds"), &about);
  EXPECT_EQ(about.Format, dfBinary);
  EXPECT_FALSE(about.ChangeLog);
  ASSERT_EQ(p->RowCount(), 42u);
  ASSERT_EQ(p->Fields().size(), 6u);
  EXPECT_EQ(p->Fields()[0].DataType, ftInteger);
  EXPECT_EQ(p->Fields()[1].DataType, ftString);
  EXPECT_EQ(p->Fields()[1].Size, 20);
  EXPECT_EQ(p->Fields()[4].DataType, ftDateTime);
  EXPECT_EQ(p->Fields()[5].DataType, ftFloat);
  EXPECT_EQ(CsvLine(*p, 0), "EmpNo,LastName,FirstName,PhoneExt,HireDate,Salary");
  EXPECT_EQ(CsvLine(*p, 1), "2,Nelson,Roberto,250,1988-12-28T00:00:00,40000");
  EXPECT_EQ(CsvLine(*p, 42), "145,Guckenheimer,Mark,221,1994-05-02T00:00:00,32000");
  // Claudia Sutherland has no extension: a null string.
  std::string csv = PacketCsv(*p);
  EXPECT_NE(csv.find("\n72,Sutherland,Claudia,,1992-04-20T00:00:00,35699\n"), std::string::npos) << csv;
}

TEST(BinaryPacket, GenuineOrdersWithCurrencyAndAChangeLog) {
  TPacketAbout about;
  TPacketPtr p = ReadPacket(Genuine("orders.cds"), &about);
  EXPECT_TRUE(about.ChangeLog);
  EXPECT_EQ(about.StoredRecords, 208u);
  // Three modifications of orders 1004, 1005 and 1008: each in its original's place.
  ASSERT_EQ(p->RowCount(), 205u);
  EXPECT_EQ(p->Fields()[1].Required, true);
  EXPECT_EQ(p->Fields()[17].DataType, ftCurrency);
  EXPECT_EQ(p->Fields()[18].DataType, ftFloat);
  EXPECT_EQ(CsvLine(*p, 1).substr(0, 47), "1003,1351,1988-04-12T00:00:00,1988-05-03T12:00:");
  EXPECT_EQ(CsvLine(*p, 2).substr(0, 35), "1004,2156,1988-04-17T00:00:00,,145,");  // ShipDate cleared
  EXPECT_EQ(CsvLine(*p, 3).substr(0, 10), "1005,1356,");
  EXPECT_EQ(CsvLine(*p, 3).substr(10, 1), ",");  // SaleDate cleared
}

TEST(BinaryPacket, GenuineCountryShowsItsCurrentRowsOnly) {
  TPacketAbout about;
  TPacketPtr p = ReadPacket(Genuine("country.cds"), &about);
  EXPECT_TRUE(about.ChangeLog);
  EXPECT_EQ(about.StoredRecords, 28u);
  ASSERT_EQ(p->RowCount(), 18u);
  std::string csv = PacketCsv(*p);
  // Canada and Ecuador changed twice and back; Cuba and Brazil changed twice;
  // Nicaragua's area changed; "Brazilio" was inserted and deleted.
  EXPECT_EQ(CsvLine(*p, 3), "Brazil,Brasilia,South America,8511196,150400000");
  EXPECT_EQ(CsvLine(*p, 4), "Canada,Ottawa,North America,9976147,26500000");
  EXPECT_EQ(CsvLine(*p, 7), "Cuba,Havana,North America,114524,10600000");
  EXPECT_EQ(CsvLine(*p, 8), "Ecuador,Quito,South America,455502,10600000");
  EXPECT_EQ(CsvLine(*p, 13), "Nicaragua,Managua,North America,139001,3900000");
  EXPECT_EQ(CsvLine(*p, 18), "Venezuela,Caracas,South America,912047,19700000");
  for (const char* gone : {"Brazilio", "marco", "zxfg", "Havana2", "Brasilia2", "139000"})
    EXPECT_EQ(csv.find(gone), std::string::npos) << gone;
}

TEST(BinaryPacket, GenuinePartsAndTheXmlSampleLoadThroughTheDataset) {
  for (const char* name : {"parts.cds", "customer-xml-packet.xml"}) {
    TMemoryStream s;
    s.Write(Genuine(name));
    s.SetPosition(0);
    TClientDataSet ds;
    ds.LoadFromStream(s);
    ASSERT_TRUE(ds.Active()) << name;
    if (std::string(name) == "parts.cds") {
      EXPECT_EQ(ds.RecordCount(), 59);
      EXPECT_EQ(ds.FieldByName("Description").AsString(), "Dive kayak");
      EXPECT_EQ(ds.FieldByName("PartNo").AsFloat(), 900);
      EXPECT_EQ(ds.FieldByName("Cost").DataType(), ftCurrency);
      EXPECT_EQ(ds.FieldByName("Cost").AsFloat(), 1356.75);
    } else {
      EXPECT_EQ(ds.RecordCount(), 55);
      EXPECT_EQ(ds.FieldByName("COMPANY").AsString(), "Kauai Dive Shoppe");
    }
  }
}

// Every genuine packet converts to XML and back unchanged, and our binary
// form of it reads back to the same rows.
TEST(BinaryPacket, GenuinePacketsConvertBothWaysUnchanged) {
  for (const char* name : {"employee.cds", "orders.cds", "parts.cds", "country.cds",
                           "customer-xml-packet.xml"}) {
    SCOPED_TRACE(name);
    TPacketPtr p = ReadPacket(Genuine(name));
    std::string xml = WriteXmlPacket(*p);
    std::string bin = WriteBinaryPacket(*ReadXmlPacket(xml));
    TPacketPtr fromBin = ReadBinaryPacket(bin);
    ExpectSameCells(*p, *fromBin);
    EXPECT_EQ(WriteXmlPacket(*fromBin), xml);
    EXPECT_EQ(WriteBinaryPacket(*ReadXmlPacket(WriteXmlPacket(*fromBin))), bin);
  }
}

// ---- Both forms -----------------------------------------------------------

// A string field's value ends at its first NUL, as the platform's string
// fields read it; bytes and blobs keep every byte.
TEST(BinaryPacket, StringValuesEndAtTheirFirstNul) {
  std::string genuine = Genuine("employee.cds");
  const size_t at = genuine.find("\x06Nelson");
  ASSERT_NE(at, std::string::npos);
  genuine[at + 3] = '\0';  // "Ne\0son"
  TPacketPtr p = ReadPacket(genuine);
  EXPECT_EQ(p->Cell(0, 1).Bytes, "Ne");
  EXPECT_EQ(CsvLine(*p, 1), "2,Ne,Roberto,250,1988-12-28T00:00:00,40000");

  using namespace std::string_literals;
  const std::string stored = "ab\0cd"s;
  struct Case {
    TFieldDef def;
    std::string stored, read;
  } cases[] = {
      {Def("S", ftString, 20), stored, "ab"},  // a 1-byte length
      {Def("S", ftString, 300), stored, "ab"},  // a 2-byte length
      {Def("S", ftWideString, 20), stored, "ab"},
      {Def("S", ftFixedChar, 5), stored, "ab"},
      // The NUL past the first eight bytes, at the eighth, none at all.
      {Def("S", ftString, 30), "ABCDEFGHIJ\0LMNOPQRSTUVWXYZ"s, "ABCDEFGHIJ"},
      {Def("S", ftString, 30), "ABCDEFGH\0J"s, "ABCDEFGH"},
      {Def("S", ftString, 30), "ABCDEFG\0"s, "ABCDEFG"},
      {Def("S", ftString, 30), "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
      {Def("S", ftString, 30), "\0BC"s, ""},
      {Def("B", ftVarBytes, 10), stored, stored},
      {Def("B", ftBytes, 5), stored, stored},
      {Def("M", ftMemo), stored, stored},
      {Def("B", ftBlob), stored, stored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(FieldTypeName(c.def.DataType)) + " " + std::to_string(c.def.Size) + " " +
                 std::to_string(c.stored.size()) + " bytes");
    // The value as the packet's last bytes, and followed by another column.
    for (bool last : {true, false}) {
      std::vector<TFieldDef> defs = {c.def};
      if (!last) defs.push_back(Def("N", ftInteger));
      TPacketBuilder b(defs);
      b.BeginRow();
      b.SetBytes(0, c.stored);
      if (!last) b.SetInt(1, 7);
      b.EndRow();
      TPacketPtr read = ReadBinaryPacket(WriteBinaryPacket(*b.Finish()));
      ASSERT_EQ(read->RowCount(), 1u);
      EXPECT_EQ(read->Cell(0, 0).Bytes, c.read);
    }
  }
}

TEST(BinaryPacket, EveryTypeReadsTheSameFromBothForms) {
  TPacketPtr p = EveryType();
  TPacketPtr bin = ReadBinaryPacket(WriteBinaryPacket(*p));
  ExpectSameCells(*p, *bin);
  ExpectSameCells(*ReadXmlPacket(WriteXmlPacket(*p)), *bin);
  EXPECT_EQ(WriteXmlPacket(*bin), WriteXmlPacket(*p));
}

TEST(BinaryPacket, FieldAttributesAndLongValuesSurvive) {
  TFieldDef a = Def("CODIGO", ftInteger), b = Def("OBS", ftString, 300), c = Def("V", ftVarBytes, 10);
  a.Required = true;
  a.ReadOnly = true;
  a.Origin = "CLIENTES.CODIGO";
  b.Hidden = true;
  TPacketBuilder pb({a, b, c, Def("BIG", ftString, 0)});
  pb.BeginRow();
  pb.SetInt(0, 7);
  pb.SetBytes(1, std::string(300, 'x'));
  pb.SetBytes(2, std::string("\0\1", 2));
  pb.SetBytes(3, std::string(70000, 'y'));  // a width the packet did not state
  pb.EndRow();
  TPacketPtr p = pb.Finish();
  ExpectSameCells(*p, *ReadBinaryPacket(WriteBinaryPacket(*p)));
  ExpectSameCells(*p, *ReadXmlPacket(WriteXmlPacket(*ReadBinaryPacket(WriteBinaryPacket(*p)))));
}

TEST(BinaryPacket, DataSetSavesEitherFormAndLoadsBoth) {
  TClientDataSet ds;
  ds.SetData(EveryType());
  for (TDataPacketFormat f : {dfBinary, dfXML}) {
    TMemoryStream s;
    ds.SaveToStream(s, f);
    s.SetPosition(0);
    EXPECT_EQ(IsBinaryPacket(s.Remaining()), f == dfBinary);
    TClientDataSet other;
    other.LoadFromStream(s);
    ExpectSameCells(*ds.Data(), *other.Data());
    other.LoadFromText(s.Bytes());
    ExpectSameCells(*ds.Data(), *other.Data());
  }
}

// ---- The change log, by a packet made for it ------------------------------

void Put(std::string& s, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// ID (Int32) and NAME (string) with the given records and change log.
std::string ChangeLogPacket(const std::string& records, size_t count, const std::vector<uint32_t>& log) {
  TPacketBuilder b({Def("ID", ftInteger), Def("NAME", ftString, 10)});
  std::string head = WriteBinaryPacket(*b.Finish());
  head.resize(head.size() - 2);  // the dataset property count
  Put(head, 1, 2);
  head += '\x0A';
  head += "CHANGE_LOG";
  Put(head, 0x00820004, 4);
  Put(head, log.size(), 4);
  for (uint32_t v : log) Put(head, v, 4);
  std::string out = head + records;
  for (int i = 0; i < 4; ++i) out[14 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  out[22] = static_cast<char>(head.size() & 0xFF);
  out[23] = static_cast<char>(head.size() >> 8);
  return out;
}

std::string Record(uint8_t status, uint8_t bits, int id, const std::string& name) {
  std::string r(1, static_cast<char>(status));
  r += static_cast<char>(bits);
  if ((bits & 3) == 0) Put(r, static_cast<uint32_t>(id), 4);
  if (((bits >> 2) & 3) == 0) {
    r += static_cast<char>(name.size());
    r += name;
  }
  return r;
}

TEST(BinaryPacket, ChangeLogGivesTheCurrentRowsWithUnchangedValuesTakenFromTheOriginal) {
  std::string records = Record(1, 0, 1, "um") + Record(0, 0, 2, "dois") +
                        Record(8, 0x02, 0, "UM") +        // ID not changed
                        Record(4, 0, 3, "tres") +
                        Record(2, 0x0A, 0, "") +          // deletes row 2, nothing changed
                        Record(0, 0x01, 0, "sem id");     // ID null
  TPacketPtr p = ReadBinaryPacket(ChangeLogPacket(records, 6, {3, 1, 8, 4, 0, 4, 5, 2, 2}));
  EXPECT_EQ(PacketCsv(*p), "ID,NAME\n1,UM\n,sem id\n3,tres\n");
}

TEST(BinaryPacket, ChangeLogThatNamesMissingRowsIsRefused) {
  std::string records = Record(0, 0, 1, "um");
  EXPECT_THROW_HAS(ReadBinaryPacket(ChangeLogPacket(records, 1, {2, 1, 8})), "EDatabaseError",
                   "CHANGE_LOG cita o registro 2 de 1");
}

// ---- Bad input ------------------------------------------------------------

TEST(BinaryPacket, EveryTruncationIsAClearError) {
  for (const char* name : {"employee.cds", "country.cds"}) {
    const std::string full = Genuine(name);
    for (size_t n = 0; n < full.size(); ++n) {
      try {
        ReadBinaryPacket(std::string_view(full.data(), n));
        ADD_FAILURE() << name << " cut at " << n << " was read";
      } catch (const Exception& e) {
        ASSERT_EQ(e.ClassName(), "EDatabaseError") << n;
      }
    }
  }
}

TEST(BinaryPacket, BadHeadersFieldsAndValuesAreRefused) {
  const std::string good = Genuine("employee.cds");
  auto with = [&](size_t at, std::initializer_list<int> bytes) {
    std::string s = good;
    size_t i = at;
    for (int b : bytes) s[i++] = static_cast<char>(b);
    return s;
  };
  // "abc" in a column of 300 characters (a 2-byte length), said to be 65535 bytes.
  const std::string longString = [] {
    TPacketBuilder b({Def("S", ftString, 300)});
    b.BeginRow();
    b.SetBytes(0, "abc");
    b.EndRow();
    std::string s = WriteBinaryPacket(*b.Finish());
    s[s.size() - 5] = s[s.size() - 4] = '\xFF';
    return s;
  }();
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"no signature", with(0, {0x96, 0x19, 0xE0, 0xBE}), "assinatura"},
      {"record count beyond the bytes", with(14, {0xFF, 0xFF, 0xFF, 0x0F}), "registros, mais do que"},
      {"negative record count", with(14, {0xFF, 0xFF, 0xFF, 0xFF}), "negativa"},
      {"field count beyond the bytes", with(12, {0xFF, 0xFF}), "Pacote de dados inválido"},
      {"field list outside the bytes", with(8, {0xFF, 0xFF, 0xFF, 0x7F}), "lista de campos"},
      // EmpNo's type word at 30: kind 0x3F is no kind at all.
      {"unknown field type", with(30, {0x04, 0x00, 0x3F, 0x00}), "tipo de campo desconhecido"},
      {"an integer of 3 bytes", with(30, {0x03, 0x00, 0x01, 0x00}), "tipo de campo desconhecido"},
      {"an array field", with(30, {0x04, 0x00, 0x81, 0x00}), "não suportado"},
      // LastName's length size at 46: 3 bytes is no length.
      {"a length of 3 bytes", with(47, {0x03}), "tamanho do comprimento"},
      {"a string longer than its bytes", longString, "bytes além do fim dos dados"},
      // Its field bits: 3 is no state.
      {"field state 3", with(0xDC, {0x03}), "estado 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW_HAS(ReadBinaryPacket(c.bytes), "EDatabaseError", c.message);
  }
}

TEST(BinaryPacket, ValuesOutOfRangeAreRefused) {
  // A DATE, a TIME and a BCD with their raw bytes after the record header.
  TPacketBuilder b({Def("D", ftDate), Def("T", ftTime), Def("N", ftBCD)});
  b.BeginRow();
  b.SetFloat(0, EncodeDate(2024, 1, 2));
  b.SetFloat(1, 0.5);
  b.SetBytes(2, "1.5");
  b.EndRow();
  const std::string good = WriteBinaryPacket(*b.Finish());
  const size_t rec = good.size() - (1 + 1 + 4 + 4 + 34);
  auto patch = [&](size_t off, std::initializer_list<int> bytes) {
    std::string s = good;
    for (int v : bytes) s[rec + off++] = static_cast<char>(v);
    return s;
  };
  EXPECT_THROW_HAS(ReadBinaryPacket(patch(2, {0, 0, 0, 0})), "EDatabaseError", "dia 0 fora do intervalo");
  EXPECT_THROW_HAS(ReadBinaryPacket(patch(6, {0x00, 0x5C, 0x26, 0x05})), "EDatabaseError", "hora fora");
  EXPECT_THROW_HAS(ReadBinaryPacket(patch(10, {65})), "EDatabaseError", "65 dígitos");
  EXPECT_THROW_HAS(ReadBinaryPacket(patch(12, {0xA0})), "EDatabaseError", "dígito BCD");
  EXPECT_NO_THROW(ReadBinaryPacket(good));
}

TEST(BinaryPacket, NeitherFormIsThePlatformsError) {
  EXPECT_THROW_HAS(ReadPacket("isto não é um pacote"), "EDatabaseError", "Pacote de dados inválido");
  EXPECT_THROW_HAS(ReadPacket(std::string("\x96\x19\xE0", 3)), "EDatabaseError", "Pacote de dados inválido");
  TClientDataSet ds;
  EXPECT_THROW_HAS(ds.LoadFromText(std::string("\x96\x19\xE0\xBD", 4)), "EDatabaseError",
                   "fim inesperado dos dados");
  EXPECT_FALSE(ds.Active());
}

TEST(BinaryPacket, WriterRefusesWhatTheFormCannotHold) {
  TPacketBuilder b({Def(std::string(256, 'N').c_str(), ftInteger)});
  EXPECT_THROW_HAS(WriteBinaryPacket(*b.Finish()), "EDatabaseError", "de mais de 255 bytes");
  TPacketBuilder d({Def("D", ftDate)});
  d.BeginRow();
  d.SetFloat(0, EncodeDate(1, 1, 1) - 1);
  d.EndRow();
  EXPECT_THROW_HAS(WriteBinaryPacket(*d.Finish()), "EDatabaseError", "fora de 0001-01-01");
  TPacketBuilder i({Def("S", ftSmallint)});
  i.BeginRow();
  i.SetInt(0, 40000);
  i.EndRow();
  EXPECT_THROW_HAS(WriteBinaryPacket(*i.Finish()), "EDatabaseError", "40000 fora do intervalo do campo S");
}

}  // namespace
}  // namespace carvina
