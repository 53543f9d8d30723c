// The report form bound to client datasets: those of the main window that
// owns it, or of the window found by its component name.
#include <gtest/gtest.h>

#include "platform/db/dataset.h"
#include "platform/report/canvas_cairo.h"
#include "platform/report/previewer.h"
#include "reports/Relatorio.h"
#include "tests/db/field_def.h"
#include "tests/report/report_test_util.h"

namespace carvina {
namespace {

struct Row { int code; const char* nome; const char* cidade; const char* uf; };

using dbtest::Def;

TPacketPtr Packet(const std::vector<TFieldDef>& defs, const std::vector<Row>& rows) {
  TPacketBuilder b(defs);
  for (const Row& r : rows) {
    b.BeginRow();
    b.SetInt(0, r.code);
    b.SetBytes(1, r.nome);
    b.SetBytes(2, std::string("RUA ") + r.nome);
    b.SetBytes(3, "CENTRO");
    b.SetBytes(4, r.cidade);
    b.SetBytes(5, r.uf);
    b.SetBytes(6, "(11) 4444-0000");
    b.EndRow();
  }
  return b.Finish();
}

TPacketPtr Clientes(const std::vector<Row>& rows) {
  return Packet({Def("CODIGO", ftInteger), Def("NOME_RAZAO", ftString, 30), Def("ENDERECO", ftString, 30),
                 Def("BAIRRO", ftString, 15), Def("CIDADE", ftString, 30), Def("UF", ftString, 2),
                 Def("TELEFONE_COMERCIAL", ftString, 14)},
                rows);
}

TPacketPtr Individual(const std::vector<Row>& rows) {
  return Packet({Def("Codigo", ftInteger), Def("Nome", ftString, 50), Def("Endereco", ftString, 50),
                 Def("Bairro", ftString, 30), Def("Cidade", ftString, 30), Def("UF", ftString, 2),
                 Def("Telefone", ftString, 20)},
                rows);
}

class FormPrincipalStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    window.SetName("FormPrincipal");
    clientes = new TClientDataSet(&window);
    clientes->SetName("Qry_Clientes");
    individual = new TClientDataSet(&window);
    individual->SetName("CS_Individual");
    RegisterGlobalComponent(&window);
    SetReportPreviewer(&keeper);
  }
  void TearDown() override {
    UnregisterGlobalComponent(&window);
    SetReportPreviewer(nullptr);
  }
  const TPreparedReport& Preview(TQuickRep* (Tform_Relatorio::*layout)) {
    auto* form = new Tform_Relatorio(&window);
    (form->*layout)->Clock = test::FixedDate;
    (form->*layout)->PreviewModal();
    form->Close();
    return *keeper.Last();
  }

  TComponent window;
  TClientDataSet* clientes;
  TClientDataSet* individual;
  TKeepLastPreviewer keeper;
};

TEST_F(FormPrincipalStandIn, CityLayoutReadsQryClientes) {
  clientes->SetData(Clientes({{42, "ANA", "ITU", "SP"}, {123456, "BIA", "ITU", "SP"}, {0, "CAIO", "JAU", "SP"},
                              {7, "DUDA", "LINS", "SP"}}));
  individual->SetData(Individual({}));
  const TPreparedReport& r = Preview(&Tform_Relatorio::QuickRep1);
  EXPECT_EQ(r.Title, "Relação por Cidade");
  const std::string path = test::TempFile("city.pdf");
  WriteReportPdf(r, path);
  const std::string text = test::PdfText(path);
  for (const char* s : {"00042", "123456", "00000", "ITU", "JAU", "LINS", "Emitido : 05/03/2024", "Pág. 1"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
  EXPECT_EQ(test::RunsWithText(r, 0, "LINS").at(0).ClipHeight, 4000);
  // The form is gone with Close; the window keeps only its datasets.
  EXPECT_EQ(window.Components().size(), 2u);
  // Printing moved the cursor through the rows and left the dataset open.
  EXPECT_TRUE(clientes->Active());
  EXPECT_TRUE(clientes->Eof());
}

TEST_F(FormPrincipalStandIn, ClientListReadsCSIndividualInItsOrder) {
  clientes->SetData(Clientes({}));
  individual->SetData(Individual({{9, "ZECA", "ITU", "SP"}, {3, "ANA", "JAU", "SP"}}));
  const TPreparedReport& r = Preview(&Tform_Relatorio::QuickRep2);
  EXPECT_EQ(r.Title, "Relação de Clientes");
  const std::string text = r.PageText(0);
  ASSERT_NE(text.find("00009 ZECA"), std::string::npos) << text;
  EXPECT_LT(text.find("00009"), text.find("00003"));
}

TEST_F(FormPrincipalStandIn, EmptyDatasetsGiveTheEmptyPage) {
  clientes->SetData(Clientes({}));
  individual->SetData(Individual({}));
  EXPECT_EQ(Preview(&Tform_Relatorio::QuickRep1).PageCount(), 1);
  EXPECT_EQ(Preview(&Tform_Relatorio::QuickRep2).PageCount(), 1);
  EXPECT_EQ(keeper.Last()->PageText(0).find("00"), std::string::npos);
}

TEST_F(FormPrincipalStandIn, WithoutTheMainWindowTheFormCannotBind) {
  UnregisterGlobalComponent(&window);
  TComponent other;
  EXPECT_THROW(Tform_Relatorio form(&other), EReportError);
  // The main window as owner is found by its name without the lookup.
  Tform_Relatorio* form = new Tform_Relatorio(&window);
  form->Close();
}

TEST_F(FormPrincipalStandIn, EachWindowPrintsItsOwnRowsAndTheSecondOutlivesTheFirst) {
  // A second main window, registered after the first under the name the
  // module gives it.
  TComponent second;
  second.SetName("FormPrincipal_1");
  auto* clientes2 = new TClientDataSet(&second);
  clientes2->SetName("Qry_Clientes");
  auto* individual2 = new TClientDataSet(&second);
  individual2->SetName("CS_Individual");
  RegisterGlobalComponent(&second);
  clientes->SetData(Clientes({{1, "ANA", "ITU", "SP"}}));
  individual->SetData(Individual({{2, "BIA", "ITU", "SP"}}));
  clientes2->SetData(Clientes({{3, "CAIO", "JAU", "SP"}}));
  individual2->SetData(Individual({}));

  auto printed = [&](TComponent* owner, TQuickRep* Tform_Relatorio::*layout) {
    auto* form = new Tform_Relatorio(owner);
    (form->*layout)->PreviewModal();
    form->Close();
    return keeper.Last()->PageText(0);
  };
  using Layout = TQuickRep* Tform_Relatorio::*;
  struct Case { TComponent* owner; Layout layout; const char* has; const char* hasNot; };
  const Case cases[] = {
      {&window, &Tform_Relatorio::QuickRep1, "00001 ANA", "CAIO"},
      {&second, &Tform_Relatorio::QuickRep1, "00003 CAIO", "ANA"},
      {&window, &Tform_Relatorio::QuickRep2, "00002 BIA", "CAIO"},
      {&second, &Tform_Relatorio::QuickRep2, "RELAÇÃO DE CLIENTES", "BIA"},  // its own list is empty
  };
  for (bool firstOpen : {true, false}) {
    if (!firstOpen) UnregisterGlobalComponent(&window);  // the first window closes
    for (const Case& c : cases) {
      if (!firstOpen && c.owner == &window) continue;
      const std::string text = printed(c.owner, c.layout);
      EXPECT_NE(text.find(c.has), std::string::npos) << c.owner->Name() << "\n" << text;
      EXPECT_EQ(text.find(c.hasNot), std::string::npos) << c.owner->Name() << "\n" << text;
    }
  }
  UnregisterGlobalComponent(&second);
}

TEST_F(FormPrincipalStandIn, AMissingFieldFailsThePreparation) {
  clientes->SetData(Individual({{1, "ANA", "ITU", "SP"}}));  // no CODIGO, NOME_RAZAO...
  Tform_Relatorio form(nullptr, clientes, individual);
  EXPECT_THROW(form.QuickRep1->Prepare(), EDatabaseError);
}

}  // namespace
}  // namespace carvina
