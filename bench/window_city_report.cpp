// The city report of 50 cities of the 100 000-customer bench database,
// headless, from the printer button to the preview (pages prepared),
// against the floor of its statement (bench/direct_floor.c, reading the
// blobs as the module did in that report: serial, or over as many further
// attachments) and against isql-fb, the tool, running the same statement
// with every blob shown and its output to /dev/null (city-report-50-vs-isql),
// in the same rounds and on the same server.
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
#include "bench/direct_floor.h"
#include "bench/window_preview_clock.h"
#include "platform/ui/dialogs_recording.h"
#include "window/FormPrincipal.h"

using namespace carvina;
using carvina::bench::Env;


int main(int argc, char** argv) {
  bench::Figures(argc, argv, true, {"city-report-50", "city-report-50-vs-isql"});
  if (!bench::AnyWanted({"city-report-50", "city-report-50-vs-isql"})) return 0;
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

  const int rounds = 5;
  form->FlatSpeedButton2->Click();  // warm-up: the server's cache, our first allocations
  const int before = bench::PreviewCount();
  const std::string sql = form->Qry_Clientes->SQL().Text();

  // isql reads the credentials from the environment, so they appear in no
  // command line.
  char script[] = "/tmp/bench_window_city_XXXXXX";
  int fd = mkstemp(script);
  if (fd < 0) return 1;
  const std::string text = "SET BLOB ALL;\nOUTPUT /dev/null;\n" + sql + ";\n";
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 1;
  close(fd);
  setenv("ISC_USER", user.c_str(), 1);
  setenv("ISC_PASSWORD", password.c_str(), 1);
  const std::string cmd = "isql-fb -q -ch WIN1252 -i " + std::string(script) + " '" + dsn + "'";
  int status = std::system(cmd.c_str());  // warm-up as above
  long oursSends = -1, isqlSends = -1, floorSends = -1;
  int readers = -1;  // the further attachments of the report's fetch
  auto ours = [&] {
    const long sends0 = bench::Sends(), connects0 = bench::Connects();
    form->FlatSpeedButton2->Click();
    if (oursSends < 0 && sends0 >= 0) oursSends = bench::Sends() - sends0;
    if (connects0 >= 0) readers = static_cast<int>(bench::Connects() - connects0);
    return -1.0;
  };
  if (bench::Connects() < 0) {
    bench::Unmeasured("bench_window_city_report", "city-report-50", "no connect count (run through ./run bench)");
    return 1;
  }
  ours();  // the readers the report's fetch takes, for the floor
  long floorRows = 0, floorBlobs = 0;
  int floorStatus = 0;
  char err[512] = "";
  auto floor = [&] {
    const long sends0 = bench::Sends();
    floorStatus |= carvina_direct_floor_readers(dsn.c_str(), user.c_str(), password.c_str(), sql.c_str(),
                                                std::max(readers, 0), &floorRows, &floorBlobs, err, sizeof err);
    if (floorSends < 0 && sends0 >= 0) floorSends = bench::Sends() - sends0;
    return -1.0;
  };
  auto isql = [&] {
    if (isqlSends < 0) isqlSends = bench::ChildSends([&] { status = std::system(cmd.c_str()); });
    else status = std::system(cmd.c_str());
    return -1.0;
  };
  const std::vector<bench::TSpread> t = bench::Interleave(rounds, {ours, floor, isql});
  unlink(script);
  const int rows = form->Qry_Clientes->RecordCount();
  const int pages = bench::LastPreviewPages();
  const bool ok = bench::PreviewCount() - before == rounds + 1 && dialogs.Records().empty();
  delete form;
  SetDialogs(nullptr);
  if (!ok) {
    std::fprintf(stderr, "bench_window_city_report: the report did not reach the preview\n");
    return 1;
  }
  if (status != 0) {
    std::fprintf(stderr, "bench_window_city_report: isql status %d\n", status);
    return 1;
  }
  if (floorStatus != 0 || floorRows != rows) {
    std::fprintf(stderr, "bench_window_city_report: floor %ld rows of %d: %s\n", floorRows, rows, err);
    return 1;
  }
  std::fprintf(stderr, "bench_window_city_report: %d rows, %ld blobs, %d pages, %d blob readers\n", rows,
               floorBlobs, pages, readers);
  if (bench::Wanted("city-report-50"))
    bench::Line("city-report-50", t[0], "ms", bench::FloorName(readers), t[1], 1.1,
                bench::SendsField(oursSends, floorSends));
  if (bench::Wanted("city-report-50-vs-isql"))
    bench::Line("city-report-50-vs-isql", t[0], "ms", "isql-fb", t[2], 1.0, bench::SendsField(oursSends, isqlSends));
  return 0;
}
