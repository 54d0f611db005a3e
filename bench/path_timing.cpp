// Whole-path timing through fit_path, the core's entry point behind
// zelvora_path(), which any tree's src/ provides alike; built with the
// package's compiler and flags (bench/core_refactor.sh):
//   path_timing q1 q2 ...
// For each q: the kernel benchmark's simulated data (n = 250), 10 penalties
// from about the top of the grid down to a third of it, degree weights, the
// routine's default caps and tolerance. Prints seconds per path, the fastest
// of 3 runs, and the pair updates of the path.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_data.h"
#include "path.h"

int main(int argc, char** argv) {
  std::printf("%6s %10s %14s\n", "q", "path_s", "updates");
  for (int a = 1; a < argc; ++a) {
    const int q = std::atoi(argv[a]);
    const int n = 250;
    std::mt19937_64 rng(q);
    const std::vector<double> csym = simulated_cross(q, n, rng);
    double top = 0.0;
    for (int j = 0; j < q; ++j)
      for (int k = j + 1; k < q; ++k)
        top = std::max(top, std::fabs(csym[j + static_cast<std::size_t>(q) * k]));
    const int n_lambda = 10;
    std::vector<double> lambdas(n_lambda);
    for (int l = 0; l < n_lambda; ++l) lambdas[l] = 2.0 * top * std::pow(10.0, -l / 18.0);
    const std::size_t qs = static_cast<std::size_t>(q), nl = n_lambda;
    std::vector<double> parcor(qs * qs * nl), sig(qs * nl), f(qs * nl), rss(qs * nl), total(nl);
    std::vector<int> deg(qs * nl), outer(nl), capped(nl);
    const zelvora::PathSettings settings{n, zelvora::Weighting::kDegree, 100, 1000, 1e-6};
    const zelvora::PathOutput out{parcor.data(), sig.data(),   f.data(),     rss.data(),
                                  deg.data(),    total.data(), outer.data(), capped.data()};
    const std::vector<double> t = fastest_interleaved(3, {[&] {
      zelvora::fit_path(csym.data(), q, lambdas.data(), n_lambda, settings, out, [] {});
    }});
    double updates = 0.0;
    for (double u : total) updates += u;
    std::printf("%6d %10.3f %14.0f\n", q, t[0], updates);
  }
}
