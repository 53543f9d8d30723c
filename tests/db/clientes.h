// The CLIENTES table as a packet, for the client dataset tests and benchmarks.
#pragma once

#include <string>
#include <vector>

#include "platform/db/packet.h"

namespace carvina::dbtest {

// The 32 columns of CLIENTES, in table order.
inline std::vector<TFieldDef> ClientesFields() {
  struct Col { const char* name; TFieldType type; int size; };
  static const Col cols[] = {
      {"CODIGO", ftInteger, 0}, {"COD_VENDEDOR", ftInteger, 0}, {"CREDITO", ftFloat, 0},
      {"ROTA", ftString, 1}, {"NOME_RAZAO", ftString, 30}, {"FANTASIA", ftString, 30},
      {"CONTATO", ftString, 20}, {"ENDERECO", ftString, 30}, {"BAIRRO", ftString, 15},
      {"CIDADE", ftString, 30}, {"CEP", ftString, 9}, {"UF", ftString, 2},
      {"E_MAIL", ftString, 80}, {"TELEFONE_COMERCIAL", ftString, 14},
      {"TELEFONE_RESIDENCIAL", ftString, 14}, {"CELULAR", ftString, 14},
      {"DATA_CADASTRO", ftDate, 0}, {"DATA_NASCIMENTO", ftDate, 0},
      {"ULTIMA_ATUALIZACAO", ftDate, 0}, {"ATIVO", ftString, 3}, {"OBS", ftMemo, 0},
      {"FOTO", ftBlob, 0}, {"CPF_CNPJ", ftString, 18}, {"RG_IE", ftString, 19},
      {"CAMPO1", ftString, 30}, {"CAMPO2", ftString, 15}, {"CAMPO3", ftString, 30},
      {"CAMPO4", ftString, 2}, {"ICMS", ftFloat, 0}, {"LOCAL_REFERENCIA", ftString, 50},
      {"NOME_POPULAR", ftString, 50}, {"CPF", ftString, 18}};
  std::vector<TFieldDef> out;
  for (const Col& c : cols) {
    TFieldDef f;
    f.Name = c.name;
    f.DataType = c.type;
    f.Size = c.size;
    f.Origin = std::string("CLIENTES.") + c.name;
    out.push_back(f);
  }
  return out;
}

// n rows of plausible customers; every 7th row leaves some columns null.
inline TPacketPtr ClientesPacket(size_t n) {
  static const char* const names[] = {"José da Silva", "Maria Conceição", "Açougue São João",
                                      "Padaria Pão & Cia", "Mercearia D'Ávila", "Ótica Visão"};
  static const char* const cities[] = {"SÃO PAULO", "CAMPINAS", "RIBEIRÃO PRETO", "BAURU",
                                       "SÃO JOSÉ DO RIO PRETO", "SOROCABA", "JUNDIAÍ"};
  TPacketBuilder b(ClientesFields());
  b.Reserve(n);
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    b.BeginRow();
    bool sparse = i % 7 == 3;
    b.SetInt(0, static_cast<int64_t>(i + 1));
    b.SetInt(1, static_cast<int64_t>(i % 40 + 1));
    b.SetFloat(2, static_cast<double>(i % 1000) * 12.5);
    b.SetBytes(3, i % 2 ? "A" : "B");
    s = std::string(names[i % 6]) + " " + std::to_string(i);
    b.SetBytes(4, s);
    b.SetBytes(5, names[(i + 1) % 6]);
    if (!sparse) b.SetBytes(6, "Sr. Antônio");
    b.SetBytes(7, "Rua das Flores, " + std::to_string(i % 2000));
    b.SetBytes(8, "Centro");
    b.SetBytes(9, cities[i % 7]);
    b.SetBytes(10, "13" + std::to_string(100 + i % 900) + "-000");
    b.SetBytes(11, "SP");
    if (!sparse) b.SetBytes(12, "cliente" + std::to_string(i) + "@exemplo.com.br");
    b.SetBytes(13, "(19) 3241-" + std::to_string(1000 + i % 9000));
    if (!sparse) b.SetBytes(14, "(19) 3242-" + std::to_string(1000 + i % 9000));
    b.SetBytes(15, "(19) 99876-" + std::to_string(1000 + i % 9000));
    b.SetFloat(16, 36526.0 + static_cast<double>(i % 8000));
    if (!sparse) b.SetFloat(17, 25000.0 + static_cast<double>(i % 15000));
    b.SetFloat(18, 45000.0 + static_cast<double>(i % 300));
    b.SetBytes(19, "SIM");
    if (i % 5 == 0) b.SetBytes(20, "Entregar pela manhã.\r\nLigar antes.");
    b.SetBytes(22, std::to_string(10000000000ULL + i * 97));
    b.SetBytes(23, std::to_string(200000000 + i * 31));
    b.SetBytes(24, "Campo um");
    b.SetBytes(25, "Campo dois");
    if (!sparse) b.SetBytes(26, "Campo três");
    b.SetBytes(27, "XY");
    b.SetFloat(28, i % 3 ? 18.0 : 12.0);
    b.SetBytes(29, "Perto da praça");
    if (!sparse) b.SetBytes(30, "Zé");
    b.SetBytes(31, std::to_string(30000000000ULL + i * 13));
    b.EndRow();
  }
  return b.Finish();
}

}  // namespace carvina::dbtest
