// The demo database's rows, made up deterministically: the same seed and
// the same day give the same rows, byte for byte. Texts are Windows-1252,
// upper case like the data entry of a real sales office.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/datetime.h"

namespace carvina {

struct TSeedCity {
  std::string Name;  // CIDADE
  std::string Uf;    // UF
  int Ddd;           // telephone area code
  int Weight;        // how many customers it gets, relatively
};

// The cities customers live in. Some names stand in more than one state
// (SÃO JOSÉ in SC and SP, SANTA RITA in PB and MG, ...), some carry an
// apostrophe (SANTA BÁRBARA D'OESTE).
const std::vector<TSeedCity>& SeedCities();

struct TSeedSalesperson {
  int Codigo;
  std::string Nome;   // VARCHAR(30)
  std::string Ativo;  // "SIM" or "NÃO"
};

struct TSeedRoute {
  int CodVendedor;
  std::string Cidade;
  std::string Uf;
};

// One CLIENTES row; an empty optional is NULL.
struct TSeedCustomer {
  int Codigo = 0;
  int CodVendedor = 0;
  double Credito = 0;
  std::string Rota;
  std::string NomeRazao;
  std::optional<std::string> Fantasia;
  std::optional<std::string> Contato;
  std::string Endereco;
  std::string Bairro;
  std::string Cidade;
  std::string Cep;
  std::string Uf;
  std::optional<std::string> EMail;
  std::optional<std::string> TelefoneComercial;
  std::optional<std::string> TelefoneResidencial;
  std::optional<std::string> Celular;
  TDateTime DataCadastro = 0;
  std::optional<TDateTime> DataNascimento;
  TDateTime UltimaAtualizacao = 0;
  std::string Ativo;
  std::optional<std::string> Obs;   // text blob
  std::optional<std::string> Foto;  // binary blob
  std::string CpfCnpj;
  std::optional<std::string> RgIe;
  std::optional<std::string> Campo1;
  std::optional<std::string> Campo2;
  std::optional<std::string> Campo3;
  std::optional<std::string> Campo4;
  double Icms = 0;
  std::optional<std::string> LocalReferencia;
  std::optional<std::string> NomePopular;
  std::optional<std::string> Cpf;
};

struct TSeedOrder {
  int Codigo;
  int CodCliente;
  TDateTime Data;
};

struct TSeedSettings {
  int Customers = 2000;
  int OrdersPerCustomer = 10;
  uint64_t Seed = 1;
  TDateTime Today = 0;  // the day the order dates count back from
};

// Rows are made on demand, each from the seed and its own number, so a
// large database streams without being held in memory.
class TSeedGenerator {
 public:
  explicit TSeedGenerator(TSeedSettings settings);

  const TSeedSettings& Settings() const { return s_; }
  const std::vector<TSeedSalesperson>& Salespersons() const { return salespersons_; }
  const std::vector<TSeedRoute>& Routes() const { return routes_; }
  // Codes run from 1 to Customers (never 0).
  TSeedCustomer Customer(int codigo) const;
  long long OrderCount() const {
    return static_cast<long long>(s_.Customers) * s_.OrdersPerCustomer;
  }
  // Codes run from 1 to OrderCount(); dates within the last three years.
  TSeedOrder Order(long long codigo) const;

 private:
  TSeedSettings s_;
  std::vector<TSeedSalesperson> salespersons_;
  std::vector<TSeedRoute> routes_;
  std::vector<int> cityPick_;                  // city index by weight slot
  std::vector<std::vector<int>> cityVendors_;  // salespersons per city
};

// Helpers the generator is made of, open for the tests.
// A CPF ("123.456.789-09") or CNPJ ("12.345.678/0001-95") with valid check
// digits, from the first 9 or 12 digits.
std::string FormatCpf(const std::string& nineDigits);
std::string FormatCnpj(const std::string& twelveDigits);
// Accents dropped and letters made small, for e-mail addresses.
std::string AsciiLower(const std::string& cp1252);

}  // namespace carvina
