// The screened sweeps against the plain sweeps, bit for bit. A workspace that
// is told Csym is symmetric and rho comes back unchanged screens its pairs; a
// default one evaluates every pair. Both run the same chains of calls (a cold
// start, then warm starts with new scalings, as the path estimator makes
// them) over a grid of sizes, penalties, caps and weights.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "check.h"
#include "path_kernels.h"

using zelvora::KernelWorkspace;

namespace {

// Cross-products of n observations of q variables in groups sharing a
// factor, so that fits have partners; symmetric bit for bit.
std::vector<double> grouped_cross(int q, int n, std::mt19937_64& rng) {
  std::normal_distribution<double> normal;
  std::vector<double> x(static_cast<std::size_t>(n) * q), factor(n);
  for (int j = 0; j < q; ++j) {
    if (j % 6 == 0)
      for (auto& f : factor) f = normal(rng);
    for (int i = 0; i < n; ++i) x[i + static_cast<std::size_t>(n) * j] = 0.7 * factor[i] + normal(rng);
  }
  return crossprod_columns(x, n, q);
}

struct Scaling {
  std::vector<double> wsqrt, ratio;
};

// Weights near 1 (or exactly 1) and ratios near sqrt(n / C(j, j)), drifting
// from call to call as the outer iterations make them.
Scaling scaling(const std::vector<double>& csym, int q, int n, bool unit, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> jitter(0.8, 1.25);
  Scaling s{std::vector<double>(q), std::vector<double>(q)};
  for (int j = 0; j < q; ++j) {
    const double w = unit ? 1.0 : jitter(rng);
    s.wsqrt[j] = std::sqrt(w);
    s.ratio[j] = std::sqrt((n / csym[j + static_cast<std::size_t>(q) * j]) * jitter(rng) / w);
  }
  return s;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

double largest_off_diagonal(const std::vector<double>& csym, int q) {
  double top = 0.0;
  for (int j = 0; j < q; ++j)
    for (int k = j + 1; k < q; ++k)
      top = std::max(top, std::fabs(csym[j + static_cast<std::size_t>(q) * k]));
  return top;
}

// The same chain of calls with a screening workspace and a plain one.
struct Twins {
  explicit Twins(int q) : rho_s(static_cast<std::size_t>(q) * q, 0.0), rho_p(rho_s) {
    screened.symmetric_csym = true;
    screened.rho_passed_back = true;
  }
  // Both calls; checks that they agree on the result and on rho.
  void call(const std::vector<double>& csym, const Scaling& s, int q, double lambda,
            int max_sweeps, bool warm) {
    const bool ok_s = zelvora::cd_parcor(csym.data(), s.wsqrt.data(), s.ratio.data(), q, lambda,
                                         max_sweeps, warm, rho_s.data(), count_s, screened);
    const bool ok_p = zelvora::cd_parcor(csym.data(), s.wsqrt.data(), s.ratio.data(), q, lambda,
                                         max_sweeps, warm, rho_p.data(), count_p, plain);
    CHECK(ok_s == ok_p);
    CHECK(same_bits(rho_s, rho_p));
  }
  KernelWorkspace screened, plain;
  std::vector<double> rho_s, rho_p;
  double count_s = 0.0, count_p = 0.0;
};

}  // namespace

TEST_CASE(screened_sweeps_give_the_bits_of_plain_sweeps) {
  const int n = 40;
  for (int q : {2, 3, 7, 30, 90}) {
    std::mt19937_64 rng(q);
    const std::vector<double> csym = grouped_cross(q, n, rng);
    const double top = largest_off_diagonal(csym, q);
    for (double fraction : {1.5, 0.6, 0.3, 0.12, 0.03})
      for (int max_sweeps : {1, 3, 1000})
        for (bool unit : {true, false}) {
          Twins twins(q);
          for (int call = 0; call < 6; ++call) {
            // Unit weights on the first call, as every penalty value starts.
            const Scaling s = scaling(csym, q, n, unit || call == 0, rng);
            twins.call(csym, s, q, fraction * top, max_sweeps, call > 0);
            CHECK_SAME(twins.count_s, twins.count_p);
          }
        }
  }
}

TEST_CASE(screened_sweeps_keep_the_bits_over_long_chains_of_unit_weights) {
  // Unit weights leave G unchanged from call to call, so columns are reused
  // across calls; pairs near the threshold join and leave within calls.
  const int n = 40;
  for (int q : {12, 30, 60}) {
    std::mt19937_64 rng(100 + q);
    const std::vector<double> csym = grouped_cross(q, n, rng);
    const double top = largest_off_diagonal(csym, q);
    for (double fraction : {0.5, 0.35, 0.2}) {
      Twins twins(q);
      for (int call = 0; call < 25; ++call)
        twins.call(csym, scaling(csym, q, n, true, rng), q, fraction * top, 2, call > 0);
    }
  }
}

TEST_CASE(screened_sweeps_start_again_after_a_changed_rho) {
  // A caller that changes rho between calls must not promise it back
  // unchanged; one that does not promise gets the plain results after any
  // change.
  const int q = 30, n = 40;
  std::mt19937_64 rng(11);
  const std::vector<double> csym = grouped_cross(q, n, rng);
  const Scaling s = scaling(csym, q, n, false, rng);
  KernelWorkspace screened, plain;
  screened.symmetric_csym = true;
  std::vector<double> rho_s(static_cast<std::size_t>(q) * q, 0.0), rho_p = rho_s;
  double count_s = 0.0, count_p = 0.0;
  const double lambda = 40.0;
  zelvora::cd_parcor(csym.data(), s.wsqrt.data(), s.ratio.data(), q, lambda, 1000, false,
                     rho_s.data(), count_s, screened);
  zelvora::cd_parcor(csym.data(), s.wsqrt.data(), s.ratio.data(), q, lambda, 1000, false,
                     rho_p.data(), count_p, plain);
  // a new pair (0, 29), symmetric, outside the last call's partners
  for (auto* rho : {&rho_s, &rho_p}) (*rho)[29] = (*rho)[29 * q] = 0.25;
  CHECK(zelvora::cd_parcor(csym.data(), s.wsqrt.data(), s.ratio.data(), q, lambda, 1000, true,
                           rho_s.data(), count_s, screened) ==
        zelvora::cd_parcor(csym.data(), s.wsqrt.data(), s.ratio.data(), q, lambda, 1000, true,
                           rho_p.data(), count_p, plain));
  CHECK(same_bits(rho_s, rho_p));
  CHECK_SAME(count_s, count_p);
}

TEST_CASE(screened_sweeps_keep_the_bits_along_the_outer_iterations_of_a_path) {
  // The estimator's own alternation at a few hundred variables: the scalings
  // change little from call to call, so the bounds and screens of one call
  // carry over to the next and columns are recomputed only where they have
  // become loose, some of them while a block is being screened. (At smaller
  // penalties the start is too dense to screen.)
  const int q = 320, n = 60;
  std::mt19937_64 rng(7);
  const std::vector<double> csym = grouped_cross(q, n, rng);
  const double top = largest_off_diagonal(csym, q);
  for (double fraction : {0.8, 0.6}) {
    Twins twins(q);
    std::vector<double> sig(q), weights(q, 1.0), sig_new(q), weights_new(q), rss(q);
    for (int j = 0; j < q; ++j) sig[j] = n / csym[j + static_cast<std::size_t>(q) * j];
    for (int outer = 0; outer < 8; ++outer) {
      Scaling s{std::vector<double>(q), std::vector<double>(q)};
      for (int j = 0; j < q; ++j) {
        s.wsqrt[j] = std::sqrt(weights[j]);
        s.ratio[j] = std::sqrt(sig[j] / weights[j]);
      }
      twins.call(csym, s, q, fraction * top, 1000, outer > 0);
      CHECK_SAME(twins.count_s, twins.count_p);
      zelvora::compute_rss(csym.data(), twins.rho_p.data(), sig.data(), q, rss.data(),
                           twins.plain);
      for (int j = 0; j < q; ++j) sig_new[j] = n / rss[j];
      zelvora::update_weights(zelvora::Weighting::kDegree, sig_new.data(), twins.rho_p.data(), q, weights_new.data(),
                              twins.plain);
      sig.swap(sig_new);
      weights.swap(weights_new);
    }
  }
}
