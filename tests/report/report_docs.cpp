// Writes pictures of the first page of each layout, from sample rows:
// report_docs <folder> gives <folder>/city.png and <folder>/client-list.png.
#include <cstdio>

#include "platform/report/canvas_cairo.h"
#include "reports/Relatorio.h"
#include "tests/report/report_test_util.h"

using namespace carvina;

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : ".";
  const std::vector<test::Customer> customers = {
      {"42", "MERCADO BOA VISTA LTDA", "RUA DAS FLORES, 120", "CENTRO", "AMPARO", "SP", "(19) 3807-1100"},
      {"1375", "PADARIA SÃO JOSÉ", "AV. BRASIL, 455", "JARDIM EUROPA", "AMPARO", "SP", "(19) 3807-2290"},
      {"208", "FARMÁCIA POPULAR", "RUA XV DE NOVEMBRO, 8", "VILA NOVA", "AMPARO", "SP", "(19) 3808-4410"},
      {"123456", "CASA DO AGRICULTOR", "ESTRADA MUNICIPAL, KM 3", "ZONA RURAL", "BAURU", "SP", "(14) 3223-0001"},
      {"77", "AÇOUGUE DO ZÉ", "RUA ARAÚJO LEITE, 310", "CENTRO", "BAURU", "SP", "(14) 3224-7788"},
      {"905", "EMPÓRIO MINEIRO", "RUA TIRADENTES, 66", "CENTRO", "SANTA RITA", "MG", "(35) 3471-5050"},
      {"906", "MERCEARIA PARAÍBA", "RUA JOÃO PESSOA, 12", "CENTRO", "SANTA RITA", "PB", "(83) 3229-1234"},
      {"3021", "SUPERMERCADO AVENIDA", "AV. INDEPENDÊNCIA, 900", "ALTO", "SANTOS", "SP", "(13) 3219-6600"},
  };
  auto clientes = test::ClientesRows(customers);
  auto individual = test::IndividualRows(customers);
  Tform_Relatorio form(nullptr, clientes.get(), individual.get());
  form.QuickRep1->Clock = test::FixedDate;
  form.QuickRep2->Clock = test::FixedDate;
  try {
    WriteReportPagePng(form.QuickRep1->Prepare(), 0, folder + "/city.png", 100);
    WriteReportPagePng(form.QuickRep2->Prepare(), 0, folder + "/client-list.png", 100);
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
