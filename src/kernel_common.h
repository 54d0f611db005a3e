// Internal helpers shared by the coordinate-descent engines: the matrix
// layout, the per-pair arithmetic, the loop of sweeps and the run-time choice
// of AVX2. Every formula here is the single place it is written, so both
// engines give the same bits for the same pair.
#ifndef ZELVORA_KERNEL_COMMON_H
#define ZELVORA_KERNEL_COMMON_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "thresholds.h"

// On x86-64 the hot loops are compiled twice, for the baseline instruction
// set and for AVX2, and chosen at run time. Only the vector width differs:
// every element goes through the same operations in the same order, so both
// give the same bits. Defining ZELVORA_AVX2_DISPATCH as 0 keeps the baseline
// build only.
#ifndef ZELVORA_AVX2_DISPATCH
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define ZELVORA_AVX2_DISPATCH 1
#else
#define ZELVORA_AVX2_DISPATCH 0
#endif
#endif

namespace zelvora {
namespace kernel {

inline std::size_t at(std::size_t r, std::size_t c, std::size_t q) { return r + q * c; }

#if ZELVORA_AVX2_DISPATCH
inline bool cpu_has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

#ifdef ZELVORA_TEST_BASELINE_SWITCH
// Unit-test builds only: lets a test run the baseline code on an AVX2 CPU, to
// compare the two builds of the hot loops bit for bit.
inline bool& baseline_forced() {
  static bool forced = false;
  return forced;
}
inline bool has_avx2() { return cpu_has_avx2() && !baseline_forced(); }
#else
inline bool has_avx2() { return cpu_has_avx2(); }
#endif

// f compiled once more for AVX2, with everything it calls inlined into it so
// that the whole of its loops gets the wider vectors.
template <auto f, class... Args>
__attribute__((target("avx2"), flatten)) decltype(auto) avx2_build(Args&&... args) {
  return f(std::forward<Args>(args)...);
}
#endif

// Calls f in its AVX2 build on a CPU that has AVX2, otherwise in the baseline
// build. The one place where a hot loop chooses its build.
template <auto f, class... Args>
decltype(auto) dispatch(Args&&... args) {
#if ZELVORA_AVX2_DISPATCH
  if (has_avx2()) return avx2_build<f>(std::forward<Args>(args)...);
#endif
  return f(std::forward<Args>(args)...);
}

// Side of the tiles in which mirror() copies a triangle: 16 x 16 doubles of
// the source and of the destination stay in the first-level cache. Speed
// only.
constexpr std::size_t kMirrorTile = 16;

// Copies one triangle of the q x q matrix m onto the other in tiles; the
// values are moved, not recomputed, so both triangles hold the same bits.
template <bool kUpperToLower>
void mirror_tiles(double* m, std::size_t q) {
  for (std::size_t c0 = 0; c0 < q; c0 += kMirrorTile) {
    const std::size_t c1 = std::min(q, c0 + kMirrorTile);
    for (std::size_t r0 = c0; r0 < q; r0 += kMirrorTile) {
      const std::size_t r1 = std::min(q, r0 + kMirrorTile);
      for (std::size_t c = c0; c < c1; ++c) {
        double* col = &m[at(0, c, q)];
        // (r, c) is below the diagonal, (c, r) its mirror above.
        for (std::size_t r = std::max(r0, c + 1); r < r1; ++r) {
          if (kUpperToLower)
            col[r] = m[at(c, r, q)];
          else
            m[at(c, r, q)] = col[r];
        }
      }
    }
  }
}

inline void mirror_upper_to_lower(double* m, std::size_t q) { mirror_tiles<true>(m, q); }
inline void mirror_lower_to_upper(double* m, std::size_t q) { mirror_tiles<false>(m, q); }

// Independent accumulators that a reduction loop keeps, so that it
// vectorises without combining them at every step (four doubles fill an AVX2
// register). Speed only: the reductions that use them (maxima of non-negative
// numbers, counts) do not depend on the order of their terms.
constexpr std::size_t kLanes = 4;

// Curvature of the smooth part in rho(j, k): (B(k,j)^2) G(j,j) + (B(j,k)^2) G(k,k)
// with B(k, l) = ratio_l / ratio_k, derived from the vectors instead of stored.
inline double curvature(double b_kj, double b_jk, double g_jj, double g_kk) {
  return (b_kj * b_kj) * g_jj + (b_jk * b_jk) * g_kk;
}

// soft_threshold written with selects instead of an early return, so that a
// loop over pairs vectorises; it computes the same operations on the same
// operands and returns the same bits.
inline double soft_threshold_select(double z, double t) {
  const double excess = std::fabs(z) - t;
  const double signed_excess = (z >= 0.0 ? 1.0 : -1.0) * excess;
  return excess <= 0.0 ? 0.0 : signed_excess;
}

// The pair update of rho(j, k) from its old value, the residual
// cross-products D(j, k) and D(k, j), the scale ratios B(k, j) and B(j, k),
// the curvature and the threshold lambda / curvature.
inline double pair_value(double d_jk, double d_kj, double b_kj, double b_jk, double curv,
                         double thr, double old) {
  const double z = (d_jk * b_kj + d_kj * b_jk) / curv + old;
  return soft_threshold_select(z, thr);
}

// d_j[c] = ((d_j[c] - g_1[c] a_1) - g_2[c] a_2) ...: four columns applied
// per pass over d_j (speed only), each entry still receiving its terms one by
// one in the given order.
inline void subtract_columns(double* __restrict d_j, const double* const* g_cols,
                             const double* a, std::size_t count, std::size_t q) {
  std::size_t t = 0;
  for (; t + 4 <= count; t += 4) {
    const double* __restrict g1 = g_cols[t];
    const double* __restrict g2 = g_cols[t + 1];
    const double* __restrict g3 = g_cols[t + 2];
    const double* __restrict g4 = g_cols[t + 3];
    const double a1 = a[t], a2 = a[t + 1], a3 = a[t + 2], a4 = a[t + 3];
    for (std::size_t c = 0; c < q; ++c)
      d_j[c] = (((d_j[c] - g1[c] * a1) - g2[c] * a2) - g3[c] * a3) - g4[c] * a4;
  }
  for (; t < count; ++t) {
    const double* __restrict g1 = g_cols[t];
    const double a1 = a[t];
    for (std::size_t c = 0; c < q; ++c) d_j[c] = d_j[c] - g1[c] * a1;
  }
}

// Adding the pairs of a sweep at once gives the same double as adding 1.0 per
// pair while every partial sum is an integer of magnitude at most 2^53.
inline void count_updates(double& n_updates, std::size_t pairs) {
  const double total = n_updates + static_cast<double>(pairs);
  if (n_updates == std::trunc(n_updates) && std::fabs(n_updates) <= 0x1p53 && total <= 0x1p53) {
    n_updates = total;
    return;
  }
  for (std::size_t pair = 0; pair < pairs; ++pair) n_updates = n_updates + 1.0;
}

// One sweep over the rows j = 0 ... q - 2 of the pairs (j, k), k > j:
// sweep_row(j) updates row j and returns its largest |change|. Returns the
// largest of the sweep; a NaN change is ignored.
template <class SweepRow>
double sweep_rows(std::size_t q, SweepRow&& sweep_row) {
  double largest = 0.0;
  for (std::size_t j = 0; j + 1 < q; ++j) {
    const double row = sweep_row(j);
    if (row > largest) largest = row;
  }
  return largest;
}

// Sweeps until one moves no coefficient by kSweepTolerance or more (true) or
// max_sweeps have run (false), at least one; sweep() runs one sweep and
// returns its largest |change|. Every sweep adds its q (q - 1) / 2 pair
// updates to n_updates.
template <class Sweep>
bool sweep_until_converged(std::size_t q, int max_sweeps, double& n_updates, Sweep&& sweep) {
  for (int sweeps = 0;;) {
    const double largest = sweep();
    count_updates(n_updates, q * (q - 1) / 2);
    if (largest < kSweepTolerance) return true;
    if (++sweeps >= max_sweeps) return false;
  }
}

}  // namespace kernel
}  // namespace zelvora

#endif
