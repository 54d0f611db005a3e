// Shooting estimator of the joint sparse-regression model at one penalty value.
// Plain C++ over flat arrays of doubles; the Rcpp layer validates sizes first.
#ifndef ZELVORA_SHOOTING_H
#define ZELVORA_SHOOTING_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zelvora {

struct ShootingFit {
  std::vector<double> beta;       // QQ x QQ, entry (a, b) at a * QQ + b
  std::vector<double> y_centred;  // copy of the data, centred per variable
  std::vector<double> residuals;  // n * p * QQ, same layout as the data
  std::int64_t pair_updates = 0;  // sweeps x QQ (QQ - 1) / 2
};

// Preconditions (checked by the caller): n, p, qq >= 0; n * p * qq and qq * qq
// fit in an int; y has y_len >= n * p * qq values, scale has qq values and
// beta_init, when not null, has qq * qq values.
ShootingFit shooting_fit(const double* y, std::size_t y_len, const double* scale,
                         int n, int p, int qq, double lambda, int max_iter,
                         const double* beta_init);

// The number of pair updates as R's 32-bit integer, or no value when it does
// not fit (a long run with many variables can pass 2^31 - 1).
inline std::optional<int> count_as_int(std::int64_t count) {
  if (count < 0 || count > INT_MAX) return std::nullopt;
  return static_cast<int>(count);
}

}  // namespace zelvora

#endif
