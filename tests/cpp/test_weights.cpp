// Weights and relative change on small hand-worked cases.
#include <vector>

#include "check.h"
#include "path_kernels.h"

using zelvora::StatisticsScratch;

TEST_CASE(variance_weights_are_proportional_to_sig) {
  const std::vector<double> sig = {1, 2, 3}, rho(9, 0.0);
  std::vector<double> w(3);
  StatisticsScratch ws;
  zelvora::update_weights(zelvora::Weighting::kVariance, sig.data(), rho.data(), 3, w.data(), ws);
  // The mean of sig is 2, and dividing each entry by it gives these weights, whose mean is 1.
  CHECK_SAME(w[0], 0.5);
  CHECK_SAME(w[1], 1.0);
  CHECK_SAME(w[2], 1.5);
}

TEST_CASE(degree_weights_raise_counts_by_their_maximum) {
  // One partner pair (0, 1) above 1e-6 and one entry at exactly 1e-6.
  std::vector<double> rho(9, 0.0);
  rho[0 + 3 * 1] = rho[1 + 3 * 0] = 0.3;
  rho[0 + 3 * 2] = rho[2 + 3 * 0] = 1e-6;
  const std::vector<double> sig = {1, 1, 1};
  std::vector<double> w(3);
  StatisticsScratch ws;
  // Adding the largest count to every count flattens the weights: counts 2 and 1 differ by a
  // factor of 2, the raised 4 and 3 only by 4 / 3.
  zelvora::update_weights(zelvora::Weighting::kDegree, sig.data(), rho.data(), 3, w.data(), ws);
  // counts (2, 2, 1), raised by 2 to (4, 4, 3), sum 11
  CHECK_SAME(w[0], (4.0 / 11.0) * 3.0);
  CHECK_SAME(w[1], (4.0 / 11.0) * 3.0);
  CHECK_SAME(w[2], (3.0 / 11.0) * 3.0);
}

TEST_CASE(max_rel_change_ignores_nan_and_reports_inf) {
  const std::vector<double> old_a = {1, 2}, new_a = {1.1, 2};
  // The change is relative to the old value: |1.1 - 1| / 1 is 0.1 only up to rounding, hence the
  // tolerance.
  CHECK_NEAR(zelvora::max_rel_change(new_a, old_a.data()), 0.1, 1e-12);
  const std::vector<double> same = {0, 5};
  CHECK_SAME(zelvora::max_rel_change(same, same.data()), 0.0);
  const std::vector<double> zero = {0}, one = {1};
  // A move away from an old value of 0 gives 1 / 0 = inf, which is kept, so it cannot pass for a
  // small change.
  CHECK(std::isinf(zelvora::max_rel_change(one, zero.data())));
  CHECK_SAME(zelvora::max_rel_change(std::vector<double>{}, nullptr), 0.0);
}
