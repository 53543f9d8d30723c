// Shared bits of the data component benchmarks: best-of timing, the figure
// line, and the bench run's environment.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace carvina::databench {

template <class F>
double BestSeconds(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    if (d.count() < best) best = d.count();
  }
  return best;
}

inline void Line(const char* name, double v, const char* unit, const char* anchor, double a,
                 double target) {
  std::printf("bench %s value=%.6g %s anchor=%s anchor_value=%.6g %s ratio=%.4f target=%g\n", name,
              v, unit, anchor, a, unit, v / a, target);
  std::fflush(stdout);
}

inline std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace carvina::databench
