#include "platform/ib/fb_api.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/sys/dynlib.h"

namespace carvina {

namespace {

#ifdef _WIN32
const char* const kLibraries[] = {"fbclient.dll", "gds32.dll"};
// The module is a 32-bit DLL: only a 32-bit client loads into its process,
// also on 64-bit Windows.
const char* const kInstallHint =
    "Instale o cliente do Firebird de 32 bits (fbclient.dll ou gds32.dll), "
    "também no Windows de 64 bits, na pasta do programa ou na pasta de sistema.";
#else
const char* const kLibraries[] = {"libfbclient.so.2", "libfbclient.so"};
const char* const kInstallHint = "Instale o cliente do Firebird (libfbclient2).";
#endif

std::string LibraryList() {
  std::string s;
  for (const char* name : kLibraries) {
    if (!s.empty()) s += ", ";
    s += name;
  }
  return s;
}

struct TLoadedApi {
  std::unique_ptr<TDynLib> lib;
  TFbApi api;
};

template <class F>
void Bind(const TDynLib& lib, const std::string& libName, F& slot, const char* symbol) {
  slot = reinterpret_cast<F>(lib.Symbol(symbol));
  if (!slot)
    throw EIBClientError("A biblioteca cliente do Firebird " + libName + " não tem a função " +
                         symbol + ".");
}

std::unique_ptr<TLoadedApi> Load() {
  auto loaded = std::make_unique<TLoadedApi>();
  std::string libName;
  for (const char* name : kLibraries) {
    loaded->lib = TDynLib::TryLoad(name);
    if (loaded->lib) {
      libName = name;
      break;
    }
  }
  if (!loaded->lib)
    throw EIBClientError(
        "Não foi possível carregar a biblioteca cliente do Firebird (procurada: " + LibraryList() +
        "). " + kInstallHint);
  const TDynLib& lib = *loaded->lib;
  TFbApi& a = loaded->api;
  Bind(lib, libName, a.attachDatabase, "isc_attach_database");
  Bind(lib, libName, a.detachDatabase, "isc_detach_database");
  Bind(lib, libName, a.dropDatabase, "isc_drop_database");
  Bind(lib, libName, a.databaseInfo, "isc_database_info");
  Bind(lib, libName, a.startMultiple, "isc_start_multiple");
  Bind(lib, libName, a.startTransaction, "isc_start_transaction");
  Bind(lib, libName, a.commitTransaction, "isc_commit_transaction");
  Bind(lib, libName, a.rollbackTransaction, "isc_rollback_transaction");
  Bind(lib, libName, a.dsqlAllocateStatement, "isc_dsql_allocate_statement");
  Bind(lib, libName, a.dsqlPrepare, "isc_dsql_prepare");
  Bind(lib, libName, a.dsqlDescribe, "isc_dsql_describe");
  Bind(lib, libName, a.dsqlDescribeBind, "isc_dsql_describe_bind");
  Bind(lib, libName, a.dsqlExecute, "isc_dsql_execute");
  Bind(lib, libName, a.dsqlExecute2, "isc_dsql_execute2");
  Bind(lib, libName, a.dsqlExecuteImmediate, "isc_dsql_execute_immediate");
  Bind(lib, libName, a.dsqlFetch, "isc_dsql_fetch");
  Bind(lib, libName, a.dsqlFreeStatement, "isc_dsql_free_statement");
  Bind(lib, libName, a.dsqlSqlInfo, "isc_dsql_sql_info");
  Bind(lib, libName, a.openBlob2, "isc_open_blob2");
  Bind(lib, libName, a.createBlob2, "isc_create_blob2");
  Bind(lib, libName, a.getSegment, "isc_get_segment");
  Bind(lib, libName, a.putSegment, "isc_put_segment");
  Bind(lib, libName, a.closeBlob, "isc_close_blob");
  Bind(lib, libName, a.cancelBlob, "isc_cancel_blob");
  Bind(lib, libName, a.blobInfo, "isc_blob_info");
  Bind(lib, libName, a.vaxInteger, "isc_vax_integer");
  Bind(lib, libName, a.interpret, "fb_interpret");
  Bind(lib, libName, a.sqlcode, "isc_sqlcode");
  a.cancelOperation = reinterpret_cast<decltype(a.cancelOperation)>(lib.Symbol("fb_cancel_operation"));
  return loaded;
}

std::atomic<const TFbApi*> gOverride{nullptr};

}  // namespace

const TFbApi* OverrideFbApi(const TFbApi* api) { return gOverride.exchange(api); }

const TFbApi& FbApi() {
  if (const TFbApi* api = gOverride.load()) return *api;
  // A failed load is not remembered: a later call tries again, so a client
  // installed meanwhile is found. A loaded client stays loaded for the life
  // of the process: components destroyed at exit still detach through it.
  static std::mutex lock;
  static TLoadedApi* loaded = nullptr;
  std::lock_guard<std::mutex> guard(lock);
  if (!loaded) loaded = Load().release();
  return loaded->api;
}

std::string StatusMessage(const ISC_STATUS* status) {
  const TFbApi& api = FbApi();
  std::string text;
  char buf[1024];
  const ISC_STATUS* p = status;
  while (api.interpret(buf, sizeof buf, &p) > 0) {
    if (!text.empty()) text += "\r\n";
    text += buf;
  }
  return text;
}

void CheckStatus(const ISC_STATUS* status) {
  if (status[0] != 1 || status[1] == 0) return;
  const TFbApi& api = FbApi();
  long sqlCode = api.sqlcode(status);
  long gdsCode = static_cast<long>(status[1]);
  throw EIBInterBaseError(StatusMessage(status), sqlCode, gdsCode);
}

bool IsConnectionLost(const EIBError& e) {
  switch (e.IBErrorCode()) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_shutdown:
    case isc_att_shutdown:
    case isc_net_server_shutdown:
    case isc_bad_db_handle:
      return true;
    default:
      return false;
  }
}

}  // namespace carvina
