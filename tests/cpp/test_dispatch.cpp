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
#include "path.h"
#include "parcor_descent.h"

namespace {

#if ZELVORA_AVX2_DISPATCH
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Cross-products of 3q observations of q variables sharing a few factors, with
// scales spread over two orders of magnitude; symmetric bit for bit.
std::vector<double> cross_products(int q, std::mt19937_64& rng) {
  const int n = 3 * q;
  std::normal_distribution<double> normal;
  std::vector<double> x(static_cast<std::size_t>(n) * q), factor(n);
  for (int j = 0; j < q; ++j) {
    if (j % 5 == 0)
      for (auto& f : factor) f = normal(rng);
    const double scale = std::pow(10.0, (j % 7) / 3.0);
    for (int i = 0; i < n; ++i)
      x[i + static_cast<std::size_t>(n) * j] = scale * (0.6 * factor[i] + normal(rng));
  }
  return crossprod_columns(x, n, q);
}

struct PathResult {
  std::vector<double> parcor, sig, f, rss, total;
  std::vector<int> deg, outer, capped;
  bool operator==(const PathResult& o) const {
    return same_bits(parcor, o.parcor) && same_bits(sig, o.sig) && same_bits(f, o.f) &&
           same_bits(rss, o.rss) && same_bits(total, o.total) && deg == o.deg &&
           outer == o.outer && capped == o.capped;
  }
};

PathResult fit(const std::vector<double>& c0, int q, const std::vector<double>& lambdas,
               int f_type) {
  const std::size_t qs = static_cast<std::size_t>(q), nl = lambdas.size();
  PathResult r{std::vector<double>(qs * qs * nl), std::vector<double>(qs * nl),
               std::vector<double>(qs * nl), std::vector<double>(qs * nl),
               std::vector<double>(nl), std::vector<int>(qs * nl), std::vector<int>(nl),
               std::vector<int>(nl)};
  const zelvora::PathSettings s{3 * q, zelvora::weighting_from_code(f_type), 10, 200, 1e-6};
  const zelvora::PathOutput out{r.parcor.data(), r.sig.data(),   r.f.data(),
                                r.rss.data(),    r.deg.data(),   r.total.data(),
                                r.outer.data(),  r.capped.data()};
  zelvora::fit_path(c0.data(), q, lambdas.data(), static_cast<int>(nl), s, out, [] {});
  return r;
}

// Penalties from above the largest scaled cross-product down to a dense fit.
std::vector<double> penalty_grid(const std::vector<double>& c0, int q) {
  double top = 0.0;
  for (int j = 0; j < q; ++j)
    for (int k = j + 1; k < q; ++k)
      top = std::max(top, std::fabs(c0[j + static_cast<std::size_t>(q) * k]));
  std::vector<double> grid;
  for (double e = 0.3; e >= -2.0; e -= 0.46) grid.push_back(top * std::pow(10.0, e));
  return grid;
}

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
      const auto [dispatched, baseline] = both_builds([&] { return fit(c0, q, lambdas, f_type); });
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
