// Residual sums of squares, weights and relative change on small hand-worked
// cases.
#include <cmath>
#include <vector>

#include "check.h"
#include "variable_statistics.h"

using zelvora::StatisticsScratch;

TEST_CASE(variance_weights_are_proportional_to_sig) {
  const std::vector<double> sig = {1, 2, 3}, rho(9, 0.0);
  std::vector<double> w(3);
  StatisticsScratch ws;
  zelvora::update_weights(zelvora::Weighting::kVariance, sig.data(), rho.data(), 3, w.data(), ws);
  // Each weight is sig[j] / sum(sig) * q: the sum is 6, so sig = 1 gives 1 / 6 * 3 = 0.5, and the
  // weights add up to q = 3.
  CHECK_SAME(w[0], 0.5);
  CHECK_SAME(w[1], 1.0);
  CHECK_SAME(w[2], 1.5);
}

TEST_CASE(degree_weights_raise_counts_by_their_maximum) {
  // One partner pair (0, 1) above 1e-6 and one entry at exactly 1e-6.
  std::vector<double> rho(9, 0.0);
  rho[0 + 3 * 1] = rho[1 + 3 * 0] = 0.3;
  // The partner test is strict: an entry equal to 1e-6 adds nothing, so variable 2 keeps the count
  // of 1 that a variable without partners has.
  rho[0 + 3 * 2] = rho[2 + 3 * 0] = 1e-6;
  const std::vector<double> sig = {1, 1, 1};
  std::vector<double> w(3);
  StatisticsScratch ws;
  zelvora::update_weights(zelvora::Weighting::kDegree, sig.data(), rho.data(), 3, w.data(), ws);
  // counts (2, 2, 1), raised by 2 to (4, 4, 3), sum 11
  CHECK_SAME(w[0], (4.0 / 11.0) * 3.0);
  CHECK_SAME(w[1], (4.0 / 11.0) * 3.0);
  CHECK_SAME(w[2], (3.0 / 11.0) * 3.0);
}

TEST_CASE(max_rel_change_ignores_nan_and_reports_inf) {
  const std::vector<double> old_a = {1, 2}, new_a = {1.1, 2};
  CHECK_NEAR(zelvora::max_rel_change(new_a, old_a.data()), 0.1, 1e-12);
  const std::vector<double> same = {0, 5};
  // The entry 0 against 0 gives 0 / 0 = NaN, which must not decide the maximum; 5 against 5 gives
  // 0, the answer.
  CHECK_SAME(zelvora::max_rel_change(same, same.data()), 0.0);
  const std::vector<double> zero = {0}, one = {1};
  CHECK(std::isinf(zelvora::max_rel_change(one, zero.data())));
  CHECK_SAME(zelvora::max_rel_change(std::vector<double>{}, nullptr), 0.0);
}

TEST_CASE(compute_rss_of_two_variables_has_its_closed_form) {
  const std::vector<double> csym = {4.0, 1.5, 1.5, 9.0}, sig = {2.0, 8.0};
  const std::vector<double> rho = {0.0, 0.3, 0.3, 0.0};
  std::vector<double> rss(2);
  zelvora::StatisticsScratch ws;
  zelvora::compute_rss(csym.data(), rho.data(), sig.data(), 2, rss.data(), ws);
  // b0 = 0.3 * 2 = 0.6 and b1 = 0.3 * 0.5 = 0.15, so rss[0] = 4 - 1.8 + 3.24 = 5.44 and rss[1] = 9
  // - 0.45 + 0.09 = 8.64. The parentheses below fix the order of rounding, on which an exact
  // comparison depends.
  const double b0 = 0.3 * std::sqrt(8.0 / 2.0), b1 = 0.3 * std::sqrt(2.0 / 8.0);
  CHECK_SAME(rss[0], (4.0 - (2.0 * b0) * 1.5) + (b0 * b0) * 9.0);
  CHECK_SAME(rss[1], (9.0 - (2.0 * b1) * 1.5) + (b1 * b1) * 4.0);
  CHECK_NEAR(rss[0], 5.44, 1e-12);
  // without partners every rss is the variable's own cross-product
  const std::vector<double> zero(4, 0.0);
  // ws and rss still hold values from the call before; none of them may leak into this result.
  zelvora::compute_rss(csym.data(), zero.data(), sig.data(), 2, rss.data(), ws);
  CHECK_SAME(rss[0], 4.0);
  CHECK_SAME(rss[1], 9.0);
  // q = 0 writes nothing
  double untouched = 42.0;
  zelvora::compute_rss(nullptr, nullptr, nullptr, 0, &untouched, ws);
  CHECK_SAME(untouched, 42.0);
}
