// Micro-benchmark of the coordinate-descent kernel ParcorDescent on its own, built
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
// in nanoseconds per pair update. Each is the fastest of repeated runs, and
// the runs are interleaved round by round: other jobs on the machine only ever
// add time, and the memory bandwidth they leave drifts over seconds, so every
// measurement sees the same spells of load as the others. Interleaving also
// keeps a measurement from finding its arrays still in the last-level cache
// from its own previous run, which made the streaming loops a third faster
// than streaming from memory.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "bench_data.h"
#include "parcor_descent.h"
#include "thresholds.h"

namespace {

// Plain loops streaming the bytes of a sweep with `moves` moved pairs
// contiguously, on arrays of the kernel's sizes: the memory limit.
class StreamLimit {
 public:
  StreamLimit(std::size_t pairs, std::size_t moves, std::size_t q)
      : pairs_(pairs), moves_(moves), q_(q), a_(pairs, 1.0), b_(pairs, 2.0), c_(pairs, 0.0),
        g_(q * q, 1e-3), d_(q * q, 0.0) {}

  void run() {
    double* __restrict cc = c_.data();
    const double* __restrict aa = a_.data();
    const double* __restrict bb = b_.data();
    for (std::size_t i = 0; i < pairs_; ++i) cc[i] = (aa[i] + bb[i]) + cc[i];
    for (std::size_t m = 0; m < moves_; ++m) {
      const std::size_t col = (m * 7919) % q_;  // columns all over the matrices
      double* __restrict dd = &d_[col * q_];
      const double* __restrict gg = &g_[col * q_];
      for (std::size_t i = 0; i < q_; ++i) dd[i] = gg[i] * 1e-9 + dd[i];
    }
  }

  // Reads the results, so that the compiler keeps the loops.
  bool plausible() const { return c_[pairs_ / 2] >= 0.0 && d_[q_] >= 0.0; }

 private:
  std::size_t pairs_, moves_, q_;
  std::vector<double> a_, b_, c_, g_, d_;
};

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

    // Every pair evaluated, and screened as the path estimator runs it (Csym
    // is symmetric bit for bit here).
    zelvora::ParcorDescent ws(csym.data(), q, zelvora::Screening::kOff);
    zelvora::ParcorDescent screening(csym.data(), q);
    std::vector<double> rho, before;
    double count = 0.0;
    auto call = [&](zelvora::ParcorDescent& w, int sweeps) {
      w.zero_rho();
      count = 0.0;
      w.descend(wsqrt.data(), ratio.data(), lambda, sweeps, false, count);
    };
    // Moves of the 6th sweep: each pair is updated once per sweep, so a pair
    // moved exactly when its value differs from the one after 5 sweeps.
    call(ws, 5);
    before.assign(ws.rho(), ws.rho() + qq);
    call(ws, 6);
    rho.assign(ws.rho(), ws.rho() + qq);
    std::size_t moves = 0;
    for (int j = 0; j < q; ++j)
      for (int k = j + 1; k < q; ++k) {
        const std::size_t at = k + static_cast<std::size_t>(q) * j;
        moves += !(rho[at] == before[at]);
      }
    StreamLimit stream_limit(static_cast<std::size_t>(pairs), moves, static_cast<std::size_t>(q));
    // A sweep is the difference of two calls that share their set-up, so it
    // takes enough rounds to find each call's undisturbed time.
    const std::vector<double> t = fastest_interleaved(
        q >= 2000 ? 7 : 15, {[&] { call(ws, 6); }, [&] { call(ws, 2); },
                             [&] { call(screening, 6); }, [&] { call(screening, 2); },
                             [&] { stream_limit.run(); }, [&] { call(ws, 1000); }});
    if (!stream_limit.plausible()) std::printf("unexpected\n");
    const double one_sweep = (t[0] - t[1]) / 4.0;
    const double screened_sweep = (t[2] - t[3]) / 4.0;
    const double stream = t[4], cold = t[5];
    // The last task was the cold start to convergence: rho and count are its.
    rho.assign(ws.rho(), ws.rho() + qq);
    long edges = 0;
    for (int j = 0; j < q; ++j)
      for (int k = j + 1; k < q; ++k)
        edges += std::fabs(rho[k + static_cast<std::size_t>(q) * j]) > zelvora::kEdgeThreshold;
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
