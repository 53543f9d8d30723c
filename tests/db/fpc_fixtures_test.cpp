// Packets written by Free Pascal's TBufDataset (fpc/gen.pas), a writer of
// the format that is not ours: they must read as the same values our own
// builder makes. They declare UTF-8, write attributes in no fixed order and
// add fieldname, RowState and a change log.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/db/dataset.h"
#include "platform/db/packet_xml.h"
#include "tests/db/db_test_util.h"
#include "tests/db/field_def.h"

namespace carvina {
namespace {

std::string Fixture(const char* name) {
  std::ifstream in(std::string(CARVINA_DB_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

using dbtest::Def;

// Compares by column name and cell value; the writers differ in metadata
// details (TBufDataset writes a BCD's size as its width).
void ExpectSameValues(const TPacket& want, const TPacket& got) {
  ASSERT_EQ(want.RowCount(), got.RowCount());
  ASSERT_EQ(want.Fields().size(), got.Fields().size());
  for (size_t c = 0; c < want.Fields().size(); ++c) {
    const std::string& name = want.Fields()[c].Name;
    size_t g = 0;
    while (g < got.Fields().size() && got.Fields()[g].Name != name) ++g;
    ASSERT_LT(g, got.Fields().size()) << name;
    EXPECT_EQ(CellKindOf(want.Fields()[c].DataType), CellKindOf(got.Fields()[g].DataType)) << name;
    for (size_t r = 0; r < want.RowCount(); ++r) {
      TCell x = want.Cell(r, c), y = got.Cell(r, g);
      SCOPED_TRACE(name + " row " + std::to_string(r));
      ASSERT_EQ(x.Null, y.Null);
      EXPECT_EQ(x.Int, y.Int);
      EXPECT_EQ(x.Float, y.Float);
      EXPECT_EQ(x.Bytes, y.Bytes);
    }
  }
}

TEST(FpcFixtures, Clientes) {
  static const char* const names[] = {"José da Silva", "Maria Conceição", "Açougue São João",
                                      "Padaria Pão & Cia", "Mercearia D'Ávila", "Ótica Visão"};
  static const char* const cities[] = {"SÃO PAULO", "CAMPINAS", "RIBEIRÃO PRETO", "BAURU",
                                       "SÃO JOSÉ DO RIO PRETO", "SOROCABA", "JUNDIAÍ"};
  std::vector<TFieldDef> defs = {
      Def("CODIGO", ftInteger), Def("COD_VENDEDOR", ftInteger), Def("CREDITO", ftFloat),
      Def("NOME_RAZAO", ftString, 30), Def("CONTATO", ftString, 20), Def("CIDADE", ftString, 30),
      Def("UF", ftString, 2), Def("OBS", ftMemo), Def("FOTO", ftBlob), Def("ICMS", ftFloat)};
  TPacketBuilder b(defs);
  for (int i = 0; i < 60; ++i) {
    b.BeginRow();
    b.SetInt(0, i + 1);
    b.SetInt(1, i % 40 + 1);
    b.SetFloat(2, (i % 1000) * 12.5);
    b.SetBytes(3, std::string(names[i % 6]) + " " + std::to_string(i));
    if (i % 7 != 3) b.SetBytes(4, "Sr. Antônio");
    b.SetBytes(5, cities[i % 7]);
    b.SetBytes(6, "SP");
    if (i % 5 == 0) b.SetBytes(7, "Entregar pela manhã.\r\nLigar antes.");
    if (i % 4 == 0) b.SetBytes(8, std::string(1, static_cast<char>(i)) + std::string("\xFF\0\x01", 3));
    b.SetFloat(9, i % 3 ? 18.0 : 12.0);
    b.EndRow();
  }
  std::string xml = Fixture("clientes.xml");
  ExpectSameValues(*b.Finish(), *ReadXmlPacket(xml));

  TClientDataSet ds;
  TMemoryStream s(xml);
  ds.LoadFromStream(s);
  ASSERT_EQ(ds.RecordCount(), 60);
  EXPECT_EQ(ds.FieldByName("NOME_RAZAO").Size(), 30);
  ASSERT_TRUE(ds.Locate("CODIGO", TVariant::FromInteger(5)));
  EXPECT_EQ(ds.FieldByName("CIDADE").AsString(), "SÃO JOSÉ DO RIO PRETO");
  EXPECT_EQ(ds.FieldByName("NOME_RAZAO").AsString(), "Mercearia D'Ávila 4");
  EXPECT_EQ(ds.FieldByName("CREDITO").AsString(), "50");
}

TEST(FpcFixtures, EveryTypeItWritesInThePacketsForms) {
  std::string all;
  for (int c = 0x20; c <= 0xFF; ++c)
    if (c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D) all += static_cast<char>(c);
  std::vector<TFieldDef> defs = {
      Def("S", ftString, 1000), Def("FX", ftFixedChar, 3), Def("I2", ftSmallint), Def("I4", ftInteger),
      Def("I8", ftLargeint), Def("R8", ftFloat), Def("CUR", ftCurrency), Def("BCD", ftBCD),
      Def("B", ftBoolean), Def("M", ftMemo), Def("BL", ftBlob)};
  TPacketBuilder b(defs);
  b.BeginRow();
  b.SetBytes(0, all);
  b.SetBytes(1, "AB");
  b.SetInt(2, -32768);
  b.SetInt(3, INT32_MIN);
  b.SetInt(4, INT64_MAX);
  b.SetFloat(5, 0.1);
  b.SetFloat(6, -1234.5678);
  b.SetBytes(7, "-12.5");
  b.SetInt(8, 1);
  b.SetBytes(9, "linha 1\r\nlinha 2\t\"aspas\" & <sinais>");
  b.SetBytes(10, std::string("\0\x01\x7F\x80\xFF", 5));
  b.EndRow();
  b.BeginRow();
  b.SetBytes(0, "O'Brien \"entre aspas\"");
  b.SetInt(2, 32767);
  b.SetInt(3, INT32_MAX);
  b.SetInt(4, -9000000000LL);
  b.SetFloat(5, -1234.5);
  b.SetFloat(6, 10.25);
  b.SetBytes(7, "123456.78");
  b.SetInt(8, 0);
  b.EndRow();
  b.BeginRow();
  b.EndRow();
  TPacketPtr got = ReadXmlPacket(Fixture("types.xml"));
  ExpectSameValues(*b.Finish(), *got);
  EXPECT_EQ(got->Fields()[6].DataType, ftCurrency);
  EXPECT_EQ(got->Fields()[9].DataType, ftMemo);
  EXPECT_EQ(got->Fields()[10].DataType, ftBlob);
}

}  // namespace
}  // namespace carvina
