// The XML data packet: round trips, the forms other writers use, bad input,
// and a cross-check of our reader against pugixml on the same bytes.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>

#include "platform/db/dataset.h"
#include "platform/db/packet_xml.h"
#include "platform/sys/cp1252.h"
#include "platform/sys/datetime.h"
#include "tests/db/db_test_util.h"
#include "tests/db/field_def.h"

namespace carvina {
namespace {

using dbtest::Def;

void ExpectSameCells(const TPacket& a, const TPacket& b) {
  ASSERT_EQ(a.Fields().size(), b.Fields().size());
  ASSERT_EQ(a.RowCount(), b.RowCount());
  for (size_t c = 0; c < a.Fields().size(); ++c) {
    const TFieldDef& fa = a.Fields()[c];
    const TFieldDef& fb = b.Fields()[c];
    EXPECT_EQ(fa.Name, fb.Name);
    EXPECT_EQ(fa.DataType, fb.DataType) << fa.Name;
    EXPECT_EQ(fa.Size, fb.Size) << fa.Name;
    EXPECT_EQ(fa.Required, fb.Required) << fa.Name;
    EXPECT_EQ(fa.Precision, fb.Precision) << fa.Name;
    EXPECT_EQ(fa.Scale, fb.Scale) << fa.Name;
    EXPECT_EQ(fa.Origin, fb.Origin) << fa.Name;
  }
  for (size_t r = 0; r < a.RowCount(); ++r)
    for (size_t c = 0; c < a.Fields().size(); ++c) {
      TCell x = a.Cell(r, c), y = b.Cell(r, c);
      // Plain comparisons first: a gtest check per cell of 100 000 rows is slow.
      bool same = x.Null == y.Null && x.Int == y.Int && x.Bytes == y.Bytes &&
                  (x.Float == y.Float || (std::isnan(x.Float) && std::isnan(y.Float)));
      if (!same) {
        ADD_FAILURE() << a.Fields()[c].Name << " row " << r << ": null " << x.Null << "/" << y.Null
                      << " int " << x.Int << "/" << y.Int << " float " << x.Float << "/" << y.Float
                      << " bytes '" << x.Bytes << "'/'" << y.Bytes << "'";
        return;
      }
    }
}

// Every type the packet carries, a row of values, a row of nulls.
TPacketPtr EveryType() {
  std::vector<TFieldDef> defs = {
      Def("S", ftString, 30), Def("FX", ftFixedChar, 2), Def("W", ftWideString, 10),
      Def("I2", ftSmallint), Def("U2", ftWord), Def("I4", ftInteger), Def("AI", ftAutoInc),
      Def("I8", ftLargeint), Def("B", ftBoolean), Def("R8", ftFloat), Def("CUR", ftCurrency),
      Def("BCD", ftBCD), Def("FMT", ftFMTBcd), Def("D", ftDate), Def("T", ftTime),
      Def("DT", ftDateTime), Def("TS", ftTimeStamp), Def("MEMO", ftMemo), Def("BLOB", ftBlob),
      Def("GR", ftGraphic), Def("BY", ftBytes, 4)};
  defs[0].Required = true;
  defs[0].Origin = "CLIENTES.NOME";
  defs[11].Precision = 15;
  defs[11].Scale = 2;
  defs[12].Precision = 18;
  defs[12].Scale = 4;
  TPacketBuilder b(defs);
  b.BeginRow();
  b.SetBytes(0, "Açaí \"com\" <guaraná> & 'mel'");
  b.SetBytes(1, "AB");
  b.SetBytes(2, "wide");
  b.SetInt(3, -32768);
  b.SetInt(4, 65535);
  b.SetInt(5, INT32_MIN);
  b.SetInt(6, 42);
  b.SetInt(7, INT64_MAX);
  b.SetInt(8, 1);
  b.SetFloat(9, 0.1);
  b.SetFloat(10, -1234.5678);
  b.SetBytes(11, "-12.50");
  b.SetBytes(12, "123456789012.3456");
  b.SetFloat(13, EncodeDate(1899, 12, 30));
  b.SetFloat(14, EncodeTime(23, 59, 59, 999));
  b.SetFloat(15, EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 7, 250));
  b.SetFloat(16, EncodeDate(1, 1, 1));
  b.SetBytes(17, "linha 1\r\nlinha 2\ttab");
  b.SetBytes(18, std::string("\0\x01\xFF\x80", 4));
  b.SetBytes(19, std::string("GIF89a", 6));
  b.SetBytes(20, "abcd");
  b.EndRow();
  b.BeginRow();
  b.SetBytes(0, "");
  b.EndRow();
  b.BeginRow();
  b.SetBytes(0, "datas antigas");
  b.SetFloat(13, EncodeDate(1850, 7, 1));
  b.SetFloat(15, -1.25);  // 29 December 1899, six in the morning
  b.SetInt(8, 0);
  b.EndRow();
  return b.Finish();
}

TEST(XmlPacket, EveryTypeRoundTrips) {
  TPacketPtr p = EveryType();
  std::string xml = WriteXmlPacket(*p);
  TPacketPtr back = ReadXmlPacket(xml);
  ExpectSameCells(*p, *back);
  EXPECT_EQ(WriteXmlPacket(*back), xml);
}

TEST(XmlPacket, ClassicLayout) {
  TPacketBuilder b({Def("CODIGO", ftInteger), Def("NOME", ftString, 30), Def("D", ftDate),
                    Def("DT", ftDateTime), Def("OBS", ftMemo)});
  b.BeginRow();
  b.SetInt(0, 1);
  b.SetBytes(1, "Zé");
  b.SetFloat(2, EncodeDate(2024, 3, 5));
  b.SetFloat(3, EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 1, 2));
  b.SetBytes(4, "Man");
  b.EndRow();
  b.BeginRow();
  b.EndRow();
  EXPECT_EQ(WriteXmlPacket(*b.Finish()),
            "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
            "<FIELD attrname=\"CODIGO\" fieldtype=\"i4\"/>"
            "<FIELD attrname=\"NOME\" fieldtype=\"string\" WIDTH=\"30\"/>"
            "<FIELD attrname=\"D\" fieldtype=\"date\"/>"
            "<FIELD attrname=\"DT\" fieldtype=\"dateTime\"/>"
            "<FIELD attrname=\"OBS\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>"
            "</FIELDS><PARAMS/></METADATA><ROWDATA>"
            "<ROW CODIGO=\"1\" NOME=\"Zé\" D=\"20240305\" DT=\"20240305T14:30:01002\" OBS=\"Man\"/>"
            "<ROW/></ROWDATA></DATAPACKET>");
}

TEST(XmlPacket, EveryByteAndControlCharacterSurvives) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  TPacketBuilder b({Def("T", ftString, 255), Def("Q", ftString, 10)});
  b.BeginRow();
  b.SetBytes(0, all);
  b.SetBytes(1, "'\"''\"");
  b.EndRow();
  TPacketPtr p = b.Finish();
  std::string xml = WriteXmlPacket(*p);
  EXPECT_NE(xml.find("&#13;&#14;"), std::string::npos);
  EXPECT_EQ(xml.find('\r'), std::string::npos);
  ExpectSameCells(*p, *ReadXmlPacket(xml));
}

TEST(XmlPacket, ZeroRows) {
  TPacketPtr p = TPacketBuilder(dbtest::ClientesFields()).Finish();
  std::string xml = WriteXmlPacket(*p);
  EXPECT_NE(xml.find("<ROWDATA></ROWDATA>"), std::string::npos);
  TClientDataSet ds;
  ds.LoadFromText(xml);
  EXPECT_TRUE(ds.Active());
  EXPECT_EQ(ds.RecordCount(), 0);
  EXPECT_EQ(ds.FieldCount(), 32);
  ds.LoadFromText("<DATAPACKET Version=\"2.0\"><METADATA><FIELDS/></METADATA><ROWDATA/></DATAPACKET>");
  EXPECT_EQ(ds.FieldCount(), 0);
}

TEST(XmlPacket, HundredThousandRowsRoundTrip) {
  TPacketPtr p = dbtest::ClientesPacket(100000);
  ExpectSameCells(*p, *ReadXmlPacket(WriteXmlPacket(*p)));
}

const char* const kHead = "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";

std::string Packet(const std::string& fields, const std::string& rows) {
  return kHead + fields + "</FIELDS><PARAMS/></METADATA><ROWDATA>" + rows + "</ROWDATA></DATAPACKET>";
}

TEST(XmlPacket, OtherWritersForms) {
  // Lower-case attribute names, unused attributes, whitespace, comments,
  // entities both ways, single quotes, RowState and a change log.
  std::string xml =
      "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<!-- made elsewhere -->\r\n"
      "<DATAPACKET Version=\"2.0\">\r\n <METADATA>\r\n  <FIELDS>\r\n"
      "   <FIELD fieldname=\"x\" attrname=\"NOME\" fieldtype=\"string\" width=\"20\" required=\"TRUE\"/>\r\n"
      "   <FIELD attrname='OBS' fieldtype='bin.hex' subtype='Text'/>\r\n"
      "   <FIELD attrname=\"V\" fieldtype=\"fixed\" decimals=\"2\" width=\"10\">"
      "<PARAM Name=\"ORIGIN\" Value=\"T.V\"/></FIELD>\r\n"
      "  </FIELDS>\r\n  <PARAMS CHANGE_LOG=\"1 0 4\" LCID=\"1046\"/>\r\n </METADATA>\r\n"
      " <ROWDATA>\r\n  <ROW RowState=\"4\" NOME=\"a&amp;b&lt;&gt;&quot;&apos;&#233;&#xE9;&#8364;&#x4E2D;&#13;&#10;\" obs=\"\" V=\"1.5\"/>\r\n"
      "  <ROW RowState=\"4\"></ROW>\r\n </ROWDATA>\r\n</DATAPACKET>\r\n";
  TPacketPtr p = ReadXmlPacket(xml);
  ASSERT_EQ(p->Fields().size(), 3u);
  EXPECT_EQ(p->Fields()[0].Size, 20);
  EXPECT_TRUE(p->Fields()[0].Required);
  EXPECT_EQ(p->Fields()[1].DataType, ftMemo);
  EXPECT_EQ(p->Fields()[2].DataType, ftBCD);
  EXPECT_EQ(p->Fields()[2].Scale, 2);
  EXPECT_EQ(p->Fields()[2].Precision, 10);
  EXPECT_EQ(p->Fields()[2].Origin, "T.V");
  ASSERT_EQ(p->RowCount(), 2u);
  // A character 1252 cannot hold becomes '?'.
  EXPECT_EQ(p->Cell(0, 0).Bytes, "a&b<>\"'\xE9\xE9\x80?\r\n");
  EXPECT_FALSE(p->Cell(0, 1).Null);  // attribute names matched without case
  EXPECT_EQ(p->Cell(0, 2).Bytes, "1.5");
  EXPECT_TRUE(p->Cell(1, 0).Null);
}

TEST(XmlPacket, DeclaredUtf8IsConvertedTo1252) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>" +
                    Packet("<FIELD attrname=\"CIDADE\" fieldtype=\"string\" WIDTH=\"30\"/>"
                           "<FIELD attrname=\"AÇÃO\" fieldtype=\"string\" WIDTH=\"5\"/>",
                           "<ROW CIDADE=\"SÃO PAULO €\" AÇÃO=\"sim\"/>")
                        .substr(std::string_view("<?xml version=\"1.0\" standalone=\"yes\"?>").size());
  std::string utf8 = Cp1252ToUtf8(xml);
  TPacketPtr p = ReadXmlPacket(utf8);
  EXPECT_EQ(p->Cell(0, 0).Bytes, "SÃO PAULO €");
  EXPECT_EQ(p->Fields()[1].Name, "AÇÃO");
  EXPECT_EQ(p->Cell(0, 1).Bytes, "sim");
  // Without a declaration the same UTF-8 bytes are taken as 1252 text.
  std::string undeclared = Cp1252ToUtf8(Packet("<FIELD attrname=\"C\" fieldtype=\"string\" WIDTH=\"9\"/>",
                                               "<ROW C=\"É\"/>"));
  EXPECT_EQ(ReadXmlPacket(undeclared)->Cell(0, 0).Bytes, "\xC3\x89");
}

// Malformed UTF-8 in a packet reads as the text converter reads it: an
// overlong form is refused (so "C0 80" cannot smuggle in a byte 0), and a
// sequence cut short is one '?' before the byte that breaks it.
TEST(XmlPacket, MalformedUtf8ReadsAsTheTextConverterReadsIt) {
  struct Case {
    std::string utf8;
    std::string cp1252;
  } cases[] = {
      {"a\xC0\x80" "b", "a?b"},        // overlong NUL
      {"\xE0\x80\xAF", "?"},          // overlong '/'
      {"\xED\xA0\x80", "?"},          // a lone surrogate
      {"\xF4\x90\x80\x80", "?"},      // beyond U+10FFFF
      {"\xE2\x82" "A", "?A"},          // cut short before an ASCII byte
      {"\x80" "x", "?x"},              // a stray continuation byte
      {"\xC3\xA7\xE2\x82\xAC", "\xE7\x80"},  // well formed: ç €
  };
  for (const Case& c : cases) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                      "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                      "<FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"20\"/>"
                      "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW S=\"" +
                      c.utf8 + "\"/></ROWDATA></DATAPACKET>";
    EXPECT_EQ(ReadXmlPacket(xml)->Cell(0, 0).Bytes, c.cp1252) << c.cp1252;
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.cp1252;
  }
}

// What the reader makes of each fieldtype and SUBTYPE, other writers'
// forms included.
TEST(XmlPacket, FieldTypesAreReadByTypeAndSubtype) {
  struct Case {
    const char* attrs;
    TFieldType type;
  } cases[] = {
      {"fieldtype=\"i1\"", ftSmallint},
      {"fieldtype=\"i2\" SUBTYPE=\"Autoinc\"", ftSmallint},
      {"fieldtype=\"ui1\"", ftWord},
      {"fieldtype=\"I4\" SUBTYPE=\"autoinc\"", ftAutoInc},
      {"fieldtype=\"i4\" SUBTYPE=\"Money\"", ftInteger},
      {"fieldtype=\"ui4\"", ftLargeint},
      {"fieldtype=\"ui8\"", ftLargeint},
      {"fieldtype=\"r4\" SUBTYPE=\"Money\"", ftCurrency},
      {"fieldtype=\"r8\" SUBTYPE=\"Other\"", ftFloat},
      {"fieldtype=\"string\" SUBTYPE=\"Guid\" WIDTH=\"38\"", ftGuid},
      {"fieldtype=\"string\" SUBTYPE=\"Text\" WIDTH=\"5\"", ftString},
      {"fieldtype=\"sqldatetime\"", ftTimeStamp},
      {"fieldtype=\"bin.hex\" SUBTYPE=\"Formatted\"", ftFmtMemo},
      {"fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"", ftBlob},
      {"fieldtype=\"bin.hex\" WIDTH=\"8\"", ftBytes},
      {"fieldtype=\"bin.hex\"", ftBlob},
      {"fieldtype=\"bin.hex\" SUBTYPE=\"Other\" WIDTH=\"8\"", ftBlob},
  };
  for (const Case& c : cases) {
    TPacketPtr p = ReadXmlPacket(Packet(std::string("<FIELD attrname=\"F\" ") + c.attrs + "/>", ""));
    EXPECT_EQ(p->Fields()[0].DataType, c.type) << c.attrs;
  }
  EXPECT_THROW(ReadXmlPacket(Packet("<FIELD attrname=\"F\" fieldtype=\"i16\"/>", "")), EDatabaseError);
  // Types without a form of their own are written as their kin.
  TPacketBuilder b({Def("C", ftOraClob), Def("B", ftTypedBinary)});
  TPacketPtr back = ReadXmlPacket(WriteXmlPacket(*b.Finish()));
  EXPECT_EQ(back->Fields()[0].DataType, ftMemo);
  EXPECT_EQ(back->Fields()[1].DataType, ftBlob);
}

// The writer rounds the millisecond as the date functions do, so a packet
// shows the time the window shows: 3/2048 of a day is exactly 126 562.5 ms.
TEST(XmlPacket, TimeIsRoundedAsTheDateFunctionsRoundIt) {
  TPacketBuilder b({Def("T", ftTime), Def("D", ftDateTime)});
  b.BeginRow();
  b.SetFloat(0, 3.0 / 2048);
  b.SetFloat(1, 45356 + 3.0 / 2048);
  b.EndRow();
  std::string xml = WriteXmlPacket(*b.Finish());
  EXPECT_NE(xml.find("T=\"00:02:06562\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("D=\"20240305T00:02:06562\""), std::string::npos) << xml;
  int h, n, sec, ms;
  DecodeTime(3.0 / 2048, h, n, sec, ms);
  EXPECT_EQ(ms, 562);
}

// A database text may hold a byte 0; the writer puts it as &#0;, and the
// reader must take it back, alone, between other bytes, and at the ends.
TEST(XmlPacket, NulInTextRoundTrips) {
  const std::string texts[] = {std::string("\0", 1), std::string("a\0b", 3), std::string("\0\0x\0", 4),
                               std::string("\xE9\0\x80", 3)};
  for (const std::string& t : texts) {
    TPacketBuilder b({Def("S", ftString, 10), Def("M", ftMemo)});
    b.BeginRow();
    b.SetBytes(0, t);
    b.SetBytes(1, t);
    b.EndRow();
    TPacketPtr p = b.Finish();
    std::string xml = WriteXmlPacket(*p);
    ASSERT_NE(xml.find("&#0;"), std::string::npos);
    TPacketPtr back = ReadXmlPacket(xml);
    ASSERT_EQ(back->RowCount(), 1u);
    EXPECT_EQ(back->Cell(0, 0).Bytes, t);
    EXPECT_EQ(back->Cell(0, 1).Bytes, t);
    EXPECT_EQ(WriteXmlPacket(*back), xml);
  }
  // Another writer's forms of the same reference.
  TPacketPtr q = ReadXmlPacket(Packet("<FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"5\"/>",
                                      "<ROW S=\"a&#x0;b&#00;\"/>"));
  EXPECT_EQ(q->Cell(0, 0).Bytes, std::string("a\0b\0", 4));
}

TEST(XmlPacket, BadInputIsRefused) {
  const std::string f = "<FIELD attrname=\"N\" fieldtype=\"i4\"/>";
  const std::string good = Packet(f, "<ROW N=\"1\"/>");
  struct Case { std::string bytes; const char* why; };
  const Case cases[] = {
      {"", "nenhum dado"},
      {good.substr(0, good.size() - 1), "fim inesperado"},                   // cut in the last tag
      {good.substr(0, good.find("</ROWDATA>")), "fim inesperado"},           // cut between rows
      {good.substr(0, good.find("N=\"1") + 4), "fim inesperado"},            // cut inside a value
      {good.substr(0, 60), "fim inesperado"},                                 // cut in the metadata
      {Packet(f, "<ROW N=\"1x\"/>"), "valor '1x' inválido para o campo N"},   // no whole number
      {Packet(f, "<ROW N=\"\"/>"), "inválido para o campo N"},
      {Packet(f, "<ROW N=\"99999999999\"/>"), "inválido para o campo N"},   // out of i4 range
      {Packet("<FIELD attrname=\"D\" fieldtype=\"date\"/>", "<ROW D=\"20240230\"/>"), "'20240230'"},
      {Packet("<FIELD attrname=\"D\" fieldtype=\"date\"/>", "<ROW D=\"05/03/2024\"/>"), "campo D"},
      {Packet("<FIELD attrname=\"D\" fieldtype=\"dateTime\"/>", "<ROW D=\"20240305T25:00:00\"/>"), "campo D"},
      {Packet("<FIELD attrname=\"R\" fieldtype=\"r8\"/>", "<ROW R=\"1,5\"/>"), "campo R"},
      {Packet("<FIELD attrname=\"B\" fieldtype=\"boolean\"/>", "<ROW B=\"sim\"/>"), "campo B"},
      {Packet("<FIELD attrname=\"X\" fieldtype=\"fixed\"/>", "<ROW X=\"1.2.3\"/>"), "campo X"},
      {Packet("<FIELD attrname=\"M\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"/>", "<ROW M=\"@@\"/>"), "campo M"},
      {Packet("<FIELD attrname=\"M\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"/>", "<ROW M=\"QQ==QQ==\"/>"), "campo M"},
      {Packet("<FIELD attrname=\"X\" fieldtype=\"i16\"/>", ""), "tipo de campo desconhecido 'i16'"},
      {Packet("<FIELD attrname=\"X\"/>", ""), "sem fieldtype"},
      {Packet("<FIELD fieldtype=\"i4\"/>", ""), "sem attrname"},
      {Packet(f, "<ROW N=\"&foo;\"/>"), "entidade inválida '&foo;'"},
      {Packet(f, "<ROW N=\"&#xZZ;\"/>"), "entidade inválida"},
      {Packet(f, "<ROW N=\"&#x110000;\"/>"), "entidade inválida"},  // beyond Unicode
      {Packet(f, "<ROW N=\"a & b\"/>"), "entidade inválida"},
      {Packet(f, "<ROW N=1/>"), "sem aspas"},
      {"<?xml version=\"1.0\" encoding=\"koi8-r\"?><DATAPACKET/>", "codificação não suportada"},
      {"hello", "texto inesperado"},
      {"<OTHER/>", "esperado o elemento DATAPACKET"},
      {"<DATAPACKET Version=\"2.0\"><ROWDATA/></DATAPACKET>", "METADATA ausente"},
      {good + "<X/>", "após o fim"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_THROW_HAS(ReadXmlPacket(c.bytes), "EDatabaseError", c.why);
    TClientDataSet ds;
    ds.SetData(ReadXmlPacket(good));
    if (!c.bytes.empty()) {
      EXPECT_THROW_HAS(ds.LoadFromText(c.bytes), "EDatabaseError", "Pacote de dados inválido: ");
      EXPECT_FALSE(ds.Active());
      EXPECT_EQ(ds.Data(), nullptr);
    }
  }
}

TEST(XmlPacket, WriterRefusesTypesWithoutAForm) {
  TPacketBuilder b({Def("X", ftADT)});
  EXPECT_THROW_HAS(WriteXmlPacket(*b.Finish()), "EDatabaseError", "ftADT");
}

// pugixml's view of the same bytes, its UTF-8 turned back into 1252 bytes the
// way the packet was written (no declaration: one byte, one character).
std::string Latin1Back(const char* utf8) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
    if (*p < 0x80) {
      out += static_cast<char>(*p++);
    } else {
      out += static_cast<char>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
      p += 2;
    }
  }
  return out;
}

TEST(XmlPacket, ReaderAgreesWithPugixml) {
  for (TPacketPtr p : {dbtest::ClientesPacket(500), EveryType()}) {
    std::string xml = WriteXmlPacket(*p);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_latin1));
    TPacketPtr ours = ReadXmlPacket(xml);
    pugi::xml_node meta = doc.child("DATAPACKET").child("METADATA").child("FIELDS");
    size_t c = 0;
    for (pugi::xml_node f : meta.children("FIELD")) {
      ASSERT_LT(c, ours->Fields().size());
      EXPECT_EQ(Latin1Back(f.attribute("attrname").value()), ours->Fields()[c].Name);
      ++c;
    }
    EXPECT_EQ(c, ours->Fields().size());
    // Compare the text forms: write each of our cells again and match it
    // with pugixml's attribute, byte for byte.
    size_t r = 0;
    for (pugi::xml_node row : doc.child("DATAPACKET").child("ROWDATA").children("ROW")) {
      ASSERT_LT(r, ours->RowCount());
      for (size_t k = 0; k < ours->Fields().size(); ++k) {
        pugi::xml_attribute a = row.attribute(ours->Fields()[k].Name.c_str());
        TCell cell = ours->Cell(r, k);
        ASSERT_EQ(bool(a), !cell.Null) << ours->Fields()[k].Name << " row " << r;
        if (!a) continue;
        TFieldType t = ours->Fields()[k].DataType;
        bool binHex = t == ftBlob || t == ftGraphic || t == ftBytes;
        if (CellKindOf(t) == TCellKind::Bytes && !binHex) {
          EXPECT_EQ(Latin1Back(a.value()), cell.Bytes) << ours->Fields()[k].Name;
        } else if (CellKindOf(t) == TCellKind::Int && t != ftBoolean) {
          EXPECT_EQ(a.as_llong(), cell.Int);
        } else if (t == ftFloat) {
          EXPECT_EQ(a.as_double(), cell.Float);
        }
      }
      ++r;
    }
    EXPECT_EQ(r, ours->RowCount());
  }
}

TEST(XmlPacket, ReaderAgreesWithPugixmlOnEveryByte) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  TPacketBuilder b({Def("T", ftString, 255)});
  b.BeginRow();
  b.SetBytes(0, all);
  b.EndRow();
  std::string xml = WriteXmlPacket(*b.Finish());
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_latin1));
  const char* v = doc.child("DATAPACKET").child("ROWDATA").child("ROW").attribute("T").value();
  EXPECT_EQ(Latin1Back(v), ReadXmlPacket(xml)->Cell(0, 0).Bytes);
}

}  // namespace
}  // namespace carvina
