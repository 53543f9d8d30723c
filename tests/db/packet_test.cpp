// The compact packet and its builder.
#include <gtest/gtest.h>

#include "platform/db/dataset.h"
#include "platform/db/packet_xml.h"
#include "tests/db/db_test_util.h"
#include "tests/db/field_def.h"

namespace carvina {
namespace {

using dbtest::Def;

std::vector<TFieldDef> Named(std::initializer_list<const char*> names) {
  std::vector<TFieldDef> out;
  for (const char* n : names) {
    TFieldDef d;
    d.Name = n;
    d.DataType = ftString;
    out.push_back(d);
  }
  return out;
}

TEST(PacketBuilder, RepeatedNamesGetSuffixes) {
  struct Case { std::vector<const char*> in, want; };
  const Case cases[] = {
      {{"CIDADE", "CIDADE", "CIDADE"}, {"CIDADE", "CIDADE_1", "CIDADE_2"}},
      {{"CIDADE", "cidade"}, {"CIDADE", "cidade_1"}},                 // case ignored
      {{"CIDADE", "CIDADE", "CIDADE_1"}, {"CIDADE", "CIDADE_2", "CIDADE_1"}},  // no collision
      {{"A", "B"}, {"A", "B"}},
  };
  for (const Case& c : cases) {
    std::vector<TFieldDef> defs;
    for (const char* n : c.in) defs.push_back(Named({n})[0]);
    TPacketBuilder b(defs);
    ASSERT_EQ(b.Fields().size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(b.Fields()[i].Name, c.want[i]);
  }
}

TEST(PacketBuilder, CellsKeepTheirKindAndNulls) {
  TFieldDef i = Def("I", ftInteger), f = Def("F", ftFloat), s = Def("S", ftString, 10),
            m = Def("M", ftMemo);
  TPacketBuilder b({i, f, s, m});
  b.BeginRow();
  b.SetInt(0, -5);
  b.SetInt(1, 3);               // made a float
  b.SetBytes(2, std::string("a\0b", 3));
  b.EndRow();
  b.BeginRow();
  b.SetFloat(0, 2.6);           // made a whole number
  b.SetBytes(3, "");
  b.EndRow();
  EXPECT_THROW_HAS(b.SetBytes(0, "x"), "EDatabaseError", "'I'");
  EXPECT_THROW_HAS(b.SetInt(2, 1), "EDatabaseError", "'S'");
  TPacketPtr p = b.Finish();
  ASSERT_EQ(p->RowCount(), 2u);
  EXPECT_EQ(p->Cell(0, 0).Int, -5);
  EXPECT_EQ(p->Cell(0, 1).Float, 3.0);
  EXPECT_EQ(p->Cell(0, 2).Bytes, std::string_view("a\0b", 3));
  EXPECT_TRUE(p->Cell(0, 3).Null);
  EXPECT_EQ(p->Cell(1, 0).Int, 3);
  EXPECT_TRUE(p->Cell(1, 1).Null);
  EXPECT_FALSE(p->Cell(1, 3).Null);   // empty is not null
  EXPECT_EQ(p->Cell(1, 3).Bytes, "");
  EXPECT_TRUE(p->Cell(5, 0).Null);    // out of range reads null
}

TEST(PacketBuilder, ZeroColumnsAndZeroRows) {
  TPacketBuilder none({});
  none.BeginRow();
  none.EndRow();
  EXPECT_EQ(none.Finish()->RowCount(), 1u);
  TPacketPtr empty = TPacketBuilder(dbtest::ClientesFields()).Finish();
  EXPECT_EQ(empty->RowCount(), 0u);
  EXPECT_EQ(empty->Fields().size(), 32u);
}

TEST(Packet, HundredThousandClientesFitInTwiceTheXml) {
  TPacketPtr built = dbtest::ClientesPacket(100000);
  std::string xml = WriteXmlPacket(*built);
  TClientDataSet ds;
  ds.SetData(ReadXmlPacket(xml));
  EXPECT_EQ(ds.RecordCount(), 100000);
  size_t used = ds.Data()->MemoryUsed();
  EXPECT_LE(used, 2 * xml.size()) << used << " bytes for " << xml.size() << " bytes of XML";
  ds.Last();
  EXPECT_EQ(ds.FieldByName("CODIGO").AsInteger(), 100000);
  EXPECT_EQ(ds.FieldByName("NOME_RAZAO").AsString(), built->Cell(99999, 4).Bytes);
}

}  // namespace
}  // namespace carvina
