// The client dataset: fields, cursor, editing, packets and data sources.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "platform/db/dataset.h"
#include "platform/db/packet_xml.h"
#include "tests/db/db_test_util.h"
#include "tests/db/field_def.h"
#include "tests/db/packet_fixtures.h"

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

// ---- Reading a row in place ------------------------------------------------

// Every reading of a field (at the cursor or in place), each as its text
// or as the error it raises.
template <class Read>
std::vector<std::string> Readings(Read v) {
  auto one = [](const std::function<std::string()>& f) {
    try {
      return f();
    } catch (const Exception& e) {
      return "!" + e.ClassName() + ": " + e.Message();
    }
  };
  return {
      one([&] { return std::string(v().IsNull() ? "null" : "value"); }),
      one([&] { return v().AsString(); }),
      one([&] { return std::to_string(v().AsLargeInt()); }),
      one([&] { return std::to_string(v().AsInteger()); }),
      one([&] { return std::to_string(v().AsFloat()); }),
      one([&] { return std::to_string(v().AsDateTime()); }),
      one([&] { return std::string(v().AsBoolean() ? "T" : "F"); }),
      one([&] {
        TVariant x = v().Value();
        return std::to_string(static_cast<int>(x.GetKind())) + ":" + (x.IsNull() ? "" : x.AsString());
      }),
  };
}

std::string Fixture(const std::string& name) {
  std::ifstream f(std::string(CARVINA_DB_PACKETS) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  if (s.str().empty()) ADD_FAILURE() << "no fixture " << name;
  return s.str();
}

// Six rows edited in every way: a changed text, a deletion, an insertion
// in the middle, an append, a value cleared.
void EditedNumbers(TClientDataSet& ds) {
  ds.SetData(Numbers(6));
  ds.SetRecNo(2);
  ds.Edit();
  ds.FieldByName("T").SetAsString("dois");
  ds.Post();
  ds.SetRecNo(4);
  ds.Delete();  // t4 goes
  ds.SetRecNo(3);
  ds.Insert();  // before t3
  ds.FieldByName("N").SetAsInteger(30);
  ds.Post();
  ds.Append();
  ds.FieldByName("T").SetAsString("fim");
  ds.Post();
  ds.First();
  ds.Edit();
  ds.FieldByName("N").Clear();
  ds.Post();
}

// A dataset in each of the orders it holds rows in: the packet's own, one
// of edits, insertions and deletions, that order packed by Data(), a genuine
// packet whose change log reorders its stored rows, persistent fields that
// read the packet's columns in an order of their own. Read in place, every
// row gives what the cursor gives there, and the cursor stays unheard.
TEST(RowAccess, EachRowReadsAsTheCursorReadsIt) {
  struct Case {
    const char* what;
    std::function<void(TClientDataSet&)> make;
    int wantRows;
  };
  const Case cases[] = {
      {"the packet as read", [](TClientDataSet& ds) { ds.SetData(Numbers(5)); }, 5},
      {"every type, nulls, dates before 1900",
       [](TClientDataSet& ds) { ds.SetData(dbtest::EveryType()); }, 3},
      {"after edits, an insertion, a deletion and an append", EditedNumbers, 7},
      {"the edited order packed by Data()",
       [](TClientDataSet& ds) {
         EditedNumbers(ds);
         ds.Data();
       },
       7},
      {"a packet whose change log reorders its rows",
       [](TClientDataSet& ds) {
         TMemoryStream s;
         s.Write(Fixture("country.cds"));
         s.SetPosition(0);
         ds.LoadFromStream(s);
       },
       18},
      {"persistent fields in an order of their own",
       [](TClientDataSet& ds) {
         ds.AddPersistentField(Def("T", ftString, 10));
         ds.AddPersistentField(Def("N", ftInteger));
         ds.SetData(Numbers(4));
       },
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TClientDataSet ds;
    c.make(ds);
    ASSERT_EQ(ds.RecordCount(), c.wantRows);
    const int n = ds.RecordCount();
    ds.SetRecNo(2);
    std::vector<TDataEvent> seen;
    const int id = ds.AddListener([&](TDataEvent e) { seen.push_back(e); });
    // In place, from the second row, the last row first.
    std::vector<std::vector<std::string>> inPlace;
    for (int r = n - 1; r >= 0; --r)
      for (int f = 0; f < ds.FieldCount(); ++f)
        inPlace.push_back(Readings([&] { return ds.Fields(f).At(r); }));
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_TRUE(seen.empty());
    ds.RemoveListener(id);
    size_t k = 0;
    for (int r = n - 1; r >= 0; --r) {
      ds.SetRecNo(r + 1);
      for (int f = 0; f < ds.FieldCount(); ++f) {
        const TField& field = ds.Fields(f);
        EXPECT_EQ(inPlace[k++], Readings([&]() -> const TField& { return field; }))
            << "row " << r << ", field " << field.FieldName();
      }
    }
  }
}

TEST(RowAccess, EditsInProgressAreNotRead) {
  TClientDataSet ds;
  ds.SetData(Numbers(3));
  TField& t = ds.FieldByName("T");
  ds.SetRecNo(2);
  ds.Edit();
  t.SetAsString("editado");
  EXPECT_EQ(t.At(1).AsString(), "t2");  // as last posted
  EXPECT_EQ(t.AsString(), "editado");
  EXPECT_EQ(ds.State(), dsEdit);        // still an edit
  ds.Post();
  EXPECT_EQ(t.At(1).AsString(), "editado");

  ds.Insert();  // before row 2: not a row until posted
  t.SetAsString("novo");
  EXPECT_EQ(t.At(1).AsString(), "editado");
  EXPECT_EQ(ds.State(), dsInsert);
  ds.Post();
  EXPECT_EQ(t.At(1).AsString(), "novo");
  EXPECT_EQ(t.At(2).AsString(), "editado");
}

TEST(RowAccess, RowsOutsideTheDataSetAreErrors) {
  TClientDataSet ds;
  ds.SetName("Qry_Clientes");
  ds.AddPersistentField(Def("N", ftInteger));
  struct Case {
    const char* what;
    int rows;  // -1: closed
    int row;
    const char* cls;
    const char* msg;
  };
  const Case cases[] = {
      {"before the first", 3, -1, "EListError", "Índice de lista fora dos limites (-1)"},
      {"one past the last", 3, 3, "EListError", "Índice de lista fora dos limites (3)"},
      {"an empty dataset", 0, 0, "EListError", "Índice de lista fora dos limites (0)"},
      {"a closed dataset", -1, 0, "EDatabaseError",
       "Qry_Clientes: Não é possível realizar esta operação em um arquivo fechado"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ds.Close();
    if (c.rows >= 0) ds.SetData(Numbers(c.rows));
    EXPECT_THROW_MSG(ds.FieldByName("N").At(c.row), c.cls, c.msg);
  }
}

TEST(RowAccess, FindRowIsLocateWithoutTheMove) {
  TClientDataSet ds;
  EditedNumbers(ds);  // N: null 2 30 3 5 6 null
  struct Case {
    const char* what;
    const char* field;
    TVariant value;
    int want;
  };
  const Case cases[] = {
      {"a number", "N", TVariant::FromInteger(30), 2},
      {"a number as text", "N", TVariant::FromString("5"), 4},
      {"the first of two nulls", "N", TVariant::Null(), 0},
      {"an edited text", "T", TVariant::FromString("dois"), 1},
      {"a text that is no number", "N", TVariant::FromString("x"), -1},
      {"a deleted row", "T", TVariant::FromString("t4"), -1},
  };
  ds.SetRecNo(6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ds.FindRow(c.field, c.value), c.want);
    EXPECT_EQ(ds.RecNo(), 6);
    TClientDataSet again;
    again.SetData(ds.Data());
    EXPECT_EQ(again.Locate(c.field, c.value), c.want >= 0);
    if (c.want >= 0) {
      EXPECT_EQ(again.RecNo(), c.want + 1);
    }
  }
  ds.Edit();
  ds.FieldByName("T").SetAsString("t6x");
  EXPECT_EQ(ds.FindRow("T", TVariant::FromString("t6")), 5);  // as last posted
  EXPECT_EQ(ds.State(), dsEdit);
}

// ReadText gives what AsString gives, for every type, null, edited and
// inserted rows, the row being edited, and a closed dataset.
TEST(DataSetReadText, GivesWhatAsStringGives) {
  TClientDataSet ds;
  ds.SetData(dbtest::EveryType());
  ds.Open();
  std::string buf = "left over";
  auto expectSame = [&](const char* when) {
    SCOPED_TRACE(when);
    for (int i = 0; i < ds.FieldCount(); ++i) {
      const TField& f = ds.Fields(i);
      f.ReadText(buf);
      EXPECT_EQ(buf, f.AsString()) << f.FieldName();
    }
  };
  auto everyRow = [&](const char* when) {
    for (ds.First(); !ds.Eof(); ds.Next()) expectSame(when);
  };
  everyRow("as loaded");
  ds.First();
  ds.Next();
  ds.Edit();
  ds.Fields(0).SetAsString("mudado");
  ds.Fields(5).SetAsInteger(7);
  expectSame("while edited");
  ds.Post();
  ds.Insert();
  ds.Fields(0).SetAsString("novo");
  expectSame("while inserted");
  ds.Post();
  everyRow("after an edit and an insertion");
  ds.Close();
  expectSame("closed");
}

}  // namespace
}  // namespace carvina
