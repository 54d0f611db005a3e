// Sweeps of the coordinate descent that evaluate exactly only the pairs that
// can move: every other pair is shown to stay at zero by a rigorous bound, and
// the residual cross-products it would read are brought up to date only when
// some pair needs them. Gives the same bits as evaluating every pair.
#ifndef ZELVORA_SCREENED_SWEEPS_H
#define ZELVORA_SCREENED_SWEEPS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelvora {

// The last screen of a block of pairs: its smallest margin below the
// penalty, and when it was made.
struct Screen {
  double slack = 0.0;
  double total = 0.0;     // growth of all columns together by then
  std::size_t sweep = 0;  // the sweep it was made in
  bool valid = false;
};

// Working storage of the screened sweeps, sized on first use and reused.
struct ScreenWorkspace {
  std::vector<std::vector<std::uint32_t>> partners;     // sorted, per variable
  std::vector<std::vector<std::uint32_t>> previous;     // partners of the last call
  const double* rho_left = nullptr;  // the rho the last call left, if it completed
  std::vector<std::vector<std::uint32_t>> log_partner;  // pending moves, per column
  std::vector<std::vector<double>> log_step;
  std::vector<double> drift, inv_ratio, column, block;
  std::vector<double> column_growth, growth_before;
  std::vector<Screen> screens;  // per row and block of pairs
  std::vector<double> fill_coef, fill_scale;
  std::vector<const double*> fill_columns;
  std::vector<unsigned char> mask;
  std::vector<unsigned char> pristine;  // stored column is G(., j) for pristine_weights
  std::vector<double> pristine_weights;
  const double* pristine_source = nullptr;
};

// The scaled cross-products G(c, k) = (wsqrt_c wsqrt_k) Csym(c, k) are
// formed where they are needed, from a Csym that is symmetric bit for bit and
// weights without NaN: then the two orders of the weights give the same
// double, and each entry has the bits of the stored matrix.
struct ScreenedProblem {
  const double* csym;    // q x q, symmetric
  const double* wsqrt;   // sqrt(weights_i)
  const double* g_diag;  // G(i, i)
  const double* g_abs;   // at least |G(c, k)| for every c != k, per column k
  const double* ratio;   // sqrt(sig_i / weights_i)
  std::size_t q;
  double lambda;
  int max_sweeps;
  // The caller passes back the rho the last call left, unchanged: its zeros
  // are then known from that call's partners, without a scan.
  bool warm_unchanged;
};

// True when the bound behind the screening holds for these inputs: every
// scale ratio and curvature positive and finite, G finite, lambda in a normal
// range, at least two variables and one sweep. Otherwise every pair must be
// evaluated.
bool screening_applies(const ScreenedProblem& p);

enum class ScreenedOutcome { kConverged, kCapped, kDeclined };

// Runs the sweeps from rho (symmetric, zero diagonal) and leaves it
// symmetric; d is q * q doubles of working storage. Adds the pair updates to
// n_updates and reports convergence or the cap. Declines, before any sweep,
// when rho has so many non-zero pairs that evaluating every pair is faster;
// rho is then unchanged except that its zeros are +0.
ScreenedOutcome screened_sweeps(const ScreenedProblem& p, double* rho, double* d,
                                double& n_updates, ScreenWorkspace& ws);

}  // namespace zelvora

#endif
