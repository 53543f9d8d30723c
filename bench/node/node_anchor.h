// Calling the node-firebird anchor (bench/node/run.sh) from a C++ benchmark.
// The script reads CARVINA_BENCH_DB, CARVINA_FB_USER and CARVINA_FB_PASSWORD
// from the environment, installs its package on first use and prints
//   node-firebird MS ROWS
// (best of 3 runs, connect to disconnect, every row and blob fetched).
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace carvina::bench {

struct NodeFetch {
  double ms = 0;
  long long rows = 0;
};

// Extra fetch.js options (e.g. "--no-blobs") go in `options`, already quoted.
inline std::optional<NodeFetch> node_fetch(std::string_view sql, std::string_view options = {}) {
#ifdef CARVINA_NODE_RUN
  std::string cmd = "'" CARVINA_NODE_RUN "' ";
  cmd += options;
  cmd += " -- '";
  for (char c : sql) {
    if (c == '\'') cmd += "'\\''";
    else cmd += c;
  }
  cmd += "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::optional<NodeFetch> out;
  char line[256];
  while (std::fgets(line, sizeof line, p)) {
    NodeFetch f;
    if (std::sscanf(line, "node-firebird %lf %lld", &f.ms, &f.rows) == 2) out = f;
  }
  if (::pclose(p) != 0) return std::nullopt;
  return out;
#else
  (void)sql;
  (void)options;
  return std::nullopt;
#endif
}

}  // namespace carvina::bench
