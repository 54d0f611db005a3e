// Exact pairs: the pairs of rho that are non-zero or fail their screen. Both
// their residual cross-products D(j, k) and D(k, j) are held exactly, computed
// with the plain sweeps' operations in their order and updated at every move.
// The partners of each variable are its exact pairs, sorted.
#ifndef ZELVORA_EXACT_PAIRS_H
#define ZELVORA_EXACT_PAIRS_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "move_logs.h"
#include "screen_bounds.h"
#include "screen_call.h"

namespace zelvora {
namespace screens {

// Beyond this many exact pairs per variable on average the sweeps are left
// to the plain ones.
constexpr std::size_t kMaxPartnersPerVariable = 16;

inline bool all_positive_zero(const double* x, std::size_t n) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t b;
    std::memcpy(&b, &x[i], sizeof b);
    bits |= b;
  }
  return bits == 0;
}

inline void consider_partner(ScreenCall& sw, std::size_t j, std::size_t i, double* rho_j) {
  if (rho_j[i] == 0.0) {
    rho_j[i] = 0.0;
    return;
  }
  sw.state.partners[j].push_back(static_cast<std::uint32_t>(i));  // NaN counts as non-zero
  sw.finite_start = sw.finite_start && std::isfinite(rho_j[i]);
  const double a_i = rho_j[i] * (sw.p.ratio[i] / sw.p.ratio[j]);
  if (a_i == 0.0) return;
  sw.scratch.term_index[j].push_back(static_cast<std::uint32_t>(i));
  sw.scratch.term_coef[j].push_back(a_i);
}

// The partners of every variable from rho, and the terms of D(., j) at the
// start: D(c, j) = G(c, j) - sum_i G(c, i) a_i with a_i = rho(j, i)
// (ratio_i / ratio_j) over the partners in ascending order, skipping zero
// coefficients as the plain sweep does. Zeros of rho are written as +0, the
// value a sweep leaves at a pair that stays at zero. With known zeros only
// the listed entries, the last call's partners or a cold start's non-zero
// values, can differ from +0.
inline void collect_partners(ScreenCall& sw, bool known_zeros) {
  sw.scratch.dropped_pairs.clear();
  for (std::size_t j = 0; j < sw.q; ++j) {
    double* rho_j = &sw.rho[at(0, j, sw.q)];  // row j read as column j: rho is symmetric
    if (known_zeros) {
      for (std::uint32_t i : sw.scratch.previous[j]) {
        if (i > j && rho_j[i] == 0.0) sw.scratch.dropped_pairs.push_back(j * sw.q + i);
        consider_partner(sw, j, i, rho_j);
      }
      continue;
    }
    constexpr std::size_t kRun = 16;
    for (std::size_t i0 = 0; i0 < sw.q; i0 += kRun) {
      const std::size_t end = std::min(sw.q, i0 + kRun);
      if (all_positive_zero(rho_j + i0, end - i0)) continue;  // most runs: nothing to do
      for (std::size_t i = i0; i < end; ++i) consider_partner(sw, j, i, rho_j);
    }
  }
}

// Each exact pair costs its moves' updates of both its columns' exact
// entries; beyond 16 partners per variable on average the plain sweep,
// which updates whole columns, is faster (measured on hub and scale-free
// paths).
inline bool too_dense(const ScreenCall& sw) {
  std::size_t exact = 0;
  for (const auto& partners : sw.state.partners) exact += partners.size();
  return exact > kMaxPartnersPerVariable * sw.q;
}

// The exact D of the partners, with the start's terms, and the rounding
// of the plain sweep's D added to every allowance.
inline void start_exact_pairs(ScreenCall& sw) {
  for (std::size_t j = 0; j < sw.q; ++j) {
    double magnitude = sw.scratch.c_abs_u[j];
    const std::vector<std::uint32_t>& index = sw.scratch.term_index[j];
    for (std::size_t t = 0; t < index.size(); ++t)
      magnitude += (sw.scratch.c_abs_u[index[t]] * std::fabs(rho_entry(sw, j, index[t])));
    sw.scratch.ops[j] = static_cast<double>(index.size() + 1);
    sw.scratch.magnitude[j] = magnitude;
    sw.state.allowance[j] = sw.state.carried[j] + exact_rounding(sw, j);
    sw.scratch.between_calls[j] += exact_rounding(sw, j);
    for (std::uint32_t c : sw.state.partners[j]) {
      sw.scratch.exact[j].push_back(start_entry(sw, c, j));
      sw.bounds[packed(c, j, sw.q)] = 0.0;
    }
  }
}

// Makes (c, j) an exact entry of column j.
inline void add_exact(ScreenCall& sw, std::size_t c, std::size_t j) {
  std::vector<std::uint32_t>& partners = sw.state.partners[j];
  const std::size_t t = position(partners, c);
  partners.insert(partners.begin() + t, static_cast<std::uint32_t>(c));
  sw.scratch.exact[j].insert(sw.scratch.exact[j].begin() + t, exact_entry(sw, c, j));
  sw.bounds[packed(c, j, sw.q)] = 0.0;
}

inline void activate(ScreenCall& sw, std::size_t j, std::size_t k) {
  add_exact(sw, k, j);
  add_exact(sw, j, k);
}

inline void update_exact(ScreenCall& sw, std::size_t j, std::size_t k, double step) {
  const std::vector<std::uint32_t>& partners = sw.state.partners[j];
  double* exact = sw.scratch.exact[j].data();
  for (std::size_t t = 0; t < partners.size(); ++t)
    exact[t] = g_entry(sw, partners[t], k) * step + exact[t];
}

// The sweeps write the lower triangle only. Every other pair is +0 in both
// triangles since the start, so copying the exact pairs makes rho symmetric.
inline void mirror_exact_pairs(ScreenCall& sw) {
  for (std::size_t j = 0; j < sw.q; ++j)
    for (std::uint32_t k : sw.state.partners[j])
      if (k > j) sw.rho[at(j, k, sw.q)] = sw.rho[at(k, j, sw.q)];
}

// The exact pairs' D as bounds for the next call: E = D ratio_j / wsqrt_c.
// Their rounding is already part of the column's allowance.
inline void store_exact_as_bounds(ScreenCall& sw) {
  for (std::size_t j = 0; j < sw.q; ++j) {
    const std::vector<std::uint32_t>& partners = sw.state.partners[j];
    for (std::size_t t = 0; t < partners.size(); ++t)
      sw.bounds[packed(partners[t], j, sw.q)] =
          sw.scratch.exact[j][t] * (sw.p.ratio[j] / sw.w[partners[t]]);
  }
}

}  // namespace screens
}  // namespace zelvora

#endif
