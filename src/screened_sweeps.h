// Sweeps of the coordinate descent that evaluate exactly only the pairs that
// can move: every other pair is shown to stay at zero by a rigorous bound, and
// the residual cross-products it would read are computed only when some pair
// needs them. Gives the same bits as evaluating every pair.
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
  double total = 0.0;         // growth of all columns together by then
  double block_total = 0.0;   // ... of the block's columns together
  double column_total = 0.0;  // ... of the row's own column
  double sweeps_total = 0.0;  // ... of the sweeps finished by then, by their largest column
  std::uint64_t call = 0;     // the call it holds in; 0 for none
};

// The running growth totals of a call, which its screens are measured
// against; the next call reads the last call's to carry its screens over.
struct GrowthTotals {
  std::vector<double> column, block;             // per column and per block of columns
  std::vector<double> block_u_max, block_s_max;  // largest |u| and 1 / ratio^2 per block
  double sweeps = 0.0;     // over the finished sweeps, their largest growth of a column
  double sweep_max = 0.0;  // the largest growth of a column in the current sweep
  double total = 0.0;      // of all columns together
  double screen_lambda = 0.0;  // the lowered penalty the call screened against
};

// Working storage of the screened sweeps, sized on first use and reused. The
// bounds on the residual cross-products outlive a call: the next call with
// the same Csym and the rho this one left starts from them.
struct ScreenWorkspace {
  std::vector<std::vector<std::uint32_t>> partners;  // exact pairs, sorted, per variable
  std::vector<std::vector<double>> exact;            // D(partners[j][t], j)
  std::vector<std::vector<std::uint32_t>> previous;  // partners of the last call
  const double* rho_left = nullptr;  // the rho the last call left, if it completed
  // The rho whose start values, fresh from a cold start, partners lists
  // instead: every entry that is not +0, per variable.
  const double* start_left = nullptr;
  std::vector<std::vector<std::uint32_t>> term_index;  // the start's terms of D(., j)
  std::vector<std::vector<double>> term_coef;
  std::vector<std::vector<std::uint32_t>> log_partner;  // moves of the call, per column
  std::vector<std::vector<double>> log_step;
  std::vector<std::vector<double>> base;  // D(., j) when its log was last cleared
  std::vector<unsigned char> has_base;
  // Per column: the bound on how far |E| may exceed the stored entries, the
  // part of it that only a recomputation of the column removes, the terms
  // added to it since, and the size of the rounding of the exact D.
  std::vector<double> slack_bound, carried, ops, magnitude;
  std::vector<std::uint32_t> carried_terms;
  std::vector<double> allowance_limit;  // the carried part at which a column is recomputed
  // |wsqrt ratio| and 1 / ratio^2 of this call and of the last, and
  // |wsqrt ratio| max_c |Csym(c, j)|.
  std::vector<double> u, s, u_left, s_left, c_abs_u;
  std::vector<double> cross_growth;  // how far E(., j) and its rounding moved between calls
  std::vector<double> column_growth, column;
  GrowthTotals growth, growth_left;  // of this call, and as the last one ended
  std::vector<Screen> screens;  // per row and block of pairs
  std::uint64_t calls = 0;      // numbers the calls, so that a new one drops every screen at once
  std::vector<std::uint64_t> left_pairs;  // pairs (j, k) that were exact and are zero now
  std::vector<double> block_u, block_s, block_growth;  // per block of columns
  std::vector<double> fill_coef;
  std::vector<const double*> fill_columns;
  const double* bounds_source = nullptr;  // the Csym the stored bounds are for
  bool bounds_valid = false;
};

// What callers may learn about, and tell, a workspace; everything else in it
// belongs to the screened sweeps.

// True when rho is the array the last call left, at the address it had; the
// caller promises its contents unchanged (ScreenedProblem::warm_unchanged).
inline bool left_by_last_call(const ScreenWorkspace& ws, const double* rho) {
  return ws.rho_left == rho;
}

// Per variable, sorted, the partners of the rho the last call left (the
// pairs it evaluated exactly; rho is +0 at every other pair), or the start
// values listed since.
inline const std::vector<std::vector<std::uint32_t>>& known_partners(const ScreenWorkspace& ws) {
  return ws.partners;
}

// For a caller that writes start values into rho from zero: returns the
// lists to fill, emptied and sized q, with every entry that is not +0 per
// variable in ascending order; finish_start_listing() then ties them to rho.
inline std::vector<std::vector<std::uint32_t>>& begin_start_listing(ScreenWorkspace& ws,
                                                                    std::size_t q) {
  ws.partners.resize(q);
  for (auto& v : ws.partners) v.clear();
  return ws.partners;
}
inline void finish_start_listing(ScreenWorkspace& ws, const double* rho) { ws.start_left = rho; }

// For a caller that changes rho or the residual cross-products by other
// means: nothing the workspace knows about them holds any longer.
inline void forget_rho(ScreenWorkspace& ws) {
  ws.rho_left = nullptr;
  ws.start_left = nullptr;
  ws.bounds_valid = false;
}

// The scaled cross-products G(c, k) = (wsqrt_c wsqrt_k) Csym(c, k) are
// formed where they are needed, from a Csym that is symmetric bit for bit and
// weights without NaN: then the two orders of the weights give the same
// double, and each entry has the bits of the stored matrix.
struct ScreenedProblem {
  const double* csym;    // q x q, symmetric
  const double* wsqrt;   // sqrt(weights_i)
  const double* g_diag;  // G(i, i)
  const double* c_abs;   // largest |Csym(c, k)|, c != k, per column k
  const double* ratio;   // sqrt(sig_i / weights_i)
  std::size_t q;
  double lambda;
  int max_sweeps;
  // The caller passes back the rho the last call left, unchanged: its zeros
  // are then known from that call's partners, without a scan.
  bool warm_unchanged;
};

// True when the bound behind the screening holds for these inputs: every
// scale ratio, weight and curvature finite and within a normal range, Csym
// finite off the diagonal, lambda in a normal range, at least two variables
// and one sweep. Otherwise every pair must be evaluated.
bool screening_applies(const ScreenedProblem& p);

enum class ScreenedOutcome { kConverged, kCapped, kDeclined };

// Runs the sweeps from rho (symmetric, zero diagonal) and leaves it
// symmetric; d is q * q doubles of working storage, kept with the workspace
// between calls. Adds the pair updates to n_updates and reports convergence
// or the cap. Declines, before any sweep, when rho has a non-finite entry or
// so many non-zero pairs that evaluating every pair is faster; rho is then
// unchanged except that its zeros are +0.
ScreenedOutcome screened_sweeps(const ScreenedProblem& p, double* rho, double* d,
                                double& n_updates, ScreenWorkspace& ws);

}  // namespace zelvora

#endif
