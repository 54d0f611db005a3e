#include "path.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "path_kernels.h"

namespace zelvora {
namespace {

// Working state of one path call, allocated once and reused for every
// penalty value and outer iteration.
struct PathState {
  explicit PathState(std::size_t q)
      : q(q), csym(q * q), rho(q * q), rho_prev(q * q), sig(q), weights(q),
        sig_new(q), weights_new(q), rss(q), wsqrt(q), ratio(q) {}
  std::size_t q;
  std::vector<double> csym, rho, rho_prev;
  std::vector<double> sig, weights, sig_new, weights_new, rss, wsqrt, ratio;
  KernelWorkspace ws;
  double n_updates = 0.0;
  int outer = 0;
  int capped = 0;
};

void symmetrise_upper(const double* c0, std::vector<double>& csym, std::size_t q) {
  for (std::size_t i = 0; i < q; ++i)
    for (std::size_t j = i; j < q; ++j) csym[i + q * j] = csym[j + q * i] = c0[i + q * j];
}

int effective_outer_cap(const PathSettings& s) {
  return s.f_type == 0 ? s.max_outer_iter : std::max(s.max_outer_iter, 2);
}

// Largest |rho(k, j) - rho_prev(k, j)| over k > j (NaN ignored). Both
// matrices are symmetric with a zero diagonal, so the upper triangle and the
// diagonal add no larger difference than the lower triangle holds.
double largest_abs_difference(const std::vector<double>& a, const std::vector<double>& b,
                              std::size_t q) {
  double largest = 0.0;
  for (std::size_t j = 0; j < q; ++j)
    for (std::size_t k = j + 1; k < q; ++k) {
      const double d = std::fabs(a[k + q * j] - b[k + q * j]);
      if (d > largest) largest = d;  // NaN ignored
    }
  return largest;
}

void copy_lower_triangle(const std::vector<double>& from, std::vector<double>& to,
                         std::size_t q) {
  for (std::size_t j = 0; j < q; ++j)
    std::copy(from.begin() + (j + 1 + q * j), from.begin() + q * (j + 1),
              to.begin() + (j + 1 + q * j));
}

bool outer_converged(const PathState& st, double tol) {
  if (st.q > 0 && !(tol > largest_abs_difference(st.rho, st.rho_prev, st.q))) return false;
  if (!(tol > max_rel_change(st.sig_new, st.sig.data()))) return false;
  return tol > max_rel_change(st.weights_new, st.weights.data());
}

void fit_one_penalty(PathState& st, double lambda, const PathSettings& s,
                     const std::function<void()>& check_interrupt) {
  const std::size_t q = st.q;
  const int qi = static_cast<int>(q);
  const double n = static_cast<double>(s.n);
  for (std::size_t j = 0; j < q; ++j) {
    st.sig[j] = n / st.csym[j + q * j];
    st.weights[j] = 1.0;
  }
  std::fill(st.rho.begin(), st.rho.end(), 0.0);
  st.n_updates = 0.0;
  st.capped = 0;
  st.outer = 0;

  const int cap = effective_outer_cap(s);
  while (st.outer < cap) {
    check_interrupt();
    for (std::size_t j = 0; j < q; ++j) {
      st.wsqrt[j] = std::sqrt(st.weights[j]);
      st.ratio[j] = std::sqrt(st.sig[j] / st.weights[j]);
    }
    const bool warm = st.outer > 0;
    const bool test = s.tol > 0.0 && warm;
    // Only the convergence test reads rho_prev, and only its lower triangle.
    if (test) copy_lower_triangle(st.rho, st.rho_prev, q);
    const bool ok = cd_parcor(st.csym.data(), st.wsqrt.data(), st.ratio.data(), qi, lambda,
                              s.max_cd_iter, warm, st.rho.data(), st.n_updates, st.ws);
    if (!ok) ++st.capped;
    ++st.outer;
    compute_rss(st.csym.data(), st.rho.data(), st.sig.data(), qi, st.rss.data(), st.ws);
    for (std::size_t j = 0; j < q; ++j) st.sig_new[j] = n / st.rss[j];
    update_weights(s.f_type, st.sig_new.data(), st.rho.data(), qi, st.weights_new.data(),
                   st.ws);
    const bool converged = test && outer_converged(st, s.tol);
    st.sig.swap(st.sig_new);  // sig = sig_new; sig_new is rewritten before its next read
    st.weights.swap(st.weights_new);
    if (converged) break;
  }
  compute_rss(st.csym.data(), st.rho.data(), st.sig.data(), qi, st.rss.data(), st.ws);
}

void store_penalty(const PathState& st, std::size_t l, const PathOutput& out) {
  const std::size_t q = st.q;
  for (std::size_t j = 0; j < q; ++j) {
    const double* rho_j = &st.rho[q * j];  // row j read as column j: rho is symmetric
    int degree = 0;
    for (std::size_t k = 0; k < q; ++k)
      if (k != j && std::fabs(rho_j[k]) > 1e-6) ++degree;
    const std::size_t jl = j + q * l;
    out.deg[jl] = degree;
    out.sig[jl] = st.sig[j];
    out.f[jl] = st.weights[j];
    out.rss[jl] = st.rss[j];
  }
  // Slab l is rho (symmetric) with its zero diagonal replaced by ones.
  double* slab = out.parcor + q * q * l;
  std::copy(st.rho.begin(), st.rho.end(), slab);
  for (std::size_t k = 0; k < q; ++k) slab[k + q * k] = 1.0;
  out.total_iter[l] = st.n_updates;
  out.outer_iter[l] = st.outer;
  out.cd_capped[l] = st.capped;
}

}  // namespace

void fit_path(const double* c0, int q, const double* lambdas, int n_lambda,
              const PathSettings& settings, const PathOutput& out,
              const std::function<void()>& check_interrupt) {
  PathState st(q > 0 ? static_cast<std::size_t>(q) : 0);
  symmetrise_upper(c0, st.csym, st.q);
  st.ws.symmetric_csym = true;
  for (int l = 0; l < n_lambda; ++l) {
    fit_one_penalty(st, lambdas[l], settings, check_interrupt);
    store_penalty(st, static_cast<std::size_t>(l), out);
  }
}

}  // namespace zelvora
