// Fuzz target for the path estimator and its kernels on small fuzzer-chosen
// problems, within the preconditions that the R layer enforces (q * q * L
// fits in an int; a warm start is symmetric). The first byte chooses between
// a whole path fit, which may also be abandoned by an interrupt thrown from
// its check, and direct calls of the kernels with arbitrary scaling vectors.
// Besides the sanitizers' checks it aborts when a documented property fails.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "path.h"
#include "parcor_descent.h"
#include "variable_statistics.h"

namespace {

struct Interrupted {};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void require(bool ok) {
  if (!ok) std::abort();
}

std::vector<double> symmetric(zelvora_fuzz::Input& in, std::size_t q) {
  std::vector<double> m(q * q);
  for (std::size_t c = 0; c < q; ++c)
    for (std::size_t r = 0; r <= c; ++r) m[r + q * c] = m[c + q * r] = in.value();
  return m;
}

void require_symmetric_zero_diagonal(const double* rho, std::size_t q) {
  for (std::size_t c = 0; c < q; ++c) {
    require(same_bits(rho[c + q * c], 0.0));
    for (std::size_t r = 0; r < c; ++r) require(same_bits(rho[r + q * c], rho[c + q * r]));
  }
}

void fuzz_path(zelvora_fuzz::Input& in) {
  const int q = in.in_range(0, 7);
  const int n_lambda = in.in_range(0, 3);
  zelvora::PathSettings s;
  s.n = in.any_int();
  s.weighting = zelvora::weighting_from_code(in.in_range(0, 2));
  s.max_outer_iter = in.in_range(-1, 12);
  s.max_cd_iter = in.in_range(-1, 30);
  s.tol = in.value();
  const int interrupt_at = in.in_range(0, 40);  // 0: never
  const std::size_t qs = static_cast<std::size_t>(q), qq = qs * qs;
  const std::vector<double> c0 = in.values(qq);
  const std::vector<double> lambdas = in.values(n_lambda);

  const std::size_t nl = static_cast<std::size_t>(n_lambda);
  std::vector<double> parcor(qq * nl), sig(qs * nl), f(qs * nl), rss(qs * nl), total(nl);
  std::vector<int> deg(qs * nl), outer(nl), capped(nl);
  const zelvora::PathOutput out{parcor.data(), sig.data(), f.data(), rss.data(),
                                deg.data(),    total.data(), outer.data(), capped.data()};
  int checks = 0;
  try {
    zelvora::fit_path(c0.data(), q, lambdas.data(), n_lambda, s, out, [&] {
      if (++checks == interrupt_at) throw Interrupted();
    });
  } catch (const Interrupted&) {
    return;  // abandoned: the sanitizers check that nothing leaked
  }

  const bool equal = s.weighting == zelvora::Weighting::kEqual;
  const int cap = equal ? s.max_outer_iter : std::max(s.max_outer_iter, 2);
  const double pairs = static_cast<double>(q) * (q - 1) / 2;
  for (std::size_t l = 0; l < nl; ++l) {
    require(outer[l] >= 0 && outer[l] <= std::max(cap, 0));
    require(capped[l] >= 0 && capped[l] <= outer[l]);
    if (s.max_cd_iter <= 0) require(total[l] == 0.0 && capped[l] == outer[l]);
    if (pairs > 0) require(std::fmod(total[l], pairs) == 0.0);  // whole sweeps only
    const double* slab = parcor.data() + qq * l;
    for (std::size_t c = 0; c < qs; ++c) {
      require(same_bits(slab[c + qs * c], 1.0));
      for (std::size_t r = 0; r < c; ++r) require(same_bits(slab[r + qs * c], slab[c + qs * r]));
      require(deg[c + qs * l] >= 0 && deg[c + qs * l] <= q - 1);
      if (equal) require(f[c + qs * l] == 1.0);
    }
  }
}

void fuzz_kernels(zelvora_fuzz::Input& in) {
  const int q = in.in_range(0, 7);
  const std::size_t qs = static_cast<std::size_t>(q);
  const std::vector<double> csym = symmetric(in, qs);
  const std::vector<double> wsqrt = in.values(qs), ratio = in.values(qs);
  const double lambda = in.value();
  const int max_sweeps = in.in_range(-1, 30);
  const bool warm = in.byte() & 1;
  std::vector<double> rho = warm ? symmetric(in, qs) : in.values(qs * qs);
  // Every pair evaluated, and screened where that is exact: the same bits.
  zelvora::ParcorDescent plain(csym.data(), qs, zelvora::Screening::kOff);
  zelvora::ParcorDescent screening(csym.data(), qs);
  plain.set_rho(rho.data());
  screening.set_rho(rho.data());
  double n_updates = 0.0, n_screened = 0.0;
  const bool converged =
      plain.descend(wsqrt.data(), ratio.data(), lambda, max_sweeps, warm, n_updates);
  std::copy(plain.rho(), plain.rho() + qs * qs, rho.begin());
  require_symmetric_zero_diagonal(rho.data(), qs);
  require(screening.descend(wsqrt.data(), ratio.data(), lambda, max_sweeps, warm, n_screened) ==
          converged);
  require(n_screened == n_updates);
  for (std::size_t i = 0; i < qs * qs; ++i) require(same_bits(screening.rho()[i], rho[i]));
  if (max_sweeps <= 0) require(!converged && n_updates == 0.0);
  if (q < 2 && max_sweeps > 0) require(converged && n_updates == 0.0);

  const std::vector<double> sig = in.values(qs);
  std::vector<double> rss(qs), weights(qs);
  zelvora::StatisticsScratch scratch;
  zelvora::compute_rss(csym.data(), rho.data(), sig.data(), q, rss.data(), scratch);
  const zelvora::Weighting weighting = zelvora::weighting_from_code(in.in_range(-1, 3));
  zelvora::update_weights(weighting, sig.data(), rho.data(), q, weights.data(), scratch);
  if (weighting == zelvora::Weighting::kEqual)
    for (double w : weights) require(w == 1.0);
  const double change = zelvora::max_rel_change(weights, sig.data());
  require(!(change < 0.0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zelvora_fuzz::Input in(data, size);
  if (in.byte() & 1)
    fuzz_kernels(in);
  else
    fuzz_path(in);
  return 0;
}
