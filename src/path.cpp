#include "path.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "large_array.h"
#include "parcor_descent.h"
#include "variable_statistics.h"

namespace zelvora {
namespace {

// Csym from the upper triangle of c0 with its diagonal, mirrored.
LargeArray symmetrised_upper(const double* c0, std::size_t q) {
  LargeArray csym(q * q);
  for (std::size_t i = 0; i < q; ++i)
    for (std::size_t j = i; j < q; ++j) csym[i + q * j] = csym[j + q * i] = c0[i + q * j];
  return csym;
}

// The lower triangle of rho as an outer iteration starts, which the
// convergence test compares with the rho the iteration ends with. With the
// candidates of the rho copied only their entries are written, into an array
// that is zero elsewhere; release() zeroes them again after the test, so that
// the next snapshot from candidates need not clear the whole array. The array
// is allocated by the first snapshot: a path whose test never runs needs none.
class RhoSnapshot {
 public:
  explicit RhoSnapshot(std::size_t q) : q_(q) {}

  void take(const double* rho, const Candidates* candidates) {
    if (values_.empty()) values_.assign(q_ * q_, 0.0);
    if (!candidates) {
      for (std::size_t j = 0; j < q_; ++j)
        std::copy(rho + (j + 1 + q_ * j), rho + q_ * (j + 1), values_.begin() + (j + 1 + q_ * j));
      zero_outside_written_ = false;
      return;
    }
    if (!zero_outside_written_) std::fill(values_.begin(), values_.end(), 0.0);
    zero_outside_written_ = true;
    for (std::size_t j = 0; j < q_; ++j)
      for (std::size_t k : (*candidates)[j])
        if (k > j) {
          values_[k + q_ * j] = rho[k + q_ * j];
          written_.push_back(k + q_ * j);
        }
  }

  // Largest |rho(k, j) - snapshot(k, j)| over k > j (NaN ignored). Both are
  // symmetric with a zero diagonal, so the upper triangle and the diagonal
  // add no larger difference than the lower triangle holds. With the
  // candidates of rho only their entries are compared: elsewhere both are
  // zero, as the candidates of a descent include every entry its start had
  // non-zero.
  double largest_change(const double* rho, const Candidates* candidates) const {
    double largest = 0.0;
    auto consider = [&](std::size_t at) {
      const double d = std::fabs(rho[at] - values_[at]);
      if (d > largest) largest = d;  // NaN ignored
    };
    for (std::size_t j = 0; j < q_; ++j) {
      if (candidates) {
        for (std::size_t k : (*candidates)[j])
          if (k > j) consider(k + q_ * j);
      } else {
        for (std::size_t k = j + 1; k < q_; ++k) consider(k + q_ * j);
      }
    }
    return largest;
  }

  void release() {
    for (std::size_t at : written_) values_[at] = 0.0;
    written_.clear();
  }

 private:
  std::size_t q_;
  LargeArray values_;
  std::vector<std::size_t> written_;  // entries that may be non-zero
  bool zero_outside_written_ = true;
};

// Working state of one path call, allocated once and reused for every
// penalty value and outer iteration.
struct PathState {
  PathState(const double* c0, std::size_t q)
      : q(q), descent(c0, q), rho_start(q), sig(q), weights(q), sig_new(q), weights_new(q),
        rss(q), wsqrt(q), ratio(q), degree(q) {
    // c0 is read in place when it is symmetric bit for bit, as R passes it:
    // it then holds the bits of its upper triangle mirrored.
    if (!descent.csym_symmetric()) {
      mirrored = symmetrised_upper(c0, q);
      descent = ParcorDescent(mirrored.data(), q);
    }
  }
  std::size_t q;
  LargeArray mirrored;    // Csym, when c0 is not symmetric bit for bit
  ParcorDescent descent;  // reads Csym; writes rho, which lives in the output
  RhoSnapshot rho_start;  // rho as the outer iteration started, for the convergence test
  std::vector<double> sig, weights, sig_new, weights_new, rss, wsqrt, ratio;
  std::vector<double> degree;  // 1 + partners, for the output
  StatisticsScratch scratch;
  double n_updates = 0.0;
  int outer = 0;
  int capped = 0;
};

int effective_outer_cap(const PathSettings& settings) {
  return settings.weighting == Weighting::kEqual ? settings.max_outer_iter
                                                 : std::max(settings.max_outer_iter, 2);
}

bool outer_converged(const PathState& st, double tol, const Candidates* candidates) {
  if (st.q > 0 && !(tol > st.rho_start.largest_change(st.descent.rho(), candidates)))
    return false;
  if (!(tol > max_rel_change(st.sig_new, st.sig.data()))) return false;
  return tol > max_rel_change(st.weights_new, st.weights.data());
}

void fit_one_penalty(PathState& st, double lambda, const PathSettings& settings,
                     const std::function<void()>& check_interrupt) {
  const std::size_t q = st.q;
  const int qi = static_cast<int>(q);
  const double n = static_cast<double>(settings.n);
  const double* csym = st.descent.csym();
  const double* rho = st.descent.rho();  // read only: the descent writes it
  for (std::size_t j = 0; j < q; ++j) {
    st.sig[j] = n / csym[j + q * j];
    st.weights[j] = 1.0;
  }
  st.n_updates = 0.0;
  st.capped = 0;
  st.outer = 0;

  const int cap = effective_outer_cap(settings);
  // The first outer iteration's cold start overwrites all of rho.
  if (cap <= 0) st.descent.zero_rho();
  while (st.outer < cap) {
    check_interrupt();
    for (std::size_t j = 0; j < q; ++j) {
      st.wsqrt[j] = std::sqrt(st.weights[j]);
      st.ratio[j] = std::sqrt(st.sig[j] / st.weights[j]);
    }
    const bool warm = st.outer > 0;
    // The test only decides whether to stop before the cap: in the iteration
    // that the cap ends anyway it cannot change what the loop does.
    const bool test = settings.tol > 0.0 && warm && st.outer + 1 < cap;
    if (test) st.rho_start.take(rho, st.descent.candidates());
    const bool ok = st.descent.descend(st.wsqrt.data(), st.ratio.data(), lambda,
                                       settings.max_cd_iter, warm, st.n_updates);
    if (!ok) ++st.capped;
    ++st.outer;
    const Candidates* candidates = st.descent.candidates();
    compute_rss(csym, rho, st.sig.data(), qi, st.rss.data(), st.scratch, candidates);
    for (std::size_t j = 0; j < q; ++j) st.sig_new[j] = n / st.rss[j];
    update_weights(settings.weighting, st.sig_new.data(), rho, qi, st.weights_new.data(),
                   st.scratch, candidates);
    const bool converged = test && outer_converged(st, settings.tol, candidates);
    if (test) st.rho_start.release();
    st.sig.swap(st.sig_new);  // sig = sig_new; sig_new is rewritten before its next read
    st.weights.swap(st.weights_new);
    if (converged) break;
  }
  compute_rss(csym, rho, st.sig.data(), qi, st.rss.data(), st.scratch, st.descent.candidates());
}

// Slab l of the output holds rho already; its zero diagonal becomes ones.
void store_penalty(PathState& st, std::size_t l, const PathOutput& out) {
  const std::size_t q = st.q;
  partner_degrees(st.descent.rho(), static_cast<int>(q), st.degree.data(),
                  st.descent.candidates());
  for (std::size_t j = 0; j < q; ++j) {
    const std::size_t jl = j + q * l;
    out.deg[jl] = static_cast<int>(st.degree[j]) - 1;
    out.sig[jl] = st.sig[j];
    out.f[jl] = st.weights[j];
    out.rss[jl] = st.rss[j];
  }
  double* slab = out.parcor + q * q * l;
  for (std::size_t k = 0; k < q; ++k) slab[k + q * k] = 1.0;
  out.total_iter[l] = st.n_updates;
  out.outer_iter[l] = st.outer;
  out.cd_capped[l] = st.capped;
}

}  // namespace

void fit_path(const double* c0, int q, const double* lambdas, int n_lambda,
              const PathSettings& settings, const PathOutput& out,
              const std::function<void()>& check_interrupt) {
  const std::size_t qs = q > 0 ? static_cast<std::size_t>(q) : 0;
  PathState st(c0, qs);
  for (int l = 0; l < n_lambda; ++l) {
    // rho is formed in its slab of the output: a cold start, or zero_rho()
    // without an outer iteration, fills all of it.
    st.descent.keep_rho_in(out.parcor + qs * qs * static_cast<std::size_t>(l));
    fit_one_penalty(st, lambdas[l], settings, check_interrupt);
    store_penalty(st, static_cast<std::size_t>(l), out);
  }
}

}  // namespace zelvora
