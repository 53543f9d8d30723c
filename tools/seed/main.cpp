// xir-seed: makes a demo database of the host's tables with made-up
// Brazilian customers, salespersons, routes and orders.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <unistd.h>

#include "platform/ib/ibdatabase.h"
#include "tools/seed/seed_db.h"

using namespace carvina;

namespace {

const char* const kUsage =
    "usage: xir-seed --database DB [--customers N] [--orders-per-customer M]\n"
    "                [--user U --password P] [--seed S] [--replace] [--quiet]\n"
    "  DB is what the Firebird client attaches to, e.g. 127.0.0.1/3050:/data/demo.fdb.\n"
    "  Without --user/--password, ISC_USER and ISC_PASSWORD are used.\n";

long long Number(const std::string& option, const std::string& text, long long min, long long max) {
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max)
    throw ESeedError(option + ": not a number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ": " + text);
  return v;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

int main(int argc, char** argv) {
  std::string database, user = Env("ISC_USER"), password = Env("ISC_PASSWORD");
  TSeedSettings settings;
  bool replace = false, quiet = false;
  try {
    for (int i = 1; i < argc; ++i) {
      std::string a = argv[i];
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw ESeedError(a + " needs a value");
        return argv[++i];
      };
      if (a == "--database") database = value();
      else if (a == "--customers") settings.Customers = static_cast<int>(Number(a, value(), 1, 10000000));
      else if (a == "--orders-per-customer")
        settings.OrdersPerCustomer = static_cast<int>(Number(a, value(), 0, 1000));
      else if (a == "--user") user = value();
      else if (a == "--password") password = value();
      else if (a == "--seed") settings.Seed = static_cast<uint64_t>(Number(a, value(), 0, (1ll << 62)));
      else if (a == "--replace") replace = true;
      else if (a == "--quiet") quiet = true;
      else if (a == "--help" || a == "-h") {
        std::cout << kUsage;
        return 0;
      } else throw ESeedError("unknown option: " + a);
    }
    if (database.empty()) throw ESeedError("--database is required");
    if (user.empty()) throw ESeedError("no user: give --user or set ISC_USER");
    if (static_cast<long long>(settings.Customers) * settings.OrdersPerCustomer > 2000000000ll)
      throw ESeedError("too many orders for INTEGER codes");
  } catch (const ESeedError& e) {
    std::cerr << "xir-seed: " << e.Message() << "\n" << kUsage;
    return 2;
  }

  const bool onTerminal = ::isatty(STDERR_FILENO) == 1;
  bool progressOpen = false;  // a \r line on the terminal still wants its line end
  try {
    settings.Today = Date();
    auto t0 = std::chrono::steady_clock::now();
    CreateSeedDatabase(database, user, password, replace);
    TIBDatabase db;
    db.SetDatabaseName(database);
    db.Params().Add("user_name=" + user);
    db.Params().Add("password=" + password);
    db.Params().Add("lc_ctype=WIN1252");
    db.SetConnected(true);
    TSeedGenerator gen(settings);
    // On a terminal the count is rewritten in place; in a log or a pipe
    // each table gets one line with its final count.
    std::string table;
    long long tableRows = 0;
    auto flushTable = [&] {
      if (quiet || table.empty()) return;
      if (onTerminal) std::fprintf(stderr, "\n");
      else std::fprintf(stderr, "xir-seed: %s %lld\n", table.c_str(), tableRows);
      progressOpen = false;
    };
    TSeedCounts n = FillSeedDatabase(db, gen, 10000, [&](const char* name, long long rows) {
      if (quiet) return;
      if (table != name) {
        flushTable();
        table = name;
      }
      tableRows = rows;
      if (onTerminal) {
        std::fprintf(stderr, "\rxir-seed: %s %lld", name, rows);
        progressOpen = true;
      }
    });
    flushTable();
    db.SetConnected(false);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("xir-seed: %s: %lld customers, %lld salespersons, %lld route cities, %lld orders in %.1f s\n",
                database.c_str(), n.Customers, n.Salespersons, n.Routes, n.Orders, s);
  } catch (const Exception& e) {
    if (progressOpen) std::cerr << "\n";
    std::cerr << "xir-seed: " << e.Message() << "\n";
    return 1;
  }
  return 0;
}
