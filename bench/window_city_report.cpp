// The city report of 50 cities of the 100 000-customer bench database,
// headless, from the printer button to the preview (pages prepared),
// against isql-fb running the same statement with its output to
// /dev/null, in the same run and on the same server.
//
// CARVINA_BENCH_DB names the seeded database; the credentials come from
// the CARVINA_FB_* variables of tests/fbserver.sh.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "bench/window_preview_clock.h"
#include "platform/ui/dialogs_recording.h"
#include "window/FormPrincipal.h"

using namespace carvina;
using carvina::bench::Env;

namespace {

template <class F>
double MedianSeconds(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  const std::string dsn = Env("CARVINA_BENCH_DB");
  const std::string user = Env("CARVINA_FB_USER");
  const std::string password = Env("CARVINA_FB_PASSWORD");
  if (dsn.empty() || user.empty()) {
    std::fprintf(stderr, "bench_window_city_report: CARVINA_BENCH_DB and CARVINA_FB_* not set\n");
    return 0;
  }
  TRecordingDialogs dialogs;
  SetDialogs(&dialogs);
  bench::InstallPreviewClock();

  auto* form = new TFormPrincipal();
  form->OnHostClosed = [] {};
  form->StartupSetCaption("Clientes Por Cidade");
  form->StartupSetDatabaseName(dsn);
  form->StartupSetCredentials(user, password);
  form->StartupConnect();
  form->StartupOpenCities();
  form->StartupShowPages();
  form->StartupRestartSalespersonTransaction();
  form->StartupOpenSalespersons();

  // Every city, then the first 50 of them into the list, as the user adds them.
  form->Edit1->TypeText("");
  form->Edit1->PressKey(vk::Return);
  form->Qry_Cidades->First();
  for (int i = 0; i < 50 && !form->Qry_Cidades->Eof(); ++i) {
    form->FlatSpeedButton3->Click();
    form->Qry_Cidades->Next();
  }
  if (form->ListBox1->Items().Count() < 50) {
    std::fprintf(stderr, "bench_window_city_report: fewer than 50 cities\n");
    return 1;
  }

  const int runs = 5;
  form->FlatSpeedButton2->Click();  // warm-up: the server's cache, our first allocations
  const int before = bench::PreviewCount();
  double ours = MedianSeconds(runs, [&] { form->FlatSpeedButton2->Click(); });
  const int rows = form->Qry_Clientes->RecordCount();
  const int pages = bench::LastPreviewPages();
  const std::string sql = form->Qry_Clientes->SQL().Text();
  const bool ok = bench::PreviewCount() - before == runs && dialogs.Records().empty();
  delete form;
  SetDialogs(nullptr);
  if (!ok) {
    std::fprintf(stderr, "bench_window_city_report: the report did not reach the preview\n");
    return 1;
  }

  // isql reads the credentials from the environment, so they appear in no
  // command line.
  char script[] = "/tmp/bench_window_city_XXXXXX";
  int fd = mkstemp(script);
  if (fd < 0) return 1;
  const std::string text = "OUTPUT /dev/null;\n" + sql + ";\n";
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 1;
  close(fd);
  setenv("ISC_USER", user.c_str(), 1);
  setenv("ISC_PASSWORD", password.c_str(), 1);
  const std::string cmd = "isql-fb -q -i " + std::string(script) + " '" + dsn + "'";
  int status = std::system(cmd.c_str());  // warm-up as above
  double isql = MedianSeconds(runs, [&] { status = std::system(cmd.c_str()); });
  unlink(script);
  if (status != 0) {
    std::fprintf(stderr, "bench_window_city_report: isql status %d\n", status);
    return 1;
  }
  std::fprintf(stderr, "bench_window_city_report: %d rows, %d pages\n", rows, pages);
  std::printf(
      "bench city-report-50 value=%.6g ms anchor=isql-fb anchor_value=%.6g ms ratio=%.4f target=1.2\n",
      ours * 1000, isql * 1000, ours / isql);
  return 0;
}
