// The compact packet and its builder.
#include <gtest/gtest.h>

#include "platform/db/dataset.h"
#include "platform/db/packet_binary.h"
#include "platform/db/packet_xml.h"
#include "tests/db/db_test_util.h"
#include "tests/db/field_def.h"
#include "tests/db/packet_fixtures.h"

namespace carvina {
namespace {

using dbtest::Def;
using dbtest::ExpectSameCells;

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

// A row's texts take one, two or four bytes per end offset by their total:
// rows on each side of 256 bytes and of 64 KiB, between small rows, with
// numbers and nulls around the texts, read back and through both forms.
TEST(PacketBuilder, RowsOnEachSideOfTheOffsetWidths) {
  const size_t totals[] = {0, 1, 255, 256, 257, 65535, 65536, 65537, 200000};
  TPacketBuilder b({Def("N", ftInteger), Def("A", ftMemo), Def("X", ftString, 5), Def("F", ftFloat),
                    Def("B", ftBlob), Def("C", ftString, 3)});
  std::vector<std::string> big;
  for (size_t total : totals) {
    // The first text takes two bytes when it can, the blob the rest.
    const std::string a(std::min<size_t>(total, 2), 'a');
    std::string blob(total - a.size(), '\0');
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i * 7 + total);
    b.BeginRow();
    b.SetInt(0, static_cast<int64_t>(total));
    b.SetBytes(1, a);
    b.SetFloat(3, 0.5);
    b.SetBytes(4, blob);
    b.EndRow();
    big.push_back(a + blob);
    b.BeginRow();  // a small row after each
    b.SetInt(0, -1);
    b.SetBytes(5, "xyz");
    b.EndRow();
  }
  TPacketPtr p = b.Finish();
  ASSERT_EQ(p->RowCount(), 2 * std::size(totals));
  for (size_t i = 0; i < std::size(totals); ++i) {
    const size_t r = 2 * i;
    SCOPED_TRACE(totals[i]);
    EXPECT_EQ(p->Cell(r, 0).Int, static_cast<int64_t>(totals[i]));
    EXPECT_EQ(std::string(p->Cell(r, 1).Bytes) + std::string(p->Cell(r, 4).Bytes), big[i]);
    EXPECT_FALSE(p->Cell(r, 1).Null);
    EXPECT_TRUE(p->Cell(r, 2).Null);
    EXPECT_EQ(p->Cell(r, 3).Float, 0.5);
    EXPECT_TRUE(p->Cell(r, 5).Null);
    EXPECT_EQ(p->Cell(r + 1, 0).Int, -1);
    EXPECT_TRUE(p->Cell(r + 1, 1).Null);
    EXPECT_EQ(p->Cell(r + 1, 5).Bytes, "xyz");
  }
  ExpectSameCells(*p, *ReadBinaryPacket(WriteBinaryPacket(*p)));
  ExpectSameCells(*p, *ReadXmlPacket(WriteXmlPacket(*p)));
}

// Tables past 64 columns keep their presence bits in several words: every
// mix of kinds and nulls on both sides of each word's edge.
TEST(PacketBuilder, WideTablesFindEveryValue) {
  const size_t n = 150;
  std::vector<TFieldDef> defs;
  for (size_t c = 0; c < n; ++c) {
    const std::string name = "C" + std::to_string(c);
    defs.push_back(Def(name.c_str(), c % 3 == 0 ? ftInteger : c % 3 == 1 ? ftString : ftFloat, 20));
  }
  TPacketBuilder b(defs);
  auto isNull = [](size_t r, size_t c) { return (r * 31 + c * 17) % 5 == 0; };
  auto text = [](size_t r, size_t c) { return std::string((r + c) % 9, static_cast<char>('a' + c % 26)); };
  for (size_t r = 0; r < 40; ++r) {
    b.BeginRow();
    for (size_t c = 0; c < n; ++c) {
      if (isNull(r, c)) continue;
      if (c % 3 == 0) b.SetInt(c, static_cast<int64_t>(r * 1000 + c));
      else if (c % 3 == 1) b.SetBytes(c, text(r, c));
      else b.SetFloat(c, static_cast<double>(r) + static_cast<double>(c) / 1000);
    }
    b.EndRow();
  }
  TPacketPtr p = b.Finish();
  for (size_t r = 0; r < 40; ++r)
    for (size_t c = 0; c < n; ++c) {
      const TCell cell = p->Cell(r, c);
      ASSERT_EQ(cell.Null, isNull(r, c)) << r << "," << c;
      if (cell.Null) continue;
      if (c % 3 == 0) ASSERT_EQ(cell.Int, static_cast<int64_t>(r * 1000 + c)) << r << "," << c;
      else if (c % 3 == 1) ASSERT_EQ(cell.Bytes, text(r, c)) << r << "," << c;
      else ASSERT_EQ(cell.Float, static_cast<double>(r) + static_cast<double>(c) / 1000) << r << "," << c;
    }
}

// What a packet holds follows its values: a few rows hold no whole chunk,
// and big blobs between small rows strand no chunk of small rows.
TEST(Packet, MemoryFollowsTheValues) {
  TPacketBuilder small({Def("N", ftInteger), Def("S", ftString, 10)});
  for (int i = 0; i < 3; ++i) {
    small.BeginRow();
    small.SetInt(0, i);
    small.SetBytes(1, "abc");
    small.EndRow();
  }
  EXPECT_LT(small.Finish()->MemoryUsed(), 1024u);

  TPacketBuilder b({Def("N", ftInteger), Def("S", ftString, 40), Def("FOTO", ftBlob)});
  size_t values = 0;
  auto smallRow = [&](int i) {
    b.BeginRow();
    b.SetInt(0, i);
    b.SetBytes(1, "Rua das Flores, 123 - Centro");
    b.EndRow();
    values += 8 + 28;
  };
  for (int i = 0; i < 50000; ++i) smallRow(i);
  const std::string photo(1536 * 1024, 'F');
  for (int k = 0; k < 8; ++k) {
    b.BeginRow();
    b.SetInt(0, -k);
    b.SetBytes(2, photo);
    b.EndRow();
    values += 8 + photo.size();
    for (int i = 0; i < 10; ++i) smallRow(i);
  }
  TPacketPtr p = b.Finish();
  EXPECT_EQ(p->Cell(50000, 2).Bytes.size(), photo.size());
  EXPECT_EQ(p->Cell(p->RowCount() - 1, 1).Bytes, "Rua das Flores, 123 - Centro");
  const size_t perRow = sizeof(void*) + 8;  // the row index, and the row's own few bytes
  EXPECT_LE(p->MemoryUsed(), (values + p->RowCount() * perRow) * 21 / 20)
      << p->MemoryUsed() << " bytes for " << values << " bytes of values";
}

// An edit that grows a row past 64 KiB, and one that shrinks a large row,
// give a packet of their own and leave the packet shared before untouched.
TEST(Packet, EditsAcrossTheOffsetWidthsCopyTheRows) {
  TPacketBuilder b({Def("ID", ftInteger), Def("NOTE", ftMemo), Def("TAG", ftString, 10)});
  const std::string large(70000, 'L');
  for (int i = 0; i < 3; ++i) {
    b.BeginRow();
    b.SetInt(0, i);
    b.SetBytes(1, i == 2 ? large : "short");
    b.SetBytes(2, "t" + std::to_string(i));
    b.EndRow();
  }
  TPacketPtr before = b.Finish();
  TClientDataSet ds;
  ds.SetData(before);
  const std::string larger(65536 + 300, 'G');
  ds.First();
  ds.Edit();
  ds.FieldByName("NOTE").SetAsString(larger);
  ds.Post();
  ds.Last();
  ds.Edit();
  ds.FieldByName("NOTE").SetAsString("now small");
  ds.Post();
  TPacketPtr after = ds.Data();
  ASSERT_NE(after, before);
  EXPECT_EQ(after->Cell(0, 1).Bytes, larger);
  EXPECT_EQ(after->Cell(0, 2).Bytes, "t0");
  EXPECT_EQ(after->Cell(1, 1).Bytes, "short");
  EXPECT_EQ(after->Cell(2, 1).Bytes, "now small");
  EXPECT_EQ(after->Cell(2, 2).Bytes, "t2");
  EXPECT_EQ(after->Cell(2, 0).Int, 2);
  EXPECT_EQ(before->Cell(0, 1).Bytes, "short");
  EXPECT_EQ(before->Cell(2, 1).Bytes, large);
  ds.First();
  EXPECT_EQ(ds.FieldByName("NOTE").AsString(), larger);
}

}  // namespace
}  // namespace carvina
