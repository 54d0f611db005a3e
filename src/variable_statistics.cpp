/*
 * Turns the cross-products, partial correlations and variances of a fit into per-variable numbers:
 * residual sums of squares, degrees and regression weights, plus a relative change between two
 * vectors. The loops over rho walk column i in place of row i, so an asymmetric rho would give
 * wrong results. Degree weighting runs partner_degrees first and then rescales its output inside
 * the shared scratch.
 */
#include "variable_statistics.h"

#include <algorithm>
#include <cmath>

#include "kernel_common.h"
#include "thresholds.h"

namespace zelvora {
namespace {

using kernel::at;

// d_i = 1 + the number of j != i with |rho(j, i)| > kEdgeThreshold. Counting in an
// integer and adding once gives the same double as adding 1.0 per partner
// (every partial sum is an integer below 2^53).
void scanned_degrees(const double* rho, std::size_t q, double* degree) {
  for (std::size_t i = 0; i < q; ++i) {
    const double* rho_i = &rho[at(0, i, q)];
    std::size_t count = 0;
    for (std::size_t j = 0; j < q; ++j) count += (std::fabs(rho_i[j]) > kEdgeThreshold) ? 1 : 0;
    // The scan counts j == i too, which keeps a test out of the inner loop. The subtraction uses
    // the same condition, so count cannot drop below zero, and a NaN diagonal is neither added nor
    // taken off.
    if (std::fabs(rho_i[i]) > kEdgeThreshold) --count;  // the diagonal is no partner
    degree[i] = 1.0 + static_cast<double>(count);
  }
}

// scanned_degrees over the candidates only: the other entries are +0 and
// never count.
void candidate_degrees(const double* rho, std::size_t q, const Candidates& candidates,
                       double* degree) {
  for (std::size_t i = 0; i < q; ++i) {
    const double* rho_i = &rho[at(0, i, q)];
    std::size_t count = 0;
    for (std::size_t j : candidates[i])
      count += (j != i && std::fabs(rho_i[j]) > kEdgeThreshold) ? 1 : 0;
    degree[i] = 1.0 + static_cast<double>(count);
  }
}

}  // namespace

void compute_rss(const double* csym, const double* rho, const double* sig, int q_int,
                 double* rss, StatisticsScratch& scratch, const Candidates* candidates) {
  const std::size_t q = q_int > 0 ? static_cast<std::size_t>(q_int) : 0;
  // Resizing keeps the capacity from earlier calls. Old contents don't matter, as entries are
  // written before they are read.
  scratch.regressors.resize(q);
  scratch.beta.resize(q);
  std::size_t* regressors = scratch.regressors.data();
  double* beta = scratch.beta.data();
  for (std::size_t i = 0; i < q; ++i) {
    // Row i of rho read as column i: rho is symmetric.
    const double* rho_i = &rho[at(0, i, q)];
    std::size_t count = 0;
    // Both branches list the regressors in ascending order, so the sums below add the same terms
    // in the same order.
    if (candidates) {
      for (std::size_t j : (*candidates)[i])  // sorted; rho_i is +0 elsewhere
        if (j != i && rho_i[j] != 0.0) regressors[count++] = j;
    } else {
      for (std::size_t j = 0; j < q; ++j)
        if (j != i && rho_i[j] != 0.0) regressors[count++] = j;  // NaN counts
    }
    for (std::size_t e = 0; e < count; ++e) {
      const std::size_t j = regressors[e];
      beta[e] = rho_i[j] * std::sqrt(sig[j] / sig[i]);
    }
    // Expands the squared residual as c_ii - 2 sum beta_e c_ie + sum beta_e beta_f c_ef, so no raw
    // observations are needed. With c_ii = c_jj = 2, c_ij = 0.8 and one beta of 0.5 this gives 2 -
    // 0.8 + 0.5 = 1.7. Without regressors it stays c_ii.
    double acc = csym[at(i, i, q)];
    for (std::size_t e = 0; e < count; ++e) {
      const double* csym_e = &csym[at(0, regressors[e], q)];
      acc = acc - (2.0 * beta[e]) * csym[at(i, regressors[e], q)];
      for (std::size_t f = 0; f < count; ++f)
        acc = acc + (beta[f] * beta[e]) * csym_e[regressors[f]];
    }
    rss[i] = acc;
  }
}

void partner_degrees(const double* rho, int q, double* degree, const Candidates* candidates) {
  if (q <= 0) return;
  if (candidates)
    candidate_degrees(rho, static_cast<std::size_t>(q), *candidates, degree);
  else
    kernel::dispatch<scanned_degrees>(rho, static_cast<std::size_t>(q), degree);
}

void update_weights(Weighting weighting, const double* sig_new, const double* rho, int q_int,
                    double* weights_new, StatisticsScratch& scratch,
                    const Candidates* candidates) {
  if (q_int <= 0) return;
  const std::size_t q = static_cast<std::size_t>(q_int);
  const double q_double = static_cast<double>(q_int);
  if (weighting == Weighting::kEqual) {
    std::fill(weights_new, weights_new + q, 1.0);
    return;
  }
  if (weighting == Weighting::kVariance) {
    // Variances 1 and 3 total 4 and give weights 0.5 and 1.5, which sum to q = 2.
    double total = 0.0;
    for (std::size_t k = 0; k < q; ++k) total = total + sig_new[k];
    for (std::size_t i = 0; i < q; ++i) weights_new[i] = (sig_new[i] / total) * q_double;
    return;
  }
  scratch.degree.resize(q);
  double* degree = scratch.degree.data();
  partner_degrees(rho, q_int, degree, candidates);
  // The largest degree must be known before the next loop overwrites the degrees. Degrees 1, 2, 3
  // become 4, 5, 6 with total 15, hence weights 0.8, 1 and 1.2.
  double largest = 0.0;
  for (std::size_t i = 0; i < q; ++i)
    if (degree[i] > largest) largest = degree[i];
  double total = 0.0;
  for (std::size_t k = 0; k < q; ++k) {
    degree[k] = degree[k] + largest;
    total = total + degree[k];
  }
  for (std::size_t i = 0; i < q; ++i) weights_new[i] = (degree[i] / total) * q_double;
}

// x_old must hold at least x_new.size() entries.
double max_rel_change(const std::vector<double>& x_new, const double* x_old) {
  double largest = 0.0;
  for (std::size_t i = 0; i < x_new.size(); ++i) {
    const double r = std::fabs(x_new[i] - x_old[i]) / std::fabs(x_old[i]);
    if (r > largest) largest = r;  // NaN (0 / 0) ignored
  }
  return largest;
}

}  // namespace zelvora
