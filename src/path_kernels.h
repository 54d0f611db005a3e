// Kernels of the path estimator: coordinate descent on the partial
// correlations at one penalty value, and the per-variable statistics computed
// between two descents. Plain C++; q x q matrices are column-major flat arrays
// (element (r, c) at r + q * c).
#ifndef ZELVORA_PATH_KERNELS_H
#define ZELVORA_PATH_KERNELS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "large_array.h"
#include "screened_sweeps.h"
#include "weighting.h"

namespace zelvora {

// Working storage of the kernels, sized on first use and reused across calls so
// that a whole path allocates it once. It also remembers the scaled
// cross-products G of the last call, and the column maxima of the last cold
// start: a later call with the same Csym pointer and bitwise the same scalings
// reuses them, so a caller that changes the contents of Csym in place must
// use a fresh workspace.
struct KernelWorkspace {
  LargeArray scaled_cross;             // G(i, k) = sqrt(w_i w_k) Csym(i, k)
  std::vector<double> cross_wsqrt;     // the wsqrt G was built from
  const double* cross_source = nullptr;  // the Csym G was built from
  bool symmetric_csym = false;  // the caller promises Csym symmetric bit for bit
  bool rho_passed_back = false;  // ... and rho left unchanged since the last call
  std::vector<double> csym_abs;        // largest |Csym(c, k)|, c != k, of each column k
  const double* abs_source = nullptr;  // the Csym they came from
  LargeArray residual_cross;           // D(c, j), or the screened sweeps' bounds
  std::vector<double> g_diag;          // G(i, i)
  std::vector<double> start_maxima;    // per column and block of rows, of the start values
  std::vector<double> start_scalings;  // the wsqrt and ratio they came from
  const double* start_source = nullptr;  // and the Csym
  // Per pair (j, k), k > j, of the row j a plain sweep is on, q doubles each:
  // the scale ratios B(k, j) and B(j, k), the curvature, lambda / curvature,
  // D(j, k) gathered from its row, and the proposed new value.
  std::vector<double> row_b_kj, row_b_jk, row_curvature, row_threshold, row_cross,
      row_proposal;
  // Per column i when D(., j) is formed from G: rho(j, i) B(j, i), and the
  // non-zero ones of them in order, q doubles each.
  std::vector<double> residual_coef, residual_step;
  std::vector<const double*> columns;  // q column pointers
  std::vector<double> buffer;          // q doubles for compute_rss / update_weights
  std::vector<std::size_t> partners;   // q indices for compute_rss
  ScreenWorkspace screen;
  bool screened = false;  // whether the last cd_parcor call screened its pairs
};

// For every variable, sorted indices outside of which its row of rho is +0.
using Candidates = std::vector<std::vector<std::uint32_t>>;

// The candidates of the rho left by the last cd_parcor call with this
// workspace, valid until rho is changed otherwise; null when that call
// evaluated every pair and so knows nothing about where the zeros are.
const Candidates* nonzero_candidates(const KernelWorkspace& ws);

// Cyclic coordinate descent over the pairs j < k for one penalty value with
// the scaling vectors wsqrt_i = sqrt(weights_i) and ratio_i =
// sqrt(sig_i / weights_i) held fixed. With warm false the start is one pair
// update from zero for every pair; with warm true it is the rho passed in,
// which must be symmetric. Adds 1 to n_updates per pair update. Returns true
// when a sweep moved no coefficient by kSweepTolerance or more, false at the sweep cap.
bool cd_parcor(const double* csym, const double* wsqrt, const double* ratio, int q,
               double lambda, int max_sweeps, bool warm, double* rho,
               double& n_updates, KernelWorkspace& ws);

// rss_i of the regression of variable i on its partners (rho(i, j) != 0) with
// coefficients rho(i, j) sqrt(sig_j / sig_i). rho must be symmetric.
// With candidates, only those entries of each row are looked at.
void compute_rss(const double* csym, const double* rho, const double* sig, int q,
                 double* rss, KernelWorkspace& ws, const Candidates* candidates = nullptr);

// degree_i = 1 + the number of partners of variable i (|rho(i, j)| > kEdgeThreshold,
// j != i). rho must be symmetric. With candidates, only those entries of
// each row are looked at.
void partner_degrees(const double* rho, int q, double* degree,
                     const Candidates* candidates = nullptr);

// Regression weights summing to q: equal, proportional to sig_new, or by
// partner count (|rho| > kEdgeThreshold) raised by the largest count.
void update_weights(Weighting weighting, const double* sig_new, const double* rho, int q,
                    double* weights_new, KernelWorkspace& ws,
                    const Candidates* candidates = nullptr);

// Largest |x_new_i - x_old_i| / |x_old_i|, 0 for empty input; NaN terms (both
// entries 0) are ignored and a zero old entry with a non-zero new one gives Inf.
double max_rel_change(const std::vector<double>& x_new, const double* x_old);

}  // namespace zelvora

#endif
