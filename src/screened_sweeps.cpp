// The flow of a call of the screened sweeps: set-up, the sweeps row by row
// and block by block, and what is kept for the next call. Why screening
// leaves every bit of the result unchanged is argued in DESIGN.md.
#include "screened_sweeps.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "block_screens.h"
#include "exact_pairs.h"
#include "kernel_common.h"
#include "move_logs.h"
#include "screen_bounds.h"
#include "screen_call.h"
#include "screen_memory.h"
#include "thresholds.h"

namespace zelvora {
namespace screens {
namespace {

// The screen compares with the penalty lowered by this factor, which covers
// the rounding of its own few operations many times over.
constexpr double kScreenMargin = 1.0 - 0x1p-28;
// A pair that fails the screen has its columns recomputed first when their
// allowance is more than this part of the limit: an exact pair costs an
// update at every later move of its columns, a recomputation one pass.
constexpr double kRecomputeBeforeActivating = 0.25;

// Sizes the memory for the call and derives its constants.
inline void prepare(ScreenCall& sw) {
  sw.scratch.u.resize(sw.q);
  sw.scratch.s.resize(sw.q);
  sw.scratch.c_abs_u.resize(sw.q);
  sw.u_max = 0.0;
  for (std::size_t i = 0; i < sw.q; ++i) {
    sw.scratch.u[i] = std::fabs(sw.w[i] * sw.p.ratio[i]);
    sw.scratch.s[i] = 1.0 / (sw.p.ratio[i] * sw.p.ratio[i]);
    sw.scratch.c_abs_u[i] = sw.scratch.u[i] * sw.p.c_abs[i];
    sw.u_max = std::max(sw.u_max, sw.scratch.u[i]);
  }
  sw.screen_lambda = sw.p.lambda * kScreenMargin;
  // A column is recomputed once its allowance could add lambda / 4 to a
  // screened sum, and earlier when it makes a pair fail the screen.
  const double allowance_scale = (4.0 * sw.u_max) / sw.p.lambda;
  sw.scratch.allowance_limit.resize(sw.q);
  for (std::size_t i = 0; i < sw.q; ++i)
    sw.scratch.allowance_limit[i] = 1.0 / (allowance_scale * sw.scratch.s[i]);
  // A column's log of moves is only read when one of its entries becomes
  // exact, which is rare, so it is folded into a rebased column (q
  // operations per move) only when it grows long: at 2q moves, which bounds
  // the cost of reading an entry, or when the logs together hold more than
  // q^2 / 2 moves, which bounds their memory. A fold gives the entries that
  // reading the log would, so when it happens does not change a bit.
  sw.log_cap = std::max<std::size_t>(16, 2 * sw.q);
  sw.fold_length = std::max<std::size_t>(16, sw.q / 2);
  sw.log_budget = sw.fold_length * sw.q;
  sw.logged = 0;
  GrowthTotals& growth = sw.scratch.growth;
  growth.sweeps = growth.sweep_max = growth.total = 0.0;
  growth.screen_lambda = sw.screen_lambda;
  growth.by_column.assign(sw.q, 0.0);
  sw.scratch.sweep_growth.resize(sw.q);
  sw.scratch.previous.swap(sw.state.partners);
  for (auto* v : {&sw.state.partners, &sw.scratch.term_index, &sw.scratch.log_partner})
    v->resize(sw.q);
  for (auto* v : {&sw.scratch.exact, &sw.scratch.term_coef, &sw.scratch.log_step, &sw.scratch.base})
    v->resize(sw.q);
  for (std::size_t i = 0; i < sw.q; ++i) {
    sw.state.partners[i].clear();
    sw.scratch.exact[i].clear();
    sw.scratch.term_index[i].clear();
    sw.scratch.term_coef[i].clear();
    clear_log(sw, i);
  }
  sw.scratch.has_base.assign(sw.q, 0);
  sw.state.allowance.resize(sw.q);
  sw.state.carried.resize(sw.q);
  sw.state.carried_terms.resize(sw.q);
  sw.scratch.ops.resize(sw.q);
  sw.scratch.magnitude.resize(sw.q);
  sw.scratch.between_calls.assign(sw.q, 0.0);
  // Blocks of at least 64 pairs, at most 32 per row.
  sw.block = std::max<std::size_t>(64, (sw.q + 31) / 32);
  sw.blocks = (sw.q + sw.block - 1) / sw.block;
  growth.by_block.assign(sw.blocks, 0.0);
  growth.block_u_max.assign(sw.blocks, 0.0);
  growth.block_s_max.assign(sw.blocks, 0.0);
  for (std::size_t k = 0; k < sw.q; ++k) {
    growth.block_u_max[k / sw.block] = std::max(growth.block_u_max[k / sw.block], sw.scratch.u[k]);
    growth.block_s_max[k / sw.block] = std::max(growth.block_s_max[k / sw.block], sw.scratch.s[k]);
  }
  sw.scratch.recomputed.resize(kFillBlock * sw.q);
  sw.scratch.fill_coef.resize(sw.q);
  sw.scratch.fill_columns.resize(sw.q);
}

// Recomputes the columns of pair (j, k) whose allowances are a large part
// of the limit; returns whether there were any.
inline bool recompute_loose(ScreenCall& sw, std::size_t j, std::size_t k) {
  bool any = false;
  for (std::size_t c : {j, k})
    if (sw.state.carried[c] > kRecomputeBeforeActivating * allowance_limit(sw, c)) {
      refresh_column(sw, c);
      any = true;
    }
  return any;
}

// The exact pairs hold zero entries and rarely fail; only when something
// else fails is the block searched for the pairs that must become exact.
// A failing pair whose columns have loose bounds is screened again after
// recomputing them. Returns the largest sum of the pairs that pass now,
// which the block's margin must cover too: a recomputed column j changes the
// sums of the pairs after k as well.
inline double activate_failed(ScreenCall& sw, std::size_t j, std::size_t from, std::size_t to,
                              std::size_t failed) {
  const std::vector<std::uint32_t>& partners = sw.state.partners[j];
  std::size_t exact = 0;
  for (std::uint32_t k : partners)
    if (k >= from && k < to && !(screened_sum(sw, j, k) <= sw.screen_lambda)) ++exact;
  if (exact == failed) return 0.0;
  double passing = 0.0;
  // The partners are walked alongside k: next is the first one not below k.
  std::size_t next = position(partners, from);
  for (std::size_t k = from; k < to; ++k) {
    if (next < partners.size() && partners[next] == k) {
      ++next;
      continue;
    }
    double v = screened_sum(sw, j, k);
    if (!(v <= sw.screen_lambda) && recompute_loose(sw, j, k)) v = screened_sum(sw, j, k);
    if (v <= sw.screen_lambda) {
      passing = std::max(passing, v);
    } else {
      activate(sw, j, k);  // inserts k at next
      ++next;
    }
  }
  return passing;
}

// Screens the pairs (j, k), k in [from, to), and makes exact the ones that
// fail. Returns the smallest margin of the ones that pass.
inline double screen(ScreenCall& sw, std::size_t j, std::size_t from, std::size_t to) {
  const ScreenPass pass = screen_pass(sw, j, from, to);
  const double rescued = pass.failed > 0 ? activate_failed(sw, j, from, to, pass.failed) : 0.0;
  return sw.screen_lambda - std::max(pass.worst, rescued);
}

// A move of column j that changes E(., j) by at most `growth`: logged, with
// the allowance and the growth totals raised, the logs kept short and the
// column recomputed when its allowance has grown too large.
inline void log_move(ScreenCall& sw, std::size_t j, std::size_t partner, double step,
                     double growth) {
  log_append(sw, j, partner, step);
  add_growth(sw, j, grow_allowance(sw, j, growth));
  keep_logs_short(sw, j);
  if (sw.state.carried[j] > allowance_limit(sw, j) || sw.state.carried_terms[j] > kMaxCarriedTerms)
    refresh_column(sw, j);
}

// rho(j, k) moved by delta: D(c, j) += G(c, k) step_j and D(c, k) +=
// G(c, j) step_k, at once for the exact entries and logged for the others.
inline void move(ScreenCall& sw, std::size_t j, std::size_t k, double step_j, double step_k,
                 double change) {
  update_exact(sw, j, k, step_j);
  update_exact(sw, k, j, step_k);
  log_move(sw, j, k, step_j, sw.scratch.c_abs_u[k] * change);
  log_move(sw, k, j, step_k, sw.scratch.c_abs_u[j] * change);
}

// The pairs (j, k), k > j, of one row in order, block by block: a block is
// screened again when its last screen no longer covers the moves made
// since, then its exact pairs are updated.
inline double sweep_row(ScreenCall& sw, std::size_t j) {
  const std::vector<std::uint32_t>& partners = sw.state.partners[j];
  double largest = 0.0;
  const double r_j = sw.p.ratio[j], g_jj = sw.p.g_diag[j];
  std::size_t at_k =
      std::upper_bound(partners.begin(), partners.end(), static_cast<std::uint32_t>(j)) -
      partners.begin();
  RowGrowth growth = row_growth(sw, j);
  // Neither array is resized during a call.
  const BlockTotals blocks = block_totals(sw.scratch.growth);
  Screen* const screens = &sw.state.screens[j * sw.blocks];
  for (std::size_t block = (j + 1) / sw.block; block * sw.block < sw.q; ++block) {
    const std::size_t from = std::max(j + 1, block * sw.block);
    const std::size_t to = std::min(sw.q, (block + 1) * sw.block);
    Screen& last = screens[block];
    if (!(holds(sw, last) && covered_in(blocks, block, last, growth)))
      last = screen_made(sw, j, block, screen(sw, j, from, to));
    check_screen(sw, j, block, from, to, last);
    if (at_k == partners.size() || partners[at_k] >= to) continue;  // most blocks
    Screen now = last;
    for (; at_k < partners.size() && partners[at_k] < to; ++at_k) {
      const std::size_t k = partners[at_k];
      const double b_kj = r_j / sw.p.ratio[k], b_jk = sw.p.ratio[k] / r_j;
      const double curv = kernel::curvature(b_kj, b_jk, g_jj, sw.p.g_diag[k]);
      double& rho_kj = sw.rho[at(k, j, sw.q)];
      const double old = rho_kj;
      const double d_jk = sw.scratch.exact[k][position(sw.state.partners[k], j)];
      const double updated = kernel::pair_value(d_jk, sw.scratch.exact[j][at_k], b_kj, b_jk, curv,
                                                sw.p.lambda / curv, old);
      rho_kj = updated;
      const double delta = old - updated;
      if (delta == 0.0) continue;  // NaN counts as a move
      const double change = std::fabs(delta);
      if (change > largest) largest = change;
      move(sw, j, k, b_jk * delta, delta * b_kj, change);
      growth = row_growth(sw, j);
      if (!covered_in(blocks, block, now, growth)) {
        // The rest of the block is screened again against the moved D(., j);
        // the next sweep screens the whole block.
        now = screen_made(sw, j, block, screen(sw, j, k + 1, to));
        last.call = 0;
      }
      check_screen(sw, j, block, k + 1, to, now);
    }
  }
  return largest;
}

// One call: partners and bounds from the last call or from scratch, then
// the sweeps until one moves no pair by kSweepTolerance or the cap.
inline ScreenedOutcome run(ScreenCall& sw, double& n_updates) {
  // The zeros of rho are known from the last call or from the listed start
  // values; the last call's bounds and screens hold only for the rho it left.
  const bool known_zeros = sw.state.known != RhoKnown::kNothing && sw.state.partners.size() == sw.q;
  const bool carry = known_zeros && sw.state.known == RhoKnown::kLeftByLastCall &&
                     sw.state.u_left.size() == sw.q &&
                     sw.state.growth_left.by_column.size() == sw.q;
  sw.state.known = RhoKnown::kNothing;  // until this call completes
  prepare(sw);
  collect_partners(sw, known_zeros);
  // A non-finite start is left to the plain sweep: where NaNs with
  // different payloads meet, only its own order of operations says which
  // one the result carries.
  if (too_dense(sw) || !sw.finite_start) return ScreenedOutcome::kDeclined;
  if (carry)
    carry_bounds(sw);
  else
    fill_bounds(sw);
  start_exact_pairs(sw);
  ++sw.state.calls;  // no screen of an earlier call holds in this one
  sw.state.screens.resize(sw.q * sw.blocks);
  if (carry) carry_screens(sw);
  bool converged = false;
  for (int sweeps = 0;;) {
    start_sweep(sw);
    double largest = 0.0;
    for (std::size_t j = 0; j + 1 < sw.q; ++j) {
      const double row = sweep_row(sw, j);
      if (row > largest) largest = row;  // NaN ignored
    }
    finish_sweep(sw);
    kernel::count_updates(n_updates, sw.q * (sw.q - 1) / 2);
    if (largest < kSweepTolerance) {
      converged = true;
      break;
    }
    if (++sweeps >= sw.p.max_sweeps) break;
  }
  mirror_exact_pairs(sw);
  store_exact_as_bounds(sw);
  // The growth totals tell the next call what this call's screens proved.
  std::swap(sw.scratch.growth, sw.state.growth_left);
  sw.state.u_left = sw.scratch.u;
  sw.state.s_left = sw.scratch.s;
  sw.state.known = RhoKnown::kLeftByLastCall;
  return converged ? ScreenedOutcome::kConverged : ScreenedOutcome::kCapped;
}

ScreenedOutcome run_body(const ScreenedProblem& p, double* rho, double& n_updates,
                         ScreenMemory& memory) {
  ScreenCall sw(p, rho, memory);
  return run(sw, n_updates);
}

#if ZELVORA_AVX2_DISPATCH
__attribute__((target("avx2"), flatten)) ScreenedOutcome run_avx2(const ScreenedProblem& p,
                                                                  double* rho, double& n_updates,
                                                                  ScreenMemory& memory) {
  return run_body(p, rho, n_updates, memory);
}
#endif

}  // namespace
}  // namespace screens

bool screening_applies(const ScreenedProblem& p) {
  if (p.q < 2 || p.max_sweeps < 1) return false;
  // Within these ranges every factor of a screened sum is below 1e90, so the
  // absolute error of any underflow in the bounds stays below 1e-220, far
  // inside the screen's margin of lambda 2^-28; and no bound overflows
  // unless rho itself is huge (an infinite or NaN bound fails the screen).
  if (!(p.lambda >= 1e-150 && p.lambda <= 1e150)) return false;
  double r_min = HUGE_VAL, r_max = 0.0, g_min = HUGE_VAL;
  for (std::size_t i = 0; i < p.q; ++i) {
    const double r = p.ratio[i], g = p.g_diag[i], u = std::fabs(p.wsqrt[i] * r);
    if (!(r >= 1e-30 && r <= 1e30 && u >= 1e-30 && u <= 1e30 && g > 0.0 && g < HUGE_VAL &&
          p.c_abs[i] < 1e100))
      return false;
    r_min = std::min(r_min, r);
    r_max = std::max(r_max, r);
    g_min = std::min(g_min, g);
  }
  // Every quotient of two ratios is at least r_min / r_max (rounding is
  // monotone), so every curvature is at least this number. It must be
  // positive, and large enough that lambda / curvature, and so the update of
  // a pair that stays at zero, does not overflow to an infinite threshold.
  const double b_min = r_min / r_max;
  const double curvature_min = (b_min * b_min) * g_min;
  return curvature_min > 0.0 && p.lambda / curvature_min < 1e300;
}

Screens::Screens() : memory_(std::make_unique<ScreenMemory>()) {}
Screens::~Screens() = default;
Screens::Screens(Screens&&) noexcept = default;
Screens& Screens::operator=(Screens&&) noexcept = default;

const Candidates* Screens::partners_left() const {
  return memory_->state.known == RhoKnown::kLeftByLastCall ? &memory_->state.partners : nullptr;
}

void Screens::take_start_listing(Candidates& listed) {
  memory_->state.partners.swap(listed);
  memory_->state.known = RhoKnown::kStartListed;
}

void Screens::forget() { memory_->state.known = RhoKnown::kNothing; }

ScreenedOutcome Screens::run(const ScreenedProblem& p, double* rho, double& n_updates) {
#if ZELVORA_AVX2_DISPATCH
  if (kernel::has_avx2()) return screens::run_avx2(p, rho, n_updates, *memory_);
#endif
  return screens::run_body(p, rho, n_updates, *memory_);
}

}  // namespace zelvora
