// Bounds and allowances of the screened sweeps. The stored bounds E~(c, j)
// on E(c, j) = D(c, j) ratio_j / wsqrt_c sit in a packed layout; with the
// allowance of column j, |E(c, j)| <= |E~(c, j)| + allowance_j holds for
// every entry that is not an exact pair (whose stored bound is 0). A column
// is recomputed from rho when its allowance grows too large; the rounding of
// the exact D that the plain sweeps compute is part of every allowance.
#ifndef ZELVORA_SCREEN_BOUNDS_H
#define ZELVORA_SCREEN_BOUNDS_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "kernel_common.h"
#include "screen_call.h"

namespace zelvora {
namespace screens {

constexpr std::size_t kFillBlock = 8;  // columns recomputed together by fill_bounds()
// Terms summed into a carried allowance before the column is recomputed, so
// that the rounding of that sum stays far below the screen's margin.
constexpr std::uint32_t kMaxCarriedTerms = 1u << 20;

// Entry (c, j), c != j, of the stored bounds in the packed layout: the lower
// part of column j in place, and row c's part right of the diagonal as a
// contiguous run stored in the unused upper part of column q - 1 - c. A row
// of the sweep then reads both of its entries contiguously.
inline std::size_t packed(std::size_t c, std::size_t j, std::size_t q) {
  return c > j ? c + q * j : (j - c - 1) + q * (q - 1 - c);
}

// The rounding bound: a sum of `ops` terms whose magnitudes add up to at
// most `magnitude`, each term a product of a few rounded factors, is off by
// at most rounding_bound(ops, magnitude): kRoundingOps units of 2^-53 for
// the products plus one per partial sum, doubled for the rounding of this
// estimate itself (kRoundingUnit = 2 * 2^-53).
constexpr double kRoundingUnit = 2.0 * 0x1p-53;
constexpr double kRoundingOps = 8.0;

inline double rounding_bound(double ops, double magnitude) {
  return ((ops + kRoundingOps) * kRoundingUnit) * magnitude;
}

// How much rounding_bound grows when one term of size `growth` joins the
// sum: rounding_bound(ops + 1, magnitude + growth) - rounding_bound(ops,
// magnitude), expanded so that no difference of two rounded values is taken.
inline double rounding_growth(double ops, double magnitude, double growth) {
  return kRoundingUnit * ((ops + (kRoundingOps + 1.0)) * growth + magnitude);
}

// The allowance of column j weighs at most u_max / ratio_j^2 in a screened
// sum.
inline double allowance_limit(const ScreenCall& sw, std::size_t j) {
  return sw.scratch.allowance_limit[j];
}

inline double exact_rounding(const ScreenCall& sw, std::size_t j) {
  return rounding_bound(sw.scratch.ops[j], sw.scratch.magnitude[j]);
}

// E(., j) from the current rho into e, in any order of operations; returns
// the bound on its rounding.
inline double bound_column(ScreenCall& sw, std::size_t j, double* e) {
  const double* c_j = sw.csym + at(0, j, sw.q);
  const double u_j = sw.w[j] * sw.p.ratio[j];
  for (std::size_t c = 0; c < sw.q; ++c) e[c] = u_j * c_j[c];
  std::size_t count = 0;
  double magnitude = sw.scratch.c_abs_u[j];
  for (std::uint32_t i : sw.state.partners[j]) {
    const double coef = (sw.w[i] * sw.p.ratio[i]) * rho_entry(sw, j, i);
    if (coef == 0.0) continue;  // NaN counts as non-zero
    sw.scratch.fill_coef[count] = coef;
    sw.scratch.fill_columns[count++] = sw.csym + at(0, i, sw.q);
    magnitude += std::fabs(coef) * sw.p.c_abs[i];
  }
  kernel::subtract_columns(e, sw.scratch.fill_columns.data(), sw.scratch.fill_coef.data(), count,
                           sw.q);
  return rounding_bound(static_cast<double>(count), magnitude);
}

// Every stored bound recomputed from rho: E(., j) for all columns, in
// blocks of columns so that the rows' runs are written a few entries at a
// time.
inline void fill_bounds(ScreenCall& sw) {
  double* cols = sw.scratch.recomputed.data();
  for (std::size_t j0 = 0; j0 < sw.q; j0 += kFillBlock) {
    const std::size_t width = std::min(kFillBlock, sw.q - j0);
    for (std::size_t t = 0; t < width; ++t) {
      const std::size_t j = j0 + t;
      double* e = &cols[t * sw.q];
      sw.state.carried[j] = bound_column(sw, j, e);
      sw.state.carried_terms[j] = 0;
      std::copy(e + j + 1, e + sw.q, sw.bounds + at(j + 1, j, sw.q));
    }
    // Row c's entries right of the diagonal, (c, j0 + t), are consecutive.
    for (std::size_t c = 0; c < j0; ++c) {
      double* row = sw.bounds + packed(c, j0, sw.q);
      for (std::size_t t = 0; t < width; ++t) row[t] = cols[t * sw.q + c];
    }
    for (std::size_t c = j0; c + 1 < j0 + width; ++c)
      for (std::size_t t = c - j0 + 1; t < width; ++t)
        sw.bounds[packed(c, j0 + t, sw.q)] = cols[t * sw.q + c];
  }
}

// Column j's bounds recomputed in place; its exact pairs keep a zero entry.
// (Called by carry_bounds() before this call's exact rounding is known, the
// allowance it sets is replaced in start_exact_pairs().)
inline void refresh_column(ScreenCall& sw, std::size_t j) {
  double* e = sw.scratch.recomputed.data();
  sw.state.carried[j] = bound_column(sw, j, e);
  sw.state.carried_terms[j] = 0;
  std::copy(e + j + 1, e + sw.q, sw.bounds + at(j + 1, j, sw.q));
  for (std::size_t c = 0; c < j; ++c) sw.bounds[packed(c, j, sw.q)] = e[c];
  for (std::uint32_t c : sw.state.partners[j]) sw.bounds[packed(c, j, sw.q)] = 0.0;
  sw.state.allowance[j] = sw.state.carried[j] + exact_rounding(sw, j);
}

// The last call's bounds held for its u and this rho; the new u changes
// E(c, j) by at most |du_j| |Csym(c, j)| + sum_i |du_i| |Csym(c, i)|
// |rho(j, i)|.
inline void carry_bounds(ScreenCall& sw) {
  for (std::size_t j = 0; j < sw.q; ++j) {
    double change = std::fabs(sw.scratch.u[j] - sw.state.u_left[j]) * sw.p.c_abs[j];
    for (std::uint32_t i : sw.state.partners[j])
      change += (std::fabs(sw.scratch.u[i] - sw.state.u_left[i]) * sw.p.c_abs[i]) *
                std::fabs(rho_entry(sw, j, i));
    sw.scratch.between_calls[j] = change;
    sw.state.carried[j] = sw.state.allowance[j] + change;
    sw.state.carried_terms[j] += 2 + static_cast<std::uint32_t>(sw.state.partners[j].size());
    sw.state.allowance[j] = sw.state.carried[j];
    if (!(sw.state.carried[j] <= allowance_limit(sw, j)) ||
        sw.state.carried_terms[j] > kMaxCarriedTerms)
      refresh_column(sw, j);
  }
}

// A move that changes E(., j) by at most `growth`: the allowance grows by it
// and by the added rounding of the plain sweep's D. Returns what was added.
inline double grow_allowance(ScreenCall& sw, std::size_t j, double growth) {
  const double added = growth + rounding_growth(sw.scratch.ops[j], sw.scratch.magnitude[j], growth);
  sw.scratch.ops[j] += 1.0;
  sw.scratch.magnitude[j] += growth;
  sw.state.carried[j] += growth;
  ++sw.state.carried_terms[j];
  sw.state.allowance[j] += added;
  return added;
}

}  // namespace screens
}  // namespace zelvora

#endif
