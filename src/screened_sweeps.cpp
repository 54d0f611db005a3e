#include "screened_sweeps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernel_common.h"

// How the screening keeps the results exact.
//
// A pair at zero stays at zero when |D(j,k) B(k,j) + D(k,j) B(j,k)| <= lambda
// as computed: dividing both sides by the same positive curvature keeps the
// order, so |z| <= lambda / curvature and the soft threshold gives +0. The
// screen bounds that sum from above with |D| plus the moves not yet applied
// (each bounded through the largest |G| of its column) and with products of
// reciprocals in place of the quotients; with lambda lowered by a relative
// 2^-28 the bound covers every rounding of those few operations many times
// over. A pair that fails the screen, or that is non-zero, becomes exact: its
// two residual cross-products get the pending moves of their columns and are
// updated at every later move. All other entries of D receive their moves
// late but in the same order, with the same operations, so every value read
// is the value the plain sweep would read.

namespace zelvora {
namespace {

using kernel::at;

constexpr double kScreenMargin = 1.0 - 0x1p-28;
constexpr std::size_t kFillBlock = 8;
constexpr std::size_t kMaxPartnersPerVariable = 16;

// D(c, j), c != j, in the packed layout: the lower part of column j in place,
// and row c's part right of the diagonal as a contiguous run stored in the
// unused upper part of column q - 1 - c. A row of the sweep then reads both of
// its entries contiguously.
inline std::size_t packed(std::size_t c, std::size_t j, std::size_t q) {
  return c > j ? c + q * j : (j - c - 1) + q * (q - 1 - c);
}

void insert_sorted(std::vector<std::uint32_t>& v, std::size_t value) {
  v.insert(std::upper_bound(v.begin(), v.end(), static_cast<std::uint32_t>(value)),
           static_cast<std::uint32_t>(value));
}

bool contains(const std::vector<std::uint32_t>& v, std::size_t value) {
  return std::binary_search(v.begin(), v.end(), static_cast<std::uint32_t>(value));
}

// d_j[c] = ((d_j[c] - G(c, i_1) a_1) - G(c, i_2) a_2) ..., with G(c, i) =
// (w_i w_c) C_i[c] formed in place: several columns per pass over d_j, each
// entry still receiving its terms one by one in the given order.
void subtract_scaled_columns(double* __restrict d_j, const double* const* c_cols,
                             const double* scale, const double* a, std::size_t count,
                             const double* __restrict w, std::size_t q) {
  std::size_t t = 0;
  for (; t + 4 <= count; t += 4) {
    const double* __restrict c1 = c_cols[t];
    const double* __restrict c2 = c_cols[t + 1];
    const double* __restrict c3 = c_cols[t + 2];
    const double* __restrict c4 = c_cols[t + 3];
    const double s1 = scale[t], s2 = scale[t + 1], s3 = scale[t + 2], s4 = scale[t + 3];
    const double a1 = a[t], a2 = a[t + 1], a3 = a[t + 2], a4 = a[t + 3];
    for (std::size_t c = 0; c < q; ++c)
      d_j[c] = (((d_j[c] - ((s1 * w[c]) * c1[c]) * a1) - ((s2 * w[c]) * c2[c]) * a2) -
                ((s3 * w[c]) * c3[c]) * a3) -
               ((s4 * w[c]) * c4[c]) * a4;
  }
  for (; t < count; ++t) {
    const double* __restrict c1 = c_cols[t];
    const double s1 = scale[t], a1 = a[t];
    for (std::size_t c = 0; c < q; ++c) d_j[c] = d_j[c] - ((s1 * w[c]) * c1[c]) * a1;
  }
}

class Engine {
 public:
  Engine(const ScreenedProblem& p, double* rho, double* d, ScreenWorkspace& ws)
      : p_(p), q_(p.q), csym_(p.csym), w_(p.wsqrt), rho_(rho), d_(d), ws_(ws) {}

  ScreenedOutcome run(double& n_updates) {
    const bool known_zeros = p_.warm_unchanged && ws_.rho_left == rho_ &&
                             ws_.partners.size() == q_;
    ws_.rho_left = nullptr;  // until this call completes
    prepare();
    fill_residual_cross(known_zeros);
    if (too_dense()) return ScreenedOutcome::kDeclined;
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
      if (largest < 1e-6) {
        converged = true;
        break;
      }
      if (++sweeps >= p_.max_sweeps) break;
    }
    mirror_exact_pairs();
    ws_.rho_left = rho_;
    return converged ? ScreenedOutcome::kConverged : ScreenedOutcome::kCapped;
  }

 private:
  void prepare() {
    double smallest = HUGE_VAL, largest = 0.0;
    for (std::size_t i = 0; i < q_; ++i) {
      smallest = std::min(smallest, p_.ratio[i]);
      largest = std::max(largest, p_.ratio[i]);
    }
    // Twice the largest scale ratio of the screen, times a safety factor 4.
    drift_weight_ = 8.0 * (largest / smallest);
    screen_lambda_ = p_.lambda * kScreenMargin;
    // Pending moves are applied once they could add lambda / 32 to a screened
    // sum, so that they rarely make a pair that stays at zero fail the screen.
    drift_limit_ = p_.lambda / (32.0 * (largest / smallest));
    // Long enough that most calls never apply a column late, short enough
    // that the pending moves stay a fraction of one q x q matrix.
    log_cap_ = std::max<std::size_t>(16, q_ / 4);
    sweep_ = 0;
    total_growth_ = 0.0;
    ws_.growth_before.assign(1, 0.0);
    ws_.column_growth.resize(q_);
    ws_.previous.swap(ws_.partners);
    ws_.partners.resize(q_);
    ws_.log_partner.resize(q_);
    ws_.log_step.resize(q_);
    for (std::size_t i = 0; i < q_; ++i) {
      ws_.partners[i].clear();
      ws_.log_partner[i].clear();
      ws_.log_step[i].clear();
    }
    ws_.drift.assign(q_, 0.0);
    ws_.inv_ratio.resize(q_);
    for (std::size_t i = 0; i < q_; ++i) ws_.inv_ratio[i] = 1.0 / p_.ratio[i];
    // Blocks of at least 64 pairs, at most 32 per row.
    block_ = std::max<std::size_t>(64, (q_ + 31) / 32);
    blocks_ = (q_ + block_ - 1) / block_;
    ws_.screens.assign(q_ * blocks_, Screen{});
    ws_.mask.assign(q_, 0);
    ws_.column.resize(q_);
    ws_.block.resize(kFillBlock * q_);
    ws_.fill_coef.resize(q_);
    ws_.fill_scale.resize(q_);
    ws_.fill_columns.resize(q_);
    // With unit weights G is Csym itself: (1 * 1) * x is x.
    unit_weights_ = std::all_of(w_, w_ + q_, [](double w) { return w == 1.0; });
  }

  double g_entry(std::size_t c, std::size_t k) const {
    return (w_[c] * w_[k]) * csym_[at(c, k, q_)];
  }

  // D(c, j) = G(c, j) - sum_i G(c, i) B(j, i) rho(j, i) as in the plain
  // sweep, column by column into a block buffer, then stored packed. The
  // non-zero pairs of rho are the ones evaluated exactly from the start; its
  // zeros are written as +0, the value a sweep leaves at a pair that stays 0.
  //
  // A column without terms is column j of G. When the last call stored that
  // column of G for the same Csym and weights and no move has touched it
  // since, it is already in place.
  void fill_residual_cross(bool known_zeros) {
    const std::size_t q = q_;
    const bool same_weights = known_zeros && ws_.pristine_source == csym_ &&
                              ws_.pristine_weights.size() == q &&
                              std::equal(w_, w_ + q, ws_.pristine_weights.begin(),
                                         [](double a, double b) {
                                           return std::memcmp(&a, &b, sizeof a) == 0;
                                         });
    ws_.pristine.resize(q);
    const double* cols[kFillBlock];
    for (std::size_t j0 = 0; j0 < q; j0 += kFillBlock) {
      const std::size_t width = std::min(kFillBlock, q - j0);
      for (std::size_t t = 0; t < width; ++t) {
        const std::size_t j = j0 + t;
        const std::size_t terms = collect_terms(j, known_zeros);
        if (terms == 0 && same_weights && ws_.pristine[j]) {
          cols[t] = nullptr;
          continue;
        }
        cols[t] = residual_column(j, terms, &ws_.block[t * q]);
        ws_.pristine[j] = terms == 0;
        std::copy(cols[t] + j + 1, cols[t] + q, d_ + at(j + 1, j, q));
      }
      // Row c's entries right of the diagonal, D(c, j0 + t), are consecutive in
      // the packed layout.
      for (std::size_t c = 0; c < j0; ++c) {
        double* row = d_ + packed(c, j0, q);
        for (std::size_t t = 0; t < width; ++t)
          if (cols[t]) row[t] = cols[t][c];
      }
      for (std::size_t c = j0; c + 1 < j0 + width; ++c)
        for (std::size_t t = c - j0 + 1; t < width; ++t)
          if (cols[t]) d_[packed(c, j0 + t, q)] = cols[t][c];
    }
    ws_.pristine_weights.assign(w_, w_ + q);
    ws_.pristine_source = csym_;
  }

  // The partners of j and the terms of D(., j) from row j of rho. With known
  // zeros only the last call's partners of j can be non-zero: everywhere else
  // that call left +0.
  std::size_t collect_terms(std::size_t j, bool known_zeros) {
    double* rho_j = &rho_[at(0, j, q_)];  // row j read as column j: rho is symmetric
    std::size_t count = 0;
    if (known_zeros) {
      for (std::uint32_t i : ws_.previous[j]) consider_partner(j, i, rho_j, count);
    } else {
      constexpr std::size_t kRun = 16;
      for (std::size_t i0 = 0; i0 < q_; i0 += kRun) {
        const std::size_t end = std::min(q_, i0 + kRun);
        if (all_positive_zero(rho_j + i0, end - i0)) continue;  // most runs: nothing to do
        for (std::size_t i = i0; i < end; ++i) consider_partner(j, i, rho_j, count);
      }
    }
    return count;
  }

  // Column j of D from its `count` collected terms, computed into `buffer`
  // or, with unit weights and no terms, column j of Csym itself.
  const double* residual_column(std::size_t j, std::size_t count, double* buffer) {
    const double* c_j = csym_ + at(0, j, q_);
    if (unit_weights_) {
      if (count == 0) return c_j;
      std::copy(c_j, c_j + q_, buffer);
      kernel::subtract_columns(buffer, ws_.fill_columns.data(), ws_.fill_coef.data(), count, q_);
      return buffer;
    }
    const double w_j = w_[j];
    for (std::size_t c = 0; c < q_; ++c) buffer[c] = (w_j * w_[c]) * c_j[c];
    subtract_scaled_columns(buffer, ws_.fill_columns.data(), ws_.fill_scale.data(),
                            ws_.fill_coef.data(), count, w_, q_);
    return buffer;
  }

  // Entry i of row j: a non-zero becomes a partner and, unless its
  // coefficient is 0, a term of D(., j); a zero is written as +0, as a sweep
  // leaves a pair that stays at zero.
  void consider_partner(std::size_t j, std::size_t i, double* rho_j, std::size_t& count) {
    if (rho_j[i] == 0.0) {
      rho_j[i] = 0.0;
      return;
    }
    ws_.partners[j].push_back(static_cast<std::uint32_t>(i));  // NaN counts as non-zero
    const double a_i = rho_j[i] * (p_.ratio[i] / p_.ratio[j]);
    if (a_i == 0.0) return;
    ws_.fill_coef[count] = a_i;
    ws_.fill_scale[count] = w_[i];
    ws_.fill_columns[count++] = &csym_[at(0, i, q_)];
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
  // entries, plus the late updates of the rest; beyond 16 partners per
  // variable on average the plain sweep, which updates whole columns, is
  // faster (measured on hub and scale-free paths).
  bool too_dense() const {
    std::size_t exact = 0;
    for (const auto& partners : ws_.partners) exact += partners.size();
    return exact > kMaxPartnersPerVariable * q_;
  }

  // The sweeps write the lower triangle only. Every other pair is +0 in both
  // triangles since the start, so copying the exact pairs makes rho symmetric.
  void mirror_exact_pairs() {
    for (std::size_t j = 0; j < q_; ++j)
      for (std::uint32_t k : ws_.partners[j])
        if (k > j) rho_[at(j, k, q_)] = rho_[at(k, j, q_)];
  }

  // The pairs (j, k), k > j, of one row in order, block by block: a block is
  // screened again when its last screen no longer covers the moves made
  // since, then its exact pairs are updated.
  double sweep_row(std::size_t j) {
    const std::vector<std::uint32_t>& partners = ws_.partners[j];
    double largest = 0.0;
    const double r_j = p_.ratio[j], g_jj = p_.g_diag[j];
    std::size_t at_k = std::upper_bound(partners.begin(), partners.end(),
                                        static_cast<std::uint32_t>(j)) - partners.begin();
    for (std::size_t block = (j + 1) / block_; block * block_ < q_; ++block) {
      const std::size_t from = std::max(j + 1, block * block_);
      const std::size_t to = std::min(q_, from - from % block_ + block_);
      Screen& last = ws_.screens[j * blocks_ + block];
      Screen now = last;
      if (!(last.valid && covered(now))) {
        now = screen_block(j, from, to);
        last = now;
      }
      for (; at_k < partners.size() && partners[at_k] < to; ++at_k) {
        const std::size_t k = partners[at_k];
        const double b_kj = r_j / p_.ratio[k], b_jk = p_.ratio[k] / r_j;
        const double curv = kernel::curvature(b_kj, b_jk, g_jj, p_.g_diag[k]);
        double& rho_kj = rho_[at(k, j, q_)];
        const double old = rho_kj;
        const double updated = kernel::pair_value(d_[packed(j, k, q_)], d_[packed(k, j, q_)],
                                                  b_kj, b_jk, curv, p_.lambda / curv, old);
        rho_kj = updated;
        const double delta = old - updated;
        if (delta == 0.0) continue;  // NaN counts as a move
        const double change = std::fabs(delta);
        if (change > largest) largest = change;
        move(j, k, b_jk * delta, delta * b_kj);
        if (!covered(now)) {
          // The rest of the block is screened again against the moved D(., j);
          // the next sweep screens the whole block.
          now = screen_block(j, k + 1, to);
          last.valid = false;
        }
      }
    }
    return largest;
  }

  Screen screen_block(std::size_t j, std::size_t from, std::size_t to) {
    Screen s;
    s.slack = screen(j, from, to);
    s.sweep = sweep_;
    s.total = total_growth_;
    s.valid = true;
    return s;
  }

  // Whether a screen still holds. A screened sum reads two columns, so it
  // grows by at most twice the largest scale ratio times the largest growth
  // of one column since the screen. Two bounds on that growth: the growth of
  // all columns together, and the largest growth of a column in the current
  // sweep plus, for every finished sweep since the screen's, the largest
  // growth of a column in it.
  bool covered(const Screen& s) const {
    const double by_sweep = (ws_.growth_before[sweep_] - ws_.growth_before[s.sweep]) + sweep_max_;
    const double growth = std::min(total_growth_ - s.total, by_sweep);
    return drift_weight_ * growth <= s.slack;
  }

  void start_sweep() {
    std::fill(ws_.column_growth.begin(), ws_.column_growth.end(), 0.0);
    sweep_max_ = 0.0;
  }

  // growth_before[s] is the sum over the sweeps before s of their largest
  // growth of one column.
  void finish_sweep() {
    ws_.growth_before.push_back(ws_.growth_before[sweep_] + sweep_max_);
    ++sweep_;
  }

  // Screens the pairs (j, k), k in [from, q), and makes exact the ones that
  // fail. Returns the smallest margin of the ones that pass.
  double screen(std::size_t j, std::size_t from, std::size_t to) {
    const double* __restrict up = d_ + (q_ * (q_ - 1 - j) - (j + 1));  // up[k] = D(j, k)
    const double* __restrict low = d_ + q_ * j;                        // low[k] = D(k, j)
    const double* __restrict drift = ws_.drift.data();
    const double* __restrict ratio = p_.ratio;
    const double* __restrict inv_ratio = ws_.inv_ratio.data();
    const double r_j = ratio[j], inv_r_j = inv_ratio[j], drift_j = drift[j];
    const double limit = screen_lambda_;
    std::size_t failed = 0;
    double lane[4] = {0.0, 0.0, 0.0, 0.0};  // largest passing sums, independent so they vectorise
    std::size_t k = from;
    for (; k + 4 <= to; k += 4)
      for (std::size_t l = 0; l < 4; ++l) {
        const double v = screened_sum(up[k + l], low[k + l], drift[k + l], drift_j,
                                      r_j * inv_ratio[k + l], ratio[k + l] * inv_r_j);
        const bool pass = v <= limit;  // NaN fails
        failed += pass ? 0 : 1;
        lane[l] = (pass && v > lane[l]) ? v : lane[l];
      }
    for (; k < to; ++k) {
      const double v = screened_sum(up[k], low[k], drift[k], drift_j, r_j * inv_ratio[k],
                                    ratio[k] * inv_r_j);
      const bool pass = v <= limit;
      failed += pass ? 0 : 1;
      lane[0] = (pass && v > lane[0]) ? v : lane[0];
    }
    const double worst = std::max(std::max(lane[0], lane[1]), std::max(lane[2], lane[3]));
    if (failed > 0) activate_failed(j, from, to, failed);
    return limit - worst;
  }

  // The failures are usually the exact pairs themselves; only when there are
  // more is the row searched for the pairs that must become exact.
  void activate_failed(std::size_t j, std::size_t from, std::size_t to, std::size_t failed) {
    const std::vector<std::uint32_t>& partners = ws_.partners[j];
    std::size_t exact = 0;
    for (std::uint32_t k : partners)
      if (k >= from && k < to && !passes(j, k)) ++exact;
    if (exact == failed) return;
    for (std::size_t k = from; k < to; ++k)
      if (!passes(j, k) && !contains(ws_.partners[j], k)) activate(j, k);
  }

  bool passes(std::size_t j, std::size_t k) const {
    const double v = screened_sum(d_[packed(j, k, q_)], d_[packed(k, j, q_)], ws_.drift[k],
                                  ws_.drift[j], p_.ratio[j] * ws_.inv_ratio[k],
                                  p_.ratio[k] * ws_.inv_ratio[j]);
    return v <= screen_lambda_;
  }

  // The screen's bound on |D(j,k) B(k,j) + D(k,j) B(j,k)| from the stored
  // entries, the pending moves of their columns and the approximate ratios.
  static double screened_sum(double d_jk, double d_kj, double drift_k, double drift_j,
                             double b_kj, double b_jk) {
    return (std::fabs(d_jk) + drift_k) * b_kj + (std::fabs(d_kj) + drift_j) * b_jk;
  }

  void activate(std::size_t j, std::size_t k) {
    catch_up(j, k);
    catch_up(k, j);
    insert_sorted(ws_.partners[j], k);
    insert_sorted(ws_.partners[k], j);
  }

  // Applies column j's pending moves to D(c, j), in the order they were made.
  void catch_up(std::size_t c, std::size_t j) {
    const std::vector<std::uint32_t>& partner = ws_.log_partner[j];
    const std::vector<double>& step = ws_.log_step[j];
    double& entry = d_[packed(c, j, q_)];
    double v = entry;
    for (std::size_t t = 0; t < partner.size(); ++t) v = g_entry(c, partner[t]) * step[t] + v;
    entry = v;
  }

  // rho(j, k) moved: D(c, j) += G(c, k) step_j and D(c, k) += G(c, j) step_k,
  // at once for the exact pairs and as pending moves for the others.
  void move(std::size_t j, std::size_t k, double step_j, double step_k) {
    for (std::uint32_t c : ws_.partners[j]) {
      double& entry = d_[packed(c, j, q_)];
      entry = g_entry(c, k) * step_j + entry;
    }
    for (std::uint32_t c : ws_.partners[k]) {
      double& entry = d_[packed(c, k, q_)];
      entry = g_entry(c, j) * step_k + entry;
    }
    defer(j, k, step_j);
    defer(k, j, step_k);
  }

  void defer(std::size_t j, std::size_t partner, double step) {
    ws_.pristine[j] = 0;
    ws_.log_partner[j].push_back(static_cast<std::uint32_t>(partner));
    ws_.log_step[j].push_back(step);
    const double growth = p_.g_abs[partner] * std::fabs(step);
    ws_.drift[j] += growth;
    ws_.column_growth[j] += growth;
    total_growth_ += growth;
    if (!(ws_.column_growth[j] <= sweep_max_)) sweep_max_ = ws_.column_growth[j];  // NaN sticks
    if (ws_.log_partner[j].size() >= log_cap_ || !(ws_.drift[j] <= drift_limit_))
      apply_pending(j);
  }

  // Applies column j's pending moves to all its entries outside the exact
  // pairs (those already have them), several moves per pass over the column.
  void apply_pending(std::size_t j) {
    double* column = ws_.column.data();
    for (std::size_t c = 0; c < q_; ++c) column[c] = c == j ? 0.0 : d_[packed(c, j, q_)];
    const std::vector<std::uint32_t>& partner = ws_.log_partner[j];
    const std::vector<double>& step = ws_.log_step[j];
    const double* __restrict w = w_;
    for (std::size_t t = 0; t < partner.size(); ++t) {
      const double* __restrict c_t = &csym_[at(0, partner[t], q_)];
      const double w_t = w[partner[t]], s = step[t];
      for (std::size_t c = 0; c < q_; ++c) column[c] = ((w_t * w[c]) * c_t[c]) * s + column[c];
    }
    for (std::uint32_t c : ws_.partners[j]) ws_.mask[c] = 1;
    for (std::size_t c = 0; c < q_; ++c)
      if (c != j && !ws_.mask[c]) d_[packed(c, j, q_)] = column[c];
    for (std::uint32_t c : ws_.partners[j]) ws_.mask[c] = 0;
    ws_.log_partner[j].clear();
    ws_.log_step[j].clear();
    ws_.drift[j] = 0.0;
  }

  const ScreenedProblem& p_;
  const std::size_t q_;
  const double* csym_;
  const double* w_;
  bool unit_weights_ = false;
  double* rho_;
  double* d_;
  ScreenWorkspace& ws_;
  double drift_weight_ = 0.0, drift_limit_ = 0.0, screen_lambda_ = 0.0, sweep_max_ = 0.0;
  double total_growth_ = 0.0;
  std::size_t sweep_ = 0, block_ = 1, blocks_ = 1;
  std::size_t log_cap_ = 0;
};

ScreenedOutcome screened_sweeps_body(const ScreenedProblem& p, double* rho, double* d,
                                     double& n_updates, ScreenWorkspace& ws) {
  return Engine(p, rho, d, ws).run(n_updates);
}

#if ZELVORA_AVX2_DISPATCH
__attribute__((target("avx2"), flatten)) ScreenedOutcome screened_sweeps_avx2(
    const ScreenedProblem& p, double* rho, double* d, double& n_updates, ScreenWorkspace& ws) {
  return screened_sweeps_body(p, rho, d, n_updates, ws);
}
#endif

}  // namespace

bool screening_applies(const ScreenedProblem& p) {
  if (p.q < 2 || p.max_sweeps < 1) return false;
  if (!(p.lambda >= 1e-250 && p.lambda <= 1e250)) return false;
  double r_min = HUGE_VAL, r_max = 0.0, g_min = HUGE_VAL;
  for (std::size_t i = 0; i < p.q; ++i) {
    const double r = p.ratio[i], g = p.g_diag[i];
    if (!(r >= 1e-250 && r <= 1e250 && g > 0.0 && g < HUGE_VAL && p.g_abs[i] < HUGE_VAL))
      return false;
    r_min = std::min(r_min, r);
    r_max = std::max(r_max, r);
    g_min = std::min(g_min, g);
  }
  // Every quotient of two ratios is at least r_min / r_max (rounding is
  // monotone), so every curvature is at least this positive number.
  const double b_min = r_min / r_max;
  return (b_min * b_min) * g_min > 0.0;
}

ScreenedOutcome screened_sweeps(const ScreenedProblem& p, double* rho, double* d,
                                double& n_updates, ScreenWorkspace& ws) {
#if ZELVORA_AVX2_DISPATCH
  if (kernel::has_avx2()) return screened_sweeps_avx2(p, rho, d, n_updates, ws);
#endif
  return screened_sweeps_body(p, rho, d, n_updates, ws);
}

}  // namespace zelvora
