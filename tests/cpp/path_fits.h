// Whole path fits for the C++ tests: simulated cross-products, a grid of
// penalties, and fit_path() with its outputs gathered so that two fits
// compare bit for bit.
#ifndef ZELVORA_TEST_PATH_FITS_H
#define ZELVORA_TEST_PATH_FITS_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "check.h"
#include "path.h"

namespace path_fits {

inline bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Cross-products of 3q observations of q variables sharing a few factors, with
// scales spread over two orders of magnitude; symmetric bit for bit.
inline std::vector<double> cross_products(int q, std::mt19937_64& rng) {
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

// Penalties from above the largest cross-product down to a dense fit.
inline std::vector<double> penalty_grid(const std::vector<double>& c0, int q) {
  double top = 0.0;
  for (int j = 0; j < q; ++j)
    for (int k = j + 1; k < q; ++k)
      top = std::max(top, std::fabs(c0[j + static_cast<std::size_t>(q) * k]));
  std::vector<double> grid;
  for (double e = 0.3; e >= -2.0; e -= 0.46) grid.push_back(top * std::pow(10.0, e));
  return grid;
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

// The settings of the tests' fits: 3q observations, up to 10 outer
// iterations of up to 200 sweeps, tolerance 1e-6.
inline zelvora::PathSettings settings(int q, int f_type) {
  return {3 * q, zelvora::weighting_from_code(f_type), 10, 200, 1e-6};
}

// fit_path() into fresh outputs. "ParCor" starts as NaN, as the routine
// leaves it unfilled: every slab must be written in full.
inline PathResult fit(const std::vector<double>& c0, int q, const std::vector<double>& lambdas,
                      const zelvora::PathSettings& s) {
  const std::size_t qs = static_cast<std::size_t>(q), nl = lambdas.size();
  PathResult r{std::vector<double>(qs * qs * nl, NAN), std::vector<double>(qs * nl),
               std::vector<double>(qs * nl),           std::vector<double>(qs * nl),
               std::vector<double>(nl),                std::vector<int>(qs * nl),
               std::vector<int>(nl),                   std::vector<int>(nl)};
  const zelvora::PathOutput out{r.parcor.data(), r.sig.data(),   r.f.data(),
                                r.rss.data(),    r.deg.data(),   r.total.data(),
                                r.outer.data(),  r.capped.data()};
  zelvora::fit_path(c0.data(), q, lambdas.data(), static_cast<int>(nl), s, out, [] {});
  return r;
}

}  // namespace path_fits

#endif
