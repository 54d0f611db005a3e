// The per-variable statistics that the path estimator computes between two
// descents: residual sums of squares, partner counts and regression weights.
// Plain C++; q x q matrices are column-major flat arrays (element (r, c) at
// r + q * c).
#ifndef ZELVORA_VARIABLE_STATISTICS_H
#define ZELVORA_VARIABLE_STATISTICS_H

#include <cstddef>
#include <vector>

#include "candidates.h"
#include "weighting.h"

namespace zelvora {

// Working storage of compute_rss and update_weights, q entries each.
struct StatisticsScratch {
  std::vector<double> beta;    // coefficients of one regression
  std::vector<double> degree;  // partner counts
  std::vector<std::size_t> regressors;
};

// rss_i of the regression of variable i on the variables j with rho(i, j) != 0
// (NaN included), with coefficients rho(i, j) sqrt(sig_j / sig_i). rho must
// be symmetric. With candidates, only those entries of each row are looked
// at.
void compute_rss(const double* csym, const double* rho, const double* sig, int q,
                 double* rss, StatisticsScratch& scratch, const Candidates* candidates = nullptr);

// degree_i = 1 + the number of partners of variable i (|rho(i, j)| > kEdgeThreshold,
// j != i). rho must be symmetric. With candidates, only those entries of
// each row are looked at.
void partner_degrees(const double* rho, int q, double* degree,
                     const Candidates* candidates = nullptr);

// Regression weights summing to q: equal, proportional to sig_new, or by
// partner count (|rho| > kEdgeThreshold) raised by the largest count.
void update_weights(Weighting weighting, const double* sig_new, const double* rho, int q,
                    double* weights_new, StatisticsScratch& scratch,
                    const Candidates* candidates = nullptr);

// Largest |x_new_i - x_old_i| / |x_old_i|, 0 for empty input; NaN terms (both
// entries 0) are ignored and a zero old entry with a non-zero new one gives Inf.
double max_rel_change(const std::vector<double>& x_new, const double* x_old);

}  // namespace zelvora

#endif
