#include "tests/common/fb_test_db.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "platform/ib/fb_handles.h"
#include "platform/ib/ibdatabase.h"
#include "platform/ib/ibsql.h"

namespace carvina::testdb {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string Dpb(const TServer& s) {
  std::string dpb(1, static_cast<char>(isc_dpb_version1));
  auto add = [&](char tag, const std::string& v) {
    // One length byte per value in a version-1 buffer.
    if (v.size() > 255) throw std::runtime_error("a connection parameter is longer than 255 bytes");
    dpb += tag;
    dpb += static_cast<char>(v.size());
    dpb += v;
  };
  add(isc_dpb_user_name, s.user);
  add(isc_dpb_password, s.password);
  add(isc_dpb_lc_ctype, "WIN1252");
  return dpb;
}

// Attachment for the helpers only; detached on every path.
struct TAttachment {
  isc_db_handle h = 0;
  ~TAttachment() {
    if (h) {
      TFbStatus st;
      FbApi().detachDatabase(st.v, &h);
    }
  }
};

std::vector<std::string> SplitStatements(const std::string& script) {
  std::vector<std::string> out;
  std::string cur;
  char quote = 0;
  for (char c : script) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      out.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  out.push_back(cur);
  std::vector<std::string> nonEmpty;
  for (auto& s : out)
    if (s.find_first_not_of(" \t\r\n") != std::string::npos) nonEmpty.push_back(s);
  return nonEmpty;
}

}  // namespace

bool ServerConfigured() { return !Env("CARVINA_FB_PORT").empty(); }

std::string ServerMissing() {
  if (ServerConfigured()) return {};
  return "CARVINA_FB_PORT is not set: no Firebird test server (run the test through "
         "./run ctest, or start one with tests/fbserver.sh and source its env)";
}

TServer Server() {
  if (!ServerConfigured()) throw std::runtime_error("CARVINA_FB_PORT is not set");
  TServer s;
  s.host = Env("CARVINA_FB_HOST");
  if (s.host.empty()) s.host = "127.0.0.1";
  s.port = Env("CARVINA_FB_PORT");
  s.user = Env("CARVINA_FB_USER");
  s.password = Env("CARVINA_FB_PASSWORD");
  s.dbDir = Env("CARVINA_FB_DBDIR");
  return s;
}

std::string Dsn(const std::string& path) {
  TServer s = Server();
  return s.host + "/" + s.port + ":" + path;
}

bool DropDatabase(const std::string& dsn) {
  TServer s = Server();
  std::string dpb = Dpb(s);
  TAttachment att;
  TFbStatus st;
  FbApi().attachDatabase(st.v, static_cast<short>(dsn.size()), dsn.data(), &att.h,
                         static_cast<short>(dpb.size()), dpb.data());
  if (st.Failed()) return false;
  FbApi().dropDatabase(st.v, &att.h);
  CheckStatus(st);
  att.h = 0;
  return true;
}

TTestDatabase::TTestDatabase(const std::string& name) {
  TServer s = Server();
  path_ = s.dbDir + "/" + name + "_" + std::to_string(getpid()) + ".fdb";
  dsn_ = Dsn(path_);
  DropDatabase(dsn_);
  // Made from a parameter buffer, as xir-seed makes its databases: the
  // client's reading of a CREATE DATABASE text would first send the user
  // name with its quotes, and would want every quote in the password
  // doubled.
  std::string dpb = Dpb(s);
  auto number = [&](char tag, unsigned v) {
    dpb += tag;
    dpb += static_cast<char>(4);
    for (int i = 0; i < 4; ++i) dpb += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  number(isc_dpb_page_size, 8192);
  number(isc_dpb_sql_dialect, 3);
  dpb += static_cast<char>(isc_dpb_set_db_charset);
  dpb += static_cast<char>(7);
  dpb += "WIN1252";
  if (!FbApi().createDatabase) throw std::runtime_error("the Firebird client has no isc_create_database");
  TAttachment att;
  TFbStatus st;
  FbApi().createDatabase(st.v, static_cast<short>(dsn_.size()), dsn_.data(), &att.h,
                         static_cast<short>(dpb.size()), dpb.data(), 0);
  CheckStatus(st);
}

TTestDatabase::~TTestDatabase() {
  try {
    DropDatabase(dsn_);
  } catch (...) {
    // A database still in use stays behind; the next run drops it.
  }
}

void TTestDatabase::Configure(TIBDatabase& db) const {
  TServer s = Server();
  db.SetDatabaseName(dsn_);
  db.Params().Clear();
  db.Params().Add("user_name=" + s.user);
  db.Params().Add("password=" + s.password);
  db.Params().Add("lc_ctype=WIN1252");
}

void TTestDatabase::Exec(const std::string& statement, int arg) const {
  RunStatements({statement}, arg);
}

void TTestDatabase::RunScript(const std::string& script) const {
  RunStatements(SplitStatements(script), -1);
}

void TTestDatabase::CreateClientes(int rows) const {
  Exec(
      "CREATE TABLE CLIENTES ("
      " CODIGO INTEGER NOT NULL PRIMARY KEY, COD_VENDEDOR INTEGER, CREDITO DOUBLE PRECISION,"
      " ROTA VARCHAR(1), NOME_RAZAO VARCHAR(30), FANTASIA VARCHAR(30), CONTATO VARCHAR(20),"
      " ENDERECO VARCHAR(30), BAIRRO VARCHAR(15), CIDADE VARCHAR(30), CEP VARCHAR(9), UF VARCHAR(2),"
      " E_MAIL VARCHAR(80), TELEFONE_COMERCIAL VARCHAR(14), TELEFONE_RESIDENCIAL VARCHAR(14),"
      " CELULAR VARCHAR(14), DATA_CADASTRO DATE, DATA_NASCIMENTO DATE, ULTIMA_ATUALIZACAO DATE,"
      " ATIVO VARCHAR(3), OBS BLOB SUB_TYPE TEXT, FOTO BLOB SUB_TYPE BINARY, CPF_CNPJ VARCHAR(18),"
      " RG_IE VARCHAR(19), CAMPO1 VARCHAR(30), CAMPO2 VARCHAR(15), CAMPO3 VARCHAR(30),"
      " CAMPO4 VARCHAR(2), ICMS DOUBLE PRECISION, LOCAL_REFERENCIA VARCHAR(50),"
      " NOME_POPULAR VARCHAR(50), CPF VARCHAR(18))");
  Exec(
      "EXECUTE BLOCK (N INTEGER = ?) AS DECLARE I INTEGER = 1; DECLARE C VARCHAR(30); "
      "BEGIN WHILE (I <= N) DO BEGIN "
      " C = DECODE(MOD(I, 8), 0, 'SÃO PAULO', 1, 'CAMPINAS', 2, 'RIBEIRÃO PRETO', 3, 'SANTOS',"
      "   4, 'BAURU', 5, 'FRANCA', 6, 'MARÍLIA', 'SOROCABA') || ' ' || MOD(I, 97);"
      " INSERT INTO CLIENTES VALUES (:I, MOD(:I, 40) + 1, :I * 1.25, 'A',"
      "  'CLIENTE NÚMERO ' || :I, 'FANTASIA ' || :I, 'CONTATO ' || MOD(:I, 1000),"
      "  'RUA DAS ACÁCIAS, ' || MOD(:I, 3000), 'CENTRO', :C, '14400-' || LPAD(MOD(:I, 1000), 3, '0'),"
      "  'SP', 'cliente' || :I || '@exemplo.com.br', '(16) 3333-' || LPAD(MOD(:I, 10000), 4, '0'),"
      "  '(16) 3721-0000', '(16)99999-0000', DATE '2020-01-01' + MOD(:I, 1500),"
      "  DATE '1970-01-01' + MOD(:I, 12000), DATE '2024-01-01' + MOD(:I, 365), 'SIM',"
      "  IIF(MOD(:I, 10) = 0, 'Observação do cliente ' || :I, NULL), NULL,"
      "  '123.456.789-' || LPAD(MOD(:I, 100), 2, '0'), '12.345.678-9', 'CAMPO UM', 'CAMPO DOIS',"
      "  'CAMPO TRÊS', 'C4', 18.0, 'PRÓXIMO À PRAÇA ' || MOD(:I, 50),"
      "  'POPULAR ' || :I, '123.456.789-00'); I = I + 1; END END",
      rows);
}

void TTestDatabase::RunStatements(const std::vector<std::string>& statements, int arg) const {
  TServer s = Server();
  std::string dpb = Dpb(s);
  const TFbApi& api = FbApi();
  TAttachment att;
  TFbStatus st;
  api.attachDatabase(st.v, static_cast<short>(dsn_.size()), dsn_.data(), &att.h,
                     static_cast<short>(dpb.size()), dpb.data());
  CheckStatus(st);
  // One optional integer parameter (a row count for a fill).
  ISC_LONG value = arg;
  short ind = 0;
  TXSQLDAPtr in = AllocXSQLDA(1);
  in->sqld = 1;
  in->sqlvar[0].sqltype = SQL_LONG | 1;
  in->sqlvar[0].sqllen = sizeof value;
  // The descriptor ends with this call, as the two locals do; gcc cannot see
  // that through the owning pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
  in->sqlvar[0].sqldata = reinterpret_cast<char*>(&value);
  in->sqlvar[0].sqlind = &ind;
#pragma GCC diagnostic pop
  for (const std::string& stmt : statements) {
    isc_tr_handle tr = 0;
    api.startTransaction(st.v, &tr, 1, &att.h, 0, nullptr);
    CheckStatus(st);
    api.dsqlExecuteImmediate(st.v, &att.h, &tr, static_cast<unsigned short>(stmt.size()),
                             stmt.data(), 3, arg >= 0 ? in.get() : nullptr);
    if (st.Failed()) {
      TFbStatus rb;
      api.rollbackTransaction(rb.v, &tr);
      CheckStatus(st);
    }
    api.commitTransaction(st.v, &tr);
    CheckStatus(st);
  }
}

namespace {

template <typename Run>
auto InOwnTransaction(TIBDatabase& db, const std::string& sql, Run run) {
  TIBTransaction tr;
  tr.SetDefaultDatabase(&db);
  tr.StartTransaction();
  TIBSQL q(db, tr);
  q.Prepare(sql);
  auto result = run(q);
  q.Free();
  tr.Commit();
  return result;
}

}  // namespace

TPacketPtr FetchAll(TIBDatabase& db, const std::string& sql) {
  return InOwnTransaction(db, sql, [](TIBSQL& q) { return q.FetchAll(); });
}

void Execute(TIBDatabase& db, const std::string& sql) {
  InOwnTransaction(db, sql, [](TIBSQL& q) {
    q.Execute();
    return 0;
  });
}

}  // namespace carvina::testdb
