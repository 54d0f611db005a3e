// What one call of the screened sweeps reads and never writes: the problem,
// the scalings derived from it, the lowered penalty and the layout of the
// blocks of pairs. Every unit of the screened sweeps takes it as a const
// reference; the rho the call works on is passed apart, as it changes.
#ifndef ZELVORA_CALL_INPUTS_H
#define ZELVORA_CALL_INPUTS_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel_common.h"
#include "screened_sweeps.h"

#ifdef ZELVORA_CHECK_SCREENS
#include <cstdio>
#include <cstdlib>
// Test builds check the rules of a call that its types cannot express and
// abort on a breach; other builds compile the checks away.
#define ZELVORA_EXPECT(rule)                                                      \
  do {                                                                            \
    if (!(rule)) {                                                                \
      std::fprintf(stderr, "%s:%d: screened sweeps: %s\n", __FILE__, __LINE__, #rule); \
      std::abort();                                                               \
    }                                                                             \
  } while (0)
#else
#define ZELVORA_EXPECT(rule) \
  do {                       \
  } while (0)
#endif

namespace zelvora {
namespace screened {

using kernel::at;

// The screens compare with the penalty lowered by this factor, which covers
// the rounding of their own few operations many times over. Can change a
// result: nearer 1 it no longer covers that rounding.
constexpr double kScreenMargin = 1.0 - 0x1p-28;

// Row j's pairs (j, k) are screened in blocks of consecutive k: at least
// kMinBlockWidth columns a block, and at most kMaxBlocksPerRow blocks a row.
// Speed only (and the screens' memory, kMaxBlocksPerRow per variable).
constexpr std::size_t kMinBlockWidth = 64;
constexpr std::size_t kMaxBlocksPerRow = 32;

// The factors by which the bounds of a call are scaled, per variable i:
// |u_i| = |wsqrt_i ratio_i| and 1 / ratio_i^2, and the most that a unit move
// of a coefficient of variable i changes an entry E(c, j), |u_i| max_c
// |Csym(c, i)|. A call keeps them for the next, which carries its bounds and
// screens over.
struct Scalings {
  std::vector<double> weighted_ratio;  // |u_i|
  std::vector<double> inv_ratio_sq;    // 1 / ratio_i^2
  std::vector<double> growth_rate;     // |u_i| max_c |Csym(c, i)|
  double largest_weighted_ratio = 0.0;

  void compute(const ScreenedProblem& problem) {
    const std::size_t q = problem.q;
    weighted_ratio.resize(q);
    inv_ratio_sq.resize(q);
    growth_rate.resize(q);
    largest_weighted_ratio = 0.0;
    for (std::size_t i = 0; i < q; ++i) {
      weighted_ratio[i] = std::fabs(problem.wsqrt[i] * problem.ratio[i]);
      inv_ratio_sq[i] = 1.0 / (problem.ratio[i] * problem.ratio[i]);
      growth_rate[i] = weighted_ratio[i] * problem.c_abs[i];
      largest_weighted_ratio = std::max(largest_weighted_ratio, weighted_ratio[i]);
    }
  }
};

// The blocks of columns of a call: block b holds the columns [b width,
// (b + 1) width).
struct BlockLayout {
  explicit BlockLayout(std::size_t q)
      : width(std::max(kMinBlockWidth, (q + kMaxBlocksPerRow - 1) / kMaxBlocksPerRow)),
        count((q + width - 1) / width) {}
  std::size_t of(std::size_t column) const { return column / width; }
  std::size_t width;  // columns per block
  std::size_t count;  // blocks per row
};

struct CallInputs {
  CallInputs(const ScreenedProblem& p, const Scalings& scalings)
      : problem(p),
        q(p.q),
        csym(p.csym),
        wsqrt(p.wsqrt),
        ratio(p.ratio),
        weighted_ratio(scalings.weighted_ratio.data()),
        inv_ratio_sq(scalings.inv_ratio_sq.data()),
        growth_rate(scalings.growth_rate.data()),
        largest_weighted_ratio(scalings.largest_weighted_ratio),
        lowered_lambda(p.lambda * kScreenMargin),
        blocks(p.q) {}

  // G(c, k), with the bits of the plain sweeps' scaled cross-products.
  double g_entry(std::size_t c, std::size_t k) const {
    return (wsqrt[c] * wsqrt[k]) * csym[at(c, k, q)];
  }

  const ScreenedProblem& problem;
  const std::size_t q;
  const double* csym;
  const double* wsqrt;
  const double* ratio;
  const double* weighted_ratio;
  const double* inv_ratio_sq;
  const double* growth_rate;
  const double largest_weighted_ratio;
  const double lowered_lambda;  // the penalty the screens compare with
  const BlockLayout blocks;
};

// rho(j, i); the sweeps write the lower triangle only.
inline double rho_entry(const double* rho, std::size_t q, std::size_t j, std::size_t i) {
  return j > i ? rho[at(j, i, q)] : rho[at(i, j, q)];
}

// Index of the first entry of the sorted v not below value: its position
// where v holds it.
inline std::size_t position(const std::vector<std::uint32_t>& v, std::size_t value) {
  return std::lower_bound(v.begin(), v.end(), static_cast<std::uint32_t>(value)) - v.begin();
}

inline bool contains(const std::vector<std::uint32_t>& v, std::size_t value) {
  return std::binary_search(v.begin(), v.end(), static_cast<std::uint32_t>(value));
}

}  // namespace screened
}  // namespace zelvora

#endif
