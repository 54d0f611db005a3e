// Rcpp side of the path estimator: checks, result containers, interrupt hook.
#include <climits>
#include <cstdint>

#include "estimators.h"
#include "large_array.h"
#include "path.h"
#include "weighting.h"

namespace {

// q*q and q*q*L are the element counts of the working matrices and of
// "ParCor"; refuse them before any allocation when they overflow an int.
void check_path_sizes(int q, R_xlen_t n_lambda) {
  const std::int64_t qq = static_cast<std::int64_t>(q) * q;
  if (qq > INT_MAX)
    Rcpp::stop("`C0` is too large: q*q = %.0f exceeds 2^31 - 1 elements.",
               static_cast<double>(qq));
  if (n_lambda > INT_MAX || qq * n_lambda > INT_MAX)
    Rcpp::stop("Too many penalty values for q = %d: q*q*L = %.0f exceeds 2^31 - 1 "
               "elements; fit `lambdas` in smaller groups.",
               q, static_cast<double>(qq) * static_cast<double>(n_lambda));
}

}  // namespace

Rcpp::List zelvora_path(Rcpp::NumericMatrix C0, int n, Rcpp::NumericVector lambdas,
                        int f_type, int max_outer_iter, int max_cd_iter, double tol) {
  const int q = C0.nrow();
  if (C0.ncol() != q) Rcpp::stop("C0 must be q x q");
  if (!zelvora::is_weighting_code(f_type))
    Rcpp::stop("f_type must be %s", zelvora::kWeightingCodes);
  check_path_sizes(q, lambdas.size());
  const int n_lambda = static_cast<int>(lambdas.size());

  // Left unfilled: the estimator writes every slab. Without a zero fill the
  // first touch of its pages comes after the huge-page hint.
  const R_xlen_t n_parcor = static_cast<R_xlen_t>(q) * q * n_lambda;
  Rcpp::NumericVector parcor(Rcpp::no_init(n_parcor));
  zelvora::advise_huge_pages(parcor.begin(), static_cast<std::size_t>(n_parcor) * sizeof(double));
  parcor.attr("dim") = Rcpp::IntegerVector::create(q, q, n_lambda);
  Rcpp::NumericMatrix sig(q, n_lambda), f(q, n_lambda), rss(q, n_lambda);
  Rcpp::IntegerMatrix deg(q, n_lambda);
  Rcpp::NumericVector total_iter(n_lambda);
  Rcpp::IntegerVector outer_iter(n_lambda), cd_capped(n_lambda);

  const zelvora::PathSettings settings{n, zelvora::weighting_from_code(f_type), max_outer_iter, max_cd_iter, tol};
  const zelvora::PathOutput out{parcor.begin(), sig.begin(),        f.begin(),
                                rss.begin(),    deg.begin(),        total_iter.begin(),
                                outer_iter.begin(), cd_capped.begin()};
  zelvora::fit_path(C0.begin(), q, lambdas.begin(), n_lambda, settings, out,
                    [] { Rcpp::checkUserInterrupt(); });

  return Rcpp::List::create(Rcpp::Named("ParCor") = parcor, Rcpp::Named("sig") = sig,
                            Rcpp::Named("f") = f, Rcpp::Named("rss") = rss,
                            Rcpp::Named("deg") = deg, Rcpp::Named("total_iter") = total_iter,
                            Rcpp::Named("outer_iter") = outer_iter,
                            Rcpp::Named("cd_capped") = cd_capped);
}
