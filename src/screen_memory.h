// The memory of the screened sweeps: what lives from one call to the next
// (ScreenState) apart from what one call works in (ScreenScratch). Only the
// screened sweeps include this header; their owner sees an opaque Screens.
#ifndef ZELVORA_SCREEN_MEMORY_H
#define ZELVORA_SCREEN_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "large_array.h"
#include "screened_sweeps.h"

namespace zelvora {

// The last screen of a block of pairs: its smallest margin below the
// penalty, and when it was made.
struct Screen {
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
  std::vector<double> by_column, by_block;       // per column and per block of columns
  std::vector<double> block_u_max, block_s_max;  // largest |u| and 1 / ratio^2 per block
  double sweeps = 0.0;     // over the finished sweeps, their largest growth of a column
  double sweep_max = 0.0;  // the largest growth of a column in the current sweep
  double total = 0.0;      // of all columns together
  double screen_lambda = 0.0;  // the lowered penalty the call screened against
};

// What the rho of the owner is known to be.
enum class RhoKnown {
  kNothing,
  kLeftByLastCall,  // as the last call left it: partners are its partners, bounds hold
  kStartListed,     // start values from zero: partners lists its entries that are not +0
};

// Kept from one call to the next.
struct ScreenState {
  RhoKnown known = RhoKnown::kNothing;
  Candidates partners;  // exact pairs, sorted, per variable (see known)
  // Stored bounds E~ on E(c, j) = D(c, j) ratio_j / wsqrt_c in the packed
  // layout of screen_bounds.h, q x q.
  LargeArray bounds;
  // Per column: how far |E| may exceed the stored bounds (the allowance), the
  // part of it that only a recomputation of the column removes, and the
  // terms added to that part since.
  std::vector<double> allowance, carried;
  std::vector<std::uint32_t> carried_terms;
  std::vector<double> u_left, s_left;  // |wsqrt ratio| and 1 / ratio^2 of the last call
  GrowthTotals growth_left;            // the growth totals as the last call ended
  std::vector<Screen> screens;         // per row and block of pairs
  std::uint64_t calls = 0;  // numbers the calls, so that a new one drops every screen at once
};

// Working storage of one call, sized on first use and reused.
struct ScreenScratch {
  Candidates previous;                               // partners of the last call
  std::vector<std::vector<double>> exact;            // D(partners[j][t], j)
  std::vector<std::vector<std::uint32_t>> term_index;  // the start's terms of D(., j)
  std::vector<std::vector<double>> term_coef;
  std::vector<std::vector<std::uint32_t>> log_partner;  // moves of the call, per column
  std::vector<std::vector<double>> log_step;
  std::vector<std::vector<double>> base;  // D(., j) when its log was last cleared
  std::vector<unsigned char> has_base;
  // Per column: terms and magnitude of the rounding of the exact D, and the
  // carried part of the allowance at which the column is recomputed.
  std::vector<double> ops, magnitude, allowance_limit;
  // |wsqrt ratio|, 1 / ratio^2 and |wsqrt ratio| max_c |Csym(c, j)|.
  std::vector<double> u, s, c_abs_u;
  std::vector<double> between_calls;  // how far E(., j) and its rounding moved since the last call
  std::vector<double> sweep_growth;   // growth of each allowance in the current sweep
  GrowthTotals growth;
  std::vector<std::uint64_t> dropped_pairs;  // pairs (j, k) that were exact and are zero now
  // Per block of columns: the largest ratios of new to old |u| and 1 / ratio^2,
  // and the largest growth between calls.
  std::vector<double> block_u_ratio, block_s_ratio, block_between_calls;
  std::vector<double> recomputed;  // columns of E being recomputed, q doubles each
  std::vector<double> fill_coef;
  std::vector<const double*> fill_columns;
};

struct ScreenMemory {
  ScreenState state;
  ScreenScratch scratch;
};

}  // namespace zelvora

#endif
