// Kernels of the path estimator: coordinate descent on the partial
// correlations at one penalty value, and the per-variable statistics computed
// between two descents. Plain C++; q x q matrices are column-major flat arrays
// (element (r, c) at r + q * c).
#ifndef ZELVORA_PATH_KERNELS_H
#define ZELVORA_PATH_KERNELS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "large_array.h"
#include "screened_sweeps.h"
#include "weighting.h"

namespace zelvora {

struct DescentMemory;  // everything a ParcorDescent owns, defined with its code

// How a descent may sweep: screening its pairs where that is exact (the
// estimator's choice), or evaluating every pair (for comparisons).
enum class Screening { kWhenExact, kOff };

// Coordinate descent on the partial correlations of one Csym. It owns Csym,
// which never changes, and the rho it descends on, which only it writes, so
// that everything it keeps between calls (the scaled cross-products and start
// values of the last scalings, what the screened sweeps learnt about rho)
// describes the arrays the next call starts from. Pairs are screened only when
// Csym is symmetric bit for bit, which is checked once, here.
class ParcorDescent {
 public:
  // csym is q x q column-major; it is taken over, or copied.
  ParcorDescent(LargeArray csym, std::size_t q, Screening screening = Screening::kWhenExact);
  ParcorDescent(const double* csym, std::size_t q, Screening screening = Screening::kWhenExact);
  ~ParcorDescent();
  ParcorDescent(ParcorDescent&&) noexcept;
  ParcorDescent& operator=(ParcorDescent&&) noexcept;

  std::size_t q() const;
  const double* csym() const;
  const double* rho() const;  // q x q, symmetric after every descend()

  // Replaces rho by q x q values (symmetric, for a warm start), or by zeros;
  // what was known about the old rho is dropped.
  void set_rho(const double* values);
  void zero_rho();

  // Cyclic coordinate descent over the pairs j < k for one penalty value with
  // the scaling vectors wsqrt_i = sqrt(weights_i) and ratio_i =
  // sqrt(sig_i / weights_i) held fixed. With warm false the start is one pair
  // update from zero for every pair; with warm true it is rho, which must be
  // symmetric. Adds 1 to n_updates per pair update. Returns true when a sweep
  // moved no coefficient by kSweepTolerance or more, false at the sweep cap.
  bool descend(const double* wsqrt, const double* ratio, double lambda, int max_sweeps,
               bool warm, double& n_updates);

  // Candidates of rho, valid until rho changes; null when the last descend()
  // evaluated every pair and so knows nothing about where the zeros are.
  const Candidates* nonzero_candidates() const;

 private:
  std::unique_ptr<DescentMemory> m_;
};

// Working storage of compute_rss and update_weights, q entries each.
struct StatisticsScratch {
  std::vector<double> beta;    // coefficients of one regression
  std::vector<double> degree;  // partner counts
  std::vector<std::size_t> partners;
};

// rss_i of the regression of variable i on its partners (rho(i, j) != 0) with
// coefficients rho(i, j) sqrt(sig_j / sig_i). rho must be symmetric.
// With candidates, only those entries of each row are looked at.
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
