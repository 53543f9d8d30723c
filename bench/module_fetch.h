// The module's two ways to a SELECT's rows, as the bench programs time
// them: the query component the window uses, and the statement class with
// a chosen number of further attachments for the blobs.
#pragma once

#include <string>
#include <utility>

#include "data/VornIBDatabase.h"
#include "data/VornIBQuery.h"
#include "platform/db/dataset.h"
#include "platform/ib/ibdatabase.h"
#include "platform/ib/ibsql.h"

namespace carvina::bench {

// Opens sql through a TVornIBQuery on a database of its own (direct mode:
// no settings file here), hands the open query to use, then disconnects.
template <class F>
void WithModuleQuery(const std::string& dsn, const std::string& user, const std::string& password,
                     const std::string& sql, F&& use) {
  TVornIBDatabase db;
  db.SetDatabaseName(dsn);
  db.Params().Add("user_name=" + user);
  db.Params().Add("password=" + password);
  db.Params().Add("lc_ctype=WIN1252");
  TVornIBTransaction tr;
  tr.SetDefaultDatabase(&db);
  db.SetDefaultTransaction(&tr);
  TVornIBQuery q;
  q.SetDatabase(&db);
  q.SetTransaction(&tr);
  q.SQL().Add(sql);
  q.Open();
  std::forward<F>(use)(q);
  db.SetConnected(false);
}

// Fetches sql whole with TIBSQL, its blobs read over `readers` further
// attachments (0: in line), into a client dataset; the rows fetched.
inline int FetchWithReaders(const std::string& dsn, const std::string& user, const std::string& password,
                            const std::string& sql, int readers) {
  TIBDatabase db;
  db.SetDatabaseName(dsn);
  db.Params().Add("user_name=" + user);
  db.Params().Add("password=" + password);
  db.Params().Add("lc_ctype=WIN1252");
  db.SetConnected(true);
  TIBTransaction tr;
  tr.SetDefaultDatabase(&db);
  tr.StartTransaction();
  TClientDataSet ds;
  {
    TIBSQL q(db, tr);
    q.SetBlobReadAttachments(readers);
    q.Prepare(sql);
    ds.SetData(q.FetchAll());
  }
  tr.Commit();
  db.SetConnected(false);
  return ds.RecordCount();
}

}  // namespace carvina::bench
