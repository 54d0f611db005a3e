// The flow of a call of the screened sweeps: its stages in order, the sweeps
// row by row and block by block, and what is kept for the next call. Each
// unit owns its memory and is the only one to write it: the exact pairs
// (exact_pairs.h), the move logs (move_logs.h), the bounds (screen_bounds.h)
// and the block screens (block_screens.h). Why screening leaves every bit of
// the result unchanged is argued in DESIGN.md.
#include "screened_sweeps.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "block_screens.h"
#include "call_inputs.h"
#include "exact_pairs.h"
#include "kernel_common.h"
#include "move_logs.h"
#include "screen_bounds.h"

namespace zelvora {

// What the rho of the owner is known to be.
enum class RhoKnown {
  kNothing,
  kLeftByLastCall,  // as the last call left it: its exact pairs, bounds and screens hold
  kStartListed,     // start values from zero: the exact pairs listed are their candidates
};

// Everything the screened sweeps keep from one call to the next.
struct ScreenedMemory {
  RhoKnown known = RhoKnown::kNothing;
  screened::Scalings scalings, last_scalings;  // of this call and the last
  screened::ExactPairs pairs;
  screened::MoveLogs logs;
  screened::ScreenBounds bounds;
  screened::BlockScreens screens;
};

namespace screened {
namespace {

// What is known of the rho a call starts from. It holds only for that rho,
// so the call drops it as it starts and states it again when it completes.
struct StartKnowledge {
  bool zeros;  // rho is +0 outside the pairs listed now
  bool carry;  // the last call's bounds and screens hold for rho
};

StartKnowledge take_knowledge(ScreenedMemory& m, std::size_t q) {
  const bool zeros = m.known != RhoKnown::kNothing && m.pairs.candidates().size() == q;
  const bool carry = zeros && m.known == RhoKnown::kLeftByLastCall &&
                     m.last_scalings.weighted_ratio.size() == q && m.screens.has_last_call(q);
  m.known = RhoKnown::kNothing;
  return {zeros, carry};
}

// This call's scalings, with the last call's kept for carrying over.
const Scalings& new_scalings(ScreenedMemory& m, const ScreenedProblem& problem) {
  std::swap(m.scalings, m.last_scalings);
  m.scalings.compute(problem);
  return m.scalings;
}

class ScreenedCall {
 public:
  ScreenedCall(const ScreenedProblem& problem, double* rho, ScreenedMemory& memory)
      : m_(memory), in_(problem, new_scalings(memory, problem)), rho_(rho) {}

  // Exact pairs and bounds from the last call or from scratch, then the
  // sweeps until one moves no pair by kSweepTolerance or the cap.
  ScreenedOutcome run(double& n_updates, const std::function<void()>& accepted) {
    const StartKnowledge known = take_knowledge(m_, in_.q);
    const StartPairs start = m_.pairs.collect(in_, rho_, known.zeros, m_.logs);
    // A non-finite start is left to the plain sweep: where NaNs with
    // different payloads meet, only its own order of operations says which
    // one the result carries.
    if (start.too_dense || !start.finite) return ScreenedOutcome::kDeclined;
    accepted();
    const std::vector<double>* between_calls = m_.bounds.begin_call(
        in_, start.exact, m_.logs, rho_, known.carry ? &m_.last_scalings : nullptr);
    m_.pairs.start(in_, m_.logs);
    m_.screens.begin_call(in_);
    if (between_calls) m_.screens.carry(in_, m_.last_scalings, *between_calls, start.dropped);
    const bool converged = kernel::sweep_until_converged(
        in_.q, in_.problem.max_sweeps, n_updates, [this] { return sweep(); });
    m_.pairs.finish(in_, rho_, m_.bounds);
    m_.screens.finish();
    m_.known = RhoKnown::kLeftByLastCall;
    return converged ? ScreenedOutcome::kConverged : ScreenedOutcome::kCapped;
  }

 private:
  double sweep() {
    m_.screens.start_sweep();
    const double largest = kernel::sweep_rows(in_.q, [this](std::size_t j) { return row(j); });
    m_.screens.finish_sweep();
    return largest;
  }

  // The pairs (j, k), k > j, of row j in order, block by block: a block is
  // screened again when its last screen no longer covers the moves made
  // since, then its exact pairs are updated. Returns the largest |change|.
  double row(std::size_t j) {
    const std::vector<std::uint32_t>& exact_j = m_.pairs.of(j);
    const std::size_t q = in_.q, width = in_.blocks.width;
    double largest = 0.0;
    const double r_j = in_.ratio[j], g_jj = in_.problem.g_diag[j];
    std::size_t at_k =
        std::upper_bound(exact_j.begin(), exact_j.end(), static_cast<std::uint32_t>(j)) -
        exact_j.begin();
    RowGrowth growth = m_.screens.row_growth(in_, j);
    const BlockTotals blocks = m_.screens.block_totals();
    for (std::size_t block = (j + 1) / width; block * width < q; ++block) {
      const std::size_t from = std::max(j + 1, block * width);
      const std::size_t to = std::min(q, (block + 1) * width);
      const BlockScreen& last = m_.screens.at(in_, j, block);
      if (!(m_.screens.holds(last) && covered(blocks, block, last, growth)))
        m_.screens.record(in_, j, block, m_.screens.made(j, block, screen_block(j, from, to)));
      m_.screens.check(in_, j, block, from, to, last, exact_j, m_.logs);
      if (at_k == exact_j.size() || exact_j[at_k] >= to) continue;  // most blocks
      BlockScreen now = last;
      for (; at_k < exact_j.size() && exact_j[at_k] < to; ++at_k) {
        const std::size_t k = exact_j[at_k];
        const double b_kj = r_j / in_.ratio[k], b_jk = in_.ratio[k] / r_j;
        const double curv = kernel::curvature(b_kj, b_jk, g_jj, in_.problem.g_diag[k]);
        double& rho_kj = rho_[at(k, j, q)];
        const double old = rho_kj;
        const double updated = kernel::pair_value(m_.pairs.value(j, k), m_.pairs.values(j)[at_k],
                                                  b_kj, b_jk, curv, in_.problem.lambda / curv, old);
        rho_kj = updated;
        const double delta = old - updated;
        if (delta == 0.0) continue;  // NaN counts as a move
        const double change = std::fabs(delta);
        if (change > largest) largest = change;
        move(j, k, b_jk * delta, delta * b_kj, change);
        growth = m_.screens.row_growth(in_, j);
        if (!covered(blocks, block, now, growth)) {
          // The rest of the block is screened again against the moved D(., j);
          // the next sweep screens the whole block.
          now = m_.screens.made(j, block, screen_block(j, k + 1, to));
          m_.screens.drop(in_, j, block);
        }
        m_.screens.check(in_, j, block, k + 1, to, now, exact_j, m_.logs);
      }
    }
    return largest;
  }

  // Screens the pairs (j, k), k in [from, to), and makes exact the ones that
  // fail. Returns the smallest margin of the ones that pass.
  double screen_block(std::size_t j, std::size_t from, std::size_t to) {
    const ScreenResult result = m_.bounds.screen_run(in_, j, from, to);
    const double rescued = result.failed > 0 ? activate_failed(j, from, to, result.failed) : 0.0;
    return in_.lowered_lambda - std::max(result.largest_passing, rescued);
  }

  // The exact pairs hold zero entries and rarely fail; only when something
  // else fails is the block searched for the pairs that must become exact.
  // A failing pair whose columns have loose bounds is screened again after
  // recomputing them. Returns the largest sum of the pairs that pass now,
  // which the block's margin must cover too: a recomputed column j changes the
  // sums of the pairs after k as well.
  double activate_failed(std::size_t j, std::size_t from, std::size_t to, std::size_t failed) {
    const std::vector<std::uint32_t>& exact_j = m_.pairs.of(j);
    std::size_t exact = 0;
    for (std::uint32_t k : exact_j)
      if (k >= from && k < to && !(m_.bounds.screened_sum(in_, j, k) <= in_.lowered_lambda))
        ++exact;
    if (exact == failed) return 0.0;
    double passing = 0.0;
    // The exact pairs are walked alongside k: next is the first one not below k.
    std::size_t next = position(exact_j, from);
    for (std::size_t k = from; k < to; ++k) {
      if (next < exact_j.size() && exact_j[next] == k) {
        ++next;
        continue;
      }
      double v = m_.bounds.screened_sum(in_, j, k);
      if (!(v <= in_.lowered_lambda) && recompute_loose(j, k))
        v = m_.bounds.screened_sum(in_, j, k);
      if (v <= in_.lowered_lambda) {
        passing = std::max(passing, v);
      } else {
        m_.pairs.activate(in_, j, k, m_.logs, m_.bounds);  // inserts k at next
        ++next;
      }
    }
    return passing;
  }

  // Recomputes the columns of pair (j, k) whose allowances are a large part
  // of the limit; returns whether there were any.
  bool recompute_loose(std::size_t j, std::size_t k) {
    bool any = false;
    for (std::size_t c : {j, k})
      if (m_.bounds.loose(c)) {
        m_.bounds.refresh_column(in_, c, m_.pairs.of(c), rho_);
        any = true;
      }
    return any;
  }

  // rho(j, k) moved by delta: D(c, j) += G(c, k) step_j and D(c, k) +=
  // G(c, j) step_k, at once for the exact entries and logged for the others.
  void move(std::size_t j, std::size_t k, double step_j, double step_k, double change) {
    m_.pairs.update(in_, j, k, step_j);
    m_.pairs.update(in_, k, j, step_k);
    log_move(j, k, step_j, in_.growth_rate[k] * change);
    log_move(k, j, step_k, in_.growth_rate[j] * change);
  }

  // A move of column j that changes E(., j) by at most `growth`: logged, with
  // the allowance and the growth totals raised, and the column recomputed
  // when its allowance has grown too large.
  void log_move(std::size_t j, std::size_t g_column, double step, double growth) {
    m_.logs.record(in_, j, g_column, step);
    m_.screens.add_growth(in_, j, m_.bounds.grow(j, growth));
    if (m_.bounds.past_limit(j)) m_.bounds.refresh_column(in_, j, m_.pairs.of(j), rho_);
  }

  ScreenedMemory& m_;
  const CallInputs in_;
  double* const rho_;
};

ScreenedOutcome descend_call(const ScreenedProblem& problem, double* rho, double& n_updates,
                             const std::function<void()>& accepted, ScreenedMemory& memory) {
  return ScreenedCall(problem, rho, memory).run(n_updates, accepted);
}

}  // namespace
}  // namespace screened

// Within these ranges every factor of a screened sum is below 1e90, so the
// absolute error of any underflow in the bounds stays below 1e-220, far
// inside the screen's margin of lambda 2^-28; and no bound overflows unless
// rho itself is huge (an infinite or NaN bound fails the screen). Each can
// change a result if widened: the bound's argument needs them.
constexpr double kSmallestLambda = 1e-150, kLargestLambda = 1e150;
constexpr double kSmallestScale = 1e-30, kLargestScale = 1e30;  // of ratio and |u|
constexpr double kLargestCrossProduct = 1e100;                 // |Csym(c, k)|, c != k
constexpr double kLargestThreshold = 1e300;                    // lambda / curvature

bool screening_applies(const ScreenedProblem& problem) {
  if (problem.q < 2 || problem.max_sweeps < 1) return false;
  if (!(problem.lambda >= kSmallestLambda && problem.lambda <= kLargestLambda)) return false;
  double r_min = HUGE_VAL, r_max = 0.0, g_min = HUGE_VAL;
  for (std::size_t i = 0; i < problem.q; ++i) {
    const double r = problem.ratio[i], g = problem.g_diag[i], u = std::fabs(problem.wsqrt[i] * r);
    if (!(r >= kSmallestScale && r <= kLargestScale && u >= kSmallestScale &&
          u <= kLargestScale && g > 0.0 && g < HUGE_VAL && problem.c_abs[i] < kLargestCrossProduct))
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
  return curvature_min > 0.0 && problem.lambda / curvature_min < kLargestThreshold;
}

ScreenedSweeps::ScreenedSweeps() : memory_(std::make_unique<ScreenedMemory>()) {}
ScreenedSweeps::~ScreenedSweeps() = default;
ScreenedSweeps::ScreenedSweeps(ScreenedSweeps&&) noexcept = default;
ScreenedSweeps& ScreenedSweeps::operator=(ScreenedSweeps&&) noexcept = default;

const Candidates* ScreenedSweeps::candidates() const {
  return memory_->known == RhoKnown::kLeftByLastCall ? &memory_->pairs.candidates() : nullptr;
}

void ScreenedSweeps::take_start_candidates(Candidates& candidates) {
  memory_->pairs.adopt(candidates);
  memory_->known = RhoKnown::kStartListed;
}

void ScreenedSweeps::forget() { memory_->known = RhoKnown::kNothing; }

void ScreenedSweeps::release() {
  forget();
  memory_->bounds.release();
}

ScreenedOutcome ScreenedSweeps::descend(const ScreenedProblem& problem, double* rho,
                                        double& n_updates, const std::function<void()>& accepted) {
  return kernel::dispatch<screened::descend_call>(problem, rho, n_updates, accepted, *memory_);
}

}  // namespace zelvora
