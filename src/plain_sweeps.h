// The plain sweeps of the coordinate descent: every pair (j, k), j < k, is
// evaluated in every sweep against the residual cross-products D, which are
// kept in full and updated at every move. The reference that the screened
// sweeps reproduce bit for bit.
#ifndef ZELVORA_PLAIN_SWEEPS_H
#define ZELVORA_PLAIN_SWEEPS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "large_array.h"

namespace zelvora {

// One call: the scaled cross-products G(c, k) = (wsqrt_c wsqrt_k) Csym(c, k)
// and their diagonal, the scale ratios ratio_i = sqrt(sig_i / weights_i),
// the penalty and the cap on sweeps.
struct PlainProblem {
  const double* g;       // q x q, symmetric
  const double* g_diag;  // G(i, i)
  const double* ratio;
  std::size_t q;
  double lambda;
  int max_sweeps;
};

// A move of rho(j, k) whose updates of D(., j) and D(., k) are not all done
// yet: its row j and the steps of the two columns.
struct DeferredMove {
  std::uint32_t row;
  double step_j, step_k;
};

// What the plain sweeps work in, sized on first use and kept for the next
// call.
struct PlainSweepMemory {
  LargeArray residual_cross;  // D(c, j), q x q
  // Per pair (j, k), k > j, of the row j a sweep is on: the scale ratios
  // B(k, j) and B(j, k), the curvature, lambda / curvature, D(j, k) gathered
  // from its row, and the proposed new value.
  std::vector<double> row_b_kj, row_b_jk, row_curvature, row_threshold, row_cross, row_proposal;
  // Per column i when D(., j) is formed from G: rho(j, i) B(j, i), and the
  // non-zero ones of them with their columns of G, in order.
  std::vector<double> residual_coef, residual_step;
  std::vector<const double*> residual_columns;
  // The moves of a block of rows whose updates of the columns beyond the
  // block are finished at the block's end (plain_sweeps.cpp): kRowBlock
  // places per column, how many of them are used, and the columns with any.
  std::vector<DeferredMove> deferred;
  std::vector<std::uint32_t> deferred_count, deferred_columns;
};

// Sweeps from rho (symmetric, zero diagonal) until a sweep moves no pair by
// kSweepTolerance or more (true) or max_sweeps sweeps have run (false), and
// leaves rho symmetric. Adds q (q - 1) / 2 to n_updates per sweep.
// Preconditions: q >= 2 and max_sweeps >= 1.
bool plain_sweeps(const PlainProblem& problem, double* rho, PlainSweepMemory& memory,
                  double& n_updates);

}  // namespace zelvora

#endif
