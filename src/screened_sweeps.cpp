#include "screened_sweeps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernel_common.h"
#include "screen_memory.h"
#include "thresholds.h"

#ifdef ZELVORA_CHECK_SCREENS
#include <cstdio>
#include <cstdlib>
#endif

// Why screening leaves every bit of the result unchanged is argued once, in
// DESIGN.md next to this file.

namespace zelvora {
namespace {

using kernel::at;

constexpr double kScreenMargin = 1.0 - 0x1p-28;
constexpr double kUnitRounding = 0x1p-53;
constexpr std::size_t kFillBlock = 8;
constexpr std::size_t kMaxPartnersPerVariable = 16;
// A pair that fails the screen has its columns recomputed first when their
// allowance is more than this part of the limit: an exact pair costs an
// update at every later move of its columns, a recomputation one pass.
constexpr double kRecomputeBeforeActivating = 0.25;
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

// Index of the first entry of the sorted v not below value: its position
// where v holds it.
std::size_t position(const std::vector<std::uint32_t>& v, std::size_t value) {
  return std::lower_bound(v.begin(), v.end(), static_cast<std::uint32_t>(value)) - v.begin();
}

#ifdef ZELVORA_CHECK_SCREENS
bool contains(const std::vector<std::uint32_t>& v, std::size_t value) {
  return std::binary_search(v.begin(), v.end(), static_cast<std::uint32_t>(value));
}
#endif

// Bound on the rounding of a sum of `ops` terms whose magnitudes add up to at
// most `magnitude`, each term a product of a few rounded factors: 8 units of
// 2^-53 for the products plus one per partial sum, doubled for the rounding
// of this estimate itself.
inline double rounding_bound(double ops, double magnitude) {
  return ((ops + 8.0) * (2.0 * kUnitRounding)) * magnitude;
}

// total += increment, rounded up. The growth since a screen is the
// difference of two such running totals, which must not fall below the sum of
// the increments in between however much larger the totals are than the
// increments. Scaling the rounded sum a by 1 + 2^-52 adds at least one unit
// in its last place, more than its rounding can have lost.
inline void add_rounding_up(double& total, double increment) {
  total = (total + increment) * (1.0 + 0x1p-52);
}

class Engine {
 public:
  Engine(const ScreenedProblem& p, double* rho, ScreenMemory& memory)
      : p_(p), q_(p.q), csym_(p.csym), w_(p.wsqrt), rho_(rho), st_(memory.state),
        sc_(memory.scratch) {
    st_.bounds.resize(q_ * q_);
    bounds_ = st_.bounds.data();
  }

  ScreenedOutcome run(double& n_updates) {
    // The zeros of rho are known from the last call or from the listed start
    // values; the last call's bounds and screens hold only for the rho it left.
    const bool known_zeros = st_.known != RhoKnown::kNothing && st_.partners.size() == q_;
    const bool carry = known_zeros && st_.known == RhoKnown::kLeftByLastCall &&
                       st_.u_left.size() == q_ && st_.growth_left.by_column.size() == q_;
    st_.known = RhoKnown::kNothing;  // until this call completes
    prepare();
    collect_partners(known_zeros);
    // A non-finite start is left to the plain sweep: where NaNs with
    // different payloads meet, only its own order of operations says which
    // one the result carries.
    if (too_dense() || !finite_start_) return ScreenedOutcome::kDeclined;
    if (carry)
      carry_bounds();
    else
      fill_bounds();
    start_exact_pairs();
    ++st_.calls;  // no screen of an earlier call holds in this one
    st_.screens.resize(q_ * blocks_);
    if (carry) carry_screens();
    bool converged = false;
    for (int sweeps = 0;;) {
      start_sweep();
      double largest = 0.0;
      for (std::size_t j = 0; j + 1 < q_; ++j) {
        const double row = sweep_row(j);
        if (row > largest) largest = row;  // NaN ignored
      }
      finish_sweep();
      kernel::count_updates(n_updates, q_ * (q_ - 1) / 2);
      if (largest < kSweepTolerance) {
        converged = true;
        break;
      }
      if (++sweeps >= p_.max_sweeps) break;
    }
    mirror_exact_pairs();
    store_exact_as_bounds();
    std::swap(sc_.growth, st_.growth_left);  // they tell the next call what its screens proved
    st_.u_left = sc_.u;
    st_.s_left = sc_.s;
    st_.known = RhoKnown::kLeftByLastCall;
    return converged ? ScreenedOutcome::kConverged : ScreenedOutcome::kCapped;
  }

 private:
  void prepare() {
    sc_.u.resize(q_);
    sc_.s.resize(q_);
    sc_.c_abs_u.resize(q_);
    u_max_ = 0.0;
    for (std::size_t i = 0; i < q_; ++i) {
      sc_.u[i] = std::fabs(w_[i] * p_.ratio[i]);
      sc_.s[i] = 1.0 / (p_.ratio[i] * p_.ratio[i]);
      sc_.c_abs_u[i] = sc_.u[i] * p_.c_abs[i];
      u_max_ = std::max(u_max_, sc_.u[i]);
    }
    screen_lambda_ = p_.lambda * kScreenMargin;
    // A column is recomputed once its allowance could add lambda / 4 to a
    // screened sum, and earlier when it makes a pair fail the screen.
    const double allowance_scale = (4.0 * u_max_) / p_.lambda;
    sc_.allowance_limit.resize(q_);
    for (std::size_t i = 0; i < q_; ++i)
      sc_.allowance_limit[i] = 1.0 / (allowance_scale * sc_.s[i]);
    // A column's log of moves is only read when one of its entries becomes
    // exact, which is rare, so it is folded into a rebased column (q
    // operations per move) only when it grows long: at 2q moves, which bounds
    // the cost of reading an entry, or when the logs together hold more than
    // q^2 / 2 moves, which bounds their memory. A fold gives the entries that
    // reading the log would, so when it happens does not change a bit.
    log_cap_ = std::max<std::size_t>(16, 2 * q_);
    fold_length_ = std::max<std::size_t>(16, q_ / 2);
    log_budget_ = fold_length_ * q_;
    logged_ = 0;
    GrowthTotals& growth = sc_.growth;
    growth.sweeps = growth.sweep_max = growth.total = 0.0;
    growth.screen_lambda = screen_lambda_;
    growth.by_column.assign(q_, 0.0);
    sc_.sweep_growth.resize(q_);
    sc_.previous.swap(st_.partners);
    for (auto* v : {&st_.partners, &sc_.term_index, &sc_.log_partner}) v->resize(q_);
    for (auto* v : {&sc_.exact, &sc_.term_coef, &sc_.log_step, &sc_.base}) v->resize(q_);
    for (std::size_t i = 0; i < q_; ++i) {
      st_.partners[i].clear();
      sc_.exact[i].clear();
      sc_.term_index[i].clear();
      sc_.term_coef[i].clear();
      clear_log(i);
    }
    sc_.has_base.assign(q_, 0);
    st_.allowance.resize(q_);
    st_.carried.resize(q_);
    st_.carried_terms.resize(q_);
    sc_.ops.resize(q_);
    sc_.magnitude.resize(q_);
    sc_.between_calls.assign(q_, 0.0);
    // Blocks of at least 64 pairs, at most 32 per row.
    block_ = std::max<std::size_t>(64, (q_ + 31) / 32);
    blocks_ = (q_ + block_ - 1) / block_;
    growth.by_block.assign(blocks_, 0.0);
    growth.block_u_max.assign(blocks_, 0.0);
    growth.block_s_max.assign(blocks_, 0.0);
    for (std::size_t k = 0; k < q_; ++k) {
      growth.block_u_max[k / block_] = std::max(growth.block_u_max[k / block_], sc_.u[k]);
      growth.block_s_max[k / block_] = std::max(growth.block_s_max[k / block_], sc_.s[k]);
    }
    sc_.recomputed.resize(kFillBlock * q_);
    sc_.fill_coef.resize(q_);
    sc_.fill_columns.resize(q_);
  }

  double g_entry(std::size_t c, std::size_t k) const {
    return (w_[c] * w_[k]) * csym_[at(c, k, q_)];
  }

  double rho_entry(std::size_t j, std::size_t i) const {
    return j > i ? rho_[at(j, i, q_)] : rho_[at(i, j, q_)];  // the sweeps write the lower triangle
  }

  // The partners of every variable from rho, and the terms of D(., j) at the
  // start: D(c, j) = G(c, j) - sum_i G(c, i) a_i with a_i = rho(j, i)
  // (ratio_i / ratio_j) over the partners in ascending order, skipping zero
  // coefficients as the plain sweep does. Zeros of rho are written as +0, the
  // value a sweep leaves at a pair that stays at zero. With known zeros only
  // the listed entries, the last call's partners or a cold start's non-zero
  // values, can differ from +0.
  void collect_partners(bool known_zeros) {
    sc_.dropped_pairs.clear();
    for (std::size_t j = 0; j < q_; ++j) {
      double* rho_j = &rho_[at(0, j, q_)];  // row j read as column j: rho is symmetric
      if (known_zeros) {
        for (std::uint32_t i : sc_.previous[j]) {
          if (i > j && rho_j[i] == 0.0) sc_.dropped_pairs.push_back(j * q_ + i);
          consider_partner(j, i, rho_j);
        }
        continue;
      }
      constexpr std::size_t kRun = 16;
      for (std::size_t i0 = 0; i0 < q_; i0 += kRun) {
        const std::size_t end = std::min(q_, i0 + kRun);
        if (all_positive_zero(rho_j + i0, end - i0)) continue;  // most runs: nothing to do
        for (std::size_t i = i0; i < end; ++i) consider_partner(j, i, rho_j);
      }
    }
  }

  void consider_partner(std::size_t j, std::size_t i, double* rho_j) {
    if (rho_j[i] == 0.0) {
      rho_j[i] = 0.0;
      return;
    }
    st_.partners[j].push_back(static_cast<std::uint32_t>(i));  // NaN counts as non-zero
    finite_start_ = finite_start_ && std::isfinite(rho_j[i]);
    const double a_i = rho_j[i] * (p_.ratio[i] / p_.ratio[j]);
    if (a_i == 0.0) return;
    sc_.term_index[j].push_back(static_cast<std::uint32_t>(i));
    sc_.term_coef[j].push_back(a_i);
  }

  static bool all_positive_zero(const double* x, std::size_t n) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < n; ++i) {
      std::uint64_t b;
      std::memcpy(&b, &x[i], sizeof b);
      bits |= b;
    }
    return bits == 0;
  }

  // Each exact pair costs its moves' updates of both its columns' exact
  // entries; beyond 16 partners per variable on average the plain sweep,
  // which updates whole columns, is faster (measured on hub and scale-free
  // paths).
  bool too_dense() const {
    std::size_t exact = 0;
    for (const auto& partners : st_.partners) exact += partners.size();
    return exact > kMaxPartnersPerVariable * q_;
  }

  // Every stored bound recomputed from rho: E(., j) for all columns, in
  // blocks of columns so that the rows' runs are written a few entries at a
  // time.
  void fill_bounds() {
    double* cols = sc_.recomputed.data();
    for (std::size_t j0 = 0; j0 < q_; j0 += kFillBlock) {
      const std::size_t width = std::min(kFillBlock, q_ - j0);
      for (std::size_t t = 0; t < width; ++t) {
        const std::size_t j = j0 + t;
        double* e = &cols[t * q_];
        st_.carried[j] = bound_column(j, e);
        st_.carried_terms[j] = 0;
        std::copy(e + j + 1, e + q_, bounds_ + at(j + 1, j, q_));
      }
      // Row c's entries right of the diagonal, (c, j0 + t), are consecutive.
      for (std::size_t c = 0; c < j0; ++c) {
        double* row = bounds_ + packed(c, j0, q_);
        for (std::size_t t = 0; t < width; ++t) row[t] = cols[t * q_ + c];
      }
      for (std::size_t c = j0; c + 1 < j0 + width; ++c)
        for (std::size_t t = c - j0 + 1; t < width; ++t)
          bounds_[packed(c, j0 + t, q_)] = cols[t * q_ + c];
    }
  }

  // E(., j) from the current rho into e, in any order of operations; returns
  // the bound on its rounding.
  double bound_column(std::size_t j, double* e) {
    const double* c_j = csym_ + at(0, j, q_);
    const double u_j = w_[j] * p_.ratio[j];
    for (std::size_t c = 0; c < q_; ++c) e[c] = u_j * c_j[c];
    std::size_t count = 0;
    double magnitude = sc_.c_abs_u[j];
    for (std::uint32_t i : st_.partners[j]) {
      const double coef = (w_[i] * p_.ratio[i]) * rho_entry(j, i);
      if (coef == 0.0) continue;  // NaN counts as non-zero
      sc_.fill_coef[count] = coef;
      sc_.fill_columns[count++] = csym_ + at(0, i, q_);
      magnitude += std::fabs(coef) * p_.c_abs[i];
    }
    kernel::subtract_columns(e, sc_.fill_columns.data(), sc_.fill_coef.data(), count, q_);
    return rounding_bound(static_cast<double>(count), magnitude);
  }

  // Column j's bounds recomputed in place; its exact pairs keep a zero entry.
  void refresh_column(std::size_t j) {
    double* e = sc_.recomputed.data();
    st_.carried[j] = bound_column(j, e);
    st_.carried_terms[j] = 0;
    std::copy(e + j + 1, e + q_, bounds_ + at(j + 1, j, q_));
    for (std::size_t c = 0; c < j; ++c) bounds_[packed(c, j, q_)] = e[c];
    for (std::uint32_t c : st_.partners[j]) bounds_[packed(c, j, q_)] = 0.0;
    st_.allowance[j] = st_.carried[j] + exact_rounding(j);
  }

  // The last call's bounds held for its u and this rho; the new u changes
  // E(c, j) by at most |du_j| |Csym(c, j)| + sum_i |du_i| |Csym(c, i)|
  // |rho(j, i)|.
  void carry_bounds() {
    for (std::size_t j = 0; j < q_; ++j) {
      double change = std::fabs(sc_.u[j] - st_.u_left[j]) * p_.c_abs[j];
      for (std::uint32_t i : st_.partners[j])
        change += (std::fabs(sc_.u[i] - st_.u_left[i]) * p_.c_abs[i]) *
                  std::fabs(rho_entry(j, i));
      sc_.between_calls[j] = change;
      st_.carried[j] = st_.allowance[j] + change;
      st_.carried_terms[j] += 2 + static_cast<std::uint32_t>(st_.partners[j].size());
      st_.allowance[j] = st_.carried[j];
      if (!(st_.carried[j] <= allowance_limit(j)) || st_.carried_terms[j] > kMaxCarriedTerms)
        refresh_column(j);
    }
  }

  // The exact D of the partners, with the start's terms, and the rounding
  // of the plain sweep's D added to every allowance.
  void start_exact_pairs() {
    for (std::size_t j = 0; j < q_; ++j) {
      double magnitude = sc_.c_abs_u[j];
      const std::vector<std::uint32_t>& index = sc_.term_index[j];
      for (std::size_t t = 0; t < index.size(); ++t)
        magnitude += (sc_.c_abs_u[index[t]] * std::fabs(rho_entry(j, index[t])));
      sc_.ops[j] = static_cast<double>(index.size() + 1);
      sc_.magnitude[j] = magnitude;
      st_.allowance[j] = st_.carried[j] + exact_rounding(j);
      sc_.between_calls[j] += exact_rounding(j);
      for (std::uint32_t c : st_.partners[j]) {
        sc_.exact[j].push_back(start_entry(c, j));
        bounds_[packed(c, j, q_)] = 0.0;
      }
    }
  }

  // The allowance of column j weighs at most u_max / ratio_j^2 in a screened
  // sum.
  double allowance_limit(std::size_t j) const { return sc_.allowance_limit[j]; }

  double exact_rounding(std::size_t j) const {
    return rounding_bound(sc_.ops[j], sc_.magnitude[j]);
  }

  // D(c, j) at the start, with the plain sweep's operations in its order.
  double start_entry(std::size_t c, std::size_t j) const {
    double v = (w_[j] * w_[c]) * csym_[at(c, j, q_)];
    const std::vector<std::uint32_t>& index = sc_.term_index[j];
    const std::vector<double>& coef = sc_.term_coef[j];
    for (std::size_t t = 0; t < index.size(); ++t)
      v = v - ((w_[index[t]] * w_[c]) * csym_[at(c, index[t], q_)]) * coef[t];
    return v;
  }

  // D(c, j) now: the start's value (or the column's base) and every logged
  // move since, in order.
  double exact_entry(std::size_t c, std::size_t j) const {
    double v = sc_.has_base[j] ? sc_.base[j][c] : start_entry(c, j);
    const std::vector<std::uint32_t>& partner = sc_.log_partner[j];
    const std::vector<double>& step = sc_.log_step[j];
    for (std::size_t t = 0; t < partner.size(); ++t) v = g_entry(c, partner[t]) * step[t] + v;
    return v;
  }

  // Column j of D now, kept as the base of later entries so that its log can
  // be dropped: the same values exact_entry() gives, a whole column at a
  // time.
  void rebase(std::size_t j) {
    std::vector<double>& base = sc_.base[j];
    base.resize(q_);
    double* b = base.data();
    const double* __restrict w = w_;
    if (!sc_.has_base[j]) {
      const double* c_j = csym_ + at(0, j, q_);
      const double w_j = w[j];
      for (std::size_t c = 0; c < q_; ++c) b[c] = (w_j * w[c]) * c_j[c];
      const std::vector<std::uint32_t>& index = sc_.term_index[j];
      const std::vector<double>& coef = sc_.term_coef[j];
      for (std::size_t t = 0; t < index.size(); ++t) {
        const double* __restrict c_t = csym_ + at(0, index[t], q_);
        const double w_t = w[index[t]], a = coef[t];
        for (std::size_t c = 0; c < q_; ++c) b[c] = b[c] - ((w_t * w[c]) * c_t[c]) * a;
      }
    }
    apply_logged_moves(j, b);
    sc_.has_base[j] = 1;
    logged_ -= sc_.log_partner[j].size();
    clear_log(j);
  }

  // Empties column j's log, and returns its memory when it had grown long,
  // so that the logs' memory follows their current length.
  void clear_log(std::size_t j) {
    if (sc_.log_partner[j].capacity() > fold_length_) {
      std::vector<std::uint32_t>().swap(sc_.log_partner[j]);
      std::vector<double>().swap(sc_.log_step[j]);
    } else {
      sc_.log_partner[j].clear();
      sc_.log_step[j].clear();
    }
  }

  // Folds every log of at least fold_length_ moves; those left are shorter,
  // so that together they stay within log_budget_.
  void fold_long_logs() {
    for (std::size_t c = 0; c < q_; ++c)
      if (sc_.log_partner[c].size() >= fold_length_) rebase(c);
  }

  // b[c] = G(c, k_t) step_t + b[c] for the logged moves t of column j in
  // order. Four moves go in one pass over the column; each entry still gets
  // them one at a time and in order.
  void apply_logged_moves(std::size_t j, double* __restrict b) const {
    const std::vector<std::uint32_t>& partner = sc_.log_partner[j];
    const std::vector<double>& step = sc_.log_step[j];
    const double* __restrict w = w_;
    std::size_t t = 0;
    for (; t + 4 <= partner.size(); t += 4) {
      const double* __restrict c1 = csym_ + at(0, partner[t], q_);
      const double* __restrict c2 = csym_ + at(0, partner[t + 1], q_);
      const double* __restrict c3 = csym_ + at(0, partner[t + 2], q_);
      const double* __restrict c4 = csym_ + at(0, partner[t + 3], q_);
      const double w1 = w[partner[t]], w2 = w[partner[t + 1]], w3 = w[partner[t + 2]],
                   w4 = w[partner[t + 3]];
      const double s1 = step[t], s2 = step[t + 1], s3 = step[t + 2], s4 = step[t + 3];
      for (std::size_t c = 0; c < q_; ++c) {
        double v = ((w1 * w[c]) * c1[c]) * s1 + b[c];
        v = ((w2 * w[c]) * c2[c]) * s2 + v;
        v = ((w3 * w[c]) * c3[c]) * s3 + v;
        b[c] = ((w4 * w[c]) * c4[c]) * s4 + v;
      }
    }
    for (; t < partner.size(); ++t) {
      const double* __restrict c_t = csym_ + at(0, partner[t], q_);
      const double w_t = w[partner[t]], s = step[t];
      for (std::size_t c = 0; c < q_; ++c) b[c] = ((w_t * w[c]) * c_t[c]) * s + b[c];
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
  void carry_screens() {
    block_maxima();
    const std::uint64_t last_call = st_.calls - 1;
    for (std::uint64_t pair : sc_.dropped_pairs)
      st_.screens[(pair / q_) * blocks_ + (pair % q_) / block_].call = 0;
    const GrowthTotals& left = st_.growth_left;
    const BlockTotals left_blocks = block_totals(left);
    for (std::size_t j = 0; j + 1 < q_; ++j) {
      const RowGrowth at_end = row_growth(left, j, st_.u_left, st_.s_left);
      const double u_ratio = sc_.u[j] / st_.u_left[j], s_ratio = sc_.s[j] / st_.s_left[j];
      for (std::size_t block = (j + 1) / block_; block * block_ < q_; ++block) {
        Screen& s = st_.screens[j * blocks_ + block];
        if (!(s.call == last_call && covered(left_blocks, block, s, at_end))) continue;
        const double old =
            (left.screen_lambda - s.margin) + added_since(left_blocks, block, s, at_end);
        const double scale = std::max(u_ratio * sc_.block_s_ratio[block], s_ratio * sc_.block_u_ratio[block]);
        const double growth = std::max(sc_.block_between_calls[block], sc_.between_calls[j]);
        const double bound = (scale * old + weight(j, block) * growth) * (1.0 + 0x1p-40);
        if (!(bound <= screen_lambda_)) continue;
        s = Screen{};  // made at the start of this call's growth totals
        s.margin = screen_lambda_ - bound;
        s.call = st_.calls;
      }
    }
  }

  // Per block of columns: the largest ratios of new to old |u| and
  // 1 / ratio^2, and the largest growth between calls.
  void block_maxima() {
    sc_.block_u_ratio.assign(blocks_, 0.0);
    sc_.block_s_ratio.assign(blocks_, 0.0);
    sc_.block_between_calls.assign(blocks_, 0.0);
    for (std::size_t k = 0; k < q_; ++k) {
      const std::size_t b = k / block_;
      sc_.block_u_ratio[b] = std::max(sc_.block_u_ratio[b], sc_.u[k] / st_.u_left[k]);
      sc_.block_s_ratio[b] = std::max(sc_.block_s_ratio[b], sc_.s[k] / st_.s_left[k]);
      if (!(sc_.between_calls[k] <= sc_.block_between_calls[b])) sc_.block_between_calls[b] = sc_.between_calls[k];  // NaN sticks
    }
  }

  // The sweeps write the lower triangle only. Every other pair is +0 in both
  // triangles since the start, so copying the exact pairs makes rho symmetric.
  void mirror_exact_pairs() {
    for (std::size_t j = 0; j < q_; ++j)
      for (std::uint32_t k : st_.partners[j])
        if (k > j) rho_[at(j, k, q_)] = rho_[at(k, j, q_)];
  }

  // The exact pairs' D as bounds for the next call: E = D ratio_j / wsqrt_c.
  // Their rounding is already part of the column's allowance.
  void store_exact_as_bounds() {
    for (std::size_t j = 0; j < q_; ++j) {
      const std::vector<std::uint32_t>& partners = st_.partners[j];
      for (std::size_t t = 0; t < partners.size(); ++t)
        bounds_[packed(partners[t], j, q_)] = sc_.exact[j][t] * (p_.ratio[j] / w_[partners[t]]);
    }
  }

  // The pairs (j, k), k > j, of one row in order, block by block: a block is
  // screened again when its last screen no longer covers the moves made
  // since, then its exact pairs are updated.
  double sweep_row(std::size_t j) {
    const std::vector<std::uint32_t>& partners = st_.partners[j];
    double largest = 0.0;
    const double r_j = p_.ratio[j], g_jj = p_.g_diag[j];
    std::size_t at_k = std::upper_bound(partners.begin(), partners.end(),
                                        static_cast<std::uint32_t>(j)) - partners.begin();
    RowGrowth growth = row_growth(j);
    // Neither array is resized during a call.
    const BlockTotals blocks = block_totals(sc_.growth);
    Screen* const screens = &st_.screens[j * blocks_];
    for (std::size_t block = (j + 1) / block_; block * block_ < q_; ++block) {
      const std::size_t from = std::max(j + 1, block * block_);
      const std::size_t to = std::min(q_, (block + 1) * block_);
      Screen& last = screens[block];
      if (!(holds(last) && covered(blocks, block, last, growth)))
        last = screen_block(j, block, from, to);
      check_screen(j, block, from, to, last);
      if (at_k == partners.size() || partners[at_k] >= to) continue;  // most blocks
      Screen now = last;
      for (; at_k < partners.size() && partners[at_k] < to; ++at_k) {
        const std::size_t k = partners[at_k];
        const double b_kj = r_j / p_.ratio[k], b_jk = p_.ratio[k] / r_j;
        const double curv = kernel::curvature(b_kj, b_jk, g_jj, p_.g_diag[k]);
        double& rho_kj = rho_[at(k, j, q_)];
        const double old = rho_kj;
        const double d_jk = sc_.exact[k][position(st_.partners[k], j)];
        const double updated =
            kernel::pair_value(d_jk, sc_.exact[j][at_k], b_kj, b_jk, curv, p_.lambda / curv, old);
        rho_kj = updated;
        const double delta = old - updated;
        if (delta == 0.0) continue;  // NaN counts as a move
        const double change = std::fabs(delta);
        if (change > largest) largest = change;
        move(j, k, b_jk * delta, delta * b_kj, change);
        growth = row_growth(j);
        if (!covered(blocks, block, now, growth)) {
          // The rest of the block is screened again against the moved D(., j);
          // the next sweep screens the whole block.
          now = screen_block(j, block, k + 1, to);
          last.call = 0;
        }
        check_screen(j, block, k + 1, to, now);
      }
    }
    return largest;
  }

  // Test builds check what every screen vouches for against the exact
  // residual cross-products of its pairs: |D(j,k)| B(k,j) + |D(k,j)| B(j,k)
  // stays within the screened bound plus the growth allowed since.
  void check_screen(std::size_t j, std::size_t block, std::size_t from, std::size_t to,
                    const Screen& s) const {
#ifdef ZELVORA_CHECK_SCREENS
    // The margin was subtracted from the limit: the claim is known to within
    // the rounding of that subtraction.
    const double claim =
        (((screen_lambda_ - s.margin) + added_since(block, s, row_growth(j))) +
         screen_lambda_ * 0x1p-50) *
        (1.0 + 0x1p-30);
    for (std::size_t k = from; k < to; ++k) {
      if (contains(st_.partners[j], k)) continue;
      const double r_j = p_.ratio[j], r_k = p_.ratio[k];
      const double sum = std::fabs(exact_entry(j, k)) * (r_j / r_k) +
                         std::fabs(exact_entry(k, j)) * (r_k / r_j);
      if (sum > claim) {
        std::fprintf(stderr, "screen of pair (%zu, %zu) claims %.17g, exact sum %.17g\n", j, k,
                     claim, sum);
        std::abort();
      }
    }
#else
    (void)j, (void)block, (void)from, (void)to, (void)s;
#endif
  }

  // Screens the pairs [from, to) of row j in a block of columns; the range
  // may be empty when a move came at the block's last pair.
  Screen screen_block(std::size_t j, std::size_t block, std::size_t from, std::size_t to) {
    Screen s;
    s.margin = screen(j, from, to);
    s.sweeps_total = sc_.growth.sweeps;
    s.total = sc_.growth.total;
    s.block_total = sc_.growth.by_block[block];
    s.column_total = sc_.growth.by_column[j];
    s.call = st_.calls;
    return s;
  }

  // Whether a screen was made, or carried over, in this call.
  bool holds(const Screen& s) const { return s.call == st_.calls; }

  // The running growth totals that the coverage of row j's screens reads,
  // loaded once per row and again after each of its moves: only a move
  // changes them.
  struct RowGrowth {
    double sweeps_total, sweep_max, total, column, u, s;
  };

  RowGrowth row_growth(std::size_t j) const { return row_growth(sc_.growth, j, sc_.u, sc_.s); }

  static RowGrowth row_growth(const GrowthTotals& t, std::size_t j, const std::vector<double>& u,
                              const std::vector<double>& s) {
    return {t.sweeps, t.sweep_max, t.total, t.by_column[j], u[j], s[j]};
  }

  // The per-block growth totals and weights that coverage reads, as plain
  // pointers that a row's loop over its blocks keeps at hand.
  struct BlockTotals {
    const double* total;
    const double* s_max;
    const double* u_max;
  };

  static BlockTotals block_totals(const GrowthTotals& t) {
    return {t.by_block.data(), t.block_s_max.data(), t.block_u_max.data()};
  }

  // Whether a screen of a block of row j's pairs still holds, given the
  // row's growth totals, in this call or (with the last call's totals) at its
  // end.
  bool covered(std::size_t block, const Screen& s, const RowGrowth& g) const {
    return covered(block_totals(sc_.growth), block, s, g);
  }

  static bool covered(const BlockTotals& t, std::size_t block, const Screen& s,
                      const RowGrowth& g) {
    return added_since(t, block, s, g) <= s.margin;
  }

  // How much the screened sums of a block may have grown since its screen.
  // They read the allowances of the block's columns, weighted by at most
  // |u_j| times the block's largest 1 / ratio^2, and that of column j,
  // weighted by at most s_j times the block's largest |u|. Bounds on the
  // growth of one column: the growth of all columns together; the largest
  // growth of a column in the current sweep plus, for every finished sweep
  // since the screen's, the largest growth of a column in it; and the
  // growth of all the block's columns together, or of column j itself. A
  // safety factor 2 covers the rounding of these sums.
  double added_since(std::size_t block, const Screen& s, const RowGrowth& g) const {
    return added_since(block_totals(sc_.growth), block, s, g);
  }

  static double added_since(const BlockTotals& t, std::size_t block, const Screen& s,
                            const RowGrowth& g) {
    const double by_sweep = (g.sweeps_total - s.sweeps_total) + g.sweep_max;
    const double any = std::min(g.total - s.total, by_sweep);
    const double in_block = std::min(any, t.total[block] - s.block_total);
    const double in_column = std::min(any, g.column - s.column_total);
    return 2.0 * ((g.u * t.s_max[block]) * in_block + (t.u_max[block] * g.s) * in_column);
  }

  // The same weights for a growth common to the block's columns and column j.
  double weight(std::size_t j, std::size_t block) const {
    const GrowthTotals& t = sc_.growth;
    return 2.0 * (sc_.u[j] * t.block_s_max[block] + t.block_u_max[block] * sc_.s[j]);
  }

  void start_sweep() {
    std::fill(sc_.sweep_growth.begin(), sc_.sweep_growth.end(), 0.0);
    sc_.growth.sweep_max = 0.0;
  }

  void finish_sweep() { add_rounding_up(sc_.growth.sweeps, sc_.growth.sweep_max); }

  // Screens the pairs (j, k), k in [from, to), and makes exact the ones that
  // fail. Returns the smallest margin of the ones that pass.
  double screen(std::size_t j, std::size_t from, std::size_t to) {
    const double* __restrict up = bounds_ + (q_ * (q_ - 1 - j) - (j + 1));  // up[k] = E~(j, k)
    const double* __restrict low = bounds_ + q_ * j;                        // low[k] = E~(k, j)
    const double* __restrict allowance = st_.allowance.data();
    const double* __restrict u = sc_.u.data();
    const double* __restrict s = sc_.s.data();
    const double u_j = u[j], s_j = s[j], allowance_j = allowance[j];
    const double limit = screen_lambda_;
    // Per lane, the largest passing sum and the failures: independent, so
    // that the loop vectorises without combining lanes at every step.
    double lane[4] = {0.0, 0.0, 0.0, 0.0};
    std::uint64_t lane_failed[4] = {0, 0, 0, 0};
    std::size_t k = from;
    for (; k + 4 <= to; k += 4)
      for (std::size_t l = 0; l < 4; ++l) {
        const double v = screened_sum(up[k + l], low[k + l], allowance[k + l], allowance_j,
                                      u_j * s[k + l], u[k + l] * s_j);
        const bool pass = v <= limit;  // NaN fails
        lane_failed[l] += pass ? 0 : 1;
        lane[l] = (pass && v > lane[l]) ? v : lane[l];
      }
    for (; k < to; ++k) {
      const double v = screened_sum(up[k], low[k], allowance[k], allowance_j, u_j * s[k],
                                    u[k] * s_j);
      const bool pass = v <= limit;
      lane_failed[0] += pass ? 0 : 1;
      lane[0] = (pass && v > lane[0]) ? v : lane[0];
    }
    const std::size_t failed = lane_failed[0] + lane_failed[1] + lane_failed[2] + lane_failed[3];
    const double worst = std::max(std::max(lane[0], lane[1]), std::max(lane[2], lane[3]));
    const double rescued = failed > 0 ? activate_failed(j, from, to, failed) : 0.0;
    return limit - std::max(worst, rescued);
  }

  // The exact pairs hold zero entries and rarely fail; only when something
  // else fails is the block searched for the pairs that must become exact.
  // A failing pair whose columns have loose bounds is screened again after
  // recomputing them. Returns the largest sum of the pairs that pass now,
  // which the block's margin must cover too: a recomputed column j changes the
  // sums of the pairs after k as well.
  double activate_failed(std::size_t j, std::size_t from, std::size_t to, std::size_t failed) {
    const std::vector<std::uint32_t>& partners = st_.partners[j];
    std::size_t exact = 0;
    for (std::uint32_t k : partners)
      if (k >= from && k < to && !(screened_sum(j, k) <= screen_lambda_)) ++exact;
    if (exact == failed) return 0.0;
    double passing = 0.0;
    // The partners are walked alongside k: next is the first one not below k.
    std::size_t next = position(partners, from);
    for (std::size_t k = from; k < to; ++k) {
      if (next < partners.size() && partners[next] == k) {
        ++next;
        continue;
      }
      double v = screened_sum(j, k);
      if (!(v <= screen_lambda_) && recompute_loose(j, k)) v = screened_sum(j, k);
      if (v <= screen_lambda_) {
        passing = std::max(passing, v);
      } else {
        activate(j, k);  // inserts k at next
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
      if (st_.carried[c] > kRecomputeBeforeActivating * allowance_limit(c)) {
        refresh_column(c);
        any = true;
      }
    return any;
  }

  double screened_sum(std::size_t j, std::size_t k) const {
    return screened_sum(bounds_[packed(j, k, q_)], bounds_[packed(k, j, q_)], st_.allowance[k],
                        st_.allowance[j], sc_.u[j] * sc_.s[k], sc_.u[k] * sc_.s[j]);
  }

  // The screen's bound on |D(j,k) B(k,j) + D(k,j) B(j,k)| from the stored
  // bounds, their allowances and the factors |u_j| / ratio_k^2 and
  // |u_k| / ratio_j^2.
  static double screened_sum(double e_jk, double e_kj, double allowance_k, double allowance_j,
                             double f_jk, double f_kj) {
    return (std::fabs(e_jk) + allowance_k) * f_jk + (std::fabs(e_kj) + allowance_j) * f_kj;
  }

  void activate(std::size_t j, std::size_t k) {
    add_exact(k, j);
    add_exact(j, k);
  }

  // Makes (c, j) an exact entry of column j.
  void add_exact(std::size_t c, std::size_t j) {
    std::vector<std::uint32_t>& partners = st_.partners[j];
    const std::size_t t = position(partners, c);
    partners.insert(partners.begin() + t, static_cast<std::uint32_t>(c));
    sc_.exact[j].insert(sc_.exact[j].begin() + t, exact_entry(c, j));
    bounds_[packed(c, j, q_)] = 0.0;
  }

  // rho(j, k) moved by delta: D(c, j) += G(c, k) step_j and D(c, k) +=
  // G(c, j) step_k, at once for the exact entries and logged for the others.
  void move(std::size_t j, std::size_t k, double step_j, double step_k, double change) {
    update_exact(j, k, step_j);
    update_exact(k, j, step_k);
    log_move(j, k, step_j, sc_.c_abs_u[k] * change);
    log_move(k, j, step_k, sc_.c_abs_u[j] * change);
  }

  void update_exact(std::size_t j, std::size_t k, double step) {
    const std::vector<std::uint32_t>& partners = st_.partners[j];
    double* exact = sc_.exact[j].data();
    for (std::size_t t = 0; t < partners.size(); ++t)
      exact[t] = g_entry(partners[t], k) * step + exact[t];
  }

  // A move of column j that changes E(., j) by at most `growth`: the
  // allowance grows by it and by the added rounding of the plain sweep's D.
  void log_move(std::size_t j, std::size_t partner, double step, double growth) {
    sc_.log_partner[j].push_back(static_cast<std::uint32_t>(partner));
    sc_.log_step[j].push_back(step);
    const double added = growth + (2.0 * kUnitRounding) *
                                      ((sc_.ops[j] + 9.0) * growth + sc_.magnitude[j]);
    sc_.ops[j] += 1.0;
    sc_.magnitude[j] += growth;
    st_.carried[j] += growth;
    ++st_.carried_terms[j];
    st_.allowance[j] += added;
    sc_.sweep_growth[j] += added;
    add_rounding_up(sc_.growth.by_column[j], added);
    add_rounding_up(sc_.growth.by_block[j / block_], added);
    add_rounding_up(sc_.growth.total, added);
    double& sweep_max = sc_.growth.sweep_max;
    if (!(sc_.sweep_growth[j] <= sweep_max)) sweep_max = sc_.sweep_growth[j];  // NaN sticks
    if (++logged_ > log_budget_)
      fold_long_logs();
    else if (sc_.log_partner[j].size() >= log_cap_)
      rebase(j);
    if (st_.carried[j] > allowance_limit(j) || st_.carried_terms[j] > kMaxCarriedTerms)
      refresh_column(j);
  }

  const ScreenedProblem& p_;
  const std::size_t q_;
  const double* csym_;
  const double* w_;
  double* rho_;
  ScreenState& st_;
  ScreenScratch& sc_;
  double* bounds_;  // st_.bounds
  double u_max_ = 0.0;
  bool finite_start_ = true;
  double screen_lambda_ = 0.0;
  std::size_t block_ = 1, blocks_ = 1;
  std::size_t log_cap_ = 0, fold_length_ = 0, log_budget_ = 0;
  std::size_t logged_ = 0;  // moves in the logs of all columns
};

ScreenedOutcome run_body(const ScreenedProblem& p, double* rho, double& n_updates,
                         ScreenMemory& memory) {
  return Engine(p, rho, memory).run(n_updates);
}

#if ZELVORA_AVX2_DISPATCH
__attribute__((target("avx2"), flatten)) ScreenedOutcome run_avx2(const ScreenedProblem& p,
                                                                  double* rho, double& n_updates,
                                                                  ScreenMemory& memory) {
  return run_body(p, rho, n_updates, memory);
}
#endif

}  // namespace

bool screening_applies(const ScreenedProblem& p) {
  if (p.q < 2 || p.max_sweeps < 1) return false;
  // Within these ranges every factor of a screened sum is below 1e90, so the
  // absolute error of any underflow in the bounds stays below 1e-220, far
  // inside the screen's margin of lambda 2^-28; and no bound overflows
  // unless rho itself is huge (an infinite or NaN bound fails the screen).
  if (!(p.lambda >= 1e-150 && p.lambda <= 1e150)) return false;
  double r_min = HUGE_VAL, r_max = 0.0, g_min = HUGE_VAL;
  for (std::size_t i = 0; i < p.q; ++i) {
    const double r = p.ratio[i], g = p.g_diag[i], u = std::fabs(p.wsqrt[i] * r);
    if (!(r >= 1e-30 && r <= 1e30 && u >= 1e-30 && u <= 1e30 && g > 0.0 && g < HUGE_VAL &&
          p.c_abs[i] < 1e100))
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
  return curvature_min > 0.0 && p.lambda / curvature_min < 1e300;
}

Screens::Screens() : memory_(std::make_unique<ScreenMemory>()) {}
Screens::~Screens() = default;
Screens::Screens(Screens&&) noexcept = default;
Screens& Screens::operator=(Screens&&) noexcept = default;

const Candidates* Screens::partners_left() const {
  return memory_->state.known == RhoKnown::kLeftByLastCall ? &memory_->state.partners : nullptr;
}

void Screens::take_start_listing(Candidates& listed) {
  memory_->state.partners.swap(listed);
  memory_->state.known = RhoKnown::kStartListed;
}

void Screens::forget() { memory_->state.known = RhoKnown::kNothing; }

ScreenedOutcome Screens::run(const ScreenedProblem& p, double* rho, double& n_updates) {
#if ZELVORA_AVX2_DISPATCH
  if (kernel::has_avx2()) return run_avx2(p, rho, n_updates, *memory_);
#endif
  return run_body(p, rho, n_updates, *memory_);
}

}  // namespace zelvora
