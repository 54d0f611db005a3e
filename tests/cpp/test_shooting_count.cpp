// The pair-update count of the shooting estimator is 64-bit in the core and
// reaches R only when it fits a 32-bit integer (R reports NA otherwise). A
// run long enough to pass 2^31 - 1 takes hours, so the conversion is tested
// on its own.
#include <climits>
#include <cstdint>

#include "check.h"
#include "shooting.h"

TEST_CASE(pair_update_counts_fit_r_integers_up_to_int_max) {
  CHECK(zelvora::count_as_int(0) == 0);
  CHECK(zelvora::count_as_int(INT_MAX) == INT_MAX);
  CHECK(!zelvora::count_as_int(std::int64_t{INT_MAX} + 1));
  // QQ = 1000 after 4,300 sweeps
  CHECK(!zelvora::count_as_int(std::int64_t{4300} * 1000 * 999 / 2));
}

TEST_CASE(shooting_counts_pairs_per_sweep) {
  // two uncorrelated variables, start 2e-6 on their pair: the first sweep
  // moves it to 0 by more than 1e-6, the second changes nothing
  const double y[] = {0.5, 0.0, -0.5, 0.0, 0.0, 0.5, 0.0, -0.5};
  const double scale[] = {1.0, 1.0};
  const double start[] = {0.0, 2e-6, 2e-6, 0.0};
  const zelvora::ShootingFit fit = zelvora::shooting_fit(y, 8, scale, 4, 1, 2, 0.0, 10, start);
  CHECK(fit.pair_updates == 2);
  CHECK_SAME(fit.beta[1], 0.0);
  const zelvora::ShootingFit capped = zelvora::shooting_fit(y, 8, scale, 4, 1, 2, 0.0, 1, start);
  CHECK(capped.pair_updates == 1);
}
