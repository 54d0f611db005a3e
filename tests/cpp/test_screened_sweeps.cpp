// The screened sweeps against the plain sweeps, bit for bit. A descent on a
// symmetric Csym screens its pairs; one made with Screening::kOff evaluates
// every pair. Both run the same chains of calls (a cold start, then warm
// starts with new scalings, as the path estimator makes them) over a grid of
// sizes, penalties, caps and weights.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "check.h"
#include "parcor_descent.h"
#include "variable_statistics.h"

using zelvora::ParcorDescent;
using zelvora::Screening;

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

bool same_bits(const ParcorDescent& a, const ParcorDescent& b) {
  return a.q() == b.q() && std::memcmp(a.rho(), b.rho(), a.q() * a.q() * sizeof(double)) == 0;
}

double largest_off_diagonal(const std::vector<double>& csym, int q) {
  double top = 0.0;
  for (int j = 0; j < q; ++j)
    for (int k = j + 1; k < q; ++k)
      top = std::max(top, std::fabs(csym[j + static_cast<std::size_t>(q) * k]));
  return top;
}

// The same chain of calls with a screening descent and a plain one.
struct Twins {
  Twins(const std::vector<double>& csym, int q)
      : screened(csym.data(), q), plain(csym.data(), q, Screening::kOff) {}
  // Both calls; checks that they agree on the result and on rho.
  void call(const Scaling& s, double lambda, int max_sweeps, bool warm) {
    const bool ok_s =
        screened.descend(s.wsqrt.data(), s.ratio.data(), lambda, max_sweeps, warm, count_s);
    const bool ok_p =
        plain.descend(s.wsqrt.data(), s.ratio.data(), lambda, max_sweeps, warm, count_p);
    CHECK(ok_s == ok_p);
    CHECK(same_bits(screened, plain));
  }
  ParcorDescent screened, plain;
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
          Twins twins(csym, q);
          for (int call = 0; call < 6; ++call) {
            // Unit weights on the first call, as every penalty value starts.
            const Scaling s = scaling(csym, q, n, unit || call == 0, rng);
            twins.call(s, fraction * top, max_sweeps, call > 0);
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
      Twins twins(csym, q);
      for (int call = 0; call < 25; ++call)
        twins.call(scaling(csym, q, n, true, rng), fraction * top, 2, call > 0);
    }
  }
}

TEST_CASE(screened_sweeps_start_again_after_a_changed_rho) {
  // A rho replaced from outside, with a new pair (0, 29) outside the last
  // call's partners, or zeroed: what the screens knew about the old rho must
  // not be used.
  const int q = 30, n = 40;
  std::mt19937_64 rng(11);
  const std::vector<double> csym = grouped_cross(q, n, rng);
  const Scaling s = scaling(csym, q, n, false, rng);
  const double lambda = 40.0;
  for (bool zeroed : {false, true}) {
    Twins twins(csym, q);
    twins.call(s, lambda, 1000, false);
    CHECK(twins.screened.candidates() != nullptr);  // the screens ran
    if (zeroed) {
      twins.screened.zero_rho();
      twins.plain.zero_rho();
    } else {
      std::vector<double> rho(twins.screened.rho(), twins.screened.rho() + q * q);
      rho[29] = rho[29 * q] = 0.25;
      twins.screened.set_rho(rho.data());
      twins.plain.set_rho(rho.data());
    }
    CHECK(twins.screened.candidates() == nullptr);
    twins.call(s, lambda, 1000, true);
    CHECK_SAME(twins.count_s, twins.count_p);
  }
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
    Twins twins(csym, q);
    zelvora::StatisticsScratch scratch;
    std::vector<double> sig(q), weights(q, 1.0), sig_new(q), weights_new(q), rss(q);
    for (int j = 0; j < q; ++j) sig[j] = n / csym[j + static_cast<std::size_t>(q) * j];
    for (int outer = 0; outer < 8; ++outer) {
      Scaling s{std::vector<double>(q), std::vector<double>(q)};
      for (int j = 0; j < q; ++j) {
        s.wsqrt[j] = std::sqrt(weights[j]);
        s.ratio[j] = std::sqrt(sig[j] / weights[j]);
      }
      twins.call(s, fraction * top, 1000, outer > 0);
      CHECK_SAME(twins.count_s, twins.count_p);
      zelvora::compute_rss(csym.data(), twins.plain.rho(), sig.data(), q, rss.data(), scratch);
      for (int j = 0; j < q; ++j) sig_new[j] = n / rss[j];
      zelvora::update_weights(zelvora::Weighting::kDegree, sig_new.data(), twins.plain.rho(), q,
                              weights_new.data(), scratch);
      sig.swap(sig_new);
      weights.swap(weights_new);
    }
  }
}

TEST_CASE(only_a_csym_symmetric_bit_for_bit_is_screened) {
  // One entry off by a unit in the last place: the pairs are all evaluated,
  // and the result is that of the plain sweeps on the same matrix.
  const int q = 30, n = 40;
  std::mt19937_64 rng(5);
  std::vector<double> csym = grouped_cross(q, n, rng);
  const Scaling s = scaling(csym, q, n, true, rng);
  const double lambda = 0.4 * largest_off_diagonal(csym, q);
  for (bool symmetric : {true, false}) {
    if (!symmetric) csym[3 + q * 17] = std::nextafter(csym[3 + q * 17], 0.0);
    Twins twins(csym, q);
    twins.call(s, lambda, 1000, false);
    CHECK((twins.screened.candidates() != nullptr) == symmetric);
    CHECK(twins.plain.candidates() == nullptr);
  }
}
