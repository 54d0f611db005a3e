#include "parcor_descent.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kernel_common.h"
#include "large_array.h"
#include "plain_sweeps.h"
#include "screened_sweeps.h"
#include "soft_threshold.h"

namespace zelvora {
namespace {

using kernel::at;

// Rows per block of the start values' column maxima: a block whose largest
// |z| does not exceed the penalty keeps its zeros without computing them.
// Speed only, and the maxima's memory (q^2 / kStartBlock doubles).
constexpr std::size_t kStartBlock = 64;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_bits(const double* x, const std::vector<double>& key, std::size_t offset,
               std::size_t n) {
  return key.size() >= offset + n && std::equal(x, x + n, key.begin() + offset,
                                                [](double a, double b) { return same_bits(a, b); });
}

bool symmetric_bits(const double* m, std::size_t q) {
  for (std::size_t c = 0; c < q; ++c)
    for (std::size_t r = c + 1; r < q; ++r)
      if (!same_bits(m[at(r, c, q)], m[at(c, r, q)])) return false;
  return true;
}

bool any_nan(const double* x, std::size_t n) {
  bool nan = false;
  for (std::size_t i = 0; i < n; ++i) nan |= x[i] != x[i];
  return nan;
}

// Largest |x_k[c]|, c != k, of column k of a q x q matrix; a NaN entry makes
// it NaN.
double largest_abs_off_diagonal(const double* x_k, std::size_t k, std::size_t q) {
  using kernel::kLanes;
  double lane[kLanes] = {};  // independent maxima, so the loop vectorises
  bool nan = false;
  std::size_t c = 0;
  for (; c + kLanes <= q; c += kLanes)
    for (std::size_t l = 0; l < kLanes; ++l) {
      const double a = c + l == k ? 0.0 : std::fabs(x_k[c + l]);
      nan |= a != a;
      lane[l] = a > lane[l] ? a : lane[l];
    }
  for (; c < q; ++c) {
    const double a = c == k ? 0.0 : std::fabs(x_k[c]);
    nan |= a != a;
    lane[0] = a > lane[0] ? a : lane[0];
  }
  return nan ? NAN : *std::max_element(lane, lane + kLanes);
}

// G(i, k) = (wsqrt_i wsqrt_k) Csym(i, k) for the plain sweeps, kept with the
// bits of the wsqrt it was built from: G is a function of Csym and wsqrt
// only, so for the same wsqrt the stored G holds exactly the values a rebuild
// would give.
class ScaledCross {
 public:
  const double* get(const double* csym, bool symmetric, const double* wsqrt, std::size_t q) {
    if (same_bits(wsqrt, wsqrt_, 0, q)) return values_.data();
    values_.resize(q * q);
    if (symmetric && !any_nan(wsqrt, q))
      fill_symmetric(csym, wsqrt, q);
    else
      fill_from_upper(csym, wsqrt, q);
    wsqrt_.assign(wsqrt, wsqrt + q);
    return values_.data();
  }

 private:
  // G(k, i) for k <= i, written down column i (contiguous) and mirrored; the
  // same product as when each entry is written twice.
  void fill_from_upper(const double* csym, const double* wsqrt, std::size_t q) {
    for (std::size_t i = 0; i < q; ++i) {
      const double* c_i = &csym[at(0, i, q)];
      double* g_i = &values_[at(0, i, q)];
      const double w_i = wsqrt[i];
      for (std::size_t k = 0; k <= i; ++k) g_i[k] = (w_i * wsqrt[k]) * c_i[k];
    }
    kernel::mirror_upper_to_lower(values_.data(), q);
  }

  // The same G down whole columns, for a Csym that is symmetric bit for bit:
  // below the diagonal Csym(i, k) is Csym(k, i), and without a NaN among the
  // weights w_k w_i and w_i w_k are the same double.
  void fill_symmetric(const double* csym, const double* wsqrt, std::size_t q) {
    for (std::size_t i = 0; i < q; ++i) {
      const double* c_i = &csym[at(0, i, q)];
      double* g_i = &values_[at(0, i, q)];
      const double w_i = wsqrt[i];
      for (std::size_t k = 0; k < q; ++k) g_i[k] = (w_i * wsqrt[k]) * c_i[k];
    }
  }

  LargeArray values_;
  std::vector<double> wsqrt_;  // empty until the first build
};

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
  return {(b_mk + b_km) * g_km, kernel::curvature(b_mk, b_km, g_diag[k], g_diag[m])};
}

// Per column m and block of kStartBlock rows k < m: the largest |z|, or NaN
// where some z is NaN or some h is not positive. They depend on the scalings
// only, which every penalty value of a path starts from alike, so they are
// kept with the bits of the wsqrt and ratio they came from.
class StartMaxima {
 public:
  static std::size_t blocks(std::size_t q) { return (q + kStartBlock - 1) / kStartBlock; }

  const double* get(const double* csym, const double* wsqrt, const double* g_diag,
                    const double* ratio, std::size_t q) {
    if (same_bits(wsqrt, scalings_, 0, q) && same_bits(ratio, scalings_, q, q))
      return maxima_.data();
    const std::size_t n_blocks = blocks(q);
    maxima_.assign(n_blocks * q, 0.0);
    for (std::size_t col = 0; col < q; ++col) {
      for (std::size_t k = 0; k < col; ++k) {
        const StartTerms t = start_terms(k, col, csym, wsqrt, g_diag, ratio, q);
        double& largest = maxima_[k / kStartBlock + n_blocks * col];
        const double a = std::fabs(t.z);
        if (!(t.h > 0.0) || a != a)
          largest = NAN;
        else if (a > largest)  // a NaN maximum stays
          largest = a;
      }
    }
    scalings_.assign(wsqrt, wsqrt + q);
    scalings_.insert(scalings_.end(), ratio, ratio + q);
    return maxima_.data();
  }

 private:
  std::vector<double> maxima_;
  std::vector<double> scalings_;  // wsqrt then ratio; empty until the first build
};

}  // namespace

// Everything a ParcorDescent owns. What lives across calls is keyed by value
// (the bits of the scalings it came from) or belongs to arrays only the
// descent writes; the rest is per-call scratch.
struct DescentMemory {
  DescentMemory(const double* c, std::size_t q_, Screening s)
      : q(q_), csym(c), symmetric(symmetric_bits(c, q_)), screening(s) {}

  // rho, in an array of the descent's own, with zeros, when it has none yet.
  double* rho_storage() {
    if (!rho) {
      own_rho.assign(q * q, 0.0);
      rho = own_rho.data();
    }
    return rho;
  }

  // Frees the plain sweeps' residual cross-products, which every plain call
  // forms afresh, for a screened call to take the memory of its bounds. G,
  // the same for every call with the same weights, is kept.
  void release_residual_cross() { LargeArray().swap(plain.residual_cross); }

  std::size_t q;
  const double* csym;    // the owner's, read in place
  const bool symmetric;  // Csym is symmetric bit for bit
  const Screening screening;
  double* rho = nullptr;  // in own_rho, or in storage given by the owner
  LargeArray own_rho;
  ScreenedSweeps screened;  // what the screened sweeps know about rho
  // Across calls: the largest |Csym(c, k)|, c != k, per column k (empty until
  // first needed), G and the start values' column maxima.
  std::vector<double> csym_abs;
  ScaledCross scaled_cross;
  StartMaxima start_maxima;
  // Per call.
  std::vector<double> g_diag;   // G(i, i)
  Candidates start_candidates;  // the start values that are not +0, per variable
  PlainSweepMemory plain;
};

namespace {

// Sets rho to +0. A rho as the last screened call left it is +0 outside its
// candidates, so only they need clearing.
void clear_rho(DescentMemory& m) {
  const std::size_t q = m.q;
  double* rho = m.rho_storage();
  const Candidates* candidates = m.screened.candidates();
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
// was filled with. The entries that are not +0 are the candidates of the
// start, listed per variable in ascending order, so that the screened sweeps
// need not scan rho for them; a start with more of them than the screened
// sweeps take is not listed beyond that.
void start_values(DescentMemory& m, const double* wsqrt, const double* ratio, double lambda) {
  const std::size_t q = m.q;
  const double* csym = m.csym;
  const double* g_diag = m.g_diag.data();
  const double* maxima = m.start_maxima.get(csym, wsqrt, g_diag, ratio, q);
  const std::size_t blocks = StartMaxima::blocks(q);
  clear_rho(m);
  double* rho = m.rho;
  Candidates& candidates = m.start_candidates;
  candidates.resize(q);
  for (auto& v : candidates) v.clear();
  const std::size_t most = kMaxExactPerVariable * q;
  std::size_t listed = 0;
  for (std::size_t col = 0; col < q; ++col) {
    for (std::size_t b = 0; b * kStartBlock < col; ++b) {
      if (maxima[b + blocks * col] - lambda <= 0.0) continue;
      const std::size_t end = std::min(col, (b + 1) * kStartBlock);
      for (std::size_t k = b * kStartBlock; k < end; ++k) {
        const StartTerms t = start_terms(k, col, csym, wsqrt, g_diag, ratio, q);
        const double value = soft_threshold(t.z, lambda) / t.h;
        rho[at(k, col, q)] = rho[at(col, k, q)] = value;
        // k < col, and col grows in the outer loop: both lists stay sorted.
        if ((value != 0.0 || std::signbit(value)) && listed <= most) {  // NaN, -0 too
          candidates[col].push_back(static_cast<std::uint32_t>(k));
          candidates[k].push_back(static_cast<std::uint32_t>(col));
          listed += 2;
        }
      }
    }
  }
  if (listed <= most)
    m.screened.take_start_candidates(candidates);
  else
    m.screened.forget();  // the screened sweeps will find the start too dense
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

bool descend_body(DescentMemory& m, const double* wsqrt, const double* ratio, double lambda,
                  int max_sweeps, bool warm, double& n_updates) {
  const std::size_t q = m.q;
  const double* csym = m.csym;
  m.g_diag.resize(q);
  for (std::size_t i = 0; i < q; ++i) m.g_diag[i] = (wsqrt[i] * wsqrt[i]) * csym[at(i, i, q)];

  if (!warm) start_values(m, wsqrt, ratio, lambda);
  double* rho = m.rho_storage();
  for (std::size_t i = 0; i < q; ++i) rho[at(i, i, q)] = 0.0;
  if (screening_possible(m, wsqrt)) {
    const ScreenedProblem problem{csym,  wsqrt, m.g_diag.data(), m.csym_abs.data(),
                                  ratio, q,     lambda,          max_sweeps};
    if (screening_applies(problem)) {
      const ScreenedOutcome outcome =
          m.screened.descend(problem, rho, n_updates, [&m] { m.release_residual_cross(); });
      if (outcome != ScreenedOutcome::kDeclined) return outcome == ScreenedOutcome::kConverged;
      // Declined: only zeros became +0, which the plain sweep treats alike.
    }
  }
  // The plain sweeps below change rho without the screened sweeps, and take
  // the memory of the screened sweeps' bounds for their own two arrays.
  m.screened.release();
  if (max_sweeps <= 0) return false;
  if (q < 2) return true;
  const double* g = m.scaled_cross.get(csym, m.symmetric, wsqrt, q);
  return plain_sweeps({g, m.g_diag.data(), ratio, q, lambda, max_sweeps}, rho, m.plain,
                      n_updates);
}

}  // namespace

ParcorDescent::ParcorDescent(const double* csym, std::size_t q, Screening screening)
    : m_(std::make_unique<DescentMemory>(csym, q, screening)) {}

ParcorDescent::~ParcorDescent() = default;
ParcorDescent::ParcorDescent(ParcorDescent&&) noexcept = default;
ParcorDescent& ParcorDescent::operator=(ParcorDescent&&) noexcept = default;

std::size_t ParcorDescent::q() const { return m_->q; }
const double* ParcorDescent::csym() const { return m_->csym; }
bool ParcorDescent::csym_symmetric() const { return m_->symmetric; }
const double* ParcorDescent::rho() const { return m_->rho; }

void ParcorDescent::keep_rho_in(double* storage) {
  LargeArray().swap(m_->own_rho);
  m_->rho = storage;
  m_->screened.forget();
}

void ParcorDescent::set_rho(const double* values) {
  std::copy(values, values + m_->q * m_->q, m_->rho_storage());
  m_->screened.forget();
}

void ParcorDescent::zero_rho() {
  double* rho = m_->rho_storage();
  std::fill(rho, rho + m_->q * m_->q, 0.0);
  m_->screened.forget();
}

bool ParcorDescent::descend(const double* wsqrt, const double* ratio, double lambda,
                            int max_sweeps, bool warm, double& n_updates) {
  return kernel::dispatch<descend_body>(*m_, wsqrt, ratio, lambda, max_sweeps, warm, n_updates);
}

const Candidates* ParcorDescent::candidates() const { return m_->screened.candidates(); }

}  // namespace zelvora
