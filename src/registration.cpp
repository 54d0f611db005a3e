// R's entry points: the .Call table and the two routine wrappers. Each wrapper
// converts its arguments into local holders from the last position to the
// first, one statement each, before the estimator is called: the order in
// which a compiler evaluates function arguments is unspecified, and Rcpp's
// input parameters would convert lazily inside the call, so with several
// invalid arguments R always reports the one in the highest position.
// BEGIN_RCPP / END_RCPP turn every exception into an R condition, or an
// interrupt into R's interrupt, after the holders, the random-number scope and
// the result are released.
#include <R_ext/Rdynload.h>

#include "estimators.h"

extern "C" SEXP _Zelvora_tarnix_shooting(SEXP YSEXP, SEXP scaleSEXP, SEXP nSEXP, SEXP pSEXP,
                                         SEXP QQSEXP, SEXP lambdaSEXP, SEXP max_iterSEXP,
                                         SEXP beta_initSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  const Rcpp::Nullable<Rcpp::NumericVector> beta_init(beta_initSEXP);  // not examined here
  const int max_iter = Rcpp::as<int>(max_iterSEXP);
  const double lambda = Rcpp::as<double>(lambdaSEXP);
  const int QQ = Rcpp::as<int>(QQSEXP);
  const int p = Rcpp::as<int>(pSEXP);
  const int n = Rcpp::as<int>(nSEXP);
  const Rcpp::NumericVector scale(scaleSEXP);
  const Rcpp::NumericVector Y(YSEXP);
  rcpp_result_gen = Rcpp::wrap(tarnix_shooting(Y, scale, n, p, QQ, lambda, max_iter, beta_init));
  return rcpp_result_gen;
  END_RCPP
}

extern "C" SEXP _Zelvora_zelvora_path(SEXP C0SEXP, SEXP nSEXP, SEXP lambdasSEXP,
                                      SEXP f_typeSEXP, SEXP max_outer_iterSEXP,
                                      SEXP max_cd_iterSEXP, SEXP tolSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  const double tol = Rcpp::as<double>(tolSEXP);
  const int max_cd_iter = Rcpp::as<int>(max_cd_iterSEXP);
  const int max_outer_iter = Rcpp::as<int>(max_outer_iterSEXP);
  const int f_type = Rcpp::as<int>(f_typeSEXP);
  const Rcpp::NumericVector lambdas(lambdasSEXP);
  const int n = Rcpp::as<int>(nSEXP);
  const Rcpp::NumericMatrix C0(C0SEXP);  // type test first, then "Not a matrix."
  rcpp_result_gen =
      Rcpp::wrap(zelvora_path(C0, n, lambdas, f_type, max_outer_iter, max_cd_iter, tol));
  return rcpp_result_gen;
  END_RCPP
}

static const R_CallMethodDef call_entries[] = {
    {"_Zelvora_tarnix_shooting", (DL_FUNC)&_Zelvora_tarnix_shooting, 8},
    {"_Zelvora_zelvora_path", (DL_FUNC)&_Zelvora_zelvora_path, 7},
    {nullptr, nullptr, 0}};

extern "C" attribute_visible void R_init_Zelvora(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, call_entries, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
