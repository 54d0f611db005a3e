#include "path_kernels.h"

#include <algorithm>
#include <cmath>

#include "soft_threshold.h"

namespace zelvora {
namespace {

inline std::size_t at(std::size_t r, std::size_t c, std::size_t q) { return r + q * c; }

// Curvature of the smooth part in rho(j, k): (B(k,j)^2) G(j,j) + (B(j,k)^2) G(k,k)
// with B(k, l) = ratio_l / ratio_k, derived from the vectors instead of stored.
inline double curvature(double b_kj, double b_jk, double g_jj, double g_kk) {
  return (b_kj * b_kj) * g_jj + (b_jk * b_jk) * g_kk;
}

void fill_scaled_cross(const double* csym, const double* wsqrt, std::size_t q,
                       std::vector<double>& g) {
  g.resize(q * q);
  for (std::size_t i = 0; i < q; ++i)
    for (std::size_t k = 0; k <= i; ++k)
      g[at(i, k, q)] = g[at(k, i, q)] = (wsqrt[i] * wsqrt[k]) * csym[at(k, i, q)];
}

void start_values(const std::vector<double>& g, const double* ratio, std::size_t q,
                  double lambda, double* rho) {
  for (std::size_t m = 0; m < q; ++m)
    for (std::size_t k = 0; k <= m; ++k) {
      const double b_mk = ratio[k] / ratio[m], b_km = ratio[m] / ratio[k];
      const double h = curvature(b_mk, b_km, g[at(k, k, q)], g[at(m, m, q)]);
      rho[at(k, m, q)] = rho[at(m, k, q)] =
          soft_threshold((b_mk + b_km) * g[at(k, m, q)], lambda) / h;
    }
}

// D(c, j) = G(c, j) - sum_i G(c, i) B(j, i) rho(j, i); zero coefficients skip
// their column, which keeps warm starts with a sparse rho cheap. Each entry
// still receives its terms in ascending i.
void fill_residual_cross(const std::vector<double>& g, const double* ratio,
                         const double* rho, std::size_t q, std::vector<double>& d) {
  d = g;
  for (std::size_t j = 0; j < q; ++j) {
    double* d_j = &d[at(0, j, q)];
    for (std::size_t i = 0; i < q; ++i) {
      const double a = rho[at(j, i, q)] * (ratio[i] / ratio[j]);
      if (a == 0.0) continue;  // NaN counts as non-zero
      const double* g_i = &g[at(0, i, q)];
      for (std::size_t c = 0; c < q; ++c) d_j[c] = d_j[c] - g_i[c] * a;
    }
  }
}

// One sweep over the pairs j < k; returns the largest |change| (NaN ignored).
double sweep(const std::vector<double>& g, const double* ratio, std::size_t q,
             double lambda, double* rho, double& n_updates, std::vector<double>& d) {
  double largest = 0.0;
  for (std::size_t j = 0; j + 1 < q; ++j) {
    double* d_j = &d[at(0, j, q)];
    const double* g_j = &g[at(0, j, q)];
    const double g_jj = g_j[j];
    for (std::size_t k = j + 1; k < q; ++k) {
      const double b_kj = ratio[j] / ratio[k], b_jk = ratio[k] / ratio[j];
      const double h = curvature(b_kj, b_jk, g_jj, g[at(k, k, q)]);
      const double old = rho[at(k, j, q)];
      const double z = (d[at(j, k, q)] * b_kj + d_j[k] * b_jk) / h + old;
      const double updated = soft_threshold(z, lambda / h);
      rho[at(j, k, q)] = rho[at(k, j, q)] = updated;
      n_updates = n_updates + 1.0;
      const double delta = old - updated;
      const double change = std::fabs(delta);
      if (change > largest) largest = change;
      if (delta == 0.0) continue;  // NaN counts as a change
      const double step_j = b_jk * delta, step_k = delta * b_kj;
      double* d_k = &d[at(0, k, q)];
      const double* g_k = &g[at(0, k, q)];
      for (std::size_t c = 0; c < q; ++c) d_j[c] = g_k[c] * step_j + d_j[c];
      for (std::size_t c = 0; c < q; ++c) d_k[c] = g_j[c] * step_k + d_k[c];
    }
  }
  return largest;
}

}  // namespace

bool cd_parcor(const double* csym, const double* wsqrt, const double* ratio, int q_int,
               double lambda, int max_sweeps, bool warm, double* rho,
               double& n_updates, KernelWorkspace& ws) {
  const std::size_t q = q_int > 0 ? static_cast<std::size_t>(q_int) : 0;
  fill_scaled_cross(csym, wsqrt, q, ws.scaled_cross);
  if (!warm) start_values(ws.scaled_cross, ratio, q, lambda, rho);
  for (std::size_t i = 0; i < q; ++i) rho[at(i, i, q)] = 0.0;
  fill_residual_cross(ws.scaled_cross, ratio, rho, q, ws.residual_cross);

  if (max_sweeps <= 0) return false;
  if (q < 2) return true;
  for (int sweeps = 0;;) {
    const double largest =
        sweep(ws.scaled_cross, ratio, q, lambda, rho, n_updates, ws.residual_cross);
    if (largest < 1e-6) return true;
    if (++sweeps >= max_sweeps) return false;
  }
}

void compute_rss(const double* csym, const double* rho, const double* sig, int q_int,
                 double* rss, KernelWorkspace& ws) {
  const std::size_t q = q_int > 0 ? static_cast<std::size_t>(q_int) : 0;
  ws.partners.resize(q);
  ws.buffer.resize(q);
  std::size_t* partners = ws.partners.data();
  double* beta = ws.buffer.data();
  for (std::size_t i = 0; i < q; ++i) {
    // Row i of rho read as column i: rho is symmetric.
    const double* rho_i = &rho[at(0, i, q)];
    std::size_t count = 0;
    for (std::size_t j = 0; j < q; ++j)
      if (j != i && rho_i[j] != 0.0) partners[count++] = j;  // NaN counts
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

void update_weights(int f_type, const double* sig_new, const double* rho, int q_int,
                    double* weights_new, KernelWorkspace& ws) {
  if (q_int <= 0) return;
  const std::size_t q = static_cast<std::size_t>(q_int);
  const double q_double = static_cast<double>(q_int);
  if (f_type == 0) {
    std::fill(weights_new, weights_new + q, 1.0);
    return;
  }
  if (f_type == 1) {
    double total = 0.0;
    for (std::size_t k = 0; k < q; ++k) total = total + sig_new[k];
    for (std::size_t i = 0; i < q; ++i) weights_new[i] = (sig_new[i] / total) * q_double;
    return;
  }
  ws.buffer.resize(q);
  double* degree = ws.buffer.data();
  double largest = 0.0;
  for (std::size_t i = 0; i < q; ++i) {
    const double* rho_i = &rho[at(0, i, q)];
    double d = 1.0;
    for (std::size_t j = 0; j < q; ++j)
      if (j != i && std::fabs(rho_i[j]) > 1e-6) d = d + 1.0;
    degree[i] = d;
    if (d > largest) largest = d;
  }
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
