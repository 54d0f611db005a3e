// Path estimator: for every penalty value, from the same starting point,
// alternates coordinate descent on the partial correlations with
// re-estimation of the inverse residual variances and regression weights.
// Plain C++; the Rcpp layer validates and allocates the outputs.
#ifndef ZELVORA_PATH_H
#define ZELVORA_PATH_H

#include <functional>

#include "weighting.h"

namespace zelvora {

struct PathSettings {
  int n;               // observations behind the cross-products
  Weighting weighting;
  int max_outer_iter;  // cap on outer iterations (at least 2 unless equal weights)
  int max_cd_iter;     // cap on sweeps of each coordinate descent
  double tol;          // outer convergence tolerance; <= 0 or NaN switches it off
};

// Result storage for q variables and L penalty values, zero-filled by the
// caller except parcor, which fit_path writes in full: parcor q*q*L, the four
// matrices q x L column-major, the counters L. Slab l of parcor is where the
// fit of penalty l works: it needs no memory of its own for rho.
struct PathOutput {
  double* parcor;
  double* sig;
  double* f;
  double* rss;
  int* deg;
  double* total_iter;
  int* outer_iter;
  int* cd_capped;
};

// c0 is q x q column-major, read and never written; the fit depends on its
// upper triangle with the diagonal only. When c0 is symmetric bit for bit (as
// R passes it) it is read in place, otherwise that triangle is mirrored into
// a copy. check_interrupt runs once per outer iteration and may throw to
// abandon the call. Preconditions: q * q * L fits in an int.
void fit_path(const double* c0, int q, const double* lambdas, int n_lambda,
              const PathSettings& settings, const PathOutput& out,
              const std::function<void()>& check_interrupt);

}  // namespace zelvora

#endif
