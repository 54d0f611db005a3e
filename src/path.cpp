#include "path.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "large_array.h"
#include "path_kernels.h"

namespace zelvora {
namespace {

// Csym from the upper triangle of c0 with its diagonal, mirrored.
LargeArray symmetrised_upper(const double* c0, std::size_t q) {
  LargeArray csym(q * q);
  for (std::size_t i = 0; i < q; ++i)
    for (std::size_t j = i; j < q; ++j) csym[i + q * j] = csym[j + q * i] = c0[i + q * j];
  return csym;
}

// Working state of one path call, allocated once and reused for every
// penalty value and outer iteration.
struct PathState {
  PathState(const double* c0, std::size_t q)
      : q(q), descent(symmetrised_upper(c0, q), q), rho_prev(q * q), sig(q), weights(q),
        sig_new(q), weights_new(q), rss(q), wsqrt(q), ratio(q), degree(q) {}
  std::size_t q;
  ParcorDescent descent;  // owns Csym and rho
  LargeArray rho_prev;
  std::vector<double> sig, weights, sig_new, weights_new, rss, wsqrt, ratio;
  std::vector<double> degree;  // 1 + partners, for the output
  StatisticsScratch scratch;
  std::vector<std::size_t> prev_written;  // entries of rho_prev that may be non-zero
  bool prev_clean = true;                 // rho_prev is 0 outside prev_written
  double n_updates = 0.0;
  int outer = 0;
  int capped = 0;
};


int effective_outer_cap(const PathSettings& s) {
  return s.weighting == Weighting::kEqual ? s.max_outer_iter : std::max(s.max_outer_iter, 2);
}

// Largest |rho(k, j) - rho_prev(k, j)| over k > j (NaN ignored). Both
// matrices are symmetric with a zero diagonal, so the upper triangle and the
// diagonal add no larger difference than the lower triangle holds. With
// candidates only their entries are compared: elsewhere both are zero.
double largest_abs_difference(const double* a, const double* b,
                              std::size_t q, const Candidates* candidates) {
  double largest = 0.0;
  auto consider = [&](std::size_t at) {
    const double d = std::fabs(a[at] - b[at]);
    if (d > largest) largest = d;  // NaN ignored
  };
  for (std::size_t j = 0; j < q; ++j) {
    if (candidates) {
      for (std::size_t k : (*candidates)[j])
        if (k > j) consider(k + q * j);
    } else {
      for (std::size_t k = j + 1; k < q; ++k) consider(k + q * j);
    }
  }
  return largest;
}

// rho_prev = rho on the lower triangle, which is all the convergence test
// reads. With the candidates of the current rho only their entries are
// copied, into a rho_prev that is zero elsewhere; release_snapshot() zeroes
// them again after the test.
void snapshot_rho(PathState& st, const Candidates* candidates) {
  const std::size_t q = st.q;
  const double* rho = st.descent.rho();
  if (!candidates) {
    for (std::size_t j = 0; j < q; ++j)
      std::copy(rho + (j + 1 + q * j), rho + q * (j + 1), st.rho_prev.begin() + (j + 1 + q * j));
    st.prev_clean = false;
    return;
  }
  if (!st.prev_clean) std::fill(st.rho_prev.begin(), st.rho_prev.end(), 0.0);
  st.prev_clean = true;
  for (std::size_t j = 0; j < q; ++j)
    for (std::size_t k : (*candidates)[j])
      if (k > j) {
        st.rho_prev[k + q * j] = rho[k + q * j];
        st.prev_written.push_back(k + q * j);
      }
}

void release_snapshot(PathState& st) {
  for (std::size_t at : st.prev_written) st.rho_prev[at] = 0.0;
  st.prev_written.clear();
}

bool outer_converged(const PathState& st, double tol, const Candidates* candidates) {
  if (st.q > 0 &&
      !(tol > largest_abs_difference(st.descent.rho(), st.rho_prev.data(), st.q, candidates)))
    return false;
  if (!(tol > max_rel_change(st.sig_new, st.sig.data()))) return false;
  return tol > max_rel_change(st.weights_new, st.weights.data());
}

void fit_one_penalty(PathState& st, double lambda, const PathSettings& s,
                     const std::function<void()>& check_interrupt) {
  const std::size_t q = st.q;
  const int qi = static_cast<int>(q);
  const double n = static_cast<double>(s.n);
  const double* csym = st.descent.csym();
  const double* rho = st.descent.rho();  // read only: the descent writes it
  for (std::size_t j = 0; j < q; ++j) {
    st.sig[j] = n / csym[j + q * j];
    st.weights[j] = 1.0;
  }
  st.n_updates = 0.0;
  st.capped = 0;
  st.outer = 0;

  const int cap = effective_outer_cap(s);
  // The first outer iteration's cold start overwrites all of rho.
  if (cap <= 0) st.descent.zero_rho();
  while (st.outer < cap) {
    check_interrupt();
    for (std::size_t j = 0; j < q; ++j) {
      st.wsqrt[j] = std::sqrt(st.weights[j]);
      st.ratio[j] = std::sqrt(st.sig[j] / st.weights[j]);
    }
    const bool warm = st.outer > 0;
    const bool test = s.tol > 0.0 && warm;
    // Only the convergence test reads rho_prev; rho is still the one the
    // last descent left, so its candidates apply.
    if (test) snapshot_rho(st, st.descent.nonzero_candidates());
    const bool ok = st.descent.descend(st.wsqrt.data(), st.ratio.data(), lambda, s.max_cd_iter,
                                       warm, st.n_updates);
    if (!ok) ++st.capped;
    ++st.outer;
    const Candidates* candidates = st.descent.nonzero_candidates();
    compute_rss(csym, rho, st.sig.data(), qi, st.rss.data(), st.scratch, candidates);
    for (std::size_t j = 0; j < q; ++j) st.sig_new[j] = n / st.rss[j];
    update_weights(s.weighting, st.sig_new.data(), rho, qi, st.weights_new.data(), st.scratch,
                   candidates);
    const bool converged = test && outer_converged(st, s.tol, candidates);
    if (test) release_snapshot(st);
    st.sig.swap(st.sig_new);  // sig = sig_new; sig_new is rewritten before its next read
    st.weights.swap(st.weights_new);
    if (converged) break;
  }
  // Without an outer iteration rho is the zero start, which the candidates of
  // an earlier penalty value do not describe.
  compute_rss(csym, rho, st.sig.data(), qi, st.rss.data(), st.scratch,
              st.outer > 0 ? st.descent.nonzero_candidates() : nullptr);
}

void store_penalty(PathState& st, std::size_t l, const PathOutput& out) {
  const std::size_t q = st.q;
  // rho is unchanged since the last outer iteration, whose candidates apply.
  partner_degrees(st.descent.rho(), static_cast<int>(q), st.degree.data(),
                  st.outer > 0 ? st.descent.nonzero_candidates() : nullptr);
  for (std::size_t j = 0; j < q; ++j) {
    const std::size_t jl = j + q * l;
    out.deg[jl] = static_cast<int>(st.degree[j]) - 1;
    out.sig[jl] = st.sig[j];
    out.f[jl] = st.weights[j];
    out.rss[jl] = st.rss[j];
  }
  // Slab l is rho (symmetric) with its zero diagonal replaced by ones.
  double* slab = out.parcor + q * q * l;
  std::copy(st.descent.rho(), st.descent.rho() + q * q, slab);
  for (std::size_t k = 0; k < q; ++k) slab[k + q * k] = 1.0;
  out.total_iter[l] = st.n_updates;
  out.outer_iter[l] = st.outer;
  out.cd_capped[l] = st.capped;
}

}  // namespace

void fit_path(const double* c0, int q, const double* lambdas, int n_lambda,
              const PathSettings& settings, const PathOutput& out,
              const std::function<void()>& check_interrupt) {
  PathState st(c0, q > 0 ? static_cast<std::size_t>(q) : 0);
  for (int l = 0; l < n_lambda; ++l) {
    fit_one_penalty(st, lambdas[l], settings, check_interrupt);
    store_penalty(st, static_cast<std::size_t>(l), out);
  }
}

}  // namespace zelvora
