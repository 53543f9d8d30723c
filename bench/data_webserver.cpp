// SendSQL of SELECT * FROM CLIENTES (the bench database's 100 000
// customers) through xir-webserver, plain and compressed, against the
// floor of the same run: libcurl posting the same body and taking the
// reply into memory, zlib inflating it (compressed), and our packet load.
#include <curl/curl.h>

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
  Figures(argc, argv, true, {"webserver-select-plain", "webserver-select-compressed"});
  if (!AnyWanted({"webserver-select-plain", "webserver-select-compressed"})) return 0;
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
    if (!Wanted(name)) continue;
    int rows = 0, floorRows = 0;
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
            }});
    if (rows < 100000 || rows != floorRows) {
      std::fprintf(stderr, "bench_data_webserver: %d rows by SendSQL, %d by the floor\n", rows,
                   floorRows);
      return 1;
    }
    Line(name, t[0], "ms", compressed ? "curl+inflate+load" : "curl+load", t[1], 1.2);
  }
  curl_easy_cleanup(curl);
  curl_global_cleanup();
  std::printf("# webserver-select reply sizes: plain %zu bytes, compressed %zu bytes (%.1f%%)\n",
              sizes[0], sizes[1], sizes[0] ? 100.0 * static_cast<double>(sizes[1]) / static_cast<double>(sizes[0]) : 0.0);
  std::fflush(stdout);
  return 0;
}
