// Block screens, growth totals and coverage. A screen of a block of row j's
// pairs records the smallest margin of their screened sums below the lowered
// penalty and the running growth totals of the allowances at that moment; it
// covers the block for as long as the growth allowed since stays within that
// margin. Screens carry over to the next call, scaled for its new u and s.
#ifndef ZELVORA_BLOCK_SCREENS_H
#define ZELVORA_BLOCK_SCREENS_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "screen_bounds.h"
#include "screen_call.h"

#ifdef ZELVORA_CHECK_SCREENS
#include <cstdio>
#include <cstdlib>

#include "move_logs.h"
#endif

namespace zelvora {
namespace screens {

// total += increment, rounded up. The growth since a screen is the
// difference of two such running totals, which must not fall below the sum of
// the increments in between however much larger the totals are than the
// increments. Scaling the rounded sum a by 1 + 2^-52 adds at least one unit
// in its last place, more than its rounding can have lost.
inline void add_rounding_up(double& total, double increment) {
  total = (total + increment) * (1.0 + 0x1p-52);
}

// The running growth totals that the coverage of row j's screens reads,
// loaded once per row and again after each of its moves: only a move
// changes them.
struct RowGrowth {
  double sweeps_total, sweep_max, total, column, u, s;
};

// The per-block growth totals and weights that coverage reads, as plain
// pointers that a row's loop over its blocks keeps at hand.
struct BlockTotals {
  const double* total;
  const double* s_max;
  const double* u_max;
};

// Row j's growth totals from a call's totals and scalings.
inline RowGrowth row_growth_in(const GrowthTotals& t, std::size_t j, const std::vector<double>& u,
                               const std::vector<double>& s) {
  return {t.sweeps, t.sweep_max, t.total, t.by_column[j], u[j], s[j]};
}

inline RowGrowth row_growth(const ScreenCall& sw, std::size_t j) {
  return row_growth_in(sw.scratch.growth, j, sw.scratch.u, sw.scratch.s);
}

inline BlockTotals block_totals(const GrowthTotals& t) {
  return {t.by_block.data(), t.block_s_max.data(), t.block_u_max.data()};
}

// Whether a screen was made, or carried over, in this call.
inline bool holds(const ScreenCall& sw, const Screen& s) { return s.call == sw.state.calls; }

// How much the screened sums of a block may have grown since its screen.
// They read the allowances of the block's columns, weighted by at most
// |u_j| times the block's largest 1 / ratio^2, and that of column j,
// weighted by at most s_j times the block's largest |u|. Bounds on the
// growth of one column: the growth of all columns together; the largest
// growth of a column in the current sweep plus, for every finished sweep
// since the screen's, the largest growth of a column in it; and the
// growth of all the block's columns together, or of column j itself. A
// safety factor 2 covers the rounding of these sums.
inline double added_since_in(const BlockTotals& t, std::size_t block, const Screen& s,
                             const RowGrowth& g) {
  const double by_sweep = (g.sweeps_total - s.sweeps_total) + g.sweep_max;
  const double any = std::min(g.total - s.total, by_sweep);
  const double in_block = std::min(any, t.total[block] - s.block_total);
  const double in_column = std::min(any, g.column - s.column_total);
  return 2.0 * ((g.u * t.s_max[block]) * in_block + (t.u_max[block] * g.s) * in_column);
}

// The same in this call, for a row growth read from its totals.
inline double added_since(const ScreenCall& sw, std::size_t block, const Screen& s,
                          const RowGrowth& g) {
  return added_since_in(block_totals(sw.scratch.growth), block, s, g);
}

// Whether a screen of a block of row j's pairs still holds, given the row's
// growth totals and the block totals of this call or (with the last call's
// totals) at its end.
inline bool covered_in(const BlockTotals& t, std::size_t block, const Screen& s,
                       const RowGrowth& g) {
  return added_since_in(t, block, s, g) <= s.margin;
}

// The same weights for a growth common to the block's columns and column j.
inline double weight(const ScreenCall& sw, std::size_t j, std::size_t block) {
  const GrowthTotals& t = sw.scratch.growth;
  return 2.0 * (sw.scratch.u[j] * t.block_s_max[block] + t.block_u_max[block] * sw.scratch.s[j]);
}

// The screen's bound on |D(j,k) B(k,j) + D(k,j) B(j,k)| from the stored
// bounds, their allowances and the factors |u_j| / ratio_k^2 and
// |u_k| / ratio_j^2.
inline double screened_sum_of(double e_jk, double e_kj, double allowance_k, double allowance_j,
                              double f_jk, double f_kj) {
  return (std::fabs(e_jk) + allowance_k) * f_jk + (std::fabs(e_kj) + allowance_j) * f_kj;
}

inline double screened_sum(const ScreenCall& sw, std::size_t j, std::size_t k) {
  return screened_sum_of(sw.bounds[packed(j, k, sw.q)], sw.bounds[packed(k, j, sw.q)],
                         sw.state.allowance[k], sw.state.allowance[j],
                         sw.scratch.u[j] * sw.scratch.s[k], sw.scratch.u[k] * sw.scratch.s[j]);
}

// The screened sums of the pairs (j, k), k in [from, to), against the lowered
// penalty: how many fail, and the largest of those that pass.
struct ScreenPass {
  double worst;
  std::size_t failed;
};

inline ScreenPass screen_pass(const ScreenCall& sw, std::size_t j, std::size_t from,
                              std::size_t to) {
  const double* __restrict up = sw.bounds + (sw.q * (sw.q - 1 - j) - (j + 1));  // up[k] = E~(j, k)
  const double* __restrict low = sw.bounds + sw.q * j;                          // low[k] = E~(k, j)
  const double* __restrict allowance = sw.state.allowance.data();
  const double* __restrict u = sw.scratch.u.data();
  const double* __restrict s = sw.scratch.s.data();
  const double u_j = u[j], s_j = s[j], allowance_j = allowance[j];
  const double limit = sw.screen_lambda;
  // Per lane, the largest passing sum and the failures: independent, so
  // that the loop vectorises without combining lanes at every step.
  double lane[4] = {0.0, 0.0, 0.0, 0.0};
  std::uint64_t lane_failed[4] = {0, 0, 0, 0};
  std::size_t k = from;
  for (; k + 4 <= to; k += 4)
    for (std::size_t l = 0; l < 4; ++l) {
      const double v = screened_sum_of(up[k + l], low[k + l], allowance[k + l], allowance_j,
                                       u_j * s[k + l], u[k + l] * s_j);
      const bool pass = v <= limit;  // NaN fails
      lane_failed[l] += pass ? 0 : 1;
      lane[l] = (pass && v > lane[l]) ? v : lane[l];
    }
  for (; k < to; ++k) {
    const double v =
        screened_sum_of(up[k], low[k], allowance[k], allowance_j, u_j * s[k], u[k] * s_j);
    const bool pass = v <= limit;
    lane_failed[0] += pass ? 0 : 1;
    lane[0] = (pass && v > lane[0]) ? v : lane[0];
  }
  const std::size_t failed = lane_failed[0] + lane_failed[1] + lane_failed[2] + lane_failed[3];
  const double worst = std::max(std::max(lane[0], lane[1]), std::max(lane[2], lane[3]));
  return {worst, failed};
}

// A screen of row j's pairs in a block of columns with the given margin,
// made now: at the current growth totals.
inline Screen screen_made(const ScreenCall& sw, std::size_t j, std::size_t block, double margin) {
  Screen s;
  s.margin = margin;
  s.sweeps_total = sw.scratch.growth.sweeps;
  s.total = sw.scratch.growth.total;
  s.block_total = sw.scratch.growth.by_block[block];
  s.column_total = sw.scratch.growth.by_column[j];
  s.call = sw.state.calls;
  return s;
}

inline void start_sweep(ScreenCall& sw) {
  std::fill(sw.scratch.sweep_growth.begin(), sw.scratch.sweep_growth.end(), 0.0);
  sw.scratch.growth.sweep_max = 0.0;
}

inline void finish_sweep(ScreenCall& sw) {
  add_rounding_up(sw.scratch.growth.sweeps, sw.scratch.growth.sweep_max);
}

// Column j's allowance grew by `added`: the running totals follow, rounded up.
inline void add_growth(ScreenCall& sw, std::size_t j, double added) {
  GrowthTotals& growth = sw.scratch.growth;
  sw.scratch.sweep_growth[j] += added;
  add_rounding_up(growth.by_column[j], added);
  add_rounding_up(growth.by_block[j / sw.block], added);
  add_rounding_up(growth.total, added);
  if (!(sw.scratch.sweep_growth[j] <= growth.sweep_max))
    growth.sweep_max = sw.scratch.sweep_growth[j];  // NaN sticks
}

// Per block of columns: the largest ratios of new to old |u| and
// 1 / ratio^2, and the largest growth between calls.
inline void block_maxima(ScreenCall& sw) {
  sw.scratch.block_u_ratio.assign(sw.blocks, 0.0);
  sw.scratch.block_s_ratio.assign(sw.blocks, 0.0);
  sw.scratch.block_between_calls.assign(sw.blocks, 0.0);
  for (std::size_t k = 0; k < sw.q; ++k) {
    const std::size_t b = k / sw.block;
    sw.scratch.block_u_ratio[b] =
        std::max(sw.scratch.block_u_ratio[b], sw.scratch.u[k] / sw.state.u_left[k]);
    sw.scratch.block_s_ratio[b] =
        std::max(sw.scratch.block_s_ratio[b], sw.scratch.s[k] / sw.state.s_left[k]);
    if (!(sw.scratch.between_calls[k] <= sw.scratch.block_between_calls[b]))
      sw.scratch.block_between_calls[b] = sw.scratch.between_calls[k];  // NaN sticks
  }
}

// The last call's screens for this call. A screen that held to the end of
// that call proved that its pairs' sums stayed below the limit minus its
// margin plus the growth allowed since. A screened sum is a sum of two
// products of (bound + allowance) with |u_j| / ratio_k^2 and
// |u_k| / ratio_j^2: the new factors scale it by at most the largest ratio
// of new to old factors over the block, and the allowances grew by the
// change between calls. A block with a pair that was exact in the last
// call but is zero now is screened again: exact pairs hold no bound.
inline void carry_screens(ScreenCall& sw) {
  block_maxima(sw);
  const std::uint64_t last_call = sw.state.calls - 1;
  for (std::uint64_t pair : sw.scratch.dropped_pairs)
    sw.state.screens[(pair / sw.q) * sw.blocks + (pair % sw.q) / sw.block].call = 0;
  const GrowthTotals& left = sw.state.growth_left;
  const BlockTotals left_blocks = block_totals(left);
  for (std::size_t j = 0; j + 1 < sw.q; ++j) {
    const RowGrowth at_end = row_growth_in(left, j, sw.state.u_left, sw.state.s_left);
    const double u_ratio = sw.scratch.u[j] / sw.state.u_left[j],
                 s_ratio = sw.scratch.s[j] / sw.state.s_left[j];
    for (std::size_t block = (j + 1) / sw.block; block * sw.block < sw.q; ++block) {
      Screen& s = sw.state.screens[j * sw.blocks + block];
      if (!(s.call == last_call && covered_in(left_blocks, block, s, at_end))) continue;
      const double old =
          (left.screen_lambda - s.margin) + added_since_in(left_blocks, block, s, at_end);
      const double scale = std::max(u_ratio * sw.scratch.block_s_ratio[block],
                                    s_ratio * sw.scratch.block_u_ratio[block]);
      const double growth =
          std::max(sw.scratch.block_between_calls[block], sw.scratch.between_calls[j]);
      const double bound = (scale * old + weight(sw, j, block) * growth) * (1.0 + 0x1p-40);
      if (!(bound <= sw.screen_lambda)) continue;
      s = Screen{};  // made at the start of this call's growth totals
      s.margin = sw.screen_lambda - bound;
      s.call = sw.state.calls;
    }
  }
}

// Test builds check what every screen vouches for against the exact
// residual cross-products of its pairs: |D(j,k)| B(k,j) + |D(k,j)| B(j,k)
// stays within the screened bound plus the growth allowed since.
inline void check_screen(const ScreenCall& sw, std::size_t j, std::size_t block, std::size_t from,
                         std::size_t to, const Screen& s) {
#ifdef ZELVORA_CHECK_SCREENS
  // The margin was subtracted from the limit: the claim is known to within
  // the rounding of that subtraction.
  const double claim =
      (((sw.screen_lambda - s.margin) + added_since(sw, block, s, row_growth(sw, j))) +
       sw.screen_lambda * 0x1p-50) *
      (1.0 + 0x1p-30);
  for (std::size_t k = from; k < to; ++k) {
    if (contains(sw.state.partners[j], k)) continue;
    const double r_j = sw.p.ratio[j], r_k = sw.p.ratio[k];
    const double sum = std::fabs(exact_entry(sw, j, k)) * (r_j / r_k) +
                       std::fabs(exact_entry(sw, k, j)) * (r_k / r_j);
    if (sum > claim) {
      std::fprintf(stderr, "screen of pair (%zu, %zu) claims %.17g, exact sum %.17g\n", j, k, claim,
                   sum);
      std::abort();
    }
  }
#else
  (void)sw, (void)j, (void)block, (void)from, (void)to, (void)s;
#endif
}

}  // namespace screens
}  // namespace zelvora

#endif
