// Soft threshold: sign convention, the sign of zero and non-finite input.
#include <cmath>
#include <limits>

#include "check.h"
#include "soft_threshold.h"

using zelvora::soft_threshold;

namespace {
const double inf = std::numeric_limits<double>::infinity();
const double not_a_number = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST_CASE(soft_threshold_shrinks_toward_zero_by_the_threshold) {
  CHECK_SAME(soft_threshold(3.0, 1.0), 2.0);
  CHECK_SAME(soft_threshold(-3.0, 1.0), -2.0);
  CHECK_SAME(soft_threshold(0.25, 0.0), 0.25);
  CHECK_SAME(soft_threshold(2.0, -1.0), 3.0);  // a negative threshold widens
  CHECK_SAME(soft_threshold(-2.0, -1.0), -3.0);
}

TEST_CASE(soft_threshold_gives_positive_zero_inside_the_threshold) {
  CHECK_SAME(soft_threshold(0.5, 1.0), 0.0);
  CHECK_SAME(soft_threshold(-0.5, 1.0), 0.0);  // +0, not -0
  CHECK_SAME(soft_threshold(-1.0, 1.0), 0.0);  // |z| - t == 0 counts as inside
  // |-0| - 0 is 0, which counts as inside, so even a zero threshold turns -0 into +0 instead of
  // handing z back.
  CHECK_SAME(soft_threshold(-0.0, 0.0), 0.0);
  CHECK_SAME(soft_threshold(-5.0, inf), 0.0);
}

TEST_CASE(soft_threshold_keeps_nan_and_infinity) {
  // Comparisons with NaN are false, so a routine that returned 0 whenever |z| - t > 0 fails would
  // hide a NaN as a plain zero; these checks require it to come through.
  CHECK(std::isnan(soft_threshold(not_a_number, 1.0)));
  CHECK(std::isnan(soft_threshold(1.0, not_a_number)));
  CHECK(std::isnan(soft_threshold(inf, inf)));  // inf - inf
  CHECK(std::isnan(soft_threshold(-inf, inf)));
  CHECK_SAME(soft_threshold(inf, 1.0), inf);
  CHECK_SAME(soft_threshold(-inf, 1.0), -inf);
  // |z| - t is 2 + inf = inf, and the sign of z makes it -inf.
  CHECK_SAME(soft_threshold(-2.0, -inf), -inf);
}
