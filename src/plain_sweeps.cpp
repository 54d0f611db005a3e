#include "plain_sweeps.h"

#include <algorithm>
#include <cmath>

#include "kernel_common.h"

namespace zelvora {
namespace {

using kernel::at;
using kernel::curvature;

// Pairs proposed at once by a sweep before looking for the first that moves;
// small enough that proposing again after a move costs little next to the
// O(q) update of the residual cross-products. Speed only: a proposal is the
// pair update itself up to the first pair that moves.
constexpr std::size_t kProposalChunk = 64;

// True when every ratio is finite and non-zero and no quotient of two can
// overflow (|ratio_i / ratio_j| <= largest / smallest, rounding is monotone).
bool quotients_finite(const double* ratio, std::size_t q) {
  double smallest = HUGE_VAL, largest = 0.0;
  for (std::size_t i = 0; i < q; ++i) {
    const double r = std::fabs(ratio[i]);
    if (!(r > 0.0 && r < HUGE_VAL)) return false;
    smallest = std::min(smallest, r);
    largest = std::max(largest, r);
  }
  return largest / smallest < HUGE_VAL;
}

// D(c, j) = G(c, j) - sum_i G(c, i) B(j, i) rho(j, i), terms in ascending i;
// zero coefficients skip their column, which keeps warm starts with a sparse
// rho cheap. rho is symmetric here, so row j is read as column j.
void fill_residual_cross(const PlainProblem& problem, const double* rho, double* d,
                         PlainSweepMemory& memory) {
  const std::size_t q = problem.q;
  const double* g = problem.g;
  const double* ratio = problem.ratio;
  std::copy(g, g + q * q, d);
  // With finite quotients a zero rho(j, i) gives a = +-0, which is skipped, so
  // only the non-zero entries need their quotient.
  const bool sparse = quotients_finite(ratio, q);
  double* coef = memory.residual_coef.data();
  double* a = memory.residual_step.data();
  const double** cols = memory.residual_columns.data();
  for (std::size_t j = 0; j < q; ++j) {
    const double* rho_j = &rho[at(0, j, q)];
    const double r_j = ratio[j];
    std::size_t count = 0;
    if (sparse) {
      for (std::size_t i = 0; i < q; ++i) {
        if (rho_j[i] == 0.0) continue;
        const double a_i = rho_j[i] * (ratio[i] / r_j);
        if (a_i == 0.0) continue;  // NaN counts as non-zero
        a[count] = a_i;
        cols[count++] = &g[at(0, i, q)];
      }
    } else {
      for (std::size_t i = 0; i < q; ++i) coef[i] = rho_j[i] * (ratio[i] / r_j);
      for (std::size_t i = 0; i < q; ++i) {
        if (coef[i] == 0.0) continue;  // NaN counts as non-zero
        a[count] = coef[i];
        cols[count++] = &g[at(0, i, q)];
      }
    }
    kernel::subtract_columns(&d[at(0, j, q)], cols, a, count, q);
  }
}

// Rows of a sweep per block whose moves with the columns beyond the block
// finish their updates together at the block's end: a column k that several
// rows of the block move with (most columns, in the dense first sweeps of a
// cold start) is then read once for all of them, G(., k) and D(., k) alike,
// instead of once per move. Speed only
// (bench/results/kernel-dense-2027-01-04.md).
constexpr std::size_t kRowBlock = 64;

// The residual cross-products after rho(j, k) moved by delta:
// D(c, j) += G(c, k) (B(j,k) delta) and D(c, k) += G(c, j) (delta B(k,j)).
// The two columns are distinct, so one pass serves both.
void apply_move(double* __restrict d_j, double* __restrict d_k, const double* __restrict g_j,
                const double* __restrict g_k, double step_j, double step_k, std::size_t q) {
  for (std::size_t c = 0; c < q; ++c) {
    d_j[c] = g_k[c] * step_j + d_j[c];
    d_k[c] = g_j[c] * step_k + d_k[c];
  }
}

// One of the two column updates of apply_move(), on the entries [from, to).
void add_column(double* __restrict d, const double* __restrict g, double step, std::size_t from,
                std::size_t to) {
  for (std::size_t c = from; c < to; ++c) d[c] = g[c] * step + d[c];
}

// The moves of the block of rows [from, end) with the columns k >= end, whose
// updates are done in part at the move and in part at the block's end. Every
// entry of D still receives its terms one by one in the order of the moves,
// so it ends with the bits of updating whole columns at every move; the
// entries read before the block's end are up to date when read:
// - D(c, j), row j of the block: read in row j at the pairs (j, c), c > k,
//   so a move (j, k) updates c > k at once, c <= k at the block's end, after
//   every earlier term (in-block moves come first in a row; columns k are
//   finished in ascending order). Nothing else reads or moves D(., j) in
//   this sweep after row j.
// - D(c, k): read before the block's end only as D(c, k) by row c of the
//   block, so a move of row j updates c in (j, end) at once, the others at
//   the block's end in the order of the rows.
// Column k receives at most one move per row.
class DeferredMoves {
 public:
  DeferredMoves(PlainSweepMemory& memory, std::size_t q) : m_(memory) {
    m_.deferred.resize(q * kRowBlock);
    m_.deferred_count.assign(q, 0);
    m_.deferred_columns.clear();
  }

  // rho(j, k) moved, k >= end: the entries read before the block's end now.
  void move(double* d_j, double* d_k, const double* g_j, const double* g_k, std::size_t j,
            std::size_t k, std::size_t end, double step_j, double step_k, std::size_t q) {
    add_column(d_j, g_k, step_j, k + 1, q);
    add_column(d_k, g_j, step_k, j + 1, end);
    std::uint32_t& count = m_.deferred_count[k];
    if (count == 0) m_.deferred_columns.push_back(static_cast<std::uint32_t>(k));
    m_.deferred[k * kRowBlock + count++] = {static_cast<std::uint32_t>(j), step_j, step_k};
  }

  // At the end of the block [from, end): the rest of every update, column k
  // by column k in ascending order, each k's moves in the order of the rows.
  void flush(double* d, const double* g, std::size_t end, std::size_t q) {
    std::sort(m_.deferred_columns.begin(), m_.deferred_columns.end());
    for (std::uint32_t k : m_.deferred_columns) {
      double* d_k = &d[at(0, k, q)];
      const double* g_k = &g[at(0, k, q)];
      const DeferredMove* moves = &m_.deferred[k * kRowBlock];
      for (std::size_t t = 0; t < m_.deferred_count[k]; ++t) {
        const std::size_t j = moves[t].row;
        const double* g_j = &g[at(0, j, q)];
        add_column(&d[at(0, j, q)], g_k, moves[t].step_j, 0, k + 1);
        add_column(d_k, g_j, moves[t].step_k, 0, j + 1);
        add_column(d_k, g_j, moves[t].step_k, end, q);
      }
      m_.deferred_count[k] = 0;
    }
    m_.deferred_columns.clear();
  }

 private:
  PlainSweepMemory& m_;
};

// Everything a sweep needs about the pairs (j, k), k > j, of one row; all of
// it depends on the scalings only, so it is computed once per row.
struct RowTerms {
  double* b_kj;      // ratio_j / ratio_k
  double* b_jk;      // ratio_k / ratio_j
  double* curv;      // curvature of the pair
  double* thr;       // lambda / curvature
  double* d_row;     // D(j, k)
  double* proposal;  // proposed new values
};

// ratio and g_diag are parameters, not read from the problem, so that their
// __restrict lets the compiler vectorise the loop without alias checks.
void row_terms(std::size_t j, const double* __restrict ratio, const double* __restrict g_diag,
               const double* d, std::size_t q, double lambda, const RowTerms& t) {
  double* __restrict b_kj = t.b_kj;
  double* __restrict b_jk = t.b_jk;
  double* __restrict curv = t.curv;
  double* __restrict thr = t.thr;
  const double r_j = ratio[j], g_jj = g_diag[j];
  for (std::size_t k = j + 1; k < q; ++k) {
    b_kj[k] = r_j / ratio[k];
    b_jk[k] = ratio[k] / r_j;
    curv[k] = curvature(b_kj[k], b_jk[k], g_jj, g_diag[k]);
    thr[k] = lambda / curv[k];
  }
  // D(j, k) for k > j changes during row j only at pair (j, k) itself, after
  // it has been read, so the row is gathered once instead of read strided.
  double* __restrict d_row = t.d_row;
  for (std::size_t k = j + 1; k < q; ++k) d_row[k] = d[at(j, k, q)];
}

// New values of pairs k in [from, to) computed as if none of them moved the
// residual cross-products; exact for every pair up to the first that moves.
// Returns how many would move (delta = old - new non-zero, NaN counts).
std::size_t propose(const RowTerms& t, const double* __restrict d_j,
                    const double* __restrict rho_j, std::size_t from, std::size_t to) {
  const double* __restrict b_kj = t.b_kj;
  const double* __restrict b_jk = t.b_jk;
  const double* __restrict curv = t.curv;
  const double* __restrict thr = t.thr;
  const double* __restrict d_row = t.d_row;
  double* __restrict proposal = t.proposal;
  for (std::size_t k = from; k < to; ++k) {
    proposal[k] =
        kernel::pair_value(d_row[k], d_j[k], b_kj[k], b_jk[k], curv[k], thr[k], rho_j[k]);
  }
  std::size_t moved = 0;  // counted in a loop of its own, which vectorises
  for (std::size_t k = from; k < to; ++k) moved += (rho_j[k] - proposal[k] == 0.0) ? 0 : 1;
  return moved;
}

// Row j of a sweep, pairs (j, k) for k = j+1 ... q-1 in order, in the block
// of rows that ends before `end`; only the lower triangle of rho (column j)
// is written. Returns the largest |change| of the row (NaN ignored).
double plain_row(std::size_t j, std::size_t end, const PlainProblem& problem, double* rho,
                 double* d, const RowTerms& t, DeferredMoves& deferred) {
  const std::size_t q = problem.q;
  row_terms(j, problem.ratio, problem.g_diag, d, q, problem.lambda, t);
  double* rho_j = &rho[at(0, j, q)];
  double* d_j = &d[at(0, j, q)];
  const double* g_j = &problem.g[at(0, j, q)];
  double largest = 0.0;
  for (std::size_t k = j + 1; k < q;) {
    const std::size_t to = std::min(q, k + kProposalChunk);
    if (propose(t, d_j, rho_j, k, to) == 0) {
      // Nothing moves: every proposal is the pair update itself.
      std::copy(t.proposal + k, t.proposal + to, rho_j + k);
      k = to;
      continue;
    }
    for (; rho_j[k] - t.proposal[k] == 0.0; ++k) rho_j[k] = t.proposal[k];
    const double old = rho_j[k], updated = t.proposal[k];
    rho_j[k] = updated;
    const double delta = old - updated;
    const double change = std::fabs(delta);
    if (change > largest) largest = change;
    const double step_j = t.b_jk[k] * delta, step_k = delta * t.b_kj[k];
    double* d_k = &d[at(0, k, q)];
    const double* g_k = &problem.g[at(0, k, q)];
    if (k < end) {
      apply_move(d_j, d_k, g_j, g_k, step_j, step_k, q);
    } else {
      deferred.move(d_j, d_k, g_j, g_k, j, k, end, step_j, step_k, q);
    }
    ++k;  // the pairs after k are proposed again with the moved D(., j)
  }
  return largest;
}

bool plain_sweeps_body(const PlainProblem& problem, double* rho, PlainSweepMemory& memory,
                       double& n_updates) {
  const std::size_t q = problem.q;
  for (auto* v : {&memory.row_b_kj, &memory.row_b_jk, &memory.row_curvature,
                  &memory.row_threshold, &memory.row_cross, &memory.row_proposal,
                  &memory.residual_coef, &memory.residual_step})
    v->resize(q);
  memory.residual_columns.resize(q);
  memory.residual_cross.resize(q * q);
  double* d = memory.residual_cross.data();
  fill_residual_cross(problem, rho, d, memory);
  const RowTerms terms{memory.row_b_kj.data(),      memory.row_b_jk.data(),
                       memory.row_curvature.data(), memory.row_threshold.data(),
                       memory.row_cross.data(),     memory.row_proposal.data()};
  DeferredMoves deferred(memory, q);
  const bool converged = kernel::sweep_until_converged(q, problem.max_sweeps, n_updates, [&] {
    return kernel::sweep_rows(q, [&](std::size_t j) {
      const std::size_t end = std::min(q, (j / kRowBlock + 1) * kRowBlock);
      const double largest = plain_row(j, end, problem, rho, d, terms, deferred);
      if (j + 1 == end || j + 2 == q) deferred.flush(d, problem.g, end, q);
      return largest;
    });
  });
  kernel::mirror_lower_to_upper(rho, q);
  return converged;
}

}  // namespace

bool plain_sweeps(const PlainProblem& problem, double* rho, PlainSweepMemory& memory,
                  double& n_updates) {
  return kernel::dispatch<plain_sweeps_body>(problem, rho, memory, n_updates);
}

}  // namespace zelvora
