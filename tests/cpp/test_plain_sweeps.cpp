// The plain sweeps against the plain order of their work, bit for bit: every
// move updating both its columns of D in full when it is made. The sweeps
// finish the updates of the columns beyond a block of rows at the block's
// end, so the cases span several blocks and start dense, where most pairs of
// a sweep move and columns are moved by several rows of a block.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "check.h"
#include "kernel_common.h"
#include "plain_sweeps.h"

using zelvora::PlainProblem;
using zelvora::kernel::at;

namespace {

// The sweeps with every move applied at once, in full, and D(j, k) read
// where it is; fill and pair updates as plain_sweeps() does them.
bool eager_sweeps(const PlainProblem& p, std::vector<double>& rho, double& n_updates) {
  const std::size_t q = p.q;
  std::vector<double> d(p.g, p.g + q * q);
  for (std::size_t j = 0; j < q; ++j)
    for (std::size_t i = 0; i < q; ++i) {
      const double a = rho[at(i, j, q)] * (p.ratio[i] / p.ratio[j]);
      if (a == 0.0) continue;
      for (std::size_t c = 0; c < q; ++c) d[at(c, j, q)] = d[at(c, j, q)] - p.g[at(c, i, q)] * a;
    }
  auto row = [&](std::size_t j) {
    double largest = 0.0;
    for (std::size_t k = j + 1; k < q; ++k) {
      const double b_kj = p.ratio[j] / p.ratio[k], b_jk = p.ratio[k] / p.ratio[j];
      const double curv = zelvora::kernel::curvature(b_kj, b_jk, p.g_diag[j], p.g_diag[k]);
      double& r = rho[at(k, j, q)];
      const double old = r;
      r = zelvora::kernel::pair_value(d[at(j, k, q)], d[at(k, j, q)], b_kj, b_jk, curv,
                                      p.lambda / curv, old);
      const double delta = old - r;
      if (delta == 0.0) continue;
      largest = std::max(largest, std::fabs(delta));
      const double step_j = b_jk * delta, step_k = delta * b_kj;
      for (std::size_t c = 0; c < q; ++c) {
        d[at(c, j, q)] = p.g[at(c, k, q)] * step_j + d[at(c, j, q)];
        d[at(c, k, q)] = p.g[at(c, j, q)] * step_k + d[at(c, k, q)];
      }
    }
    return largest;
  };
  const bool converged = zelvora::kernel::sweep_until_converged(
      q, p.max_sweeps, n_updates, [&] { return zelvora::kernel::sweep_rows(q, row); });
  zelvora::kernel::mirror_lower_to_upper(rho.data(), q);
  return converged;
}

// Strongly correlated variables in groups of 20 sharing a factor, few
// observations: a dense fit, as on gene expression. G symmetric bit for bit.
struct DenseProblem {
  DenseProblem(int q_, int n, std::mt19937_64& rng) : q(q_), g(q_ * q_), g_diag(q_), ratio(q_) {
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> jitter(0.8, 1.25);
    std::vector<double> x(static_cast<std::size_t>(n) * q), factor(n), wsqrt(q);
    for (int j = 0; j < q; ++j) {
      if (j % 20 == 0)
        for (auto& f : factor) f = normal(rng);
      for (int i = 0; i < n; ++i) x[i + static_cast<std::size_t>(n) * j] = 2.0 * factor[i] + normal(rng);
      wsqrt[j] = std::sqrt(jitter(rng));
    }
    const std::vector<double> c = crossprod_columns(x, n, q);
    for (int i = 0; i < q; ++i)
      for (int k = 0; k <= i; ++k)
        g[at(i, k, q)] = g[at(k, i, q)] = (wsqrt[i] * wsqrt[k]) * c[at(k, i, q)];
    for (int j = 0; j < q; ++j) {
      g_diag[j] = g[at(j, j, q)];
      ratio[j] = std::sqrt(n / c[at(j, j, q)] * jitter(rng)) / wsqrt[j];
    }
  }

  // A symmetric start with zero diagonal: `share` of the pairs non-zero.
  std::vector<double> start(double share, std::mt19937_64& rng) const {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> rho(static_cast<std::size_t>(q) * q, 0.0);
    for (int j = 0; j < q; ++j)
      for (int k = j + 1; k < q; ++k)
        if (unit(rng) < share) rho[at(j, k, q)] = rho[at(k, j, q)] = 0.2 * (unit(rng) - 0.5);
    return rho;
  }

  PlainProblem problem(double lambda, int max_sweeps) const {
    return {g.data(), g_diag.data(), ratio.data(), static_cast<std::size_t>(q), lambda, max_sweeps};
  }

  int q;
  std::vector<double> g, g_diag, ratio;
};

}  // namespace

TEST_CASE(plain_sweeps_give_the_bits_of_updating_whole_columns_at_every_move) {
  for (int q : {65, 150, 203}) {
    std::mt19937_64 rng(q);
    const DenseProblem dense(q, 30, rng);
    zelvora::PlainSweepMemory memory;  // kept across calls, as a descent keeps it
    for (double share : {0.0, 0.1, 0.6})
      for (double lambda : {0.5, 5.0, 40.0})
        for (int max_sweeps : {1, 4, 1000}) {
          const PlainProblem p = dense.problem(lambda, max_sweeps);
          std::vector<double> plain = dense.start(share, rng), eager = plain;
          double n_plain = 0.0, n_eager = 0.0;
          const bool c_plain = zelvora::plain_sweeps(p, plain.data(), memory, n_plain);
          const bool c_eager = eager_sweeps(p, eager, n_eager);
          CHECK(c_plain == c_eager);
          CHECK_SAME(n_plain, n_eager);
          CHECK(std::memcmp(plain.data(), eager.data(), plain.size() * sizeof(double)) == 0);
        }
  }
}
