// Test databases on the private Firebird server of a test run.
//
// tests/fbserver.sh starts the server and writes the CARVINA_FB_* exports
// these helpers read. A test that needs the server starts with
//   CARVINA_REQUIRE(testdb::ServerMissing());
// which skips it, with the reason, when CARVINA_FB_PORT is not set (and
// fails it when CI is set).
//
//   carvina::testdb::TTestDatabase db("orders");   // fresh, WIN1252
//   db.RunScript("CREATE TABLE T (A INTEGER); INSERT INTO T VALUES (1);");
//   TIBDatabase conn; db.Configure(conn); conn.SetConnected(true);
//   // the file is dropped when db goes out of scope
#pragma once

#include <string>
#include <vector>

#include "platform/db/packet.h"
#include "tests/common/require.h"

namespace carvina {
class TIBDatabase;
}

namespace carvina::testdb {

// The server of the test run, from the environment.
struct TServer {
  std::string host, port, user, password, dbDir;
};
// False when CARVINA_FB_PORT is unset.
bool ServerConfigured();
// Empty when the test server is configured, else the reason for
// CARVINA_REQUIRE.
std::string ServerMissing();
// Raises std::runtime_error when not configured.
TServer Server();
// "host/port:" followed by the path, the form the client connects to.
std::string Dsn(const std::string& path);

// A database created afresh in CARVINA_FB_DBDIR (a left-over file of the
// same name is dropped first), with DEFAULT CHARACTER SET WIN1252, owned
// by the test user; dropped by the destructor.
class TTestDatabase {
 public:
  // The file name gets the process id, so parallel tests never share one.
  explicit TTestDatabase(const std::string& name);
  ~TTestDatabase();
  TTestDatabase(const TTestDatabase&) = delete;
  TTestDatabase& operator=(const TTestDatabase&) = delete;

  const std::string& Path() const { return path_; }
  // The connection string: "host/port:path".
  const std::string& DatabaseName() const { return dsn_; }

  // Gives a database component this database, the test user's
  // credentials and lc_ctype WIN1252.
  void Configure(TIBDatabase& db) const;

  // Runs statements separated by ";" (outside quotes), each in its own
  // transaction, committed at once, so DDL is usable by the next one.
  // Raises the server's error (EIBInterBaseError) for a failing statement.
  void RunScript(const std::string& script) const;
  // Runs one statement as it stands (EXECUTE BLOCK with its inner ";").
  // arg >= 0 is bound to its one "?" as an INTEGER.
  void Exec(const std::string& statement, int arg = -1) const;

  // Creates CLIENTES with the module's 32 columns and fills it with rows
  // of plausible data (CODIGO 1..rows; OBS set on every tenth row; FOTO
  // null), in one server-side loop.
  void CreateClientes(int rows) const;

 private:
  void RunStatements(const std::vector<std::string>& statements, int arg) const;
  std::string path_;
  std::string dsn_;
};

// Drops the database at a connection string; false when it cannot be
// attached (nothing there).
bool DropDatabase(const std::string& dsn);

// One statement on a connected database, in a transaction of its own
// committed at once: every row of a SELECT, or nothing.
TPacketPtr FetchAll(TIBDatabase& db, const std::string& sql);
void Execute(TIBDatabase& db, const std::string& sql);

}  // namespace carvina::testdb
