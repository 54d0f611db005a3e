// Micro-benchmark of the coordinate-descent kernel cd_parcor on its own, built
// with the package's compiler flags (bench/run.sh):
//   kernel_bench q1 q2 ...
// For each q: simulated standardised data (n = 250, blocks of correlated
// variables), a penalty that keeps about two partners per variable, then
//  - sweep:  one sweep in the middle of a cold-start call (a call capped at 6
//            sweeps minus one capped at 2, over 4, which isolates the sweeps
//            from the set-up); `moves` counts the pairs that the 6th sweep
//            moved,
//  - stream: plain loops streaming contiguously the bytes that sweep moves
//            through memory: 32 per pair update (D(j,k) and D(k,j) read,
//            rho(k,j) read and written) and, for every pair (j, k) that moved,
//            column k of D updated as D(c, k) += G(c, j) * step (24 bytes an
//            entry; column j of the row stays in cache),
//  - screened: the same sweep with a workspace that screens its pairs, as the
//            path estimator runs it,
//  - cold:   a whole cold-start call to convergence, set-up and moves included,
// in nanoseconds per pair update (fastest of repeated runs: other jobs on the
// machine only ever add time, to the kernel and the streaming loops alike).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "path_kernels.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

template <class F>
double fastest_seconds(int reps, F&& f) {
  double fastest = HUGE_VAL;
  for (int r = 0; r < reps; ++r) {
    const auto t0 = Clock::now();
    f();
    fastest = std::min(fastest, seconds_since(t0));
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

// The streaming limit of a sweep with `moves` moved pairs, on arrays of the
// kernel's sizes.
double stream_seconds(std::size_t pairs, std::size_t moves, std::size_t q, int reps) {
  std::vector<double> a(pairs, 1.0), b(pairs, 2.0), c(pairs, 0.0);
  std::vector<double> g(q * q, 1e-3), d(q * q, 0.0);
  const double t = fastest_seconds(reps, [&] {
    double* __restrict cc = c.data();
    const double* __restrict aa = a.data();
    const double* __restrict bb = b.data();
    for (std::size_t i = 0; i < pairs; ++i) cc[i] = (aa[i] + bb[i]) + cc[i];
    for (std::size_t m = 0; m < moves; ++m) {
      const std::size_t col = (m * 7919) % q;  // columns all over the matrices
      double* __restrict dd = &d[col * q];
      const double* __restrict gg = &g[col * q];
      for (std::size_t i = 0; i < q; ++i) dd[i] = gg[i] * 1e-9 + dd[i];
    }
  });
  if (c[pairs / 2] < 0.0 || d[q] < 0.0) std::printf("unexpected\n");  // keeps the loops
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("%6s %8s %8s %10s %10s %8s %12s %8s %10s %8s\n", "q", "edges", "moves",
              "sweep_ns", "stream_ns", "ratio", "screened_ns", "ratio", "cold_ns", "sweeps");
  for (int a = 1; a < argc; ++a) {
    const int q = std::atoi(argv[a]);
    const int n = 250;
    std::mt19937_64 rng(q);
    const std::vector<double> csym = simulated_cross(q, n, rng);
    std::vector<double> wsqrt(q, 1.0), ratio(q);
    double top = 0.0;
    for (int j = 0; j < q; ++j) {
      ratio[j] = std::sqrt(n / csym[j + static_cast<std::size_t>(q) * j]);
      for (int k = j + 1; k < q; ++k)
        top = std::max(top, std::fabs(csym[j + static_cast<std::size_t>(q) * k]));
    }
    const double lambda = 2.0 * top * 0.35;
    const std::size_t qq = static_cast<std::size_t>(q) * q;
    const double pairs = 0.5 * q * (q - 1.0);
    // A sweep is the difference of two calls that share their set-up, so it
    // takes enough runs to find each call's undisturbed time.
    const int reps = q >= 2000 ? 7 : 15;

    zelvora::KernelWorkspace ws;
    std::vector<double> converged(qq, 0.0);
    double count = 0.0;
    const double cold = fastest_seconds(reps, [&] {
      std::fill(converged.begin(), converged.end(), 0.0);
      count = 0.0;
      zelvora::cd_parcor(csym.data(), wsqrt.data(), ratio.data(), q, lambda, 1000, false,
                         converged.data(), count, ws);
    });
    long edges = 0;
    for (int j = 0; j < q; ++j)
      for (int k = j + 1; k < q; ++k)
        edges += std::fabs(converged[k + static_cast<std::size_t>(q) * j]) > 1e-6;

    std::vector<double> rho(qq), before(qq);
    double ignored = 0.0;
    auto capped_call = [&](zelvora::KernelWorkspace& w, int sweeps) {
      return fastest_seconds(reps, [&] {
        std::fill(rho.begin(), rho.end(), 0.0);
        zelvora::cd_parcor(csym.data(), wsqrt.data(), ratio.data(), q, lambda, sweeps, false,
                           rho.data(), ignored, w);
      });
    };
    const double one_sweep = (capped_call(ws, 6) - capped_call(ws, 2)) / 4.0;
    // The same with the screened sweeps, which the path estimator uses: Csym
    // is symmetric bit for bit here.
    zelvora::KernelWorkspace screening;
    screening.symmetric_csym = true;
    const double screened_sweep = (capped_call(screening, 6) - capped_call(screening, 2)) / 4.0;
    // Moves of the 6th sweep: each pair is updated once per sweep, so a pair
    // moved exactly when its value differs from the one after 5 sweeps.
    capped_call(ws, 5);
    before = rho;
    capped_call(ws, 6);
    std::size_t moves = 0;
    for (int j = 0; j < q; ++j)
      for (int k = j + 1; k < q; ++k) {
        const std::size_t at = k + static_cast<std::size_t>(q) * j;
        moves += !(rho[at] == before[at]);
      }
    const double stream =
        stream_seconds(static_cast<std::size_t>(pairs), moves, static_cast<std::size_t>(q), reps);
    std::printf("%6d %8ld %8zu %10.2f %10.2f %8.2f %12.2f %8.2f %10.2f %8.0f\n", q, edges,
                moves, 1e9 * one_sweep / pairs, 1e9 * stream / pairs, one_sweep / stream,
                1e9 * screened_sweep / pairs, screened_sweep / stream, 1e9 * cold / count,
                count / pairs);
  }
  std::printf("ns per pair update. sweep: one sweep in the middle of a cold start, evaluating "
              "every pair, the 6th of which moves `moves` pairs;\nstream: the same bytes "
              "streamed contiguously; ratio = sweep / stream;\nscreened: the same sweep as the "
              "path estimator runs it, evaluating exactly only the pairs that can move;\n"
              "cold: a whole cold-start call evaluating every pair (set-up and all its sweeps); "
              "sweeps: sweeps of that call.\n");
}
