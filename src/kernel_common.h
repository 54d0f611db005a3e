// Internal helpers shared by the coordinate-descent engines: the matrix
// layout, the per-pair arithmetic and the run-time choice of AVX2. Every
// formula here is the single place it is written, so both engines give the
// same bits for the same pair.
#ifndef ZELVORA_KERNEL_COMMON_H
#define ZELVORA_KERNEL_COMMON_H

#include <cmath>
#include <cstddef>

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
#endif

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

// d_j[c] = ((d_j[c] - g_1[c] a_1) - g_2[c] a_2) ...: several columns applied
// per pass over d_j, each entry still receiving its terms one by one in the
// given order.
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
  for (std::size_t p = 0; p < pairs; ++p) n_updates = n_updates + 1.0;
}

}  // namespace kernel
}  // namespace zelvora

#endif
