// Edge cases of the coordinate descent that R cannot reach directly: its
// early exits, its strict stopping rule and its counting, and the start
// values of a cold start.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "check.h"
#include "parcor_descent.h"
#include "soft_threshold.h"

using zelvora::ParcorDescent;

namespace {

struct Problem {
  int q;
  std::vector<double> csym, wsqrt, ratio;
};

// q variables with unit weights and sig, a diagonal of 2 and a chain of
// cross-products 0.8 between neighbours.
Problem chain(int q) {
  Problem p{q, std::vector<double>(q * q, 0.0), std::vector<double>(q, 1.0),
            std::vector<double>(q, 1.0)};
  for (int i = 0; i < q; ++i) {
    p.csym[i + q * i] = 2.0;
    if (i + 1 < q) p.csym[i + q * (i + 1)] = p.csym[(i + 1) + q * i] = 0.8;
  }
  return p;
}

bool run(const Problem& p, double lambda, int max_sweeps, bool warm, std::vector<double>& rho,
         double& n_updates) {
  ParcorDescent descent(p.csym.data(), p.q);
  descent.set_rho(rho.data());
  const bool converged =
      descent.descend(p.wsqrt.data(), p.ratio.data(), lambda, max_sweeps, warm, n_updates);
  std::copy(descent.rho(), descent.rho() + rho.size(), rho.begin());
  return converged;
}

}  // namespace

TEST_CASE(descent_without_pairs_reports_by_its_cap) {
  for (int q = 0; q <= 1; ++q) {
    const Problem p = chain(q);
    for (int max_sweeps : {-1, 0, 1, 5}) {
      std::vector<double> rho(q * q, 7.0);
      double n_updates = 3.0;
      CHECK(run(p, 0.1, max_sweeps, true, rho, n_updates) == (max_sweeps >= 1));
      CHECK_SAME(n_updates, 3.0);
      if (q == 1) CHECK_SAME(rho[0], 0.0);
    }
  }
}

TEST_CASE(descent_without_sweeps_returns_the_start) {
  // with unit scalings and G = Csym the start of pair (0, 1) is S(2 * 0.8, 0.5) / 4
  const Problem p = chain(3);
  for (int max_sweeps : {0, -4}) {
    std::vector<double> rho(9, 5.0);
    double n_updates = 0.0;
    CHECK(!run(p, 0.5, max_sweeps, false, rho, n_updates));
    CHECK_SAME(n_updates, 0.0);
    CHECK_SAME(rho[0 + 3 * 1], (2.0 * 0.8 - 0.5) / 4.0);
    CHECK_SAME(rho[1 + 3 * 0], rho[0 + 3 * 1]);
    CHECK_SAME(rho[0 + 3 * 2], 0.0);
    for (int i = 0; i < 3; ++i) CHECK_SAME(rho[i + 3 * i], 0.0);
  }
}

TEST_CASE(descent_counts_every_pair_of_every_sweep) {
  const Problem p = chain(5);
  // a penalty above every |z|: all zero, one sweep that changes nothing
  std::vector<double> rho(25, 0.0);
  double n_updates = 1.0;
  CHECK(run(p, 10.0, 100, false, rho, n_updates));
  CHECK_SAME(n_updates, 11.0);
  for (double r : rho) CHECK_SAME(r, 0.0);
  // capped runs add exactly sweeps x q (q - 1) / 2
  for (int sweeps = 1; sweeps <= 3; ++sweeps) {
    std::vector<double> cold(25, 0.0);
    double count = 0.0;
    CHECK(!run(p, 0.0, sweeps, false, cold, count));
    CHECK_SAME(count, 10.0 * sweeps);
  }
}

TEST_CASE(descent_ignores_a_warm_diagonal) {
  const Problem p = chain(4);
  std::vector<double> plain(16, 0.0), with_diagonal(16, 0.0);
  plain[0 + 4 * 1] = plain[1 + 4 * 0] = 0.2;
  with_diagonal = plain;
  for (int i = 0; i < 4; ++i) with_diagonal[i + 4 * i] = 3.0;
  double a = 0.0, b = 0.0;
  CHECK(run(p, 0.05, 100, true, plain, a) == run(p, 0.05, 100, true, with_diagonal, b));
  CHECK_SAME(a, b);
  for (int k = 0; k < 16; ++k) CHECK_SAME(plain[k], with_diagonal[k]);
}

TEST_CASE(descent_needs_a_change_strictly_below_1e_6_to_stop) {
  // Two uncorrelated variables with Csym = diag(0.5, 0.5): the pair's
  // curvature is 1 and its update from a warm value d is exactly 0, so the
  // first sweep changes it by exactly d.
  Problem p{2, {0.5, 0.0, 0.0, 0.5}, {1.0, 1.0}, {1.0, 1.0}};
  const double at_limit = 1e-6, below = std::nextafter(1e-6, 0.0);
  std::vector<double> rho = {0.0, at_limit, at_limit, 0.0};
  double n_updates = 0.0;
  CHECK(!run(p, 0.0, 1, true, rho, n_updates));  // capped: the change was not below
  CHECK_SAME(rho[1], 0.0);
  rho = {0.0, at_limit, at_limit, 0.0};
  n_updates = 0.0;
  CHECK(run(p, 0.0, 5, true, rho, n_updates));
  CHECK_SAME(n_updates, 2.0);  // a second sweep, which changes nothing
  rho = {0.0, below, below, 0.0};
  n_updates = 0.0;
  CHECK(run(p, 0.0, 1, true, rho, n_updates));
  CHECK_SAME(n_updates, 1.0);
}

// Cold starts through one descent, as a path makes them for its penalty
// values: every value is the pair update from zero, written out here, also
// where whole blocks of pairs start at zero, with NaN among the cross-products
// and with a zero curvature.
TEST_CASE(cold_starts_through_a_kept_workspace_give_every_start_value) {
  const int q = 150;  // three blocks of rows
  Problem p{q, std::vector<double>(q * q, 0.0), std::vector<double>(q), std::vector<double>(q)};
  std::uint64_t state = 12345;
  auto uniform = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1p-53;
  };
  for (int i = 0; i < q; ++i) {
    p.wsqrt[i] = 0.5 + uniform();
    p.ratio[i] = 0.5 + uniform();
    p.csym[i + q * i] = 2.0 + uniform();
    for (int k = 0; k < i; ++k)  // a few large cross-products, most small
      p.csym[k + q * i] = p.csym[i + q * k] = (uniform() < 0.02 ? 4.0 : 0.2) * (uniform() - 0.5);
  }
  p.csym[3 + q * 140] = p.csym[140 + q * 3] = NAN;
  p.wsqrt[100] = p.wsqrt[101] = 0.0;  // G(100, 100) = G(101, 101) = 0: pair (100, 101) is 0 / 0
  ParcorDescent descent(p.csym.data(), q);
  for (double lambda : {1e9, 1.0, 0.3, 0.05, 0.0, -1.0, HUGE_VAL, static_cast<double>(NAN)}) {
    std::vector<double> rho(q * q, 7.0);
    descent.set_rho(rho.data());
    double n_updates = 0.0;
    descent.descend(p.wsqrt.data(), p.ratio.data(), lambda, 0, false, n_updates);
    std::copy(descent.rho(), descent.rho() + rho.size(), rho.begin());
    bool same = true;
    for (int m = 0; m < q; ++m) {
      for (int k = 0; k < q; ++k) {
        double expected = 0.0;
        if (k != m) {
          const int lo = std::min(k, m), hi = std::max(k, m);
          const double b_hl = p.ratio[lo] / p.ratio[hi], b_lh = p.ratio[hi] / p.ratio[lo];
          const double g_ll = (p.wsqrt[lo] * p.wsqrt[lo]) * p.csym[lo + q * lo];
          const double g_hh = (p.wsqrt[hi] * p.wsqrt[hi]) * p.csym[hi + q * hi];
          const double h = (b_hl * b_hl) * g_ll + (b_lh * b_lh) * g_hh;
          const double z = (b_hl + b_lh) * ((p.wsqrt[hi] * p.wsqrt[lo]) * p.csym[lo + q * hi]);
          expected = zelvora::soft_threshold(z, lambda) / h;
        }
        same = same && testing::same_bits(rho[k + q * m], expected);
      }
    }
    CHECK(same);
  }
}
