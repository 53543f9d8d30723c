#include "tools/seed/seed_db.h"

#include "platform/ib/fb_api.h"
#include "platform/ib/ibdatabase.h"
#include "platform/ib/ibsql.h"
#include "platform/sys/cp1252.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <optional>

namespace carvina {

namespace {

void AddString(std::string& dpb, char tag, const std::string& v) {
  // A version-1 buffer gives each value a one-byte length: a longer value
  // would wrap it and the server would read a malformed buffer.
  if (v.size() > 255)
    throw ESeedError("a user name or password longer than 255 bytes cannot be given to Firebird");
  dpb += tag;
  dpb += static_cast<char>(v.size());
  dpb += v;
}

void AddNumber(std::string& dpb, char tag, unsigned value) {
  dpb += tag;
  dpb += static_cast<char>(4);
  for (int i = 0; i < 4; ++i) dpb += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The credentials of every attachment xir-seed makes, checked here, where
// the bytes are the ones the client library is handed.
std::string Dpb(const std::string& user, const std::string& password) {
  // A longer name stops the whole Firebird 3 server, every other client's
  // attachment with it: it never leaves this process.
  if (IsUserNameTooLong(user))
    throw ESeedError("the user name is longer than 31 bytes, more than Firebird 3 takes");
  std::string dpb(1, static_cast<char>(isc_dpb_version1));
  AddString(dpb, isc_dpb_user_name, user);
  AddString(dpb, isc_dpb_password, password);
  AddString(dpb, isc_dpb_lc_ctype, "WIN1252");
  return dpb;
}

// Runs each statement in a transaction of its own, so that the DDL of one
// is there for the next.
void RunEach(TIBDatabase& db, const std::vector<std::string>& statements) {
  // Statements that have been committed stay in the database when a later one throws; nothing here
  // undoes them.
  for (const std::string& sql : statements) {
    TIBTransaction tr;
    tr.SetDefaultDatabase(&db);
    tr.StartTransaction();
    {
      // The inner block ends the statement's life before its transaction is committed.
      TIBSQL q(db, tr);
      q.Prepare(sql);
      q.Execute();
    }
    tr.Commit();
  }
}

// One prepared INSERT executed for every row, committed in batches.
class TBulkInsert {
 public:
  // commitEvery must be at least 1, since Insert divides by it; FillSeedDatabase raises smaller
  // values. The parameters are made once and used again for every row, so the caller has to set
  // all of them before each Insert.
  TBulkInsert(TIBDatabase& db, const std::string& sql, int params, int commitEvery)
      : db_(db), commitEvery_(commitEvery) {
    tr_.SetDefaultDatabase(&db_);
    tr_.StartTransaction();
    q_ = std::make_unique<TIBSQL>(db_, tr_);
    q_->Prepare(sql);
    for (int i = 0; i < params; ++i) params_.CreateParam(ftUnknown, std::string(), ptInput);
  }
  TParam& operator[](int i) { return params_[i]; }
  // Returns true when the row closed a batch.
  bool Insert() {
    q_->Bind(params_);
    q_->Execute();
    // With commitEvery 4 and ten rows, commits fall after rows 4 and 8, and Finish commits the
    // last two. The prepared statement is kept across the commits, so the INSERT is compiled once.
    if (++rows_ % commitEvery_ == 0) {
      tr_.Commit();
      tr_.StartTransaction();
      return true;
    }
    return false;
  }
  // Must be called once after the last row: it commits what came after the last full batch. The
  // statement is released first, and no transaction is started again, so the object takes no rows
  // afterwards.
  long long Finish() {
    q_.reset();
    tr_.Commit();
    return rows_;
  }
  long long Rows() const { return rows_; }

 private:
  TIBDatabase& db_;
  TIBTransaction tr_;
  std::unique_ptr<TIBSQL> q_;
  TParams params_;
  int commitEvery_;
  long long rows_ = 0;
};

// Runs one statement without parameters straight through the API, in a transaction of its own. The
// commit makes a created procedure visible to the other attachments before they prepare calls to
// it. A length of 0 tells the API that the text ends at its null byte.
void ExecuteImmediate(TIBDatabase& db, const std::string& sql) {
  TIBTransaction tr;
  tr.SetDefaultDatabase(&db);
  tr.StartTransaction();
  TFbStatus st;
  FbApi().dsqlExecuteImmediate(st.v, db.Handle(), tr.Handle(), 0, sql.c_str(),
                               static_cast<unsigned short>(db.SQLDialect()), nullptr);
  CheckStatus(st);
  tr.Commit();
}

// Both pointers are borrowed; the column lists below fill them with string literals, which live as
// long as the program.
struct TColumn {
  const char* Name;
  const char* Type;  // of the loader's parameter
};

// The big tables go in through a stored procedure made for the load that
// inserts a batch of rows per call: a prepared INSERT costs a network
// round trip per row, which for a million rows is minutes; the procedure,
// prepared once and executed with the parameters of many rows, costs one
// round trip per batch and no compiling. It is dropped after the load.
class TBatchLoader {
 public:
  // Making and dropping the procedure costs about a second: a small load
  // goes row by row instead.
  TBatchLoader(TIBDatabase& db, std::string table, std::vector<TColumn> columns, long long rows)
      : db_(db), table_(std::move(table)), columns_(std::move(columns)) {
    // Leaves rows_ at 1 and created_ false: CallText then gives the plain INSERT, a batch is one
    // row, and the destructor has nothing to drop.
    if (rows < 5000) return;
    // As many rows as fit the server's 64 KiB statement text.
    for (rows_ = 256; rows_ > 1 && ProcedureText().size() > 60 * 1024; rows_ = rows_ * 3 / 4) {
    }
    ExecuteImmediate(db_, ProcedureText());
    created_ = true;
  }
  // Has to run after the writers that call the procedure are gone; load joins its threads before
  // the loader leaves scope. An exception must not leave a destructor, hence the catch.
  ~TBatchLoader() {
    if (!created_) return;
    try {
      ExecuteImmediate(db_, "DROP PROCEDURE " + Procedure());
    } catch (...) {
      // A procedure left behind harms nothing but the tidiness.
    }
  }
  int RowsPerCall() const { return rows_; }
  int Columns() const { return static_cast<int>(columns_.size()); }
  // The placeholders run row by row: two rows of three columns give six question marks, and column
  // c of row r is parameter r * 3 + c. TBatchWriter fills its parameters by the same formula.
  std::string CallText() const {
    if (!created_) return InsertText();
    std::string sql = "EXECUTE PROCEDURE " + Procedure() + " ";
    for (int i = 0; i < rows_ * Columns(); ++i) sql += i ? ",?" : "?";
    return sql;
  }
  std::string InsertText() const {
    std::string sql = "INSERT INTO " + table_ + " (" + ColumnList() + ") VALUES (";
    for (int i = 0; i < Columns(); ++i) sql += i ? ",?" : "?";
    return sql + ")";
  }

 private:
  std::string Procedure() const { return "XIR_SEED_" + table_; }
  std::string ColumnList() const {
    std::string list;
    for (const auto& c : columns_) {
      if (!list.empty()) list += ',';
      list += c.Name;
    }
    return list;
  }
  // Declares one parameter per row and column, named R, row, underscore, column, and writes one
  // INSERT per row that uses them. The second row of a three-column table takes R1_0, R1_1 and
  // R1_2. Head and body grow in the same loop, so the declared order matches the placeholders of
  // CallText.
  std::string ProcedureText() const {
    std::string head = "CREATE PROCEDURE " + Procedure() + " (";
    std::string body = "AS BEGIN\n";
    const std::string columns = ColumnList();
    for (int r = 0; r < rows_; ++r) {
      body += "INSERT INTO " + table_ + " (" + columns + ") VALUES (";
      for (int c = 0; c < Columns(); ++c) {
        std::string name = "R";
        name += std::to_string(r);
        name += '_';
        name += std::to_string(c);
        // The head is one list across all rows, so only its very first entry goes without a comma;
        // in the body each row starts a new list.
        if (r || c) head += ',';
        head += name;
        head += ' ';
        head += columns_[static_cast<size_t>(c)].Type;
        body += c ? ",:" : ":";
        body += name;
      }
      body += ");\n";
    }
    return head + ")\n" + body + "END";
  }

  TIBDatabase& db_;
  std::string table_;
  std::vector<TColumn> columns_;
  int rows_ = 1;
  bool created_ = false;
};

// One loading attachment's share: rows are collected into the call's
// parameters and sent a batch at a time; the rest at the end row by row.
class TBatchWriter {
 public:
  // The loader is kept by reference and must outlive the writer. commitEvery must be at least 1,
  // because EndRow divides by it.
  TBatchWriter(TIBDatabase& db, const TBatchLoader& loader, int commitEvery)
      : db_(db), loader_(loader), commitEvery_(commitEvery) {
    tr_.SetDefaultDatabase(&db_);
    tr_.StartTransaction();
    call_ = std::make_unique<TIBSQL>(db_, tr_);
    call_->Prepare(loader_.CallText());
    for (int i = 0; i < loader_.RowsPerCall() * loader_.Columns(); ++i)
      params_.CreateParam(ftUnknown, "", ptInput);
  }
  // The parameters of the next row, one per column.
  TParam* Row() { return &params_[inBatch_ * loader_.Columns()]; }
  // Returns true when the row ended a commit batch.
  bool EndRow() {
    ++rows_;
    // A full batch goes out before the commit test, so Flush finds only rows not yet sent.
    if (++inBatch_ == loader_.RowsPerCall()) {
      call_->Bind(params_);
      call_->Execute();
      inBatch_ = 0;
    }
    // A commit covers exactly commitEvery rows even when that is no multiple of the batch. With
    // 10000 and 45 rows per call, 222 calls send 9990 rows and Flush sends the other 10 singly.
    if (rows_ % commitEvery_ == 0) {
      Flush();
      tr_.Commit();
      tr_.StartTransaction();
      return true;
    }
    return false;
  }
  // Sends the unfinished batch and commits. Without this call the rows since the last commit would
  // not be committed.
  long long Finish() {
    Flush();
    call_.reset();
    tr_.Commit();
    return rows_;
  }
  long long Rows() const { return rows_; }

 private:
  // The procedure always inserts a full batch, so a partial one cannot go through it: the unused
  // slots would insert old rows again. The waiting rows are therefore copied one at a time into a
  // plain INSERT.
  void Flush() {
    if (inBatch_ == 0) return;
    TIBSQL one(db_, tr_);
    one.Prepare(loader_.InsertText());
    for (int r = 0; r < inBatch_; ++r) {
      TParams row;
      for (int c = 0; c < loader_.Columns(); ++c) {
        const TParam& from = params_[r * loader_.Columns() + c];
        // The type is carried over with the value, so that a NULL or a date is bound the same way
        // as in the batch call.
        TParam& to = row.CreateParam(from.DataType(), "", ptInput);
        to.SetValue(from.Value());
      }
      one.Bind(row);
      one.Execute();
    }
    // The next row starts at slot 0 again; otherwise the rows just sent would go out a second
    // time.
    inBatch_ = 0;
  }

  TIBDatabase& db_;
  const TBatchLoader& loader_;
  int commitEvery_;
  TIBTransaction tr_;
  std::unique_ptr<TIBSQL> call_;
  TParams params_;
  int inBatch_ = 0;
  long long rows_ = 0;
};

void SetText(TParam& p, const std::string& v) { p.SetAsString(v); }
// No value becomes NULL, while an empty string is stored as an empty string.
void SetText(TParam& p, const std::optional<std::string>& v) {
  if (v) p.SetAsString(*v);
  else p.Clear();
}
void SetDate(TParam& p, const std::optional<TDateTime>& v) {
  if (v) p.SetAsDate(*v);
  else p.Clear();
}

}  // namespace

// The column names and sizes here are repeated in the column lists of FillSeedDatabase, and the
// two must be changed together. The CODIGO columns that later become primary keys are declared NOT
// NULL, as Firebird demands for a key added afterwards.
const std::vector<std::string>& SeedTableStatements() {
  static const std::vector<std::string> ddl = {
      "CREATE TABLE VENDEDORES (\n"
      "  CODIGO INTEGER NOT NULL,\n"
      "  NOME VARCHAR(30) NOT NULL,\n"
      "  ATIVO VARCHAR(3))",
      "CREATE TABLE CLIENTES (\n"
      "  CODIGO INTEGER NOT NULL,\n"
      "  COD_VENDEDOR INTEGER,\n"
      "  CREDITO DOUBLE PRECISION,\n"
      "  ROTA VARCHAR(1),\n"
      "  NOME_RAZAO VARCHAR(30),\n"
      "  FANTASIA VARCHAR(30),\n"
      "  CONTATO VARCHAR(20),\n"
      "  ENDERECO VARCHAR(30),\n"
      "  BAIRRO VARCHAR(15),\n"
      "  CIDADE VARCHAR(30),\n"
      "  CEP VARCHAR(9),\n"
      "  UF VARCHAR(2),\n"
      "  E_MAIL VARCHAR(80),\n"
      "  TELEFONE_COMERCIAL VARCHAR(14),\n"
      "  TELEFONE_RESIDENCIAL VARCHAR(14),\n"
      "  CELULAR VARCHAR(14),\n"
      "  DATA_CADASTRO DATE,\n"
      "  DATA_NASCIMENTO DATE,\n"
      "  ULTIMA_ATUALIZACAO DATE,\n"
      "  ATIVO VARCHAR(3),\n"
      "  OBS BLOB SUB_TYPE TEXT,\n"
      "  FOTO BLOB SUB_TYPE BINARY,\n"
      "  CPF_CNPJ VARCHAR(18),\n"
      "  RG_IE VARCHAR(19),\n"
      "  CAMPO1 VARCHAR(30),\n"
      "  CAMPO2 VARCHAR(15),\n"
      "  CAMPO3 VARCHAR(30),\n"
      "  CAMPO4 VARCHAR(2),\n"
      "  ICMS DOUBLE PRECISION,\n"
      "  LOCAL_REFERENCIA VARCHAR(50),\n"
      "  NOME_POPULAR VARCHAR(50),\n"
      "  CPF VARCHAR(18))",
      "CREATE TABLE ROTAS_PALM (\n"
      "  COD_VENDEDOR INTEGER,\n"
      "  CIDADE VARCHAR(30),\n"
      "  UF VARCHAR(2))",
      "CREATE TABLE PEDIDOS_MESTRE (\n"
      "  CODIGO INTEGER NOT NULL,\n"
      "  COD_CLIENTE INTEGER,\n"
      "  DATA DATE)",
  };
  return ddl;
}

// Since the keys are added after the load, a duplicate CODIGO would not stop the insert but make
// the ALTER TABLE fail here.
const std::vector<std::string>& SeedIndexStatements() {
  static const std::vector<std::string> ddl = {
      "ALTER TABLE VENDEDORES ADD CONSTRAINT PK_VENDEDORES PRIMARY KEY (CODIGO)",
      "ALTER TABLE CLIENTES ADD CONSTRAINT PK_CLIENTES PRIMARY KEY (CODIGO)",
      "CREATE INDEX IDX_CLIENTES_CIDADE_UF ON CLIENTES (CIDADE, UF)",
      "CREATE INDEX IDX_ROTAS_PALM_VENDEDOR ON ROTAS_PALM (COD_VENDEDOR)",
      "ALTER TABLE PEDIDOS_MESTRE ADD CONSTRAINT PK_PEDIDOS_MESTRE PRIMARY KEY (CODIGO)",
      "CREATE INDEX IDX_PEDIDOS_MESTRE_CLIENTE ON PEDIDOS_MESTRE (COD_CLIENTE, DATA)",
      "CREATE INDEX IDX_PEDIDOS_MESTRE_DATA ON PEDIDOS_MESTRE (DATA)",
  };
  return ddl;
}

void CreateSeedDatabase(const std::string& database, const std::string& user,
                        const std::string& password, bool replace) {
  const TFbApi& api = FbApi();
  const std::string dpb = Dpb(user, password);
  {
    isc_db_handle h = 0;
    TFbStatus st;
    api.attachDatabase(st.v, static_cast<short>(database.size()), database.data(), &h,
                       static_cast<short>(dpb.size()), dpb.data());
    if (!st.Failed()) {
      if (!replace) {
        TFbStatus ignored;
        api.detachDatabase(ignored.v, &h);
        throw ESeedError("the database " + database +
                         " exists already; --replace drops it and makes it anew");
      }
      api.dropDatabase(st.v, &h);
      CheckStatus(st);
    }
  }
  // The database is made from a parameter buffer, not from the text of a
  // CREATE DATABASE: the client's reading of that text sends the quoted
  // user name as it stands first (two bytes more than the checks above
  // saw, "attempt to store 256 bytes in a clumplet" at 254) and only then
  // the unquoted one, and it puts the password in a statement.
  if (!api.createDatabase)
    throw ESeedError("the Firebird client library cannot create databases (no isc_create_database)");
  std::string create = dpb;
  AddNumber(create, isc_dpb_page_size, 8192);
  AddNumber(create, isc_dpb_sql_dialect, 3);
  AddString(create, isc_dpb_set_db_charset, "WIN1252");
  isc_db_handle h = 0;
  TFbStatus st;
  api.createDatabase(st.v, static_cast<short>(database.size()), database.data(), &h,
                     static_cast<short>(create.size()), create.data(), 0);
  if (st.Failed()) {
    std::string message = StatusMessage(st.v);
    throw ESeedError("cannot create the database " + database + ": " + message);
  }
  TFbStatus ignored;
  api.detachDatabase(ignored.v, &h);
}

TSeedCounts FillSeedDatabase(TIBDatabase& db, const TSeedGenerator& gen, int commitEvery,
                             const std::function<void(const char*, long long)>& progress,
                             int workerCount) {
  if (commitEvery < 1) commitEvery = 1;
  RunEach(db, SeedTableStatements());
  TSeedCounts counts;
  auto tell = [&](const char* table, long long rows) {
    if (progress) progress(table, rows);
  };

  {
    TBulkInsert ins(db, "INSERT INTO VENDEDORES (CODIGO, NOME, ATIVO) VALUES (?, ?, ?)", 3,
                    commitEvery);
    for (const auto& v : gen.Salespersons()) {
      ins[0].SetAsInteger(v.Codigo);
      ins[1].SetAsString(v.Nome);
      ins[2].SetAsString(v.Ativo);
      ins.Insert();
    }
    counts.Salespersons = ins.Finish();
  }
  {
    TBulkInsert ins(db, "INSERT INTO ROTAS_PALM (COD_VENDEDOR, CIDADE, UF) VALUES (?, ?, ?)", 3,
                    commitEvery);
    for (const auto& r : gen.Routes()) {
      ins[0].SetAsInteger(r.CodVendedor);
      ins[1].SetAsString(r.Cidade);
      ins[2].SetAsString(r.Uf);
      ins.Insert();
    }
    counts.Routes = ins.Finish();
  }
  // The two big tables are loaded by a few attachments side by side, each
  // a range of codes. The rows are the same whatever the number of workers.
  const int workers = std::max(1, std::min(workerCount, 16));
  std::mutex progressMu;
  long long loaded = 0;
  auto load = [&](const char* table, std::vector<TColumn> columns, long long total,
                  const std::function<void(TParam*, long long)>& row) {
    // Made on db and committed before any thread starts, so each worker can prepare the call on
    // its own attachment.
    TBatchLoader loader(db, table, std::move(columns), total);
    loaded = 0;
    std::vector<std::thread> threads;
    std::vector<std::exception_ptr> errors(static_cast<size_t>(workers));
    for (int w = 0; w < workers; ++w) {
      // Multiplying before dividing leaves neither gaps nor overlaps: 10 rows for 4 workers give
      // 1-2, 3-5, 6-7 and 8-10. With fewer rows than workers some ranges have from above to, and
      // their loop does not run.
      const long long from = total * w / workers + 1, to = total * (w + 1) / workers;
      // The worker number and its range are copied because they change with each turn of the loop;
      // the rest is used by reference and stays alive until the join.
      threads.emplace_back([&, w, from, to] {
        try {
          TIBDatabase conn;
          conn.SetDatabaseName(db.DatabaseName());
          conn.Params().Assign(db.Params().Lines());
          conn.SetSQLDialect(db.SQLDialect());
          conn.SetConnected(true);
          // Declared after conn, so it is destroyed first, while its attachment still exists.
          TBatchWriter out(conn, loader, commitEvery);
          long long reported = 0;
          auto report = [&] {
            std::lock_guard lock(progressMu);
            // Adds only what is new since this worker's last report: after commits at 10000 and
            // 20000 rows it adds 10000 each time. The callback runs under the lock, so a slow one
            // holds up the other workers' reports.
            loaded += out.Rows() - reported;
            reported = out.Rows();
            tell(table, loaded);
          };
          for (long long code = from; code <= to; ++code) {
            row(out.Row(), code);
            if (out.EndRow()) report();
          }
          out.Finish();
          report();
        } catch (...) {
          // An exception leaving a thread would end the program, so it is kept for the calling
          // thread. Each worker writes only its own slot, which needs no lock.
          errors[static_cast<size_t>(w)] = std::current_exception();
        }
      });
    }
    for (auto& t : threads) t.join();
    // Looked at only after all threads have ended. The first error in worker order is thrown and
    // the others are dropped; batches already committed stay in the table.
    for (auto& e : errors)
      if (e) std::rethrow_exception(e);
    return loaded;
  };

  // The order of this list fixes the meaning of p[0] to p[31] below. A new column needs its DDL,
  // an entry here and a setter at the same position.
  counts.Customers = load(
      "CLIENTES",
      {{"CODIGO", "INTEGER"}, {"COD_VENDEDOR", "INTEGER"}, {"CREDITO", "DOUBLE PRECISION"},
       {"ROTA", "VARCHAR(1)"}, {"NOME_RAZAO", "VARCHAR(30)"}, {"FANTASIA", "VARCHAR(30)"},
       {"CONTATO", "VARCHAR(20)"}, {"ENDERECO", "VARCHAR(30)"}, {"BAIRRO", "VARCHAR(15)"},
       {"CIDADE", "VARCHAR(30)"}, {"CEP", "VARCHAR(9)"}, {"UF", "VARCHAR(2)"},
       {"E_MAIL", "VARCHAR(80)"}, {"TELEFONE_COMERCIAL", "VARCHAR(14)"},
       {"TELEFONE_RESIDENCIAL", "VARCHAR(14)"}, {"CELULAR", "VARCHAR(14)"},
       {"DATA_CADASTRO", "DATE"}, {"DATA_NASCIMENTO", "DATE"}, {"ULTIMA_ATUALIZACAO", "DATE"},
       {"ATIVO", "VARCHAR(3)"},
       // The memo and the picture travel as texts; the generator keeps
       // them short, and a longer one would fail loudly, not be cut.
       {"OBS", "VARCHAR(400)"}, {"FOTO", "VARCHAR(300) CHARACTER SET OCTETS"},
       {"CPF_CNPJ", "VARCHAR(18)"}, {"RG_IE", "VARCHAR(19)"}, {"CAMPO1", "VARCHAR(30)"},
       {"CAMPO2", "VARCHAR(15)"}, {"CAMPO3", "VARCHAR(30)"}, {"CAMPO4", "VARCHAR(2)"},
       {"ICMS", "DOUBLE PRECISION"}, {"LOCAL_REFERENCIA", "VARCHAR(50)"},
       {"NOME_POPULAR", "VARCHAR(50)"}, {"CPF", "VARCHAR(18)"}},
      gen.Settings().Customers, [&](TParam* p, long long code) {
        // Runs on several threads at once with the same generator, which is why it only calls a
        // const method.
        TSeedCustomer c = gen.Customer(static_cast<int>(code));
        p[0].SetAsInteger(c.Codigo);
        p[1].SetAsInteger(c.CodVendedor);
        p[2].SetAsFloat(c.Credito);
        SetText(p[3], c.Rota);
        SetText(p[4], c.NomeRazao);
        SetText(p[5], c.Fantasia);
        SetText(p[6], c.Contato);
        SetText(p[7], c.Endereco);
        SetText(p[8], c.Bairro);
        SetText(p[9], c.Cidade);
        SetText(p[10], c.Cep);
        SetText(p[11], c.Uf);
        SetText(p[12], c.EMail);
        SetText(p[13], c.TelefoneComercial);
        SetText(p[14], c.TelefoneResidencial);
        SetText(p[15], c.Celular);
        p[16].SetAsDate(c.DataCadastro);
        SetDate(p[17], c.DataNascimento);
        p[18].SetAsDate(c.UltimaAtualizacao);
        SetText(p[19], c.Ativo);
        SetText(p[20], c.Obs);
        // The parameter is declared OCTETS, so the picture's bytes are not treated as WIN1252
        // text.
        SetText(p[21], c.Foto);
        SetText(p[22], c.CpfCnpj);
        SetText(p[23], c.RgIe);
        SetText(p[24], c.Campo1);
        SetText(p[25], c.Campo2);
        SetText(p[26], c.Campo3);
        SetText(p[27], c.Campo4);
        p[28].SetAsFloat(c.Icms);
        SetText(p[29], c.LocalReferencia);
        SetText(p[30], c.NomePopular);
        SetText(p[31], c.Cpf);
      });

  // With the default settings, 20000 orders are split into 5000 per worker. Each sends 19 calls of
  // 256 rows, and its last 136 rows go singly in Finish.
  counts.Orders = load("PEDIDOS_MESTRE",
                       {{"CODIGO", "INTEGER"}, {"COD_CLIENTE", "INTEGER"}, {"DATA", "DATE"}},
                       gen.OrderCount(), [&](TParam* p, long long code) {
                         TSeedOrder o = gen.Order(code);
                         p[0].SetAsInteger(o.Codigo);
                         p[1].SetAsInteger(o.CodCliente);
                         p[2].SetAsDate(o.Data);
                       });
  RunEach(db, SeedIndexStatements());
  return counts;
}

}  // namespace carvina
