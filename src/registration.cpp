// R's entry points: the .Call table and the two routine wrappers. Each wrapper
// converts its arguments from the last position to the first, one statement
// each (the order in which a compiler evaluates function arguments is
// unspecified), so that with several invalid arguments R reports the one in
// the highest position. BEGIN_RCPP / END_RCPP turn every exception into an R
// condition, or an interrupt into R's interrupt, after the holders, the
// random-number scope and the result are released.
#include <R_ext/Rdynload.h>

#include "estimators.h"

extern "C" SEXP _Zelvora_tarnix_shooting(SEXP YSEXP, SEXP scaleSEXP, SEXP nSEXP, SEXP pSEXP,
                                         SEXP QQSEXP, SEXP lambdaSEXP, SEXP max_iterSEXP,
                                         SEXP beta_initSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  Rcpp::traits::input_parameter<Rcpp::Nullable<Rcpp::NumericVector>>::type beta_init(
      beta_initSEXP);
  Rcpp::traits::input_parameter<int>::type max_iter(max_iterSEXP);
  Rcpp::traits::input_parameter<double>::type lambda(lambdaSEXP);
  Rcpp::traits::input_parameter<int>::type QQ(QQSEXP);
  Rcpp::traits::input_parameter<int>::type p(pSEXP);
  Rcpp::traits::input_parameter<int>::type n(nSEXP);
  Rcpp::traits::input_parameter<Rcpp::NumericVector>::type scale(scaleSEXP);
  Rcpp::traits::input_parameter<Rcpp::NumericVector>::type Y(YSEXP);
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
  Rcpp::traits::input_parameter<double>::type tol(tolSEXP);
  Rcpp::traits::input_parameter<int>::type max_cd_iter(max_cd_iterSEXP);
  Rcpp::traits::input_parameter<int>::type max_outer_iter(max_outer_iterSEXP);
  Rcpp::traits::input_parameter<int>::type f_type(f_typeSEXP);
  Rcpp::traits::input_parameter<Rcpp::NumericVector>::type lambdas(lambdasSEXP);
  Rcpp::traits::input_parameter<int>::type n(nSEXP);
  Rcpp::traits::input_parameter<Rcpp::NumericMatrix>::type C0(C0SEXP);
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
