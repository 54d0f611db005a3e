// Shared by the core's C++ benchmarks: their simulated data and their timing
// of tasks interleaved round by round.
#ifndef ZELVORA_BENCH_DATA_H
#define ZELVORA_BENCH_DATA_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <functional>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Runs every task once per round, for `rounds` rounds; returns the fastest
// time of each.
std::vector<double> fastest_interleaved(int rounds, const std::vector<std::function<void()>>& tasks) {
  std::vector<double> fastest(tasks.size(), HUGE_VAL);
  for (int r = 0; r < rounds; ++r)
    for (std::size_t t = 0; t < tasks.size(); ++t) {
      const auto t0 = Clock::now();
      tasks[t]();
      fastest[t] = std::min(fastest[t], seconds_since(t0));
    }
  return fastest;
}

// Cross-products of n standardised observations of q variables, each block of
// 10 variables sharing a latent factor.
std::vector<double> simulated_cross(int q, int n, std::mt19937_64& rng) {
  std::normal_distribution<double> normal;
  std::vector<double> x(static_cast<std::size_t>(n) * q);
  std::vector<double> factor(n);
  for (int j = 0; j < q; ++j) {
    if (j % 10 == 0)
      for (auto& f : factor) f = normal(rng);
    double mean = 0.0, sq = 0.0;
    for (int i = 0; i < n; ++i) {
      const double v = 0.6 * factor[i] + normal(rng);
      x[i + static_cast<std::size_t>(n) * j] = v;
      mean += v;
    }
    mean /= n;
    for (int i = 0; i < n; ++i) {
      double& v = x[i + static_cast<std::size_t>(n) * j];
      v -= mean;
      sq += v * v;
    }
    const double scale = 1.0 / std::sqrt(sq / (n - 1));
    for (int i = 0; i < n; ++i) x[i + static_cast<std::size_t>(n) * j] *= scale;
  }
  std::vector<double> c(static_cast<std::size_t>(q) * q);
  for (int a = 0; a < q; ++a)
    for (int b = a; b < q; ++b) {
      double s = 0.0;
      const double* xa = &x[static_cast<std::size_t>(n) * a];
      const double* xb = &x[static_cast<std::size_t>(n) * b];
      for (int i = 0; i < n; ++i) s += xa[i] * xb[i];
      c[a + static_cast<std::size_t>(q) * b] = c[b + static_cast<std::size_t>(q) * a] = s;
    }
  return c;
}

}  // namespace

#endif
