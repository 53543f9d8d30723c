#include "tools/seed/seed_data.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace carvina {
namespace {

TSeedSettings Settings(int customers, uint64_t seed) {
  TSeedSettings s;
  s.Customers = customers;
  s.OrdersPerCustomer = 3;
  s.Seed = seed;
  s.Today = EncodeDate(2025, 3, 10);
  return s;
}

// Every value of a customer, for comparing whole rows.
std::string Row(const TSeedCustomer& c) {
  auto o = [](const std::optional<std::string>& v) { return v ? "[" + *v + "]" : "NULL"; };
  auto d = [](const std::optional<TDateTime>& v) { return v ? std::to_string(*v) : "NULL"; };
  return std::to_string(c.Codigo) + "|" + std::to_string(c.CodVendedor) + "|" +
         std::to_string(c.Credito) + "|" + c.Rota + "|" + c.NomeRazao + "|" + o(c.Fantasia) +
         "|" + o(c.Contato) + "|" + c.Endereco + "|" + c.Bairro + "|" + c.Cidade + "|" + c.Cep +
         "|" + c.Uf + "|" + o(c.EMail) + "|" + o(c.TelefoneComercial) + "|" +
         o(c.TelefoneResidencial) + "|" + o(c.Celular) + "|" + std::to_string(c.DataCadastro) +
         "|" + d(c.DataNascimento) + "|" + std::to_string(c.UltimaAtualizacao) + "|" + c.Ativo +
         "|" + o(c.Obs) + "|" + o(c.Foto) + "|" + c.CpfCnpj + "|" + o(c.RgIe) + "|" +
         o(c.Campo1) + "|" + o(c.Campo2) + "|" + o(c.Campo3) + "|" + o(c.Campo4) + "|" +
         std::to_string(c.Icms) + "|" + o(c.LocalReferencia) + "|" + o(c.NomePopular) + "|" +
         o(c.Cpf);
}

TEST(SeedGenerator, TheSameSeedGivesTheSameRows) {
  TSeedGenerator a(Settings(500, 42)), b(Settings(500, 42)), other(Settings(500, 43));
  int differing = 0;
  for (int code = 1; code <= 500; ++code) {
    EXPECT_EQ(Row(a.Customer(code)), Row(b.Customer(code)));
    if (Row(a.Customer(code)) != Row(other.Customer(code))) ++differing;
  }
  EXPECT_GT(differing, 450);
  for (long long o = 1; o <= a.OrderCount(); ++o) {
    EXPECT_EQ(a.Order(o).CodCliente, b.Order(o).CodCliente);
    EXPECT_EQ(a.Order(o).Data, b.Order(o).Data);
  }
  ASSERT_EQ(a.Salespersons().size(), b.Salespersons().size());
  for (size_t i = 0; i < a.Salespersons().size(); ++i)
    EXPECT_EQ(a.Salespersons()[i].Nome, b.Salespersons()[i].Nome);
  ASSERT_EQ(a.Routes().size(), b.Routes().size());
  // A row does not depend on how many others there are: a bigger database
  // starts with the same customers.
  TSeedGenerator bigger(Settings(5000, 42));
  for (int code = 1; code <= 50; ++code) {
    TSeedCustomer x = a.Customer(code), y = bigger.Customer(code);
    EXPECT_EQ(x.NomeRazao, y.NomeRazao);
    EXPECT_EQ(x.Cidade, y.Cidade);
  }
}

size_t Len(const std::optional<std::string>& v) { return v ? v->size() : 0; }

TEST(SeedGenerator, EveryValueFitsItsColumn) {
  TSeedGenerator g(Settings(5000, 1));
  for (int code = 1; code <= 5000; ++code) {
    TSeedCustomer c = g.Customer(code);
    SCOPED_TRACE(code);
    EXPECT_EQ(c.Codigo, code);
    EXPECT_EQ(c.Rota.size(), 1u);
    EXPECT_LE(c.NomeRazao.size(), 30u);
    EXPECT_FALSE(c.NomeRazao.empty());
    EXPECT_LE(Len(c.Fantasia), 30u);
    EXPECT_LE(Len(c.Contato), 20u);
    EXPECT_LE(c.Endereco.size(), 30u);
    EXPECT_LE(c.Bairro.size(), 15u);
    EXPECT_LE(c.Cidade.size(), 30u);
    EXPECT_EQ(c.Cep.size(), 9u);
    EXPECT_EQ(c.Uf.size(), 2u);
    EXPECT_LE(Len(c.EMail), 80u);
    EXPECT_LE(Len(c.TelefoneComercial), 14u);
    EXPECT_LE(Len(c.TelefoneResidencial), 14u);
    EXPECT_LE(Len(c.Celular), 14u);
    EXPECT_TRUE(c.Ativo == "SIM" || c.Ativo == "N\xC3O");
    EXPECT_LE(c.CpfCnpj.size(), 18u);
    EXPECT_LE(Len(c.RgIe), 19u);
    EXPECT_LE(Len(c.Campo1), 30u);
    EXPECT_LE(Len(c.Campo2), 15u);
    EXPECT_LE(Len(c.Campo3), 30u);
    EXPECT_LE(Len(c.Campo4), 2u);
    EXPECT_LE(Len(c.LocalReferencia), 50u);
    EXPECT_LE(Len(c.NomePopular), 50u);
    EXPECT_LE(Len(c.Cpf), 18u);
    // The loader sends these as texts of bounded size.
    EXPECT_LE(Len(c.Obs), 400u);
    EXPECT_LE(Len(c.Foto), 300u);
    EXPECT_LE(c.DataCadastro, c.UltimaAtualizacao);
    EXPECT_LE(c.UltimaAtualizacao, g.Settings().Today);
    for (unsigned char ch : c.NomeRazao + c.Cidade + c.Endereco + c.Bairro)
      EXPECT_FALSE(ch >= 'a' && ch <= 'z') << "upper case like the data entry";
  }
}

TEST(SeedGenerator, TheDataHasTheCasesTheReportsMeet) {
  TSeedGenerator g(Settings(2000, 1));
  std::map<std::string, std::set<std::string>> statesOf;
  std::map<std::pair<std::string, std::string>, int> perCity;
  bool apostropheName = false, apostropheCity = false, accented = false, memo = false,
       picture = false, inactive = false;
  for (int code = 1; code <= 2000; ++code) {
    TSeedCustomer c = g.Customer(code);
    statesOf[c.Cidade].insert(c.Uf);
    ++perCity[{c.Cidade, c.Uf}];
    apostropheName |= c.NomeRazao.find("D'\xC1VILA") != std::string::npos;
    apostropheCity |= c.Cidade.find('\'') != std::string::npos;
    for (unsigned char ch : c.NomeRazao) accented |= ch >= 0xC0;
    memo |= c.Obs.has_value();
    picture |= c.Foto.has_value() && c.Foto->find('\0') != std::string::npos;
    inactive |= c.Ativo != "SIM";
  }
  EXPECT_EQ(statesOf["S\xC3O JOS\xC9"], (std::set<std::string>{"SC", "SP"}));
  EXPECT_EQ(statesOf["SANTA RITA"], (std::set<std::string>{"MG", "PB"}));
  EXPECT_TRUE(apostropheName);
  EXPECT_TRUE(apostropheCity);
  EXPECT_TRUE(accented);
  EXPECT_TRUE(memo);
  EXPECT_TRUE(picture);
  EXPECT_TRUE(inactive);
  int crowded = 0;
  for (const auto& [city, n] : perCity) crowded += n >= 3;
  EXPECT_GT(crowded, static_cast<int>(perCity.size()) / 2);
}

TEST(SeedGenerator, SalespersonsRoutesAndOrdersHangTogether) {
  TSeedGenerator g(Settings(3000, 5));
  std::map<int, std::string> ativo;
  for (const auto& s : g.Salespersons()) {
    EXPECT_LE(s.Nome.size(), 30u);
    ativo[s.Codigo] = s.Ativo;
  }
  int active = 0;
  for (const auto& [code, a] : ativo) active += a == "SIM";
  EXPECT_GT(active, 0);
  EXPECT_LT(active, static_cast<int>(ativo.size()));

  std::set<std::tuple<int, std::string, std::string>> routes;
  std::set<std::pair<std::string, std::string>> coveredByActive;
  for (const auto& r : g.Routes()) {
    EXPECT_TRUE(routes.insert({r.CodVendedor, r.Cidade, r.Uf}).second) << "no route twice";
    if (ativo.at(r.CodVendedor) == "SIM") coveredByActive.insert({r.Cidade, r.Uf});
  }
  for (const auto& city : SeedCities()) EXPECT_TRUE(coveredByActive.count({city.Name, city.Uf}));
  for (int code = 1; code <= 3000; ++code) {
    TSeedCustomer c = g.Customer(code);
    EXPECT_TRUE(routes.count({c.CodVendedor, c.Cidade, c.Uf})) << code;
  }
  EXPECT_EQ(g.OrderCount(), 9000);
  std::set<int> buyers;
  for (long long o = 1; o <= g.OrderCount(); ++o) {
    TSeedOrder order = g.Order(o);
    EXPECT_EQ(order.Codigo, o);
    EXPECT_GE(order.CodCliente, 1);
    EXPECT_LE(order.CodCliente, 3000);
    EXPECT_LE(order.Data, g.Settings().Today);
    EXPECT_GE(order.Data, g.Settings().Today - 1095);
    buyers.insert(order.CodCliente);
  }
  EXPECT_LT(buyers.size(), 3000u);  // some customers never ordered
}

TEST(SeedGenerator, DocumentNumbersCarryValidCheckDigits) {
  EXPECT_EQ(FormatCpf("111444777"), "111.444.777-35");
  EXPECT_EQ(FormatCpf("529982247"), "529.982.247-25");
  EXPECT_EQ(FormatCnpj("112223330001"), "11.222.333/0001-81");
  EXPECT_EQ(AsciiLower("S\xC3O JOS\xC9 D'\xC1VILA & FILHOS"), "saojosedavilafilhos");
}

}  // namespace
}  // namespace carvina
