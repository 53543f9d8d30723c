// SendSQL of SELECT * FROM CLIENTES (the bench database's 100 000
// customers) through xir-webserver, plain and compressed, against the
// same steps done by others in the same run: libcurl posting the same body
// and taking the reply into memory, zlib inflating it (compressed), and
// our packet load; and against the transfer's floor, libcurl alone
// (webserver-select-plain-vs-curl, webserver-select-compressed-vs-curl).
// Informative lines beside: the server's peak memory, how soon the first
// bytes of the reply come, and zlib's levels on the reply's bytes (what
// --compression-level is chosen by).
#include <curl/curl.h>
#include <zlib.h>

#include <cstdio>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "data/Utils.h"
#include "data/XIRAppDataSet.h"
#include "platform/db/packet_xml.h"
#include "platform/net/http_client.h"

using namespace carvina;
using namespace carvina::bench;

namespace {

// The peak resident memory of a process (VmHWM), in bytes.
double PeakMemory(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f) return 0;
  char line[256];
  double kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %lf kB", &kb) == 1) break;
  std::fclose(f);
  return kb * 1024;
}

size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// The floor's transfer: one POST of the body, the reply into memory.
std::string CurlPost(CURL* curl, const std::string& url, const std::string& body) {
  std::string reply;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  if (curl_easy_perform(curl) != CURLE_OK) reply.clear();
  return reply;
}

}  // namespace

int main(int argc, char** argv) {
  Figures(argc, argv, true,
          {"webserver-select-plain", "webserver-select-compressed", "webserver-select-plain-vs-curl",
           "webserver-select-compressed-vs-curl"});
  if (!AnyWanted({"webserver-select-plain", "webserver-select-compressed", "webserver-select-plain-vs-curl",
                  "webserver-select-compressed-vs-curl"}))
    return 0;
  const std::string bin = Env("CARVINA_BIN"), dsn = Env("CARVINA_BENCH_DB");
  if (bin.empty() || dsn.empty() || Env("CARVINA_FB_USER").empty()) {
    std::fprintf(stderr, "bench_data_webserver: run through ./run bench (CARVINA_BIN, CARVINA_BENCH_DB)\n");
    return 1;
  }
  WebServer server(bin + "/xir-webserver");
  if (!server.Port()) {
    std::fprintf(stderr, "bench_data_webserver: xir-webserver did not start\n");
    return 1;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/xir";
  const std::string user = Env("CARVINA_FB_USER"), password = Env("CARVINA_FB_PASSWORD");
  const std::string sql = "SELECT * FROM CLIENTES\r\n";

  TXIRAppDataSet ds;
  ds.SetURL(url);
  ds.SetDataBaseName(dsn);
  ds.SetUser(user);
  ds.SetPassword(password);

  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  size_t sizes[2] = {0, 0};
  for (int compressed = 0; compressed < 2; ++compressed) {
    ds.SetCompressed(compressed != 0);
    const std::string q = ds.InlineParams(sql);
    const std::string body = EncodeFormBody({std::string("z=") + (compressed ? "true" : "false"),
                                             "db=" + dsn, "u=" + user, "p=" + password, "q=" + q});
    const std::string sqlUrl = url + "/ixirwebserver.dll/sql";
    const char* name = compressed ? "webserver-select-compressed" : "webserver-select-plain";
    const std::string vsCurl = std::string(name) + "-vs-curl";
    if (!Wanted(name) && !Wanted(vsCurl.c_str())) continue;
    int rows = 0, floorRows = 0;
    size_t curlBytes = 0;
    ds.SendSQL(sql, false);  // the server attaches once; both sides then reuse it
    const std::vector<TSpread> t = Interleave(
        5, {[&] {
              ds.SendSQL(sql, false);
              rows = ds.RecordCount();
              ds.Close();
              return -1.0;
            },
            [&] {
              std::string reply = CurlPost(curl, sqlUrl, body);
              sizes[compressed] = reply.size();
              TClientDataSet load;
              if (compressed) {
                TMemoryStream in(std::move(reply)), out;
                DecompressStream(in, out);
                load.LoadFromStream(out);
              } else {
                load.LoadFromText(reply);
              }
              floorRows = load.RecordCount();
              return -1.0;
            },
            [&] {
              curlBytes = CurlPost(curl, sqlUrl, body).size();
              return -1.0;
            }});
    if (rows < 100000 || rows != floorRows) {
      std::fprintf(stderr, "bench_data_webserver: %d rows by SendSQL, %d by the floor\n", rows,
                   floorRows);
      return 1;
    }
    if (curlBytes == 0) {
      Unmeasured("bench_data_webserver", vsCurl, "curl's transfer failed");
      return 1;
    }
    if (Wanted(name)) Line(name, t[0], "ms", compressed ? "curl+inflate+load" : "curl+load", t[1], 1.2);
    // Compressed, the module also inflates what curl only receives.
    if (Wanted(vsCurl.c_str())) Line(vsCurl, t[0], "ms", "curl", t[2], compressed ? 1.2 : 1.1);
  }
  if (Wanted("webserver-select-plain")) {
    // Time to the first bytes of the plain reply, and to its end.
    const std::string body = EncodeFormBody({"z=false", "db=" + dsn, "u=" + user, "p=" + password,
                                             "q=" + ds.InlineParams(sql)});
    std::string reply = CurlPost(curl, url + "/ixirwebserver.dll/sql", body);
    double first = 0, total = 0;
    curl_easy_getinfo(curl, CURLINFO_STARTTRANSFER_TIME, &first);
    curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME, &total);
    std::printf("# webserver-select-plain first bytes after %.1f ms of %.1f ms\n", first * 1000, total * 1000);
    // zlib's levels on the same bytes: what the compressed reply costs.
    for (int level : {1, 2, 6}) {
      size_t packed = 0;
      const std::vector<TSpread> z = Interleave(5, {[&] {
        uLongf n = compressBound(static_cast<uLong>(reply.size()));
        std::string out(n, '\0');
        compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(reply.data()),
                  static_cast<uLong>(reply.size()), level);
        packed = n;
        return -1.0;
      }});
      std::printf("# webserver-select zlib level %d: %.1f ms (median %.1f), %zu of %zu bytes\n", level,
                  z[0].min, z[0].median, packed, reply.size());
    }
  }
  std::printf("# webserver-select server peak memory: %.1f MB\n", PeakMemory(server.Pid()) / 1e6);
  curl_easy_cleanup(curl);
  curl_global_cleanup();
  std::printf("# webserver-select reply sizes: plain %zu bytes, compressed %zu bytes (%.1f%%)\n",
              sizes[0], sizes[1], sizes[0] ? 100.0 * static_cast<double>(sizes[1]) / static_cast<double>(sizes[0]) : 0.0);
  std::fflush(stdout);
  return 0;
}
