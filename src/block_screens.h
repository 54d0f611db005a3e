// Block screens, growth totals and coverage. A screen of a block of row j's
// pairs records the smallest margin of their screened sums below the lowered
// penalty and the running growth totals of the allowances at that moment; it
// covers the block for as long as the growth allowed since stays within that
// margin. Screens carry over to the next call, scaled for its new scalings.
#ifndef ZELVORA_BLOCK_SCREENS_H
#define ZELVORA_BLOCK_SCREENS_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "call_inputs.h"
#include "move_logs.h"

namespace zelvora {
namespace screened {

// The growth a screen allows for is taken this many times over, which covers
// the rounding of the sums that bound it. Can change a result if lowered.
constexpr double kGrowthSafety = 2.0;

// A bound carried over to a new call is raised by this factor for the
// rounding of its few operations. Can change a result if lowered.
constexpr double kCarriedRounding = 1.0 + 0x1p-40;

// total += increment, rounded up. The growth since a screen is the
// difference of two such running totals, which must not fall below the sum of
// the increments in between however much larger the totals are than the
// increments. Scaling the rounded sum by kRoundUp = 1 + 2^-52 adds at least
// one unit in its last place, more than its rounding can have lost. Can
// change a result if lowered.
constexpr double kRoundUp = 1.0 + 0x1p-52;

inline void add_rounding_up(double& total, double increment) {
  total = (total + increment) * kRoundUp;
}

// What the test builds' checks of a screen allow for the rounding of the
// claim they check: a slack of kCheckSlack times the lowered penalty and a
// factor kCheckFactor. Only the checks read them: no result changes.
constexpr double kCheckSlack = 0x1p-50;
constexpr double kCheckFactor = 1.0 + 0x1p-30;

// The last screen of a block of pairs: its smallest margin below the
// penalty, and when it was made.
struct BlockScreen {
  double margin = 0.0;
  double total = 0.0;         // growth of all columns together by then
  double block_total = 0.0;   // ... of the block's columns together
  double column_total = 0.0;  // ... of the row's own column
  double sweeps_total = 0.0;  // ... of the sweeps finished by then, by their largest column
  std::uint64_t call = 0;     // the call it holds in; 0 for none
};

// The running growth totals of the allowances in a call, which its screens
// are measured against; the next call reads the last call's to carry its
// screens over.
struct GrowthTotals {
  std::vector<double> by_column, by_block;  // per column and per block of columns
  // Per block, the largest |u| and 1 / ratio^2 of its columns.
  std::vector<double> block_weighted_ratio, block_inv_ratio_sq;
  double sweeps = 0.0;     // over the finished sweeps, their largest growth of a column
  double sweep_max = 0.0;  // the largest growth of a column in the current sweep
  double total = 0.0;      // of all columns together
  double lowered_lambda = 0.0;  // the penalty the call screened against
};

// The running growth totals that the coverage of row j's screens reads,
// loaded once per row and again after each of its moves: only a move
// changes them.
struct RowGrowth {
  double sweeps_total, sweep_max, total, column, weighted_ratio, inv_ratio_sq;
};

// The per-block growth totals and weights that coverage reads, as plain
// pointers that a row's loop over its blocks keeps at hand.
struct BlockTotals {
  const double* total;
  const double* inv_ratio_sq;
  const double* weighted_ratio;
};

// Row j's growth totals from a call's totals and scalings.
inline RowGrowth row_growth_in(const GrowthTotals& totals, std::size_t j,
                               const double* weighted_ratio, const double* inv_ratio_sq) {
  return {totals.sweeps,       totals.sweep_max,  totals.total,
          totals.by_column[j], weighted_ratio[j], inv_ratio_sq[j]};
}

inline BlockTotals block_totals_of(const GrowthTotals& totals) {
  return {totals.by_block.data(), totals.block_inv_ratio_sq.data(),
          totals.block_weighted_ratio.data()};
}

// How much the screened sums of a block may have grown since its screen.
// They read the allowances of the block's columns, weighted by at most
// |u_j| times the block's largest 1 / ratio^2, and that of column j,
// weighted by at most 1 / ratio_j^2 times the block's largest |u|. Bounds on
// the growth of one column: the growth of all columns together; the largest
// growth of a column in the current sweep plus, for every finished sweep
// since the screen's, the largest growth of a column in it; and the growth
// of all the block's columns together, or of column j itself.
inline double added_since(const BlockTotals& blocks, std::size_t block, const BlockScreen& screen,
                          const RowGrowth& row) {
  const double by_sweep = (row.sweeps_total - screen.sweeps_total) + row.sweep_max;
  const double any = std::min(row.total - screen.total, by_sweep);
  const double in_block = std::min(any, blocks.total[block] - screen.block_total);
  const double in_column = std::min(any, row.column - screen.column_total);
  return kGrowthSafety * ((row.weighted_ratio * blocks.inv_ratio_sq[block]) * in_block +
                          (blocks.weighted_ratio[block] * row.inv_ratio_sq) * in_column);
}

// Whether a screen of a block of row j's pairs still holds, given the row's
// growth totals and the block totals of this call or (with the last call's
// totals) at its end.
inline bool covered(const BlockTotals& blocks, std::size_t block, const BlockScreen& screen,
                    const RowGrowth& row) {
  return added_since(blocks, block, screen, row) <= screen.margin;
}

class BlockScreens {
 public:
  // Numbers the call, so that no screen of an earlier one holds in it, and
  // starts its growth totals from zero.
  void begin_call(const CallInputs& in) {
    const std::size_t q = in.q, blocks = in.blocks.count;
    ++calls_;
    growth_.sweeps = growth_.sweep_max = growth_.total = 0.0;
    growth_.lowered_lambda = in.lowered_lambda;
    growth_.by_column.assign(q, 0.0);
    sweep_growth_.resize(q);
    growth_.by_block.assign(blocks, 0.0);
    growth_.block_weighted_ratio.assign(blocks, 0.0);
    growth_.block_inv_ratio_sq.assign(blocks, 0.0);
    for (std::size_t k = 0; k < q; ++k) {
      double& block_ratio = growth_.block_weighted_ratio[in.blocks.of(k)];
      double& block_inv = growth_.block_inv_ratio_sq[in.blocks.of(k)];
      block_ratio = std::max(block_ratio, in.weighted_ratio[k]);
      block_inv = std::max(block_inv, in.inv_ratio_sq[k]);
    }
    screens_.resize(q * blocks);
  }

  // Whether the last call's growth totals are at hand for a call on q
  // variables.
  bool has_last_call(std::size_t q) const { return growth_last_.by_column.size() == q; }

  // The last call's screens for this call, whose bounds were carried over
  // with the growth between_calls since the last call. A screen that held to
  // the end of that call proved that its pairs' sums stayed below the limit
  // minus its margin plus the growth allowed since. A screened sum is a sum
  // of two products of (bound + allowance) with |u_j| / ratio_k^2 and
  // |u_k| / ratio_j^2: the new factors scale it by at most the largest ratio
  // of new to old factors over the block, and the allowances grew by the
  // change between calls. A block with a pair that was exact in the last
  // call but is zero now (dropped, as j q + k) is screened again: exact pairs
  // hold no bound.
  void carry(const CallInputs& in, const Scalings& last, const std::vector<double>& between_calls,
             const std::vector<std::uint64_t>& dropped) {
    const std::size_t q = in.q, width = in.blocks.width, blocks = in.blocks.count;
    ZELVORA_EXPECT(growth_.sweeps == 0.0 && growth_.total == 0.0);  // before any sweep
    block_maxima(in, last, between_calls);
    const std::uint64_t last_call = calls_ - 1;
    for (std::uint64_t pair : dropped) screens_[(pair / q) * blocks + (pair % q) / width].call = 0;
    const BlockTotals left = block_totals_of(growth_last_);
    for (std::size_t j = 0; j + 1 < q; ++j) {
      const RowGrowth at_end = row_growth_in(growth_last_, j, last.weighted_ratio.data(),
                                             last.inv_ratio_sq.data());
      const double u_ratio = in.weighted_ratio[j] / last.weighted_ratio[j],
                   s_ratio = in.inv_ratio_sq[j] / last.inv_ratio_sq[j];
      for (std::size_t block = (j + 1) / width; block * width < q; ++block) {
        BlockScreen& screen = screens_[j * blocks + block];
        if (!(screen.call == last_call && covered(left, block, screen, at_end))) continue;
        const double old = (growth_last_.lowered_lambda - screen.margin) +
                           added_since(left, block, screen, at_end);
        const double scale = std::max(u_ratio * block_inv_ratio_sq_ratio_[block],
                                      s_ratio * block_weighted_ratio_ratio_[block]);
        const double growth = std::max(block_between_calls_[block], between_calls[j]);
        const double bound = (scale * old + weight(in, j, block) * growth) * kCarriedRounding;
        if (!(bound <= in.lowered_lambda)) continue;
        screen = BlockScreen{};  // made at the start of this call's growth totals
        screen.margin = in.lowered_lambda - bound;
        screen.call = calls_;
      }
    }
  }

  RowGrowth row_growth(const CallInputs& in, std::size_t j) const {
    return row_growth_in(growth_, j, in.weighted_ratio, in.inv_ratio_sq);
  }

  // This call's block totals; the arrays are not resized during a call.
  BlockTotals block_totals() const { return block_totals_of(growth_); }

  const BlockScreen& at(const CallInputs& in, std::size_t j, std::size_t block) const {
    return screens_[j * in.blocks.count + block];
  }

  // Whether a screen was made, or carried over, in this call.
  bool holds(const BlockScreen& screen) const { return screen.call == calls_; }

  // A screen of row j's pairs in a block with the given margin, made now: at
  // the current growth totals.
  BlockScreen made(std::size_t j, std::size_t block, double margin) const {
    BlockScreen screen;
    screen.margin = margin;
    screen.sweeps_total = growth_.sweeps;
    screen.total = growth_.total;
    screen.block_total = growth_.by_block[block];
    screen.column_total = growth_.by_column[j];
    screen.call = calls_;
    return screen;
  }

  // The screen of row j's pairs in a block is made new, or dropped so that
  // the next sweep screens the block again.
  void record(const CallInputs& in, std::size_t j, std::size_t block, const BlockScreen& screen) {
    screens_[j * in.blocks.count + block] = screen;
  }
  void drop(const CallInputs& in, std::size_t j, std::size_t block) {
    screens_[j * in.blocks.count + block].call = 0;
  }

  void start_sweep() {
    std::fill(sweep_growth_.begin(), sweep_growth_.end(), 0.0);
    growth_.sweep_max = 0.0;
  }

  void finish_sweep() { add_rounding_up(growth_.sweeps, growth_.sweep_max); }

  // Column j's allowance grew by `added`: the running totals follow, rounded up.
  void add_growth(const CallInputs& in, std::size_t j, double added) {
    sweep_growth_[j] += added;
    add_rounding_up(growth_.by_column[j], added);
    add_rounding_up(growth_.by_block[in.blocks.of(j)], added);
    add_rounding_up(growth_.total, added);
    if (!(sweep_growth_[j] <= growth_.sweep_max))
      growth_.sweep_max = sweep_growth_[j];  // NaN sticks
  }

  // The growth totals tell the next call what this call's screens proved.
  void finish() { std::swap(growth_, growth_last_); }

  // Test builds check what every screen vouches for against the exact
  // residual cross-products of its pairs: |D(j,k)| B(k,j) + |D(k,j)| B(j,k)
  // stays within the screened bound plus the growth allowed since. The margin
  // was subtracted from the limit, so the claim is known to within the
  // rounding of that subtraction.
  void check(const CallInputs& in, std::size_t j, std::size_t block, std::size_t from,
             std::size_t to, const BlockScreen& screen, const std::vector<std::uint32_t>& exact_j,
             const MoveLogs& logs) const {
#ifdef ZELVORA_CHECK_SCREENS
    const double claim = (((in.lowered_lambda - screen.margin) +
                           added_since(block_totals(), block, screen, row_growth(in, j))) +
                          in.lowered_lambda * kCheckSlack) *
                         kCheckFactor;
    for (std::size_t k = from; k < to; ++k) {
      if (contains(exact_j, k)) continue;
      const double r_j = in.ratio[j], r_k = in.ratio[k];
      const double sum = std::fabs(logs.entry(in, j, k)) * (r_j / r_k) +
                         std::fabs(logs.entry(in, k, j)) * (r_k / r_j);
      if (sum > claim) {
        std::fprintf(stderr, "screen of pair (%zu, %zu) claims %.17g, exact sum %.17g\n", j, k,
                     claim, sum);
        std::abort();
      }
    }
#else
    (void)in, (void)j, (void)block, (void)from, (void)to, (void)screen, (void)exact_j, (void)logs;
#endif
  }

 private:
  // The weights of added_since() for a growth common to the block's columns
  // and column j.
  double weight(const CallInputs& in, std::size_t j, std::size_t block) const {
    return kGrowthSafety * (in.weighted_ratio[j] * growth_.block_inv_ratio_sq[block] +
                            growth_.block_weighted_ratio[block] * in.inv_ratio_sq[j]);
  }

  // Per block of columns: the largest ratios of new to old |u| and
  // 1 / ratio^2, and the largest growth between calls.
  void block_maxima(const CallInputs& in, const Scalings& last,
                    const std::vector<double>& between_calls) {
    const std::size_t blocks = in.blocks.count;
    block_weighted_ratio_ratio_.assign(blocks, 0.0);
    block_inv_ratio_sq_ratio_.assign(blocks, 0.0);
    block_between_calls_.assign(blocks, 0.0);
    for (std::size_t k = 0; k < in.q; ++k) {
      const std::size_t b = in.blocks.of(k);
      block_weighted_ratio_ratio_[b] = std::max(block_weighted_ratio_ratio_[b],
                                                in.weighted_ratio[k] / last.weighted_ratio[k]);
      block_inv_ratio_sq_ratio_[b] =
          std::max(block_inv_ratio_sq_ratio_[b], in.inv_ratio_sq[k] / last.inv_ratio_sq[k]);
      if (!(between_calls[k] <= block_between_calls_[b]))
        block_between_calls_[b] = between_calls[k];  // NaN sticks
    }
  }

  std::vector<BlockScreen> screens_;  // per row and block of pairs
  GrowthTotals growth_;               // of this call
  GrowthTotals growth_last_;          // as the last call ended
  std::vector<double> sweep_growth_;  // growth of each allowance in the current sweep
  std::uint64_t calls_ = 0;           // numbers the calls
  // Per block of columns, while screens are carried over: the largest ratios
  // of new to old |u| and 1 / ratio^2, and the largest growth between calls.
  std::vector<double> block_weighted_ratio_ratio_, block_inv_ratio_sq_ratio_,
      block_between_calls_;
};

}  // namespace screened
}  // namespace zelvora

#endif
