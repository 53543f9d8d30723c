#include "tools/seed/seed_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace carvina {

namespace {

// splitmix64: small, fast and the same on every compiler, unlike the
// standard distributions.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

class TRandom {
 public:
  TRandom(uint64_t seed, uint64_t stream, uint64_t index)
      : state_(Mix(Mix(seed ^ Mix(stream)) + index)) {}
  uint64_t Next() { return Mix(state_ += 0x9E3779B97F4A7C15ull); }
  // 0 .. n-1
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <class T>
  const T& Pick(const std::vector<T>& v) { return v[static_cast<size_t>(Below(static_cast<int>(v.size())))]; }
  std::string Digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + Below(10));
    return s;
  }

 private:
  uint64_t state_;
};

enum Stream : uint64_t { kSalespersons = 1, kRoutes, kCustomers, kOrders };

std::string Cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

const std::vector<std::string> kFirstNames = {
    "JOSÉ", "JOÃO", "ANTÔNIO", "FRANCISCO", "CARLOS", "PAULO", "PEDRO", "LUCAS", "LUIZ",
    "MARCOS", "LUÍS", "GABRIEL", "RAFAEL", "DANIEL", "MARCELO", "BRUNO", "EDUARDO", "FELIPE",
    "RAIMUNDO", "RODRIGO", "MANOEL", "SEBASTIÃO", "ANDRÉ", "SÉRGIO", "FÁBIO", "MÁRCIO",
    "JOAQUIM", "GERALDO", "BENEDITO", "CLÁUDIO", "MARIA", "ANA", "FRANCISCA", "ANTÔNIA",
    "ADRIANA", "JULIANA", "MÁRCIA", "FERNANDA", "PATRÍCIA", "ALINE", "SANDRA", "CAMILA",
    "AMANDA", "BRUNA", "JÉSSICA", "LETÍCIA", "JÚLIA", "LUCIANA", "VANESSA", "MARIANA",
    "CONCEIÇÃO", "TEREZINHA", "SÔNIA", "LÚCIA", "GLÓRIA", "INÊS", "CÉLIA", "IRACEMA",
    "JOSEFA", "RITA"};

const std::vector<std::string> kSurnames = {
    "SILVA", "SANTOS", "OLIVEIRA", "SOUZA", "RODRIGUES", "FERREIRA", "ALVES", "PEREIRA",
    "LIMA", "GOMES", "COSTA", "RIBEIRO", "MARTINS", "CARVALHO", "ALMEIDA", "LOPES", "SOARES",
    "FERNANDES", "VIEIRA", "BARBOSA", "ROCHA", "DIAS", "NASCIMENTO", "ANDRADE", "MOREIRA",
    "NUNES", "MARQUES", "MACHADO", "MENDES", "FREITAS", "CARDOSO", "RAMOS", "GONÇALVES",
    "SANTANA", "TEIXEIRA", "ARAÚJO", "AZEVEDO", "BRAGANÇA", "FALCÃO", "GUIMARÃES",
    "SIMÕES", "MAGALHÃES", "CONCEIÇÃO", "PAIXÃO", "D'ÁVILA", "D'ÁVILA", "D'ANGELO",
    "D'ORNELLAS", "ASSUNÇÃO", "BRANDÃO"};

const std::vector<std::string> kTrades = {
    "MERCEARIA", "PADARIA", "SUPERMERCADO", "FARMÁCIA", "MINIMERCADO", "AÇOUGUE",
    "LANCHONETE", "DISTRIBUIDORA", "MAT. CONSTRUÇÃO", "AUTO PEÇAS", "PAPELARIA",
    "BAZAR", "EMPÓRIO", "DROGARIA", "CONFECÇÕES", "ARMAZÉM", "SORVETERIA", "RESTAURANTE"};

const std::vector<std::string> kTradeNames = {
    "SÃO JORGE", "BOA ESPERANÇA", "NOSSA SENHORA", "PÃO DOURADO", "DO POVO", "CENTRAL",
    "BOM PREÇO", "DA ESQUINA", "SANTA LUZIA", "IRMÃOS UNIDOS", "PRIMAVERA", "ESTRELA",
    "SÃO JOÃO", "DO ZÉ", "FAMÍLIA", "AVENIDA", "AMÉRICA", "DA PRAÇA", "NOVA ERA",
    "SANTO ANTÔNIO", "D'OURO"};

const std::vector<std::string> kCompanyForms = {"LTDA", "LTDA ME", "ME", "EIRELI", "& CIA LTDA",
                                                "E FILHOS LTDA", "COMÉRCIO LTDA"};

const std::vector<std::string> kStreetKinds = {"RUA", "RUA", "RUA", "AV.", "AVENIDA", "TRAVESSA",
                                               "AL.", "PRAÇA", "ESTRADA"};

const std::vector<std::string> kStreets = {
    "XV DE NOVEMBRO", "SETE DE SETEMBRO", "DOM PEDRO II", "TIRADENTES", "SANTOS DUMONT",
    "BARÃO DO RIO BRANCO", "MAL. DEODORO", "GETÚLIO VARGAS", "JOSÉ BONIFÁCIO",
    "DUQUE DE CAXIAS", "RUI BARBOSA", "FLORIANO PEIXOTO", "DAS FLORES", "DAS PALMEIRAS",
    "SÃO JOÃO", "DA CONCEIÇÃO", "PE. ANCHIETA", "CASTRO ALVES", "MONTEIRO LOBATO",
    "JOÃO PESSOA", "DA INDEPENDÊNCIA", "DOS ANDRADAS", "VOLUNTÁRIOS DA PÁTRIA",
    "SÃO BENEDITO", "DR. OSWALDO CRUZ", "PRINCESA ISABEL", "D'OESTE", "DOS EXPEDICIONÁRIOS",
    "CORONEL JOSÉ D'ÁVILA", "SANTA CATARINA"};

const std::vector<std::string> kBairros = {
    "CENTRO", "CENTRO", "CENTRO", "JARDIM AMÉRICA", "VILA NOVA", "SÃO CRISTÓVÃO", "BOA VISTA",
    "SANTA CRUZ", "LIBERDADE", "ALTO DA GLÓRIA", "JARDIM EUROPA", "VILA SÃO JOSÉ",
    "BELA VISTA", "PARQUE INDUSTRIAL", "CONSOLAÇÃO", "SÃO FRANCISCO", "VILA OPERÁRIA",
    "JARDIM PAULISTA", "BOM RETIRO", "CAMPINAS", "PIRATININGA", "SANTA TEREZINHA",
    "COHAB", "DISTRITO", "ZONA RURAL"};

const std::vector<std::string> kReferences = {
    "PRÓXIMO À IGREJA MATRIZ", "EM FRENTE AO POSTO DE SAÚDE", "AO LADO DA ESCOLA ESTADUAL",
    "ESQUINA COM A PRAÇA", "FUNDOS DO MERCADO MUNICIPAL", "PERTO DA RODOVIÁRIA",
    "ATRÁS DA CAIXA D'ÁGUA", "EM FRENTE À PREFEITURA"};

const std::vector<std::string> kObsLines = {
    "CLIENTE PAGA EM DIA.", "ENTREGAR SOMENTE PELA MANHÃ.", "NÃO ACEITA CHEQUE.",
    "FALAR COM O SR. D'ÁVILA SOBRE O CRÉDITO.", "LIGAR ANTES DE IR; PORTÃO FECHADO À TARDE.",
    "PREFERE BOLETO \"30/60\" DIAS.", "ATENÇÃO: ENDEREÇO DE ENTREGA <> COBRANÇA.",
    "DESCONTO DE 5% & FRETE GRÁTIS ACIMA DE R$ 500,00."};

const std::vector<std::string> kNicknames = {"ZÉ", "TONHO", "CHICO", "TIÃO", "BIA", "DONA",
                                             "SEU", "NENÊ", "LULA", "JUCA"};

const std::vector<std::string> kDomains = {"email.com.br", "uol.com.br", "terra.com.br",
                                           "bol.com.br", "gmail.com", "hotmail.com"};

std::string PersonName(TRandom& r) {
  std::string name = r.Pick(kFirstNames) + " " + r.Pick(kSurnames);
  if (r.Chance(60)) name += " " + r.Pick(kSurnames);
  return name;
}

std::string Phone(TRandom& r, int ddd, bool mobile) {
  char buf[32];
  if (mobile)  // "(DD)9NNNN-NNNN": the 14 characters of the column
    std::snprintf(buf, sizeof buf, "(%02d)9%04d-%04d", ddd, r.Between(6000, 9999), r.Below(10000));
  else
    std::snprintf(buf, sizeof buf, "(%02d) %04d-%04d", ddd, r.Between(2000, 5999), r.Below(10000));
  return buf;
}

int CheckDigit(const std::string& digits, int firstWeight, bool cnpj) {
  int sum = 0, w = firstWeight;
  for (char c : digits) {
    sum += (c - '0') * w;
    if (cnpj && w == 2) w = 9;
    else --w;
  }
  int d = 11 - sum % 11;
  return d >= 10 ? 0 : d;
}

// The first digit of a CEP follows the region of the state.
char CepRegion(const std::string& uf) {
  static const std::vector<std::pair<std::string, char>> regions = {
      {"SP", '1'}, {"RJ", '2'}, {"ES", '2'}, {"MG", '3'}, {"BA", '4'}, {"SE", '4'},
      {"PE", '5'}, {"AL", '5'}, {"PB", '5'}, {"RN", '5'}, {"CE", '6'}, {"PI", '6'},
      {"MA", '6'}, {"PA", '6'}, {"AM", '6'}, {"DF", '7'}, {"GO", '7'}, {"MT", '7'},
      {"MS", '7'}, {"PR", '8'}, {"SC", '8'}, {"RS", '9'}};
  for (const auto& [u, d] : regions)
    if (u == uf) return d;
  return '0';
}

double IcmsOf(const std::string& uf) {
  if (uf == "SP" || uf == "MG" || uf == "PR") return 18.0;
  if (uf == "RJ") return 20.0;
  if (uf == "RS" || uf == "SC") return 17.0;
  return 12.0;
}

}  // namespace

const std::vector<TSeedCity>& SeedCities() {
  static const std::vector<TSeedCity> cities = {
      {"SÃO PAULO", "SP", 11, 40},
      {"CAMPINAS", "SP", 19, 12},
      {"RIBEIRÃO PRETO", "SP", 16, 8},
      {"SÃO JOSÉ DOS CAMPOS", "SP", 12, 7},
      {"SÃO JOSÉ DO RIO PRETO", "SP", 17, 6},
      {"SÃO JOSÉ", "SP", 11, 3},
      {"SANTA BÁRBARA D'OESTE", "SP", 19, 4},
      {"APARECIDA D'OESTE", "SP", 17, 2},
      {"SANTOS", "SP", 13, 6},
      {"BAURU", "SP", 14, 5},
      {"RIO DE JANEIRO", "RJ", 21, 25},
      {"NITERÓI", "RJ", 21, 6},
      {"PETRÓPOLIS", "RJ", 24, 4},
      {"CAMPOS DOS GOYTACAZES", "RJ", 22, 4},
      {"BELO HORIZONTE", "MG", 31, 18},
      {"UBERLÂNDIA", "MG", 34, 7},
      {"JUIZ DE FORA", "MG", 32, 6},
      {"SANTA RITA", "MG", 35, 3},
      {"VIÇOSA", "MG", 31, 3},
      {"PINGO-D'ÁGUA", "MG", 33, 1},
      {"MONTES CLAROS", "MG", 38, 5},
      {"VITÓRIA", "ES", 27, 6},
      {"VILA VELHA", "ES", 27, 5},
      {"CURITIBA", "PR", 41, 15},
      {"LONDRINA", "PR", 43, 7},
      {"MARINGÁ", "PR", 44, 6},
      {"PONTA GROSSA", "PR", 42, 4},
      {"PALMEIRA", "PR", 42, 2},
      {"SANTA HELENA", "PR", 45, 2},
      {"FLORIANÓPOLIS", "SC", 48, 9},
      {"SÃO JOSÉ", "SC", 48, 6},
      {"JOINVILLE", "SC", 47, 8},
      {"BLUMENAU", "SC", 47, 6},
      {"CHAPECÓ", "SC", 49, 4},
      {"PALMEIRA", "SC", 49, 1},
      {"BOM JESUS", "SC", 49, 1},
      {"PORTO ALEGRE", "RS", 51, 14},
      {"CAXIAS DO SUL", "RS", 54, 7},
      {"PELOTAS", "RS", 53, 5},
      {"SANTA MARIA", "RS", 55, 5},
      {"BOM JESUS", "RS", 54, 1},
      {"PASSO FUNDO", "RS", 54, 4},
      {"GOIÂNIA", "GO", 62, 10},
      {"ANÁPOLIS", "GO", 62, 4},
      {"SANTA HELENA DE GOIÁS", "GO", 64, 2},
      {"BRASÍLIA", "DF", 61, 14},
      {"CUIABÁ", "MT", 65, 6},
      {"CAMPO GRANDE", "MS", 67, 7},
      {"SALVADOR", "BA", 71, 16},
      {"FEIRA DE SANTANA", "BA", 75, 6},
      {"VITÓRIA DA CONQUISTA", "BA", 77, 4},
      {"ARACAJU", "SE", 79, 5},
      {"RECIFE", "PE", 81, 14},
      {"CARUARU", "PE", 81, 4},
      {"MACEIÓ", "AL", 82, 6},
      {"VIÇOSA", "AL", 82, 1},
      {"OLHO D'ÁGUA DAS FLORES", "AL", 82, 1},
      {"JOÃO PESSOA", "PB", 83, 8},
      {"CAMPINA GRANDE", "PB", 83, 5},
      {"SANTA RITA", "PB", 83, 3},
      {"NATAL", "RN", 84, 7},
      {"MOSSORÓ", "RN", 84, 3},
      {"FORTALEZA", "CE", 85, 14},
      {"JUAZEIRO DO NORTE", "CE", 88, 4},
      {"TERESINA", "PI", 86, 6},
      {"BOM JESUS", "PI", 89, 1},
      {"SÃO LUÍS", "MA", 98, 7},
      {"IMPERATRIZ", "MA", 99, 3},
      {"BELÉM", "PA", 91, 10},
      {"SANTARÉM", "PA", 93, 3},
      {"MANAUS", "AM", 92, 10},
  };
  return cities;
}

std::string FormatCpf(const std::string& nine) {
  std::string d = nine;
  d += static_cast<char>('0' + CheckDigit(d, 10, false));
  d += static_cast<char>('0' + CheckDigit(d, 11, false));
  return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + d.substr(9, 2);
}

std::string FormatCnpj(const std::string& twelve) {
  std::string d = twelve;
  d += static_cast<char>('0' + CheckDigit(d, 5, true));
  d += static_cast<char>('0' + CheckDigit(d, 6, true));
  return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" + d.substr(8, 4) +
         "-" + d.substr(12, 2);
}

std::string AsciiLower(const std::string& s) {
  // Windows-1252 letters with accents, by their base letter.
  static const char* const fold =
      "aaaaaaaceeeeiiii"   // C0-CF
      "dnooooo?ouuuuyts"   // D0-DF
      "aaaaaaaceeeeiiii"   // E0-EF
      "dnooooo?ouuuuyty";  // F0-FF
  std::string out;
  for (unsigned char c : s) {
    if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += static_cast<char>(c);
    else if (c >= 0xC0 && fold[c - 0xC0] != '?') out += fold[c - 0xC0];
  }
  return out;
}

TSeedGenerator::TSeedGenerator(TSeedSettings settings) : s_(settings) {
  const auto& cities = SeedCities();
  for (size_t i = 0; i < cities.size(); ++i)
    for (int w = 0; w < cities[i].Weight; ++w) cityPick_.push_back(static_cast<int>(i));

  // One salesperson for about every 200 customers, at least 6; one in five
  // has left the company (ATIVO 'NÃO').
  const int count = std::max(6, s_.Customers / 200);
  TRandom r(s_.Seed, kSalespersons, 0);
  for (int c = 1; c <= count; ++c) {
    std::string ativo = (c % 5 == 0) ? "NÃO" : "SIM";
    salespersons_.push_back({c, Cut(PersonName(r), 30), ativo});
  }

  // Every city is on the route of some active salesperson; most have a few
  // cities more, some shared with a colleague.
  std::vector<int> active;
  for (const auto& sp : salespersons_)
    if (sp.Ativo == "SIM") active.push_back(sp.Codigo);
  cityVendors_.assign(cities.size(), {});
  TRandom rr(s_.Seed, kRoutes, 0);
  auto addRoute = [&](int vendor, int city) {
    auto& vs = cityVendors_[static_cast<size_t>(city)];
    if (std::find(vs.begin(), vs.end(), vendor) != vs.end()) return;
    vs.push_back(vendor);
    routes_.push_back({vendor, cities[static_cast<size_t>(city)].Name,
                       cities[static_cast<size_t>(city)].Uf});
  };
  for (size_t city = 0; city < cities.size(); ++city)
    addRoute(active[city % active.size()], static_cast<int>(city));
  for (const auto& sp : salespersons_) {
    int extra = rr.Between(1, 4);
    for (int k = 0; k < extra; ++k) addRoute(sp.Codigo, rr.Below(static_cast<int>(cities.size())));
  }
}

TSeedCustomer TSeedGenerator::Customer(int codigo) const {
  TRandom r(s_.Seed, kCustomers, static_cast<uint64_t>(codigo));
  const auto& cities = SeedCities();
  const int cityIndex = cityPick_[static_cast<size_t>(r.Below(static_cast<int>(cityPick_.size())))];
  const TSeedCity& city = cities[static_cast<size_t>(cityIndex)];
  const bool company = r.Chance(55);
  TSeedCustomer c;
  c.Codigo = codigo;
  const auto& vendors = cityVendors_[static_cast<size_t>(cityIndex)];
  c.CodVendedor = vendors[static_cast<size_t>(r.Below(static_cast<int>(vendors.size())))];
  c.Credito = 50.0 * r.Between(0, 200);
  c.Rota = std::string(1, static_cast<char>('A' + r.Below(6)));

  std::string person = PersonName(r);
  if (company) {
    std::string trade = r.Pick(kTrades);
    c.NomeRazao = Cut(trade + " " + r.Pick(kSurnames) + " " + r.Pick(kCompanyForms), 30);
    c.Fantasia = Cut(trade + " " + r.Pick(kTradeNames), 30);
    c.Contato = Cut(person, 20);
    c.CpfCnpj = FormatCnpj(r.Digits(8) + "0001");
    if (r.Chance(80)) c.RgIe = r.Digits(3) + "." + r.Digits(3) + "." + r.Digits(3) + "." + r.Digits(3);
  } else {
    c.NomeRazao = Cut(person, 30);
    if (r.Chance(30)) c.Fantasia = Cut(r.Pick(kTrades) + " " + r.Pick(kTradeNames), 30);
    c.CpfCnpj = FormatCpf(r.Digits(9));
    c.Cpf = c.CpfCnpj;
    if (r.Chance(85)) c.RgIe = r.Digits(2) + "." + r.Digits(3) + "." + r.Digits(3) + "-" + r.Digits(1);
    c.DataNascimento = EncodeDate(r.Between(1940, 2003), r.Between(1, 12), r.Between(1, 28));
  }

  c.Endereco = Cut(r.Pick(kStreetKinds) + " " + r.Pick(kStreets) + ", " +
                       std::to_string(r.Between(1, 3999)),
                   30);
  c.Bairro = Cut(r.Pick(kBairros), 15);
  c.Cidade = city.Name;
  c.Uf = city.Uf;
  c.Cep = std::string(1, CepRegion(city.Uf)) + r.Digits(4) + "-" + r.Digits(3);
  if (r.Chance(70)) {
    std::string base = AsciiLower(company ? *c.Fantasia : c.NomeRazao);
    c.EMail = Cut(base.substr(0, 24) + std::to_string(codigo % 100) + "@" + r.Pick(kDomains), 80);
  }
  if (company || r.Chance(30)) c.TelefoneComercial = Phone(r, city.Ddd, false);
  if (!company && r.Chance(50)) c.TelefoneResidencial = Phone(r, city.Ddd, false);
  if (r.Chance(75)) c.Celular = Phone(r, city.Ddd, true);

  // Registered within the last ten years, touched since.
  const int registeredAgo = r.Between(30, 3650);
  c.DataCadastro = s_.Today - registeredAgo;
  c.UltimaAtualizacao = s_.Today - r.Between(0, registeredAgo);
  c.Ativo = r.Chance(88) ? "SIM" : "NÃO";
  if (r.Chance(20)) {
    const int n = static_cast<int>(kObsLines.size());
    const int first = r.Below(n);
    std::string obs = kObsLines[static_cast<size_t>(first)];
    if (r.Chance(50)) obs += "\r\n" + kObsLines[static_cast<size_t>((first + r.Between(1, n - 1)) % n)];
    c.Obs = obs;
  }
  if (r.Chance(2)) {
    // A small picture: a PNG signature and bytes of every value, zeros too.
    std::string foto = "\x89PNG\r\n\x1a\n";
    foto += std::string("\0\0\0\rIHDR", 8);
    const int n = r.Between(32, 200);
    for (int i = 0; i < n; ++i) foto += static_cast<char>(r.Below(256));
    c.Foto = foto;
  }
  if (r.Chance(40)) c.Campo1 = Cut("REDE " + r.Pick(kTradeNames), 30);
  if (r.Chance(25)) c.Campo2 = Cut("TABELA " + std::to_string(r.Between(1, 9)), 15);
  if (r.Chance(10)) c.Campo3 = Cut("CONVÊNIO " + r.Pick(kSurnames), 30);
  if (r.Chance(30)) c.Campo4 = r.Chance(50) ? "A1" : "B2";
  c.Icms = IcmsOf(city.Uf);
  if (r.Chance(35)) c.LocalReferencia = Cut(r.Pick(kReferences), 50);
  if (r.Chance(15))
    c.NomePopular = Cut(r.Pick(kNicknames) + " " + (company ? *c.Fantasia : r.Pick(kSurnames)), 50);
  return c;
}

TSeedOrder TSeedGenerator::Order(long long codigo) const {
  TRandom r(s_.Seed, kOrders, static_cast<uint64_t>(codigo));
  TSeedOrder o;
  o.Codigo = static_cast<int>(codigo);
  o.CodCliente = r.Between(1, s_.Customers);
  // The last three years, today included; more orders lately.
  const int a = r.Below(1096), b = r.Below(1096);
  o.Data = s_.Today - std::min(a, b);
  return o;
}

}  // namespace carvina
