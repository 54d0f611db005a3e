// Rcpp side of the shooting estimator: argument checks, then the plain C++ fit.
#include <climits>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "estimators.h"
#include "shooting.h"

namespace {

constexpr std::int64_t int_max = INT_MAX;

// R's integer NA arrives as the most negative int; name it as R users know it.
std::string count_text(int count) {
  return count == NA_INTEGER ? "NA" : std::to_string(count);
}

// Sizes are 32-bit counts: refuse anything whose products would overflow, and
// vectors too short for them, before any work is done.
void check_shooting_sizes(R_xlen_t y_len, R_xlen_t scale_len, int n, int p, int QQ) {
  if (n < 0) Rcpp::stop("`n` must be a non-negative count, not %s.", count_text(n));
  if (p < 0) Rcpp::stop("`p` must be a non-negative count, not %s.", count_text(p));
  const std::int64_t qq = QQ, n_obs = static_cast<std::int64_t>(n) * p;
  if (qq * qq > int_max)
    Rcpp::stop("`QQ` = %d is too large: QQ*QQ must not exceed 2^31 - 1.", QQ);
  if (n_obs > int_max || n_obs * qq > int_max)
    Rcpp::stop("`n`, `p` and `QQ` are too large: n*p*QQ must not exceed 2^31 - 1.");
  if (y_len < n_obs * qq)
    Rcpp::stop("`Y` has %.0f values but n*p*QQ = %.0f are needed.",
               static_cast<double>(y_len), static_cast<double>(n_obs * qq));
  if (scale_len < qq)
    Rcpp::stop("`scale` has %.0f values but QQ = %d are needed.",
               static_cast<double>(scale_len), QQ);
}

// The count of pair updates is reported as an R integer; one that does not
// fit becomes NA with a warning rather than a wrapped number.
Rcpp::IntegerVector iteration_count(std::int64_t updates) {
  const std::optional<int> count = zelvora::count_as_int(updates);
  if (!count) {
    Rcpp::warning("iter_count (%.0f pair updates) exceeds the integer range; returned as NA.",
                  static_cast<double>(updates));
    return Rcpp::IntegerVector::create(NA_INTEGER);
  }
  return Rcpp::IntegerVector::create(*count);
}

}  // namespace

Rcpp::List tarnix_shooting(Rcpp::NumericVector Y, Rcpp::NumericVector scale, int n, int p,
                           int QQ, double lambda, int max_iter,
                           Rcpp::Nullable<Rcpp::NumericVector> beta_init) {
  Rcpp::NumericVector start;
  if (beta_init.isNotNull()) {
    start = Rcpp::NumericVector(beta_init.get());
    if (static_cast<std::int64_t>(start.size()) != static_cast<std::int64_t>(QQ) * QQ)
      Rcpp::stop("beta_init length must equal QQ*QQ");
  }
  if (QQ < 0) throw std::length_error("cannot create std::vector larger than max_size()");
  check_shooting_sizes(Y.size(), scale.size(), n, p, QQ);

  const zelvora::ShootingFit fit = zelvora::shooting_fit(
      Y.begin(), static_cast<std::size_t>(Y.size()), scale.begin(), n, p, QQ, lambda, max_iter,
      beta_init.isNotNull() ? start.begin() : nullptr);

  return Rcpp::List::create(
      Rcpp::Named("beta") = Rcpp::NumericVector(fit.beta.begin(), fit.beta.end()),
      Rcpp::Named("Y_m") = Rcpp::NumericVector(fit.y_centred.begin(), fit.y_centred.end()),
      Rcpp::Named("E_m") = Rcpp::NumericVector(fit.residuals.begin(), fit.residuals.end()),
      Rcpp::Named("iter_count") = iteration_count(fit.pair_updates));
}
