#include "shooting.h"

#include <algorithm>
#include <cmath>

#include "soft_threshold.h"
#include "thresholds.h"

namespace zelvora {
namespace {

using Square = std::vector<double>;  // QQ x QQ, entry (a, b) at a * QQ + b

// Centres each variable in place and returns its centred sum of squares.
std::vector<double> centre_columns(std::vector<double>& y, std::size_t n_obs,
                                   std::size_t qq) {
  std::vector<double> ss(qq, 0.0);
  if (n_obs == 0) return ss;
  const double count = static_cast<double>(n_obs);
  for (std::size_t k = 0; k < qq; ++k) {
    double sum = 0.0;
    for (std::size_t u = 0; u < n_obs; ++u) sum = sum + y[u * qq + k];
    const double mean = sum / count;
    for (std::size_t u = 0; u < n_obs; ++u) {
      const double v = y[u * qq + k] - mean;
      y[u * qq + k] = v;
      ss[k] = ss[k] + v * v;
    }
  }
  return ss;
}

Square scale_ratios(const double* scale, std::size_t qq) {
  Square w(qq * qq);
  for (std::size_t a = 0; a < qq; ++a)
    for (std::size_t b = 0; b < qq; ++b) w[a * qq + b] = scale[a] / scale[b];
  return w;
}

Square pair_denominators(const Square& w, const std::vector<double>& ss,
                         std::size_t qq) {
  Square d(qq * qq, 0.0);
  for (std::size_t a = 0; a < qq; ++a)
    for (std::size_t b = 0; b <= a; ++b) {
      const double wba = w[b * qq + a], wab = w[a * qq + b];
      d[a * qq + b] = d[b * qq + a] = (wba * wba) * ss[b] + (wab * wab) * ss[a];
    }
  return d;
}

// Lower triangle accumulated observation by observation (contiguous rows);
// every entry still sums its terms in observation order.
Square gram(const std::vector<double>& y, std::size_t n_obs, std::size_t qq) {
  Square g(qq * qq, 0.0);
  for (std::size_t u = 0; u < n_obs; ++u) {
    const double* row = &y[u * qq];
    for (std::size_t a = 0; a < qq; ++a)
      for (std::size_t b = 0; b <= a; ++b)
        g[a * qq + b] = g[a * qq + b] + row[a] * row[b];
  }
  for (std::size_t a = 0; a < qq; ++a)
    for (std::size_t b = 0; b < a; ++b) g[b * qq + a] = g[a * qq + b];
  return g;
}

// One pair update from the all-zero matrix for every pair. A pair with a zero
// denominator (both variables constant, or no observations) starts at 0.
Square builtin_start(const Square& w, const Square& g, const Square& d,
                     double lambda, std::size_t qq) {
  Square b(qq * qq, 0.0);
  for (std::size_t a = 0; a < qq; ++a)
    for (std::size_t c = 0; c <= a; ++c) {
      const double den = d[a * qq + c];
      const double z = (w[c * qq + a] + w[a * qq + c]) * g[a * qq + c];
      b[a * qq + c] = b[c * qq + a] =
          den == 0.0 ? 0.0 : soft_threshold(z, lambda) / den;
    }
  return b;
}

// Residual cross-products P(a, b) = G(a, b) - sum_t G(a, t) (B(t, b) W(t, b)),
// stored transposed (pt[b * QQ + a]) so that the sweep updates contiguous runs.
// Each pair (t, b) is read from its upper entry: that is the value the pair's
// first update treats as current, so a non-symmetric start stays consistent.
Square residual_cross_products(const Square& g, const Square& b, const Square& w,
                               std::size_t qq) {
  Square pt(qq * qq);
  std::vector<double> coef(qq);
  for (std::size_t col = 0; col < qq; ++col) {
    for (std::size_t t = 0; t < qq; ++t) {
      const double beta = t <= col ? b[t * qq + col] : b[col * qq + t];
      coef[t] = beta * w[t * qq + col];
    }
    for (std::size_t a = 0; a < qq; ++a) {
      double sum = 0.0;
      for (std::size_t t = 0; t < qq; ++t) sum = sum + g[a * qq + t] * coef[t];
      pt[col * qq + a] = g[a * qq + col] - sum;
    }
  }
  return pt;
}

double largest_change(const Square& before, const Square& after) {
  double h = -100.0;
  for (std::size_t k = 0; k < after.size(); ++k) {
    const double d = std::fabs(before[k] - after[k]);
    if (d > h) h = d;  // a NaN difference never raises h
  }
  return h;
}

// Cyclic sweeps over the pairs i < j until no coefficient moves by
// kSweepTolerance or more, or max_iter sweeps are done. Returns the number of pair updates.
std::int64_t sweep_pairs(Square& b, Square& pt, const Square& g, const Square& w,
                         const Square& d, double lambda, int max_iter,
                         std::size_t qq) {
  std::int64_t updates = 0;
  if (max_iter < 1) return updates;
  Square b_prev(qq * qq);
  for (int sweeps = 0;;) {
    b_prev = b;
    for (std::size_t i = 0; i + 1 < qq; ++i) {
      for (std::size_t j = i + 1; j < qq; ++j) {
        const double den = d[i * qq + j];
        const double old = b[i * qq + j];
        const double wij = w[i * qq + j], wji = w[j * qq + i];
        // A zero denominator leaves the pair at exactly 0 instead of 0/0.
        const double updated =
            den == 0.0 ? 0.0
                       : soft_threshold((pt[j * qq + i] * wij + pt[i * qq + j] * wji) / den + old,
                                        lambda / den);
        b[i * qq + j] = b[j * qq + i] = updated;
        const double delta = old - updated;
        const double step_i = wji * delta, step_j = wij * delta;
        double* p_i = &pt[i * qq];
        double* p_j = &pt[j * qq];
        const double* g_j = &g[j * qq];  // G is symmetric: row j is column j
        const double* g_i = &g[i * qq];
        for (std::size_t l = 0; l < qq; ++l) p_i[l] = p_i[l] + g_j[l] * step_i;
        for (std::size_t l = 0; l < qq; ++l) p_j[l] = p_j[l] + g_i[l] * step_j;
      }
      updates += static_cast<std::int64_t>(qq - 1 - i);
    }
    if (largest_change(b_prev, b) < kSweepTolerance) break;
    if (++sweeps == max_iter) break;
  }
  return updates;
}

// e_c(u) = y_c(u) - sum_t (y_t(u) B(t, c)) W(t, c); the t loop runs outside
// the c loop so rows of B and W are read contiguously, each sum in ascending t.
std::vector<double> residuals(const std::vector<double>& y, const Square& b,
                              const Square& w, std::size_t n_obs, std::size_t qq) {
  std::vector<double> e(n_obs * qq, 0.0);
  std::vector<double> fitted(qq);
  for (std::size_t u = 0; u < n_obs; ++u) {
    const double* row = &y[u * qq];
    std::fill(fitted.begin(), fitted.end(), 0.0);
    for (std::size_t t = 0; t < qq; ++t) {
      const double* b_t = &b[t * qq];
      const double* w_t = &w[t * qq];
      for (std::size_t c = 0; c < qq; ++c)
        fitted[c] = fitted[c] + (row[t] * b_t[c]) * w_t[c];
    }
    for (std::size_t c = 0; c < qq; ++c) e[u * qq + c] = row[c] - fitted[c];
  }
  return e;
}

}  // namespace

ShootingFit shooting_fit(const double* y, std::size_t y_len, const double* scale,
                         int n, int p, int qq, double lambda, int max_iter,
                         const double* beta_init) {
  ShootingFit fit;
  fit.y_centred.assign(y, y + y_len);
  if (qq == 0) return fit;

  const std::size_t q = static_cast<std::size_t>(qq);
  const std::size_t n_obs = static_cast<std::size_t>(n) * static_cast<std::size_t>(p);
  const std::vector<double> ss = centre_columns(fit.y_centred, n_obs, q);
  const Square w = scale_ratios(scale, q);
  const Square d = pair_denominators(w, ss, q);
  const Square g = gram(fit.y_centred, n_obs, q);

  Square b = beta_init ? Square(beta_init, beta_init + q * q)
                       : builtin_start(w, g, d, lambda, q);
  for (std::size_t a = 0; a < q; ++a) b[a * q + a] = 0.0;

  Square pt = residual_cross_products(g, b, w, q);
  fit.pair_updates = sweep_pairs(b, pt, g, w, d, lambda, max_iter, q);
  fit.residuals = residuals(fit.y_centred, b, w, n_obs, q);
  fit.beta = std::move(b);
  return fit;
}

}  // namespace zelvora
