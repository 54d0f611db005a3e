// Differential fuzz target: the screened sweeps against the plain sweeps, bit
// for bit, at sizes where the screens work on several blocks of 64 columns
// and more and the logs of moves grow long enough to be folded. A few input
// bytes choose a random problem (size 48 to 303, groups of correlated
// variables, scales over orders of magnitude, too few observations or not, a
// few fuzzer-chosen entries of Csym); the rest choose a chain of calls as the
// outer iterations make them: a cold start, then warm starts from the rho the
// last call left with new scalings, at penalties from empty to dense. A
// descent on the symmetric Csym screens its pairs; one made with
// Screening::kOff evaluates every pair. Any difference aborts.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "fuzz_input.h"
#include "parcor_descent.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

struct Problem {
  std::size_t q;
  int n;
  std::vector<double> csym;
};

Problem random_problem(zelvora_fuzz::Input& in) {
  Problem p;
  p.q = static_cast<std::size_t>(in.in_range(48, 303));
  const std::size_t q = p.q;
  p.n = in.in_range(0, 1) ? static_cast<int>(q) / 4 + 2 : 2 * static_cast<int>(q);
  const int group = in.in_range(1, 12);
  const double loading = in.in_range(0, 8) / 8.0;
  const int decades = in.in_range(0, 6);
  std::mt19937_64 rng(static_cast<std::uint64_t>(static_cast<unsigned>(in.any_int())));
  std::normal_distribution<double> normal;
  const std::size_t n = static_cast<std::size_t>(p.n);
  std::vector<double> x(n * q), factor(n);
  for (std::size_t j = 0; j < q; ++j) {
    if (j % group == 0)
      for (double& f : factor) f = normal(rng);
    const double scale = std::pow(10.0, decades * (static_cast<double>(j % 11) / 10.0 - 0.5));
    for (std::size_t i = 0; i < n; ++i) x[i + n * j] = scale * (loading * factor[i] + normal(rng));
  }
  p.csym.assign(q * q, 0.0);
  for (std::size_t a = 0; a < q; ++a)
    for (std::size_t b = a; b < q; ++b) {
      double s = 0.0;
      for (std::size_t i = 0; i < n; ++i) s += x[i + n * a] * x[i + n * b];
      p.csym[a + q * b] = p.csym[b + q * a] = s;
    }
  // A few fuzzer-chosen entries, kept symmetric bit for bit.
  for (int e = in.in_range(0, 3); e > 0; --e) {
    const std::size_t r = in.any_int() % q, c = in.any_int() % q;
    p.csym[r + q * c] = p.csym[c + q * r] = in.value();
  }
  return p;
}

double largest_off_diagonal(const Problem& p) {
  double top = 0.0;
  for (std::size_t c = 0; c < p.q; ++c)
    for (std::size_t r = 0; r < c; ++r) {
      const double a = std::fabs(p.csym[r + p.q * c]);
      if (a > top && a < HUGE_VAL) top = a;
    }
  return top > 0.0 ? top : 1.0;
}

struct Scaling {
  std::vector<double> wsqrt, ratio;
};

// Weights near 1 (or exactly 1) and ratios near sqrt(n / Csym(j, j)), drifting
// between calls by a fuzzer-chosen amount.
Scaling random_scaling(zelvora_fuzz::Input& in, const Problem& p, std::mt19937_64& rng) {
  const double spread = in.in_range(0, 16) / 32.0;
  const bool unit = in.byte() & 1;
  std::uniform_real_distribution<double> jitter(1.0 - spread, 1.0 + spread);
  Scaling s{std::vector<double>(p.q), std::vector<double>(p.q)};
  for (std::size_t j = 0; j < p.q; ++j) {
    const double w = unit ? 1.0 : jitter(rng);
    s.wsqrt[j] = std::sqrt(w);
    s.ratio[j] = std::sqrt((p.n / p.csym[j + p.q * j]) * jitter(rng) / w);
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zelvora_fuzz::Input in(data, size);
  const Problem p = random_problem(in);
  const double top = largest_off_diagonal(p);
  std::mt19937_64 rng(in.byte());
  zelvora::ParcorDescent screened(p.csym.data(), p.q);
  zelvora::ParcorDescent plain(p.csym.data(), p.q, zelvora::Screening::kOff);
  double count_s = 0.0, count_p = 0.0;
  const int calls = in.in_range(1, 4);
  for (int call = 0; call < calls; ++call) {
    const Scaling s = random_scaling(in, p, rng);
    // Scaled cross-products reach about top * ratio^2 * weight; lambda from
    // there down by up to 2^-12.
    const double lambda = (top * p.n / p.csym[0]) * std::ldexp(1.0, -in.in_range(0, 48) / 4);
    const int max_sweeps = in.in_range(1, 40);
    const bool warm = call > 0;
    const bool ok_s =
        screened.descend(s.wsqrt.data(), s.ratio.data(), lambda, max_sweeps, warm, count_s);
    const bool ok_p =
        plain.descend(s.wsqrt.data(), s.ratio.data(), lambda, max_sweeps, warm, count_p);
    require(ok_s == ok_p && count_s == count_p);
    require(std::memcmp(screened.rho(), plain.rho(), p.q * p.q * sizeof(double)) == 0);
  }
  return 0;
}
