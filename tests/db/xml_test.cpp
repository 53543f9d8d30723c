// The XML data packet: round trips, the forms other writers use, bad input,
// and a cross-check of our reader against pugixml on the same bytes.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>

#include "platform/db/dataset.h"
#include "platform/db/packet_binary.h"
#include "platform/db/packet_xml.h"
#include "platform/sys/cp1252.h"
#include "tests/db/db_test_util.h"
#include "tests/db/field_def.h"
#include "tests/db/packet_fixtures.h"

namespace carvina {
namespace {

using dbtest::Def;
using dbtest::EveryType;
using dbtest::ExpectSameCells;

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

// Rows laid out as the writer does are read by a faster path than rows in
// any other layout; both must give the same cells. The values sit across
// the reader's 8 KiB index chunks: texts of lengths around a chunk with
// entities at their ends, and a memo of entities far longer than a chunk.
TEST(XmlPacket, WritersLayoutReadsAsAnyOther) {
  TPacketBuilder b({Def("ID", ftInteger), Def("T", ftString, 9000), Def("OBS", ftMemo),
                    Def("B", ftBlob), Def("D", ftDateTime), Def("R", ftFloat)});
  for (int i = 0; i < 120; ++i) {
    b.BeginRow();
    b.SetInt(0, i);
    if (i % 4 != 1) b.SetBytes(1, std::string(8150 + i, 'x') + (i % 2 ? "&<\r\n" : "\"'"));
    if (i % 3 == 0) b.SetBytes(2, std::string(i % 7, 'm'));
    if (i == 50) {
      std::string lots;
      for (int k = 0; k < 12000; ++k) lots += "a&b\t";
      b.SetBytes(2, lots);
    }
    if (i % 5 == 2) b.SetBytes(3, std::string(i * 13, '\x9D'));
    b.SetFloat(4, EncodeDate(2024, 1, 1 + i % 28) + EncodeTime(i % 24, 0, 0, i));
    if (i % 6) b.SetFloat(5, i * 0.25);
    b.EndRow();
  }
  TPacketPtr source = b.Finish();
  const std::string xml = WriteXmlPacket(*source);
  const size_t rows = xml.find("<ROWDATA>");
  auto relaid = [&](const std::string& from, const std::string& to, int every) {
    std::string out = xml.substr(0, rows);
    int n = 0;
    for (size_t at = rows; at < xml.size();) {
      size_t next = xml.find(from, at);
      if (next == std::string::npos) next = xml.size();
      out.append(xml, at, next - at);
      if (next == xml.size()) break;
      out += n++ % every == 0 ? to : from;
      at = next + from.size();
    }
    return out;
  };
  auto asUtf8 = [](const std::string& x) {
    const std::string decl = "<?xml version=\"1.0\" standalone=\"yes\"?>";
    EXPECT_EQ(x.substr(0, decl.size()), decl);
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + x.substr(decl.size());
  };
  const std::string layouts[] = {
      xml,
      relaid("\" ", "\"\r\n  ", 1),   // every row on lines of its own
      relaid("\"/>", "\" />", 3),       // every third row with a blank before its end
      relaid("<ROW ", "<row ", 2),       // every other row's tag in lower case
      relaid("<ROW ", "\n <ROW ", 1),    // rows indented
  };
  for (const std::string& layout : layouts) {
    SCOPED_TRACE(layout.substr(rows, 120));
    if (&layout != &layouts[0]) {
      ASSERT_NE(layout, xml);
    }
    ExpectSameCells(*source, *ReadXmlPacket(layout));
    // Declared UTF-8, every byte beyond ASCII needs decoding: the two paths
    // still agree (the 1252 bytes that are no UTF-8 become '?' in both).
    ExpectSameCells(*ReadXmlPacket(asUtf8(layouts[1])), *ReadXmlPacket(asUtf8(layout)));
  }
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

// A database text may hold a byte 0; the writer puts it as &#0;. A memo
// takes it back, alone, between other bytes and at the ends; a string field
// ends at its first NUL, as the platform's string fields read it (and as the
// binary form reads it).
TEST(XmlPacket, NulInTextEndsAStringButNotAMemo) {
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
    EXPECT_EQ(back->Cell(0, 0).Bytes, t.substr(0, t.find('\0')));
    EXPECT_EQ(back->Cell(0, 1).Bytes, t);
    ExpectSameCells(*back, *ReadBinaryPacket(WriteBinaryPacket(*p)));
  }
  // Another writer's forms of the same reference, and a raw byte 0.
  TPacketPtr q = ReadXmlPacket(Packet("<FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"5\"/>"
                                      "<FIELD attrname=\"M\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>",
                                      "<ROW S=\"a&#x0;b&#00;\" M=\"a&#x0;b&#00;\"/><ROW S=\"c" + std::string("\0", 1) + "d\"/>"));
  EXPECT_EQ(q->Cell(0, 0).Bytes, "a");
  EXPECT_EQ(q->Cell(0, 1).Bytes, std::string("a\0b\0", 4));
  EXPECT_EQ(q->Cell(1, 0).Bytes, "c");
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
      // A broken tag is reported before a wrong value in it.
      {Packet(f, "<ROW N=\"1x\" N=1/>"), "sem aspas"},
      {Packet(f, "<ROW N=\"&foo;\" N=1/>"), "sem aspas"},
      {Packet(f, "<ROW N=\"1\"/><ROW N=\"2\" N=\"2x\"/>"), "valor '2x' inválido"},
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

namespace carvina {
namespace {

// Column aliases a SELECT may give (Firebird allows any character in a
// quoted alias): each reads back with its own name and value, the written
// packet is well-formed XML, and names that look like the written form of
// another stay apart.
TEST(XmlPacket, NamesThatAreNoXmlNamesRoundTrip) {
  const std::string names[] = {"a b", "a=b", "a<b", "a&b", "a\"b", std::string("a\0b", 3),
                               "1ST", "-x", "Ação", "a\xD7" "b", "a_x0020_b", "_x0041_",
                               "x_x12"};
  std::vector<TFieldDef> defs;
  for (const std::string& n : names) {
    TFieldDef d = Def("", ftString, 20);
    d.Name = n;
    defs.push_back(d);
  }
  TPacketBuilder b(defs);
  b.BeginRow();
  for (size_t i = 0; i < defs.size(); ++i) b.SetBytes(i, "v" + std::to_string(i));
  b.EndRow();
  TPacketPtr p = b.Finish();
  std::string xml = WriteXmlPacket(*p);
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_latin1))
      << xml;
  TPacketPtr back = ReadXmlPacket(xml);
  ExpectSameCells(*p, *back);
  for (size_t i = 0; i < defs.size(); ++i) {
    EXPECT_EQ(back->Fields()[i].Name, names[i]);
    EXPECT_EQ(back->Cell(0, i).Bytes, "v" + std::to_string(i)) << names[i];
  }
  EXPECT_EQ(WriteXmlPacket(*back), xml);
  EXPECT_NE(xml.find(" a_x0020_b=\"v0\""), std::string::npos) << xml;
  EXPECT_NE(xml.find(" a_x005F_x0020_b=\"v10\""), std::string::npos) << xml;
}

// Firebird keeps tenths of a millisecond; the packet keeps milliseconds.
TEST(XmlPacket, FractionsBelowAMillisecondAreDroppedNotCarried) {
  TPacketBuilder b({Def("T", ftTime), Def("TS", ftDateTime), Def("D0", ftDateTime), Def("M", ftTime)});
  b.BeginRow();
  b.SetFloat(0, 863999995 / 864000000.0);                          // 23:59:59.9995
  b.SetFloat(1, EncodeDate(9999, 12, 31) + 863999999 / 864000000.0);  // 23:59:59.9999
  b.SetFloat(2, EncodeDate(2024, 12, 31) + 863999999 / 864000000.0);
  b.SetFloat(3, 432000010 / 864000000.0);                          // 12:00:00.001
  b.EndRow();
  TPacketPtr p = b.Finish();
  std::string xml = WriteXmlPacket(*p);
  EXPECT_NE(xml.find("T=\"23:59:59999\" TS=\"99991231T23:59:59999\" D0=\"20241231T23:59:59999\" "
                     "M=\"12:00:00001\""),
            std::string::npos)
      << xml;
  // The binary form agrees with the XML one to the millisecond.
  ExpectSameCells(*ReadXmlPacket(xml), *ReadBinaryPacket(WriteBinaryPacket(*p)));
}

// A packet another client dataset saved with its edits: current rows only.
TEST(XmlPacket, ChangeLogGivesTheCurrentRows) {
  TPacketPtr p = ReadXmlPacket(
      "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
      "<FIELD attrname=\"ID\" fieldtype=\"i4\"/><FIELD attrname=\"N\" fieldtype=\"string\" WIDTH=\"9\"/>"
      "</FIELDS><PARAMS CHANGE_LOG=\"4 1 8 5 0 4 6 2 2\"/></METADATA><ROWDATA>"
      "<ROW RowState=\"1\" ID=\"1\" N=\"um\"/><ROW ID=\"2\" N=\"dois\"/><ROW ID=\"3\" N=\"tres\"/>"
      "<ROW RowState=\"8\" ID=\"1\" N=\"UM\"/><ROW RowState=\"4\" ID=\"9\" N=\"novo\"/>"
      "<ROW RowState=\"2\" ID=\"2\" N=\"dois\"/></ROWDATA></DATAPACKET>");
  ASSERT_EQ(p->RowCount(), 3u);
  EXPECT_EQ(p->Cell(0, 1).Bytes, "UM");
  EXPECT_EQ(p->Cell(1, 1).Bytes, "tres");
  EXPECT_EQ(p->Cell(2, 1).Bytes, "novo");
}

}  // namespace
}  // namespace carvina

namespace carvina {
namespace {

// The binary form holds a decimal as digits: both forms read one text of it.
TEST(XmlPacket, DecimalsReadInTheFormBothFormsShare) {
  const std::pair<const char*, const char*> cases[] = {
      {"007.50", "7.50"}, {".5", "0.5"}, {"-.5", "-0.5"}, {"5.", "5"}, {"-00", "-0"},
      {"0.00", "0.00"}, {"-12.50", "-12.50"}};
  for (const auto& [in, want] : cases) {
    TPacketPtr p = ReadXmlPacket(Packet("<FIELD attrname=\"N\" fieldtype=\"fixed\" DECIMALS=\"2\" WIDTH=\"9\"/>",
                                        std::string("<ROW N=\"") + in + "\"/>"));
    EXPECT_EQ(p->Cell(0, 0).Bytes, want) << in;
    EXPECT_EQ(ReadBinaryPacket(WriteBinaryPacket(*p))->Cell(0, 0).Bytes, want) << in;
  }
}

}  // namespace
}  // namespace carvina
