// The "Individual" tab: customers looked up by code into the in-memory list.
#include <gtest/gtest.h>

#include "tests/window/report_probe.h"
#include "tests/window/window_fixture.h"

namespace carvina::wintest {
namespace {

class IndividualTest : public WindowTest {
 protected:
  std::vector<std::vector<std::string>> List() { return DataSetRows(*form_->CS_Individual); }
  // The list row a customer of the database gives.
  std::vector<std::string> Expected(int code) {
    auto row = db_->Rows(
        "SELECT CODIGO, NOME_RAZAO, ENDERECO, BAIRRO, CIDADE, UF, CEP, TELEFONE_COMERCIAL "
        "FROM CLIENTES WHERE CODIGO = " + std::to_string(code))[0];
    // The list holds a missing text as an empty one.
    for (std::string& v : row)
      if (v == "<null>") v.clear();
    return row;
  }
  void Lookup(const std::string& text) { TypeAndEnter(form_->ECodigo, text); }
  TReportProbe probe_;
};

TEST_P(IndividualTest, CodeWithLeadingZerosFindsTheCustomer) {
  Lookup("007");
  ASSERT_EQ(List().size(), 1u);
  EXPECT_EQ(List()[0], Expected(7));
  EXPECT_EQ(List()[0][0], "7");
  EXPECT_EQ(form_->LCliente->Caption(), Expected(7)[1]);
  // The text stays, selected, so the next code replaces it.
  EXPECT_TRUE(form_->ECodigo->Focused());
  EXPECT_EQ(form_->ECodigo->SelText(), "007");
  EXPECT_TRUE(dialogs_.Records().empty());
}

TEST_P(IndividualTest, CodeTypedTwiceIsRefreshedInPlace) {
  Lookup("7");
  Lookup("9");
  db_->Exec("UPDATE CLIENTES SET NOME_RAZAO = 'NOME NOVO', BAIRRO = 'CENTRO' WHERE CODIGO = 7");
  Lookup("7");
  auto rows = List();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], Expected(7));
  EXPECT_EQ(rows[0][1], "NOME NOVO");
  EXPECT_EQ(rows[1], Expected(9));
  EXPECT_EQ(form_->LCliente->Caption(), "NOME NOVO");
}

TEST_P(IndividualTest, UnknownCodeKeepsTheLabelAndTheList) {
  Lookup("12");
  const std::string name = form_->LCliente->Caption();
  Lookup("999999");
  ASSERT_EQ(dialogs_.Records().size(), 1u);
  EXPECT_EQ(dialogs_.Last().Kind, TDialogKind::Notice);
  EXPECT_EQ(dialogs_.Last().Text, "Cliente não encontrado");
  EXPECT_EQ(form_->LCliente->Caption(), name);
  EXPECT_EQ(List().size(), 1u);
  EXPECT_EQ(form_->ECodigo->SelText(), "999999");
}

TEST_P(IndividualTest, EmptyCodeIsInvalid) {
  Lookup("");
  ASSERT_EQ(dialogs_.Records().size(), 1u);
  EXPECT_EQ(dialogs_.Last().Text, "Código inválido");
  EXPECT_TRUE(form_->ECodigo->Focused());
  EXPECT_TRUE(List().empty());
}

TEST_P(IndividualTest, CodeThatIsNoNumberReachesTheErrorReport) {
  Lookup("5");
  Lookup("12A");
  EXPECT_FALSE(form_->Qry_ClienteIndividual->Active());
  EXPECT_EQ(List().size(), 1u);
  EXPECT_NE(ErrorLog().find("Tipo de Erro.........: EConvertError"), std::string::npos);
  EXPECT_NE(ErrorLog().find("Objeto com foco......: ECodigo"), std::string::npos);
  EXPECT_EQ(form_->ECodigo->SelLength(), 0);  // not selected: the command stopped
}

TEST_P(IndividualTest, DeleteOnlyOnYes) {
  Lookup("3");
  Lookup("4");
  for (TDialogResult answer : {TDialogResult::No, TDialogResult::Closed}) {
    dialogs_.Answer(answer);
    form_->Button3->Click();
    EXPECT_EQ(List().size(), 2u);
  }
  form_->CS_Individual->First();  // the row selected in the grid
  dialogs_.Answer(TDialogResult::Yes);
  form_->Button3->Click();
  ASSERT_EQ(List().size(), 1u);
  EXPECT_EQ(List()[0][0], "4");
  EXPECT_EQ(dialogs_.Last().Text, "Deseja realmente excluir esse registro?");
  EXPECT_EQ(dialogs_.Last().Buttons, (std::vector<std::string>{"&Sim", "&Não"}));
  EXPECT_TRUE(form_->ECodigo->Focused());
}

TEST_P(IndividualTest, DeleteOnAnEmptyListIsRefusedByTheList) {
  dialogs_.Answer(TDialogResult::Yes);
  form_->Button3->Click();
  EXPECT_NE(ErrorLog().find("Não é possível realizar esta operação em um arquivo vazio"),
            std::string::npos);
  EXPECT_NE(dialogs_.Last().Text.find("Para mais informações fale com o Administrador do Sistema"),
            std::string::npos);
}

TEST_P(IndividualTest, ClearEmptiesWithoutAskingAndKeepsTheLabel) {
  Lookup("3");
  const std::string name = form_->LCliente->Caption();
  form_->Button2->Click();
  EXPECT_TRUE(List().empty());
  EXPECT_TRUE(dialogs_.Records().empty());
  EXPECT_EQ(form_->LCliente->Caption(), name);
  EXPECT_TRUE(form_->ECodigo->Focused());
}

TEST_P(IndividualTest, PrintShowsTheListInItsOrder) {
  Lookup("42");
  Lookup("3");
  Lookup("150");
  form_->Button4->Click();
  ASSERT_EQ(probe_.Count(), 1);
  EXPECT_EQ(probe_.Title(), "Relação de Clientes");
  EXPECT_EQ(probe_.Codes(), (std::vector<std::string>{"00042", "00003", "00150"}));
  EXPECT_TRUE(form_->ECodigo->Focused());
  // An empty list still gives its page.
  form_->Button2->Click();
  form_->Button4->Click();
  ASSERT_EQ(probe_.Count(), 2);
  EXPECT_EQ(probe_.Pages(), 1);
  EXPECT_TRUE(probe_.Codes().empty());
  EXPECT_NE(probe_.Text().find("RELAÇÃO DE CLIENTES"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, IndividualTest, ::testing::Values(TMode::Direct, TMode::MultiTier),
                         ModeName);

}  // namespace
}  // namespace carvina::wintest
