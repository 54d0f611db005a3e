// The two estimators as the registered routines call them, on Rcpp types.
#ifndef ZELVORA_ESTIMATORS_H
#define ZELVORA_ESTIMATORS_H

#include <Rcpp.h>

Rcpp::List tarnix_shooting(Rcpp::NumericVector Y, Rcpp::NumericVector scale, int n, int p,
                           int QQ, double lambda, int max_iter,
                           Rcpp::Nullable<Rcpp::NumericVector> beta_init);

Rcpp::List zelvora_path(Rcpp::NumericMatrix C0, int n, Rcpp::NumericVector lambdas,
                        int f_type, int max_outer_iter, int max_cd_iter, double tol);

#endif
