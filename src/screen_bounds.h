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
#include <vector>

#include "call_inputs.h"
#include "candidates.h"
#include "large_array.h"
#include "move_logs.h"

namespace zelvora {
namespace screened {

// Columns recomputed together when every bound is filled, so that the rows'
// runs are written a few entries at a time. Speed only.
constexpr std::size_t kFillBlock = 8;

// Terms summed into a carried allowance before the column is recomputed, so
// that the rounding of that sum stays far below the screen's margin. Can
// change a result if raised far enough for that rounding to reach the margin.
constexpr std::uint32_t kMaxCarriedTerms = 1u << 20;

// A column is recomputed once its allowance could add lambda /
// kAllowanceShare to a screened sum, and a pair that fails the screen has
// its columns recomputed first when their allowance is more than
// kRecomputeBeforeActivating of that limit: an exact pair costs an update at
// every later move of its columns, a recomputation one pass. Speed only.
constexpr double kAllowanceShare = 4.0;
constexpr double kRecomputeBeforeActivating = 0.25;

// The rounding bound: a sum of `ops` terms whose magnitudes add up to at
// most `magnitude`, each term a product of a few rounded factors, is off by
// at most rounding_bound(ops, magnitude): kRoundingOps units of 2^-53 for
// the products plus one per partial sum, doubled for the rounding of this
// estimate itself (kRoundingUnit = 2 * 2^-53). Can change a result if
// lowered: the bound must cover the plain sweep's rounding.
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

// Entry (c, j), c != j, of the stored bounds in the packed layout: the lower
// part of column j in place, and row c's part right of the diagonal as a
// contiguous run stored in the unused upper part of column q - 1 - c. A row
// of the sweep then reads both of its entries contiguously.
inline std::size_t packed(std::size_t c, std::size_t j, std::size_t q) {
  return c > j ? c + q * j : (j - c - 1) + q * (q - 1 - c);
}

// The screen's bound on |D(j,k) B(k,j) + D(k,j) B(j,k)| from the stored
// bounds, their allowances and the factors |u_j| / ratio_k^2 and
// |u_k| / ratio_j^2.
inline double screened_sum_of(double e_jk, double e_kj, double allowance_k, double allowance_j,
                              double f_jk, double f_kj) {
  return (std::fabs(e_jk) + allowance_k) * f_jk + (std::fabs(e_kj) + allowance_j) * f_kj;
}

// The screened sums of a run of pairs against the lowered penalty: how many
// fail, and the largest of those that pass.
struct ScreenResult {
  double largest_passing;
  std::size_t failed;
};

class ScreenBounds {
 public:
  // Starts a call whose exact pairs and start terms have been collected:
  // every stored bound filled from rho, or, given the scalings of the last
  // call (whose bounds hold for this rho), carried over to this call; the
  // entries of the exact pairs set to 0. Returns, when carried over, how far
  // each E(., j) and the rounding of its exact D may have moved since the last
  // call, which the screens carried over must cover; null when filled.
  const std::vector<double>* begin_call(const CallInputs& in, const Candidates& exact,
                                        const MoveLogs& logs, const double* rho,
                                        const Scalings* last) {
    const std::size_t q = in.q;
    ZELVORA_EXPECT(!last || packed_.size() == q * q);  // what is carried over is still held
    packed_.resize(q * q);
    for (auto* v : {&allowance_, &carried_, &ops_, &magnitude_}) v->resize(q);
    carried_terms_.resize(q);
    // A column is recomputed once its allowance could add lambda /
    // kAllowanceShare to a screened sum, and earlier when it makes a pair
    // fail the screen.
    const double allowance_scale =
        (kAllowanceShare * in.largest_weighted_ratio) / in.problem.lambda;
    limit_.resize(q);
    for (std::size_t i = 0; i < q; ++i) limit_[i] = 1.0 / (allowance_scale * in.inv_ratio_sq[i]);
    recomputed_.resize(kFillBlock * q);
    fill_coef_.resize(q);
    fill_columns_.resize(q);
    for (std::size_t j = 0; j < q; ++j) start_rounding(in, j, logs.start_terms(j), rho);
    const std::vector<double>* moved = nullptr;
    if (last) {
      carry(in, *last, exact, rho);
      moved = &between_calls_;
    } else {
      fill(in, exact, rho);
    }
    for (std::size_t j = 0; j < q; ++j)
      for (std::uint32_t c : exact[j]) packed_[packed(c, j, q)] = 0.0;
    return moved;
  }

  // Frees the stored bounds; the next begin_call() fills them afresh (it is
  // not given the last call's scalings, as the bounds no longer hold).
  void release() { LargeArray().swap(packed_); }

  // Column j's bounds recomputed from rho in place; its exact pairs keep a
  // zero entry.
  void refresh_column(const CallInputs& in, std::size_t j,
                      const std::vector<std::uint32_t>& exact_j, const double* rho) {
    const std::size_t q = in.q;
    double* e = recomputed_.data();
    carried_[j] = bound_column(in, j, exact_j, rho, e);
    carried_terms_[j] = 0;
    std::copy(e + j + 1, e + q, packed_.data() + at(j + 1, j, q));
    for (std::size_t c = 0; c < j; ++c) packed_[packed(c, j, q)] = e[c];
    for (std::uint32_t c : exact_j) packed_[packed(c, j, q)] = 0.0;
    allowance_[j] = carried_[j] + exact_rounding(j);
  }

  // A move that changes E(., j) by at most `growth`: the allowance grows by
  // it and by the added rounding of the plain sweep's D. Returns what was
  // added.
  double grow(std::size_t j, double growth) {
    const double added = growth + rounding_growth(ops_[j], magnitude_[j], growth);
    ops_[j] += 1.0;
    magnitude_[j] += growth;
    carried_[j] += growth;
    ++carried_terms_[j];
    allowance_[j] += added;
    return added;
  }

  // Whether column j, after a move, must be recomputed: its allowance is
  // past the limit, or sums too many terms.
  bool past_limit(std::size_t j) const {
    return carried_[j] > limit_[j] || carried_terms_[j] > kMaxCarriedTerms;
  }

  // Whether column j is worth recomputing before one of its pairs is made
  // exact.
  bool loose(std::size_t j) const { return carried_[j] > kRecomputeBeforeActivating * limit_[j]; }

  // The entry of a pair that has just become exact: exact pairs hold no
  // bound.
  void make_exact(const CallInputs& in, std::size_t c, std::size_t j) {
    packed_[packed(c, j, in.q)] = 0.0;
  }

  // An exact pair's D(c, j) at the end of a call as the bound for the next:
  // E = D ratio_j / wsqrt_c. Its rounding is already part of the column's
  // allowance.
  void store_exact(const CallInputs& in, std::size_t c, std::size_t j, double d) {
    packed_[packed(c, j, in.q)] = d * (in.ratio[j] / in.wsqrt[c]);
  }

  double screened_sum(const CallInputs& in, std::size_t j, std::size_t k) const {
    return screened_sum_of(packed_[packed(j, k, in.q)], packed_[packed(k, j, in.q)], allowance_[k],
                           allowance_[j], in.weighted_ratio[j] * in.inv_ratio_sq[k],
                           in.weighted_ratio[k] * in.inv_ratio_sq[j]);
  }

  // The screened sums of the pairs (j, k), k in [from, to), against the
  // lowered penalty.
  ScreenResult screen_run(const CallInputs& in, std::size_t j, std::size_t from,
                          std::size_t to) const {
    const std::size_t q = in.q;
    const double* __restrict up = packed_.data() + (q * (q - 1 - j) - (j + 1));  // up[k] = E~(j, k)
    const double* __restrict low = packed_.data() + q * j;                      // low[k] = E~(k, j)
    const double* __restrict allowance = allowance_.data();
    const double* __restrict u = in.weighted_ratio;
    const double* __restrict s = in.inv_ratio_sq;
    const double u_j = u[j], s_j = s[j], allowance_j = allowance[j];
    const double limit = in.lowered_lambda;
    // Per lane, the largest passing sum and the failures: independent, so
    // that the loop vectorises without combining lanes at every step.
    using kernel::kLanes;
    double lane[kLanes] = {};
    std::uint64_t lane_failed[kLanes] = {};
    std::size_t k = from;
    for (; k + kLanes <= to; k += kLanes)
      for (std::size_t l = 0; l < kLanes; ++l) {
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
    std::size_t failed = 0;
    for (std::uint64_t f : lane_failed) failed += f;
    return {*std::max_element(lane, lane + kLanes), failed};
  }

 private:
  double exact_rounding(std::size_t j) const { return rounding_bound(ops_[j], magnitude_[j]); }

  // The rounding of column j's exact D at the start: its start terms and
  // G(., j) itself.
  void start_rounding(const CallInputs& in, std::size_t j, const std::vector<std::uint32_t>& terms,
                      const double* rho) {
    double magnitude = in.growth_rate[j];
    for (std::size_t t = 0; t < terms.size(); ++t)
      magnitude += (in.growth_rate[terms[t]] * std::fabs(rho_entry(rho, in.q, j, terms[t])));
    ops_[j] = static_cast<double>(terms.size() + 1);
    magnitude_[j] = magnitude;
  }

  // E(., j) from the current rho into e, in any order of operations; returns
  // the bound on its rounding.
  double bound_column(const CallInputs& in, std::size_t j,
                      const std::vector<std::uint32_t>& exact_j, const double* rho, double* e) {
    const std::size_t q = in.q;
    const double* c_j = in.csym + at(0, j, q);
    const double u_j = in.wsqrt[j] * in.ratio[j];
    for (std::size_t c = 0; c < q; ++c) e[c] = u_j * c_j[c];
    std::size_t count = 0;
    double magnitude = in.growth_rate[j];
    for (std::uint32_t i : exact_j) {
      const double coef = (in.wsqrt[i] * in.ratio[i]) * rho_entry(rho, q, j, i);
      if (coef == 0.0) continue;  // NaN counts as non-zero
      fill_coef_[count] = coef;
      fill_columns_[count++] = in.csym + at(0, i, q);
      magnitude += std::fabs(coef) * in.problem.c_abs[i];
    }
    kernel::subtract_columns(e, fill_columns_.data(), fill_coef_.data(), count, q);
    return rounding_bound(static_cast<double>(count), magnitude);
  }

  // Every stored bound recomputed from rho: E(., j) for all columns, in
  // blocks of columns so that the rows' runs are written a few entries at a
  // time.
  void fill(const CallInputs& in, const Candidates& exact, const double* rho) {
    const std::size_t q = in.q;
    double* cols = recomputed_.data();
    double* bounds = packed_.data();
    for (std::size_t j0 = 0; j0 < q; j0 += kFillBlock) {
      const std::size_t width = std::min(kFillBlock, q - j0);
      for (std::size_t t = 0; t < width; ++t) {
        const std::size_t j = j0 + t;
        double* e = &cols[t * q];
        carried_[j] = bound_column(in, j, exact[j], rho, e);
        carried_terms_[j] = 0;
        allowance_[j] = carried_[j] + exact_rounding(j);
        std::copy(e + j + 1, e + q, bounds + at(j + 1, j, q));
      }
      // Row c's entries right of the diagonal, (c, j0 + t), are consecutive.
      for (std::size_t c = 0; c < j0; ++c) {
        double* row = bounds + packed(c, j0, q);
        for (std::size_t t = 0; t < width; ++t) row[t] = cols[t * q + c];
      }
      for (std::size_t c = j0; c + 1 < j0 + width; ++c)
        for (std::size_t t = c - j0 + 1; t < width; ++t)
          bounds[packed(c, j0 + t, q)] = cols[t * q + c];
    }
  }

  // The last call's bounds held for its u and this rho; the new u changes
  // E(c, j) by at most |du_j| |Csym(c, j)| + sum_i |du_i| |Csym(c, i)|
  // |rho(j, i)|. A column whose allowance has grown past its limit is
  // recomputed.
  void carry(const CallInputs& in, const Scalings& last, const Candidates& exact,
             const double* rho) {
    const std::size_t q = in.q;
    const double* c_abs = in.problem.c_abs;
    between_calls_.resize(q);
    for (std::size_t j = 0; j < q; ++j) {
      double change = std::fabs(in.weighted_ratio[j] - last.weighted_ratio[j]) * c_abs[j];
      for (std::uint32_t i : exact[j])
        change += (std::fabs(in.weighted_ratio[i] - last.weighted_ratio[i]) * c_abs[i]) *
                  std::fabs(rho_entry(rho, q, j, i));
      between_calls_[j] = change + exact_rounding(j);
      carried_[j] = allowance_[j] + change;
      carried_terms_[j] += 2 + static_cast<std::uint32_t>(exact[j].size());
      if (!(carried_[j] <= limit_[j]) || carried_terms_[j] > kMaxCarriedTerms)
        refresh_column(in, j, exact[j], rho);
      else
        allowance_[j] = carried_[j] + exact_rounding(j);
    }
  }

  LargeArray packed_;  // E~, q x q in the packed layout
  // Per column: how far |E| may exceed the stored bounds (the allowance), the
  // part of it that only a recomputation of the column removes, and the
  // terms added to that part since.
  std::vector<double> allowance_, carried_;
  std::vector<std::uint32_t> carried_terms_;
  std::vector<double> limit_;  // the carried part at which a column is recomputed
  // The rounding of the column's exact D: its terms and their magnitude.
  std::vector<double> ops_, magnitude_;
  std::vector<double> between_calls_;  // see begin_call()
  std::vector<double> recomputed_;     // columns of E being recomputed, q doubles each
  std::vector<double> fill_coef_;
  std::vector<const double*> fill_columns_;
};

}  // namespace screened
}  // namespace zelvora

#endif
