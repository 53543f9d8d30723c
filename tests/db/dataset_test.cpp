// The client dataset: fields, cursor, editing, packets and data sources.
#include <gtest/gtest.h>

#include "platform/db/dataset.h"
#include "platform/db/packet_xml.h"
#include "tests/db/db_test_util.h"
#include "tests/db/field_def.h"

namespace carvina {
namespace {

using dbtest::Def;

// CS_Individual as the main window declares it.
class IndividualList : public ::testing::Test {
 protected:
  void SetUp() override {
    cs.SetName("CS_Individual");
    cs.AddPersistentField(Def("Codigo", ftInteger), "CS_IndividualCodigo").SetDisplayLabel("Código");
    cs.AddPersistentField(Def("Nome", ftString, 50));
    cs.AddPersistentField(Def("Endereco", ftString, 50)).SetDisplayLabel("Endereço");
    cs.AddPersistentField(Def("Bairro", ftString, 30));
    cs.AddPersistentField(Def("Cidade", ftString, 30));
    cs.AddPersistentField(Def("UF", ftString, 2));
    cs.AddPersistentField(Def("CEP", ftString, 10));
    cs.AddPersistentField(Def("Telefone", ftString, 20));
    cs.CreateDataSet();
  }
  void Add(int code, const char* name) {
    cs.Append();
    cs.FieldByName("Codigo").SetAsInteger(code);
    cs.FieldByName("Nome").SetAsString(name);
    cs.Post();
  }
  std::vector<int> Codes() {
    std::vector<int> out;
    for (cs.First(); !cs.Eof(); cs.Next()) out.push_back(cs.FieldByName("CODIGO").AsInteger());
    return out;
  }
  TClientDataSet cs;
};

TEST_F(IndividualList, CreatedOpenAndEmptyWithItsFields) {
  EXPECT_TRUE(cs.Active());
  EXPECT_EQ(cs.RecordCount(), 0);
  EXPECT_EQ(cs.RecNo(), 0);
  EXPECT_TRUE(cs.Eof());
  EXPECT_TRUE(cs.Bof());
  ASSERT_EQ(cs.FieldCount(), 8);
  EXPECT_EQ(cs.Fields(0).DisplayLabel(), "Código");
  EXPECT_EQ(cs.Fields(0).Name(), "CS_IndividualCodigo");
  EXPECT_EQ(cs.Fields(1).DisplayLabel(), "Nome");
  EXPECT_EQ(cs.FieldByName("cep").Size(), 10);
  EXPECT_TRUE(cs.FieldByName("Nome").IsNull());
  EXPECT_EQ(cs.FieldByName("Nome").AsString(), "");
}

TEST_F(IndividualList, AppendLocateRefreshAndDelete) {
  Add(7, "JOSÉ");
  Add(9, "MARIA");
  Add(11, "ANA");
  EXPECT_EQ(Codes(), (std::vector<int>{7, 9, 11}));
  // The lookup command: find the code, refresh its row in place.
  cs.First();
  ASSERT_TRUE(cs.Locate("Codigo", TVariant::FromString("9")));
  EXPECT_EQ(cs.RecNo(), 2);
  cs.Edit();
  cs.FieldByName("Nome").SetAsString("MARIA APARECIDA");
  cs.Post();
  EXPECT_EQ(cs.RecordCount(), 3);
  EXPECT_EQ(cs.FieldByName("Nome").AsString(), "MARIA APARECIDA");
  EXPECT_FALSE(cs.Locate("Codigo", TVariant::FromInteger(99)));
  EXPECT_EQ(cs.RecNo(), 2);  // a failed search leaves the cursor alone
  cs.Delete();
  EXPECT_EQ(Codes(), (std::vector<int>{7, 11}));
  cs.EmptyDataSet();
  EXPECT_EQ(cs.RecordCount(), 0);
  EXPECT_THROW_MSG(cs.Delete(), "EDatabaseError",
                   "CS_Individual: Não é possível realizar esta operação em um arquivo vazio");
}

TEST_F(IndividualList, InsertGoesBeforeTheCurrentRowAndCancelDropsIt) {
  Add(1, "A");
  Add(3, "C");
  cs.Last();
  cs.Insert();
  cs.FieldByName("Codigo").SetAsInteger(2);
  cs.Post();
  EXPECT_EQ(cs.RecNo(), 2);
  cs.Append();
  cs.FieldByName("Codigo").SetAsInteger(4);
  cs.Cancel();
  EXPECT_EQ(Codes(), (std::vector<int>{1, 2, 3}));
}

TEST_F(IndividualList, MovingPostsAPendingEdit) {
  Add(1, "A");
  Add(2, "B");
  cs.First();
  cs.Edit();
  cs.FieldByName("Nome").SetAsString("AA");
  cs.Next();
  EXPECT_EQ(cs.State(), dsBrowse);
  cs.First();
  EXPECT_EQ(cs.FieldByName("Nome").AsString(), "AA");
}

TEST_F(IndividualList, TextIsCutToTheFieldWidth) {
  cs.Append();
  cs.FieldByName("UF").SetAsString("SPX");
  cs.Post();
  EXPECT_EQ(cs.FieldByName("UF").AsString(), "SP");
}

TEST_F(IndividualList, FieldErrors) {
  EXPECT_THROW_MSG(cs.FieldByName("NOME_RAZAO"), "EDatabaseError",
                   "CS_Individual: Campo 'NOME_RAZAO' não encontrado");
  EXPECT_THROW_MSG(cs.FieldByName("Nome").SetAsString("x"), "EDatabaseError",
                   "CS_Individual: Arquivo não está em modo de edição ou inserção");
  cs.Append();
  EXPECT_THROW_MSG(cs.FieldByName("Codigo").SetAsString("12a"), "EConvertError",
                   "'12a' não é um valor inteiro válido");
  cs.FieldByName("Codigo").SetAsString("007");
  EXPECT_EQ(cs.FieldByName("Codigo").AsInteger(), 7);
  cs.FieldByName("Nome").SetAsString("abc");
  EXPECT_THROW_MSG(cs.FieldByName("Nome").AsInteger(), "EConvertError",
                   "'abc' não é um valor inteiro válido");
  EXPECT_THROW_MSG(cs.Fields(8), "EListError", "Índice de lista fora dos limites (8)");
}

TEST_F(IndividualList, CloseDropsTheRowsAndReopenNeedsAProvider) {
  Add(1, "A");
  cs.Close();
  EXPECT_EQ(cs.RecordCount(), 0);
  EXPECT_TRUE(cs.FieldByName("Nome").IsNull());
  EXPECT_THROW_MSG(cs.Open(), "EDatabaseError",
                   "CS_Individual: Provedor de dados ou base de dados perdidos");
  EXPECT_FALSE(cs.Active());
}

TEST(DataSet, ReadOnlyRefusesEveryChange) {
  TClientDataSet q;
  q.SetName("Qry_Cidades");
  TPacketBuilder b({Def("CIDADE", ftString, 30)});
  b.BeginRow();
  b.SetBytes(0, "BAURU");
  b.EndRow();
  q.SetData(b.Finish());
  q.SetReadOnly(true);
  const char* msg = "Qry_Cidades: Não é possível modificar um arquivo somente leitura";
  EXPECT_THROW_MSG(q.Edit(), "EDatabaseError", msg);
  EXPECT_THROW_MSG(q.Append(), "EDatabaseError", msg);
  EXPECT_THROW_MSG(q.Insert(), "EDatabaseError", msg);
  EXPECT_THROW_MSG(q.Delete(), "EDatabaseError", msg);
  EXPECT_EQ(q.RecordCount(), 1);
  EXPECT_EQ(q.State(), dsBrowse);
}

TEST(DataSet, OperationsOnAClosedDataSet) {
  TClientDataSet ds;
  ds.SetName("X");
  EXPECT_THROW_MSG(ds.Open(), "EDatabaseError", "X: Provedor de dados ou base de dados perdidos");
  EXPECT_THROW_MSG(ds.Next(), "EDatabaseError",
                   "X: Não é possível realizar esta operação em um arquivo fechado");
  EXPECT_THROW_MSG(ds.Append(), "EDatabaseError",
                   "X: Não é possível realizar esta operação em um arquivo fechado");
  EXPECT_EQ(ds.RecordCount(), 0);
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.Data(), nullptr);
}

TPacketPtr Numbers(int n) {
  TPacketBuilder b({Def("N", ftInteger), Def("T", ftString, 10)});
  for (int i = 1; i <= n; ++i) {
    b.BeginRow();
    b.SetInt(0, i);
    b.SetBytes(1, std::string("t").append(std::to_string(i)));  // GCC 12 -Wrestrict misfires on "t" + string
    b.EndRow();
  }
  return b.Finish();
}

TEST(DataSet, CursorFlags) {
  TClientDataSet ds;
  ds.SetData(Numbers(3));
  EXPECT_TRUE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(ds.RecNo(), 1);
  ds.Prior();
  EXPECT_TRUE(ds.Bof());
  ds.Next();
  ds.Next();
  EXPECT_EQ(ds.RecNo(), 3);
  EXPECT_FALSE(ds.Eof());
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.RecNo(), 3);
  ds.MoveBy(-10);
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.RecNo(), 1);
  ds.Last();
  EXPECT_TRUE(ds.Eof());
  ds.SetRecNo(2);
  EXPECT_EQ(ds.FieldByName("t").AsString(), "t2");
  int seen = 0;
  for (ds.First(); !ds.Eof(); ds.Next()) ++seen;
  EXPECT_EQ(seen, 3);
}

TEST(DataSet, DynamicFieldsFollowThePacket) {
  TClientDataSet ds;
  ds.SetData(Numbers(1));
  ASSERT_EQ(ds.FieldCount(), 2);
  EXPECT_EQ(ds.Fields(1).FieldName(), "T");
  EXPECT_EQ(ds.Fields(1).Size(), 10);
  EXPECT_EQ(ds.FieldByName("n").AsString(), "1");
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 0);
}

TEST(DataSet, PersistentFieldsBindByNameAndHideOtherColumns) {
  TClientDataSet q;
  q.SetName("Qry_Cidades");
  TFieldDef uf = Def("UF", ftString, 2);
  uf.Origin = "CLIENTES.UF";
  q.AddPersistentField(uf, "Qry_CidadesUF");
  TPacketBuilder b({Def("cidade", ftString, 30), Def("uf", ftString, 2), Def("X", ftInteger)});
  b.BeginRow();
  b.SetBytes(0, "BAURU");
  b.SetBytes(1, "SP");
  b.EndRow();
  q.SetData(b.Finish());
  ASSERT_EQ(q.FieldCount(), 1);
  EXPECT_EQ(q.Fields(0).AsString(), "SP");
  EXPECT_EQ(q.Fields(0).Origin(), "CLIENTES.UF");
  EXPECT_EQ(q.FindField("CIDADE"), nullptr);

  TClientDataSet v;
  v.SetName("Qry_Vendedores");
  v.AddPersistentField(Def("NOME", ftString, 30));
  v.AddPersistentField(Def("CODIGO", ftInteger));
  EXPECT_THROW_MSG(v.SetData(Numbers(2)), "EDatabaseError", "Qry_Vendedores: Campo 'NOME' não encontrado");
  EXPECT_FALSE(v.Active());
  EXPECT_EQ(v.Data(), nullptr);  // nothing half-loaded
  EXPECT_EQ(v.FieldCount(), 2);
}

TEST(DataSet, RequiredFieldMustHaveAValue) {
  TClientDataSet ds;
  TFieldDef d = Def("CODIGO", ftInteger);
  d.Required = true;
  ds.AddPersistentField(d).SetDisplayLabel("Código");
  ds.CreateDataSet();
  ds.Append();
  EXPECT_THROW_MSG(ds.Post(), "EDatabaseError", "Campo 'Código' deve ter um valor");
  EXPECT_EQ(ds.State(), dsInsert);
}

TEST(DataSet, HandingOnSharesThePacketAndEditsCopyOnWrite) {
  TClientDataSet a, b;
  a.SetData(Numbers(1000));
  TPacketPtr p = a.Data();
  b.SetData(p);
  EXPECT_EQ(b.Data().get(), p.get());  // the same rows, no copy
  b.SetRecNo(10);
  b.Edit();
  b.FieldByName("T").SetAsString("changed");
  b.Post();
  b.Delete();  // row 10 goes
  TPacketPtr q = b.Data();
  EXPECT_NE(q.get(), p.get());
  EXPECT_EQ(q->RowCount(), 999u);
  EXPECT_EQ(p->RowCount(), 1000u);
  EXPECT_EQ(p->Cell(9, 1).Bytes, "t10");  // the shared packet never changes
  EXPECT_EQ(q->Cell(9, 1).Bytes, "t11");
  a.SetRecNo(10);
  EXPECT_EQ(a.FieldByName("T").AsString(), "t10");
  EXPECT_EQ(b.FieldByName("N").AsInteger(), 11);  // reading goes on after Data()
}

TEST(DataSet, EditedRowsReachDataAndTheStream) {
  TClientDataSet ds;
  ds.SetData(Numbers(2));
  ds.Append();
  ds.FieldByName("N").SetAsInteger(3);
  ds.Post();
  ds.First();
  ds.Edit();
  ds.FieldByName("T").Clear();
  ds.Post();
  TMemoryStream s;
  ds.SaveToStream(s);
  TClientDataSet other;
  s.SetPosition(0);
  other.LoadFromStream(s);
  ASSERT_EQ(other.RecordCount(), 3);
  EXPECT_TRUE(other.FieldByName("T").IsNull());
  other.Last();
  EXPECT_EQ(other.FieldByName("N").AsInteger(), 3);
}

TEST(DataSet, LoadFailureLeavesItClosedWithoutRows) {
  TClientDataSet ds;
  ds.SetName("Qry_Clientes");
  ds.SetData(Numbers(2));
  std::string xml = WriteXmlPacket(*Numbers(5));
  EXPECT_THROW_HAS(ds.LoadFromText(xml.substr(0, xml.size() - 20)), "EDatabaseError", "Pacote de dados");
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.Data(), nullptr);
  EXPECT_THROW_MSG(ds.Open(), "EDatabaseError", "Qry_Clientes: Provedor de dados ou base de dados perdidos");
  ds.LoadFromText(xml);
  EXPECT_EQ(ds.RecordCount(), 5);
  ds.LoadFromText("");
  EXPECT_FALSE(ds.Active());
  TMemoryStream empty;
  EXPECT_THROW_HAS(ds.LoadFromStream(empty), "EDatabaseError", "nenhum dado");
}

TEST(DataSet, LoadFromStreamReadsFromThePosition) {
  TMemoryStream s;
  s.Write(std::string_view("garbage"));
  s.Write(WriteXmlPacket(*Numbers(4)));
  s.SetPosition(7);
  TClientDataSet ds;
  ds.LoadFromStream(s);
  EXPECT_EQ(ds.RecordCount(), 4);
}

// A dataset that fetches elsewhere supplies the packet on Open.
class FetchingDataSet : public TClientDataSet {
 protected:
  TPacketPtr ProvidePacket() override { return Numbers(3); }
};

TEST(DataSet, ProvidePacketFeedsOpen) {
  FetchingDataSet ds;
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 3);
}

TEST(DataSource, PassesOnEvents) {
  TClientDataSet ds;
  std::vector<TDataEvent> seen;
  {
    TDataSource src;
    src.SetOnDataChange([&](TDataEvent e) { seen.push_back(e); });
    src.SetDataSet(&ds);
    ds.SetData(Numbers(2));
    ds.Next();
    ds.Edit();
    ds.FieldByName("N").SetAsInteger(5);
    ds.Post();
    ds.Close();
  }
  ds.SetData(Numbers(1));  // the source is gone: no more events
  const std::vector<TDataEvent> want = {
      TDataEvent::Opened,        TDataEvent::Scrolled,    TDataEvent::StateChanged,
      TDataEvent::RecordChanged, TDataEvent::DataChanged, TDataEvent::StateChanged,
      TDataEvent::Closed};
  EXPECT_EQ(seen, want);
}

TEST(DataSource, OutlivesItsDataSet) {
  TDataSource src;
  {
    TClientDataSet ds;
    src.SetDataSet(&ds);
  }
  EXPECT_EQ(src.DataSet(), nullptr);
}

TEST(DataSet, FieldTextsOfEveryKind) {
  TPacketBuilder b({Def("F", ftFloat), Def("C", ftCurrency), Def("D", ftDate), Def("DT", ftDateTime),
                    Def("TM", ftTime), Def("B", ftBoolean), Def("BCD", ftBCD), Def("I8", ftLargeint)});
  b.BeginRow();
  b.SetFloat(0, 1234.5);
  b.SetFloat(1, 10.25);
  b.SetFloat(2, EncodeDate(2024, 3, 5));
  b.SetFloat(3, EncodeDate(2024, 3, 5) + EncodeTime(8, 5, 9, 0));
  b.SetFloat(4, EncodeTime(23, 59, 58, 0));
  b.SetInt(5, 1);
  b.SetBytes(6, "-12.50");
  b.SetInt(7, 9000000000LL);
  b.EndRow();
  TClientDataSet ds;
  ds.SetData(b.Finish());
  EXPECT_EQ(ds.FieldByName("F").AsString(), "1234,5");
  EXPECT_EQ(ds.FieldByName("C").AsString(), "10,25");
  EXPECT_EQ(ds.FieldByName("D").AsString(), "05/03/2024");
  EXPECT_EQ(ds.FieldByName("DT").AsString(), "05/03/2024 08:05:09");
  EXPECT_EQ(ds.FieldByName("TM").AsString(), "23:59:58");
  EXPECT_EQ(ds.FieldByName("B").AsString(), "True");
  EXPECT_EQ(ds.FieldByName("BCD").AsString(), "-12,5");
  EXPECT_EQ(ds.FieldByName("BCD").AsFloat(), -12.5);
  EXPECT_EQ(ds.FieldByName("BCD").Value().GetKind(), TVariant::vkCurrency);
  EXPECT_EQ(ds.FieldByName("I8").AsLargeInt(), 9000000000LL);
  EXPECT_THROW_HAS(ds.FieldByName("I8").AsInteger(), "EConvertError", "não é um valor inteiro válido");
  EXPECT_EQ(ds.FieldByName("D").AsDateTime(), EncodeDate(2024, 3, 5));
  EXPECT_EQ(ds.FieldByName("F").AsInteger(), 1234);
  EXPECT_TRUE(ds.Locate("D", TVariant::FromString("05/03/2024")));
  EXPECT_TRUE(ds.Locate("BCD", TVariant::FromString("-12.50")));
}

}  // namespace
}  // namespace carvina
