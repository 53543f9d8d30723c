// The Firebird client library, loaded at run time, and its status vector.
// Every call into the client goes through the one table of FbApi(): the
// pointer types come from ibase.h with decltype, so the calling convention
// (__stdcall on 32-bit Windows) is the header's, never restated here.
#pragma once

#include <ibase.h>

#include <string>
#include <vector>

#include "platform/sys/errors.h"

namespace carvina {

struct TFbApi {
  decltype(&isc_attach_database) attachDatabase = nullptr;
  decltype(&isc_detach_database) detachDatabase = nullptr;
  decltype(&isc_drop_database) dropDatabase = nullptr;
  decltype(&isc_database_info) databaseInfo = nullptr;
  decltype(&isc_start_multiple) startMultiple = nullptr;
  decltype(&isc_start_transaction) startTransaction = nullptr;
  decltype(&isc_commit_transaction) commitTransaction = nullptr;
  decltype(&isc_rollback_transaction) rollbackTransaction = nullptr;
  decltype(&isc_dsql_allocate_statement) dsqlAllocateStatement = nullptr;
  decltype(&isc_dsql_prepare) dsqlPrepare = nullptr;
  decltype(&isc_dsql_describe) dsqlDescribe = nullptr;
  decltype(&isc_dsql_describe_bind) dsqlDescribeBind = nullptr;
  decltype(&isc_dsql_execute) dsqlExecute = nullptr;
  decltype(&isc_dsql_execute2) dsqlExecute2 = nullptr;
  decltype(&isc_dsql_execute_immediate) dsqlExecuteImmediate = nullptr;
  decltype(&isc_dsql_fetch) dsqlFetch = nullptr;
  decltype(&isc_dsql_free_statement) dsqlFreeStatement = nullptr;
  decltype(&isc_dsql_sql_info) dsqlSqlInfo = nullptr;
  decltype(&isc_open_blob2) openBlob2 = nullptr;
  decltype(&isc_create_blob2) createBlob2 = nullptr;
  decltype(&isc_get_segment) getSegment = nullptr;
  decltype(&isc_put_segment) putSegment = nullptr;
  decltype(&isc_close_blob) closeBlob = nullptr;
  decltype(&isc_cancel_blob) cancelBlob = nullptr;
  decltype(&isc_blob_info) blobInfo = nullptr;
  decltype(&isc_vax_integer) vaxInteger = nullptr;
  decltype(&fb_interpret) interpret = nullptr;
  decltype(&isc_sqlcode) sqlcode = nullptr;
  // Null when the library has none (clients before Firebird 2.5): a
  // statement then cannot be stopped from another thread.
  decltype(&fb_cancel_operation) cancelOperation = nullptr;
  // Null when the library has none. Only the tools that make databases
  // call it; the module never does.
  decltype(&isc_create_database) createDatabase = nullptr;
};

// Loads the client on first use: fbclient.dll, then gds32.dll on Windows;
// libfbclient.so.2 elsewhere. The first library that loads and has every
// function the module calls is taken; one that lacks a function is passed
// over like a missing one. Raises EIBClientError naming each library tried
// and why it was passed over when none will do.
const TFbApi& FbApi();

// The same search over the names given, for tests; the library found stays
// loaded for the life of the process.
const TFbApi& LoadFbClientFrom(const std::vector<std::string>& names);

// Puts another table in the loaded client's place for the calls that ask
// FbApi() from now on; nullptr puts the client's own back. Returns the one
// it replaces. The caller keeps the table alive meanwhile. For tests that
// must act at an exact point of a call (a server stopped in the middle of
// a command).
const TFbApi* OverrideFbApi(const TFbApi* api);

// A status vector for one call, zeroed so that it reads as success until
// the client writes to it.
struct TFbStatus {
  ISC_STATUS_ARRAY v{};
  bool Failed() const { return v[0] == 1 && v[1] != 0; }
};

// The server's messages of a status vector, one per line (CR LF between).
std::string StatusMessage(const ISC_STATUS* status);
// Raises EIBInterBaseError(message, SQLCODE, first GDS code) when the status
// vector holds an error; does nothing otherwise.
void CheckStatus(const ISC_STATUS* status);
inline void CheckStatus(TFbStatus& s) { CheckStatus(s.v); }

// True when the error says the attachment is gone (the server stopped, the
// network failed, the attachment or database was shut down): the handle is
// dead and only a new connect helps.
bool IsConnectionLost(const EIBError& e);

}  // namespace carvina
