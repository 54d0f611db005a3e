#include "path_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernel_common.h"
#include "screened_sweeps.h"
#include "soft_threshold.h"
#include "thresholds.h"

namespace zelvora {
namespace {

using kernel::at;
using kernel::curvature;

// Pairs proposed at once by a sweep before looking for the first that moves;
// small enough that recomputing after a move costs little next to the O(q)
// update of the residual cross-products.
constexpr std::size_t kChunk = 64;

// Rows per block of the start values' column maxima.
constexpr std::size_t kStartBlock = 64;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool symmetric_bits(const double* m, std::size_t q) {
  for (std::size_t c = 0; c < q; ++c)
    for (std::size_t r = c + 1; r < q; ++r)
      if (!same_bits(m[at(r, c, q)], m[at(c, r, q)])) return false;
  return true;
}

// Copies one triangle of m onto the other in cache-sized tiles; the values
// are moved, not recomputed, so both triangles hold the same bits.
template <bool kUpperToLower>
void mirror_tiles(double* m, std::size_t q) {
  constexpr std::size_t kTile = 16;
  for (std::size_t c0 = 0; c0 < q; c0 += kTile) {
    const std::size_t c1 = std::min(q, c0 + kTile);
    for (std::size_t r0 = c0; r0 < q; r0 += kTile) {
      const std::size_t r1 = std::min(q, r0 + kTile);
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

void mirror(double* m, std::size_t q, bool upper_to_lower) {
  if (upper_to_lower)
    mirror_tiles<true>(m, q);
  else
    mirror_tiles<false>(m, q);
}

// Largest |x_k[c]|, c != k, of column k of a q x q matrix; a NaN entry makes
// it NaN.
double largest_abs_off_diagonal(const double* x_k, std::size_t k, std::size_t q) {
  double lane[4] = {0.0, 0.0, 0.0, 0.0};  // independent maxima, so the loop vectorises
  bool nan = false;
  std::size_t c = 0;
  for (; c + 4 <= q; c += 4)
    for (std::size_t l = 0; l < 4; ++l) {
      const double a = c + l == k ? 0.0 : std::fabs(x_k[c + l]);
      nan |= a != a;
      lane[l] = a > lane[l] ? a : lane[l];
    }
  for (; c < q; ++c) {
    const double a = c == k ? 0.0 : std::fabs(x_k[c]);
    nan |= a != a;
    lane[0] = a > lane[0] ? a : lane[0];
  }
  return nan ? NAN : std::max(std::max(lane[0], lane[1]), std::max(lane[2], lane[3]));
}

// G(k, i) = (wsqrt_i wsqrt_k) Csym(k, i) for k <= i, written down column i
// (contiguous) and mirrored; the same product as when each entry is written
// twice.
void fill_scaled_cross(const double* csym, const double* wsqrt, std::size_t q, double* g) {
  for (std::size_t i = 0; i < q; ++i) {
    const double* c_i = &csym[at(0, i, q)];
    double* g_i = &g[at(0, i, q)];
    const double w_i = wsqrt[i];
    for (std::size_t k = 0; k <= i; ++k) g_i[k] = (w_i * wsqrt[k]) * c_i[k];
  }
  mirror(g, q, true);
}

// The same G down whole columns, for a Csym that is symmetric bit for bit:
// below the diagonal Csym(i, k) is Csym(k, i), and without a NaN among the
// weights w_k w_i and w_i w_k are the same double.
void fill_scaled_cross_symmetric(const double* csym, const double* wsqrt, std::size_t q,
                                 double* g) {
  for (std::size_t i = 0; i < q; ++i) {
    const double* c_i = &csym[at(0, i, q)];
    double* g_i = &g[at(0, i, q)];
    const double w_i = wsqrt[i];
    for (std::size_t k = 0; k < q; ++k) g_i[k] = (w_i * wsqrt[k]) * c_i[k];
  }
}

}  // namespace

// Everything a ParcorDescent owns. What lives across calls is keyed by value
// (the bits of the scalings it came from) or belongs to arrays only the
// descent writes; the rest is per-call scratch.
struct DescentMemory {
  DescentMemory(LargeArray c, std::size_t q_, Screening s)
      : q(q_), csym(std::move(c)), symmetric(symmetric_bits(csym.data(), q_)), screening(s),
        rho(q_ * q_, 0.0) {}
  std::size_t q;
  const LargeArray csym;
  const bool symmetric;  // Csym is symmetric bit for bit
  const Screening screening;
  LargeArray rho;
  Screens screens;  // what the screened sweeps know about rho
  // Across calls: the largest |Csym(c, k)|, c != k, per column k (empty until
  // first needed); G(i, k) = sqrt(w_i w_k) Csym(i, k) and the wsqrt it was
  // built from; the start values' column maxima and the wsqrt and ratio they
  // came from.
  std::vector<double> csym_abs;
  LargeArray scaled_cross;
  std::vector<double> scaled_cross_wsqrt;
  bool has_scaled_cross = false;
  std::vector<double> start_maxima, start_scalings;
  bool has_start_maxima = false;
  // Per call.
  LargeArray residual_cross;  // D(c, j) of the plain sweeps
  std::vector<double> g_diag;  // G(i, i)
  Candidates start_listing;    // the start values that are not +0, per variable
  // Per pair (j, k), k > j, of the row j a plain sweep is on: the scale
  // ratios B(k, j) and B(j, k), the curvature, lambda / curvature, D(j, k)
  // gathered from its row, and the proposed new value.
  std::vector<double> row_b_kj, row_b_jk, row_curvature, row_threshold, row_cross,
      row_proposal;
  // Per column i when D(., j) is formed from G: rho(j, i) B(j, i), and the
  // non-zero ones of them with their columns of G, in order.
  std::vector<double> residual_coef, residual_step;
  std::vector<const double*> residual_columns;
};

namespace {

bool any_nan(const double* x, std::size_t n) {
  bool nan = false;
  for (std::size_t i = 0; i < n; ++i) nan |= x[i] != x[i];
  return nan;
}

// G is a function of Csym and wsqrt only: when wsqrt is that of the last
// build, the stored G already holds exactly the values a rebuild would give.
const double* scaled_cross(DescentMemory& m, const double* wsqrt) {
  const std::size_t q = m.q;
  if (m.has_scaled_cross &&
      std::equal(wsqrt, wsqrt + q, m.scaled_cross_wsqrt.begin(), same_bits))
    return m.scaled_cross.data();
  m.scaled_cross.resize(q * q);
  if (m.symmetric && !any_nan(wsqrt, q))
    fill_scaled_cross_symmetric(m.csym.data(), wsqrt, q, m.scaled_cross.data());
  else
    fill_scaled_cross(m.csym.data(), wsqrt, q, m.scaled_cross.data());
  m.scaled_cross_wsqrt.assign(wsqrt, wsqrt + q);
  m.has_scaled_cross = true;
  return m.scaled_cross.data();
}

// The start's statistic of pair (k, m), k < m: the pair update from zero is
// soft_threshold(z, lambda) / h.
struct StartTerms {
  double z, h;
};

inline StartTerms start_terms(std::size_t k, std::size_t m, const double* csym,
                              const double* wsqrt, const double* g_diag, const double* ratio,
                              std::size_t q) {
  const double r_m = ratio[m];
  const double b_mk = ratio[k] / r_m, b_km = r_m / ratio[k];
  const double g_km = (wsqrt[m] * wsqrt[k]) * csym[at(k, m, q)];
  return {(b_mk + b_km) * g_km, curvature(b_mk, b_km, g_diag[k], g_diag[m])};
}

// Per column m and block of kStartBlock rows k < m: the largest |z|, or NaN
// where some z is NaN or some h is not positive. They depend on the scalings
// only, which every penalty value of a path starts from alike, so they are
// kept for the wsqrt and ratio they came from.
const double* start_maxima(DescentMemory& m, const double* wsqrt, const double* ratio) {
  const std::size_t q = m.q;
  const bool same = m.has_start_maxima &&
                    std::equal(wsqrt, wsqrt + q, m.start_scalings.begin(), same_bits) &&
                    std::equal(ratio, ratio + q, m.start_scalings.begin() + q, same_bits);
  if (same) return m.start_maxima.data();
  const std::size_t blocks = (q + kStartBlock - 1) / kStartBlock;
  const double* csym = m.csym.data();
  const double* g_diag = m.g_diag.data();
  m.start_maxima.assign(blocks * q, 0.0);
  for (std::size_t col = 0; col < q; ++col) {
    for (std::size_t k = 0; k < col; ++k) {
      const StartTerms t = start_terms(k, col, csym, wsqrt, g_diag, ratio, q);
      double& largest = m.start_maxima[k / kStartBlock + blocks * col];
      const double a = std::fabs(t.z);
      if (!(t.h > 0.0) || a != a)
        largest = NAN;
      else if (a > largest)  // a NaN maximum stays
        largest = a;
    }
  }
  m.start_scalings.assign(wsqrt, wsqrt + q);
  m.start_scalings.insert(m.start_scalings.end(), ratio, ratio + q);
  m.has_start_maxima = true;
  return m.start_maxima.data();
}

// Sets rho to +0. A rho as the last screened call left it is +0 outside that
// call's candidates, so only they need clearing.
void clear_rho(DescentMemory& m) {
  const std::size_t q = m.q;
  double* rho = m.rho.data();
  const Candidates* candidates = m.screens.partners_left();
  if (!candidates) {
    std::fill(rho, rho + q * q, 0.0);
    return;
  }
  for (std::size_t j = 0; j < q; ++j)
    for (std::size_t k : (*candidates)[j]) rho[at(k, j, q)] = rho[at(j, k, q)] = 0.0;
}

// Start values, one pair update from zero for every pair: rho(k, m) = rho(m,
// k) = soft_threshold(z, lambda) / h. Where a block's largest |z| minus
// lambda is at most 0, every |z| minus lambda is too (rounding is monotone),
// so each value is +0 / h = +0 with h > 0, and the block keeps the zeros it
// was filled with. The entries that are not +0 are listed per variable, in
// ascending order, so that the screened sweeps need not scan rho for them.
void start_values(DescentMemory& m, const double* wsqrt, const double* ratio, double lambda) {
  const std::size_t q = m.q;
  const double* maxima = start_maxima(m, wsqrt, ratio);
  const std::size_t blocks = (q + kStartBlock - 1) / kStartBlock;
  clear_rho(m);
  double* rho = m.rho.data();
  Candidates& listed = m.start_listing;
  listed.resize(q);
  for (auto& v : listed) v.clear();
  for (std::size_t col = 0; col < q; ++col) {
    for (std::size_t b = 0; b * kStartBlock < col; ++b) {
      if (maxima[b + blocks * col] - lambda <= 0.0) continue;
      const std::size_t end = std::min(col, (b + 1) * kStartBlock);
      for (std::size_t k = b * kStartBlock; k < end; ++k) {
        const StartTerms t = start_terms(k, col, m.csym.data(), wsqrt, m.g_diag.data(), ratio, q);
        const double value = soft_threshold(t.z, lambda) / t.h;
        rho[at(k, col, q)] = rho[at(col, k, q)] = value;
        // k < col, and col grows in the outer loop: both lists stay sorted.
        if (value != 0.0 || std::signbit(value)) {  // NaN and -0 are listed too
          listed[col].push_back(static_cast<std::uint32_t>(k));
          listed[k].push_back(static_cast<std::uint32_t>(col));
        }
      }
    }
  }
  m.screens.take_start_listing(listed);
}

// Whether the screened sweeps may run: a symmetric Csym and weights without
// NaN. They also need the largest |Csym(c, k)|, c != k, of every column k,
// computed on first use.
bool screening_possible(DescentMemory& m, const double* wsqrt) {
  const std::size_t q = m.q;
  if (m.screening == Screening::kOff || !m.symmetric || any_nan(wsqrt, q)) return false;
  if (m.csym_abs.size() != q) {
    m.csym_abs.resize(q);
    for (std::size_t k = 0; k < q; ++k)
      m.csym_abs[k] = largest_abs_off_diagonal(&m.csym[at(0, k, q)], k, q);
  }
  return true;
}

// True when every ratio is finite and non-zero and no quotient of two can
// overflow (|ratio_i / ratio_j| <= largest / smallest, rounding is monotone).
bool quotients_finite(const double* ratio, std::size_t q) {
  double smallest = HUGE_VAL, largest = 0.0;
  for (std::size_t i = 0; i < q; ++i) {
    const double r = std::fabs(ratio[i]);
    if (!(r > 0.0 && r < HUGE_VAL)) return false;
    smallest = std::min(smallest, r);
    largest = std::max(largest, r);
  }
  return largest / smallest < HUGE_VAL;
}

// D(c, j) = G(c, j) - sum_i G(c, i) B(j, i) rho(j, i), terms in ascending i;
// zero coefficients skip their column, which keeps warm starts with a sparse
// rho cheap. rho is symmetric here, so row j is read as column j.
void fill_residual_cross(const double* g, const double* ratio, const double* rho,
                         std::size_t q, double* d, DescentMemory& m) {
  std::copy(g, g + q * q, d);
  // With finite quotients a zero rho(j, i) gives a = +-0, which is skipped, so
  // only the non-zero entries need their quotient.
  const bool sparse = quotients_finite(ratio, q);
  double* coef = m.residual_coef.data();
  double* a = m.residual_step.data();
  const double** cols = m.residual_columns.data();
  for (std::size_t j = 0; j < q; ++j) {
    const double* rho_j = &rho[at(0, j, q)];
    const double r_j = ratio[j];
    std::size_t count = 0;
    if (sparse) {
      for (std::size_t i = 0; i < q; ++i) {
        if (rho_j[i] == 0.0) continue;
        const double a_i = rho_j[i] * (ratio[i] / r_j);
        if (a_i == 0.0) continue;  // NaN counts as non-zero
        a[count] = a_i;
        cols[count++] = &g[at(0, i, q)];
      }
    } else {
      for (std::size_t i = 0; i < q; ++i) coef[i] = rho_j[i] * (ratio[i] / r_j);
      for (std::size_t i = 0; i < q; ++i) {
        if (coef[i] == 0.0) continue;  // NaN counts as non-zero
        a[count] = coef[i];
        cols[count++] = &g[at(0, i, q)];
      }
    }
    kernel::subtract_columns(&d[at(0, j, q)], cols, a, count, q);
  }
}

// The residual cross-products after rho(j, k) moved by delta:
// D(c, j) += G(c, k) (B(j,k) delta) and D(c, k) += G(c, j) (delta B(k,j)).
// The two columns are distinct, so one pass serves both.
void apply_move(double* __restrict d_j, double* __restrict d_k, const double* __restrict g_j,
                const double* __restrict g_k, double step_j, double step_k, std::size_t q) {
  for (std::size_t c = 0; c < q; ++c) {
    d_j[c] = g_k[c] * step_j + d_j[c];
    d_k[c] = g_j[c] * step_k + d_k[c];
  }
}

// Everything a sweep needs about the pairs (j, k), k > j, of one row; all of
// it depends on the scalings only, so it is computed once per row.
struct RowTerms {
  double* b_kj;   // ratio_j / ratio_k
  double* b_jk;   // ratio_k / ratio_j
  double* curv;   // curvature of the pair
  double* thr;    // lambda / curvature
  double* d_row;  // D(j, k)
  double* cand;   // proposed new values
};

void row_terms(std::size_t j, const double* __restrict ratio, const double* __restrict g_diag,
               const double* d, std::size_t q, double lambda, const RowTerms& t) {
  double* __restrict b_kj = t.b_kj;
  double* __restrict b_jk = t.b_jk;
  double* __restrict curv = t.curv;
  double* __restrict thr = t.thr;
  const double r_j = ratio[j], g_jj = g_diag[j];
  for (std::size_t k = j + 1; k < q; ++k) {
    b_kj[k] = r_j / ratio[k];
    b_jk[k] = ratio[k] / r_j;
    curv[k] = curvature(b_kj[k], b_jk[k], g_jj, g_diag[k]);
    thr[k] = lambda / curv[k];
  }
  // D(j, k) for k > j changes during row j only at pair (j, k) itself, after
  // it has been read, so the row is gathered once instead of read strided.
  double* __restrict d_row = t.d_row;
  for (std::size_t k = j + 1; k < q; ++k) d_row[k] = d[at(j, k, q)];
}

// New values of pairs k in [from, to) computed as if none of them moved the
// residual cross-products; exact for every pair up to the first that moves.
// Returns how many would move (delta = old - new non-zero, NaN counts).
std::size_t propose(const RowTerms& t, const double* __restrict d_j,
                    const double* __restrict rho_j, std::size_t from, std::size_t to) {
  const double* __restrict b_kj = t.b_kj;
  const double* __restrict b_jk = t.b_jk;
  const double* __restrict curv = t.curv;
  const double* __restrict thr = t.thr;
  const double* __restrict d_row = t.d_row;
  double* __restrict cand = t.cand;
  for (std::size_t k = from; k < to; ++k) {
    cand[k] = kernel::pair_value(d_row[k], d_j[k], b_kj[k], b_jk[k], curv[k], thr[k], rho_j[k]);
  }
  std::size_t moved = 0;  // counted in a loop of its own, which vectorises
  for (std::size_t k = from; k < to; ++k) moved += (rho_j[k] - cand[k] == 0.0) ? 0 : 1;
  return moved;
}

// One row of a sweep, pairs (j, k) for k = j+1 ... q-1 in order; only the
// lower triangle of rho (column j) is written, the caller mirrors it.
// Returns the largest |change| of the row (NaN ignored).
double sweep_row(std::size_t j, const double* g, const double* g_diag, const double* ratio,
                 std::size_t q, double lambda, double* rho, double* d, const RowTerms& t) {
  row_terms(j, ratio, g_diag, d, q, lambda, t);
  double* rho_j = &rho[at(0, j, q)];
  double* d_j = &d[at(0, j, q)];
  const double* g_j = &g[at(0, j, q)];
  double largest = 0.0;
  for (std::size_t k = j + 1; k < q;) {
    const std::size_t to = std::min(q, k + kChunk);
    if (propose(t, d_j, rho_j, k, to) == 0) {
      // Nothing moves: every proposal is the pair update itself.
      std::copy(t.cand + k, t.cand + to, rho_j + k);
      k = to;
      continue;
    }
    for (; rho_j[k] - t.cand[k] == 0.0; ++k) rho_j[k] = t.cand[k];
    const double old = rho_j[k], updated = t.cand[k];
    rho_j[k] = updated;
    const double delta = old - updated;
    const double change = std::fabs(delta);
    if (change > largest) largest = change;
    apply_move(d_j, &d[at(0, k, q)], g_j, &g[at(0, k, q)], t.b_jk[k] * delta,
               delta * t.b_kj[k], q);
    ++k;  // the pairs after k are proposed again with the moved D(., j)
  }
  return largest;
}

bool descend_body(DescentMemory& m, const double* wsqrt, const double* ratio, double lambda,
                  int max_sweeps, bool warm, double& n_updates) {
  const std::size_t q = m.q;
  const double* csym = m.csym.data();
  m.g_diag.resize(q);
  for (std::size_t i = 0; i < q; ++i) m.g_diag[i] = (wsqrt[i] * wsqrt[i]) * csym[at(i, i, q)];
  for (auto* v : {&m.row_b_kj, &m.row_b_jk, &m.row_curvature, &m.row_threshold, &m.row_cross,
                  &m.row_proposal, &m.residual_coef, &m.residual_step})
    v->resize(q);
  m.residual_columns.resize(q);

  if (!warm) start_values(m, wsqrt, ratio, lambda);
  double* rho = m.rho.data();
  for (std::size_t i = 0; i < q; ++i) rho[at(i, i, q)] = 0.0;
  if (screening_possible(m, wsqrt)) {
    const ScreenedProblem screened{csym,  wsqrt, m.g_diag.data(), m.csym_abs.data(),
                                   ratio, q,     lambda,          max_sweeps};
    if (screening_applies(screened)) {
      const ScreenedOutcome outcome = m.screens.run(screened, rho, n_updates);
      if (outcome != ScreenedOutcome::kDeclined) return outcome == ScreenedOutcome::kConverged;
      // Declined: only zeros became +0, which the plain sweep treats alike.
    }
  }
  // The plain sweep below changes rho without the screens.
  m.screens.forget();
  const double* g = scaled_cross(m, wsqrt);
  m.residual_cross.resize(q * q);
  double* d = m.residual_cross.data();
  fill_residual_cross(g, ratio, rho, q, d, m);

  if (max_sweeps <= 0) return false;
  if (q < 2) return true;
  const RowTerms terms{m.row_b_kj.data(),      m.row_b_jk.data(), m.row_curvature.data(),
                       m.row_threshold.data(), m.row_cross.data(), m.row_proposal.data()};
  bool converged = false;
  for (int sweeps = 0;;) {
    double largest = 0.0;
    for (std::size_t j = 0; j + 1 < q; ++j) {
      const double row = sweep_row(j, g, m.g_diag.data(), ratio, q, lambda, rho, d, terms);
      if (row > largest) largest = row;
    }
    kernel::count_updates(n_updates, q * (q - 1) / 2);
    if (largest < kSweepTolerance) {
      converged = true;
      break;
    }
    if (++sweeps >= max_sweeps) break;
  }
  mirror(rho, q, false);
  return converged;
}

#if ZELVORA_AVX2_DISPATCH
__attribute__((target("avx2"), flatten)) bool descend_avx2(DescentMemory& m,
                                                           const double* wsqrt,
                                                           const double* ratio, double lambda,
                                                           int max_sweeps, bool warm,
                                                           double& n_updates) {
  return descend_body(m, wsqrt, ratio, lambda, max_sweeps, warm, n_updates);
}
#endif

}  // namespace

ParcorDescent::ParcorDescent(LargeArray csym, std::size_t q, Screening screening)
    : m_(std::make_unique<DescentMemory>(std::move(csym), q, screening)) {}

ParcorDescent::ParcorDescent(const double* csym, std::size_t q, Screening screening)
    : ParcorDescent(LargeArray(csym, csym + q * q), q, screening) {}

ParcorDescent::~ParcorDescent() = default;
ParcorDescent::ParcorDescent(ParcorDescent&&) noexcept = default;
ParcorDescent& ParcorDescent::operator=(ParcorDescent&&) noexcept = default;

std::size_t ParcorDescent::q() const { return m_->q; }
const double* ParcorDescent::csym() const { return m_->csym.data(); }
const double* ParcorDescent::rho() const { return m_->rho.data(); }

void ParcorDescent::set_rho(const double* values) {
  std::copy(values, values + m_->q * m_->q, m_->rho.begin());
  m_->screens.forget();
}

void ParcorDescent::zero_rho() {
  std::fill(m_->rho.begin(), m_->rho.end(), 0.0);
  m_->screens.forget();
}

bool ParcorDescent::descend(const double* wsqrt, const double* ratio, double lambda,
                            int max_sweeps, bool warm, double& n_updates) {
#if ZELVORA_AVX2_DISPATCH
  if (kernel::has_avx2())
    return descend_avx2(*m_, wsqrt, ratio, lambda, max_sweeps, warm, n_updates);
#endif
  return descend_body(*m_, wsqrt, ratio, lambda, max_sweeps, warm, n_updates);
}

const Candidates* ParcorDescent::nonzero_candidates() const {
  return m_->screens.partners_left();
}

void compute_rss(const double* csym, const double* rho, const double* sig, int q_int,
                 double* rss, StatisticsScratch& scratch, const Candidates* candidates) {
  const std::size_t q = q_int > 0 ? static_cast<std::size_t>(q_int) : 0;
  scratch.partners.resize(q);
  scratch.beta.resize(q);
  std::size_t* partners = scratch.partners.data();
  double* beta = scratch.beta.data();
  for (std::size_t i = 0; i < q; ++i) {
    // Row i of rho read as column i: rho is symmetric.
    const double* rho_i = &rho[at(0, i, q)];
    std::size_t count = 0;
    if (candidates) {
      for (std::size_t j : (*candidates)[i])  // sorted; rho_i is +0 elsewhere
        if (j != i && rho_i[j] != 0.0) partners[count++] = j;
    } else {
      for (std::size_t j = 0; j < q; ++j)
        if (j != i && rho_i[j] != 0.0) partners[count++] = j;  // NaN counts
    }
    for (std::size_t e = 0; e < count; ++e) {
      const std::size_t j = partners[e];
      beta[e] = rho_i[j] * std::sqrt(sig[j] / sig[i]);
    }
    double acc = csym[at(i, i, q)];
    for (std::size_t e = 0; e < count; ++e) {
      const double* csym_e = &csym[at(0, partners[e], q)];
      acc = acc - (2.0 * beta[e]) * csym[at(i, partners[e], q)];
      for (std::size_t f = 0; f < count; ++f)
        acc = acc + (beta[f] * beta[e]) * csym_e[partners[f]];
    }
    rss[i] = acc;
  }
}

namespace {

// d_i = 1 + the number of j != i with |rho(j, i)| > kEdgeThreshold. Counting in an
// integer and adding once gives the same double as adding 1.0 per partner
// (every partial sum is an integer below 2^53).
void scanned_degrees_body(const double* rho, std::size_t q, double* degree) {
  for (std::size_t i = 0; i < q; ++i) {
    const double* rho_i = &rho[at(0, i, q)];
    std::size_t count = 0;
    for (std::size_t j = 0; j < q; ++j) count += (std::fabs(rho_i[j]) > kEdgeThreshold) ? 1 : 0;
    if (std::fabs(rho_i[i]) > kEdgeThreshold) --count;  // the diagonal is no partner
    degree[i] = 1.0 + static_cast<double>(count);
  }
}

#if ZELVORA_AVX2_DISPATCH
__attribute__((target("avx2"), flatten)) void scanned_degrees_avx2(const double* rho,
                                                                   std::size_t q,
                                                                   double* degree) {
  scanned_degrees_body(rho, q, degree);
}
#endif

void scanned_degrees(const double* rho, std::size_t q, double* degree) {
#if ZELVORA_AVX2_DISPATCH
  if (kernel::has_avx2()) {
    scanned_degrees_avx2(rho, q, degree);
    return;
  }
#endif
  scanned_degrees_body(rho, q, degree);
}

// scanned_degrees over the candidates only: the other entries are +0 and
// never count.
void candidate_degrees(const double* rho, std::size_t q, const Candidates& candidates,
                       double* degree) {
  for (std::size_t i = 0; i < q; ++i) {
    const double* rho_i = &rho[at(0, i, q)];
    std::size_t count = 0;
    for (std::size_t j : candidates[i]) count += (j != i && std::fabs(rho_i[j]) > kEdgeThreshold) ? 1 : 0;
    degree[i] = 1.0 + static_cast<double>(count);
  }
}

}  // namespace

void partner_degrees(const double* rho, int q, double* degree, const Candidates* candidates) {
  if (q <= 0) return;
  if (candidates)
    candidate_degrees(rho, static_cast<std::size_t>(q), *candidates, degree);
  else
    scanned_degrees(rho, static_cast<std::size_t>(q), degree);
}

void update_weights(Weighting weighting, const double* sig_new, const double* rho, int q_int,
                    double* weights_new, StatisticsScratch& scratch,
                    const Candidates* candidates) {
  if (q_int <= 0) return;
  const std::size_t q = static_cast<std::size_t>(q_int);
  const double q_double = static_cast<double>(q_int);
  if (weighting == Weighting::kEqual) {
    std::fill(weights_new, weights_new + q, 1.0);
    return;
  }
  if (weighting == Weighting::kVariance) {
    double total = 0.0;
    for (std::size_t k = 0; k < q; ++k) total = total + sig_new[k];
    for (std::size_t i = 0; i < q; ++i) weights_new[i] = (sig_new[i] / total) * q_double;
    return;
  }
  scratch.degree.resize(q);
  double* degree = scratch.degree.data();
  partner_degrees(rho, q_int, degree, candidates);
  double largest = 0.0;
  for (std::size_t i = 0; i < q; ++i)
    if (degree[i] > largest) largest = degree[i];
  double total = 0.0;
  for (std::size_t k = 0; k < q; ++k) {
    degree[k] = degree[k] + largest;
    total = total + degree[k];
  }
  for (std::size_t i = 0; i < q; ++i) weights_new[i] = (degree[i] / total) * q_double;
}

double max_rel_change(const std::vector<double>& x_new, const double* x_old) {
  double largest = 0.0;
  for (std::size_t i = 0; i < x_new.size(); ++i) {
    const double r = std::fabs(x_new[i] - x_old[i]) / std::fabs(x_old[i]);
    if (r > largest) largest = r;  // NaN (0 / 0) ignored
  }
  return largest;
}

}  // namespace zelvora
