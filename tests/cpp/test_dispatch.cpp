// The AVX2 and the baseline builds of the hot loops, bit for bit: whole path
// fits (screened sweeps) and plain coordinate descent, run once with the
// dispatch free to pick AVX2 and once forced to the baseline, over sizes
// below, at and above the 64 columns of a block, every weighting and a
// penalty grid from empty to dense. Skipped, with a note, where the CPU has
// no AVX2 or the build has no dispatch.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "check.h"
#include "kernel_common.h"
#include "parcor_descent.h"
#include "path_fits.h"

namespace {

#if ZELVORA_AVX2_DISPATCH
using namespace path_fits;

// Plain descent (every pair evaluated), cold then warm
// with the rho it left, as the outer iterations call it.
std::vector<double> plain_descent(const std::vector<double>& c0, int q, double lambda,
                                  double& n_updates) {
  std::vector<double> wsqrt(q), ratio(q);
  for (int j = 0; j < q; ++j) {
    wsqrt[j] = std::sqrt(0.5 + (j % 3) * 0.5);
    ratio[j] = std::sqrt((3.0 * q / c0[j + static_cast<std::size_t>(q) * j]) / (wsqrt[j] * wsqrt[j]));
  }
  zelvora::ParcorDescent descent(c0.data(), q, zelvora::Screening::kOff);
  for (bool warm : {false, true})
    descent.descend(wsqrt.data(), ratio.data(), lambda, 100, warm, n_updates);
  return std::vector<double>(descent.rho(), descent.rho() + c0.size());
}

// Runs f once as dispatched and once on the baseline; restores the dispatch.
template <typename F>
auto both_builds(F f) {
  zelvora::kernel::baseline_forced() = false;
  auto dispatched = f();
  zelvora::kernel::baseline_forced() = true;
  auto baseline = f();
  zelvora::kernel::baseline_forced() = false;
  return std::make_pair(dispatched, baseline);
}
#endif

}  // namespace

TEST_CASE(avx2_and_baseline_builds_give_the_same_paths) {
#if ZELVORA_AVX2_DISPATCH
  if (!zelvora::kernel::cpu_has_avx2()) {
    std::printf("  skipped avx2_and_baseline_builds_give_the_same_paths: the CPU has no AVX2\n");
    return;
  }
  std::mt19937_64 rng(20261218);
  for (int q : {5, 63, 64, 65, 130, 257}) {
    const std::vector<double> c0 = cross_products(q, rng);
    const std::vector<double> lambdas = penalty_grid(c0, q);
    for (int f_type : {0, 1, 2}) {
      const auto [dispatched, baseline] =
          both_builds([&] { return fit(c0, q, lambdas, settings(q, f_type)); });
      if (!(dispatched == baseline)) std::printf("  q = %d, f_type = %d differ\n", q, f_type);
      CHECK(dispatched == baseline);
    }
    for (double lambda : {lambdas[1], lambdas[3], lambdas.back()}) {
      double updates_dispatched = 0.0, updates_baseline = 0.0;
      const auto [dispatched, baseline] = both_builds([&] {
        double& count = zelvora::kernel::baseline_forced() ? updates_baseline : updates_dispatched;
        return plain_descent(c0, q, lambda, count);
      });
      CHECK(same_bits(dispatched, baseline));
      CHECK(updates_dispatched == updates_baseline && updates_dispatched > 0.0);
    }
  }
#else
  std::printf("  skipped avx2_and_baseline_builds_give_the_same_paths: no AVX2 dispatch in this build\n");
#endif
}
