#include "platform/ib/fb_api.h"

#include <atomic>
#include <iterator>
#include <memory>
#include <mutex>

#include "platform/sys/cp1252.h"
#include "platform/sys/dynlib.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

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

std::string LibraryList(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& name : names) {
    if (!s.empty()) s += ", ";
    s += name;
  }
  return s;
}

// Why the library just tried did not load, as the system says it: the
// loader's last error, read before anything else can change it.
std::string LoadFailure() {
#ifdef _WIN32
  const DWORD code = GetLastError();
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring w = n && buf ? std::wstring(buf, n) : std::wstring();
  if (buf) LocalFree(buf);
  while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ' || w.back() == L'.'))
    w.pop_back();
  std::string text = Utf16ToCp1252(w);
  // The system's text for it has a "%1" in place of the file's name.
  if (code == ERROR_BAD_EXE_FORMAT) text = "não é de 32 bits ou está danificada";
  if (text.empty()) text = code == ERROR_MOD_NOT_FOUND ? "não encontrada" : "não carregou";
  return text + " (código " + std::to_string(code) + ")";
#else
  const char* e = dlerror();
  return e ? e : "não carregou";
#endif
}

struct TLoadedApi {
  std::unique_ptr<TDynLib> lib;
  TFbApi api;
};

// False, with the missing function's name in missing, when the library
// lacks one.
template <class F>
bool Bind(const TDynLib& lib, F& slot, const char* symbol, std::string& missing) {
  slot = reinterpret_cast<F>(lib.Symbol(symbol));
  if (!slot && missing.empty()) missing = symbol;
  return slot != nullptr;
}

bool BindAll(const TDynLib& lib, TFbApi& a, std::string& missing) {
  bool ok = true;
  ok &= Bind(lib, a.attachDatabase, "isc_attach_database", missing);
  ok &= Bind(lib, a.detachDatabase, "isc_detach_database", missing);
  ok &= Bind(lib, a.dropDatabase, "isc_drop_database", missing);
  ok &= Bind(lib, a.databaseInfo, "isc_database_info", missing);
  ok &= Bind(lib, a.startMultiple, "isc_start_multiple", missing);
  ok &= Bind(lib, a.startTransaction, "isc_start_transaction", missing);
  ok &= Bind(lib, a.commitTransaction, "isc_commit_transaction", missing);
  ok &= Bind(lib, a.rollbackTransaction, "isc_rollback_transaction", missing);
  ok &= Bind(lib, a.dsqlAllocateStatement, "isc_dsql_allocate_statement", missing);
  ok &= Bind(lib, a.dsqlPrepare, "isc_dsql_prepare", missing);
  ok &= Bind(lib, a.dsqlDescribe, "isc_dsql_describe", missing);
  ok &= Bind(lib, a.dsqlDescribeBind, "isc_dsql_describe_bind", missing);
  ok &= Bind(lib, a.dsqlExecute, "isc_dsql_execute", missing);
  ok &= Bind(lib, a.dsqlExecute2, "isc_dsql_execute2", missing);
  ok &= Bind(lib, a.dsqlExecuteImmediate, "isc_dsql_execute_immediate", missing);
  ok &= Bind(lib, a.dsqlFetch, "isc_dsql_fetch", missing);
  ok &= Bind(lib, a.dsqlFreeStatement, "isc_dsql_free_statement", missing);
  ok &= Bind(lib, a.dsqlSqlInfo, "isc_dsql_sql_info", missing);
  ok &= Bind(lib, a.openBlob2, "isc_open_blob2", missing);
  ok &= Bind(lib, a.createBlob2, "isc_create_blob2", missing);
  ok &= Bind(lib, a.getSegment, "isc_get_segment", missing);
  ok &= Bind(lib, a.putSegment, "isc_put_segment", missing);
  ok &= Bind(lib, a.closeBlob, "isc_close_blob", missing);
  ok &= Bind(lib, a.cancelBlob, "isc_cancel_blob", missing);
  ok &= Bind(lib, a.blobInfo, "isc_blob_info", missing);
  ok &= Bind(lib, a.vaxInteger, "isc_vax_integer", missing);
  ok &= Bind(lib, a.interpret, "fb_interpret", missing);
  ok &= Bind(lib, a.sqlcode, "isc_sqlcode", missing);
  return ok;
}

// The first library of the list that loads and has every function the
// module calls. One that lacks a function (an InterBase 6 gds32.dll has no
// fb_interpret) is passed over like one that is not there, so the search
// goes on to the next name; the error names every library and why.
std::unique_ptr<TLoadedApi> Load(const std::vector<std::string>& names) {
  std::string reasons;
  for (const std::string& name : names) {
    auto loaded = std::make_unique<TLoadedApi>();
    loaded->lib = TDynLib::TryLoad(name);
    std::string why;
    if (!loaded->lib) {
      why = LoadFailure();
    } else {
      std::string missing;
      if (BindAll(*loaded->lib, loaded->api, missing)) {
        // Optional: a client without it cannot cancel a running statement.
        loaded->api.cancelOperation =
            reinterpret_cast<decltype(loaded->api.cancelOperation)>(loaded->lib->Symbol("fb_cancel_operation"));
        loaded->api.createDatabase =
            reinterpret_cast<decltype(loaded->api.createDatabase)>(loaded->lib->Symbol("isc_create_database"));
        return loaded;
      }
      why = "não tem a função " + missing;
    }
    reasons += " " + name + ": " + why + ".";
  }
  throw EIBClientError("Não foi possível carregar a biblioteca cliente do Firebird (procurada: " +
                       LibraryList(names) + ")." + reasons + " " + kInstallHint);
}

std::vector<std::string> DefaultLibraries() {
  return std::vector<std::string>(std::begin(kLibraries), std::end(kLibraries));
}

std::atomic<const TFbApi*> gOverride{nullptr};

}  // namespace

const TFbApi* OverrideFbApi(const TFbApi* api) { return gOverride.exchange(api); }

const TFbApi& LoadFbClientFrom(const std::vector<std::string>& names) {
  return Load(names).release()->api;
}

const TFbApi& FbApi() {
  if (const TFbApi* api = gOverride.load()) return *api;
  // A failed load is not remembered: a later call tries again, so a client
  // installed meanwhile is found. A loaded client stays loaded for the life
  // of the process: components destroyed at exit still detach through it.
  static std::mutex lock;
  static TLoadedApi* loaded = nullptr;
  std::lock_guard<std::mutex> guard(lock);
  if (!loaded) loaded = Load(DefaultLibraries()).release();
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
