// Fuzz target for the shooting estimator on small fuzzer-chosen problems,
// within the preconditions that the R layer enforces (non-negative sizes,
// vectors long enough). Besides the sanitizers' checks it aborts when a
// documented property of the result fails.
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "shooting.h"

namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zelvora_fuzz::Input in(data, size);
  const int qq = in.in_range(0, 7);
  const int n = in.in_range(0, 5);
  const int p = in.in_range(0, 3);
  const int max_iter = in.in_range(-1, 40);
  const double lambda = in.value();
  const bool given_start = in.byte() & 1;
  const std::size_t used = static_cast<std::size_t>(n) * p * qq;
  const std::vector<double> y = in.values(used + in.in_range(0, 2));
  const std::vector<double> scale = in.values(qq);
  const std::vector<double> start = given_start ? in.values(qq * qq) : std::vector<double>();

  const zelvora::ShootingFit fit =
      zelvora::shooting_fit(y.data(), y.size(), scale.data(), n, p, qq, lambda, max_iter,
                            given_start ? start.data() : nullptr);

  const std::size_t q = static_cast<std::size_t>(qq);
  require(fit.beta.size() == q * q);
  require(fit.residuals.size() == (qq == 0 ? 0 : used));
  require(fit.y_centred.size() == y.size());
  for (std::size_t k = used; k < y.size(); ++k) require(same_bits(fit.y_centred[k], y[k]));
  for (std::size_t a = 0; a < q; ++a) require(same_bits(fit.beta[a * q + a], 0.0));

  const std::int64_t pairs = static_cast<std::int64_t>(qq) * (qq - 1) / 2;
  if (max_iter < 1 || pairs == 0) {
    require(fit.pair_updates == 0);
  } else {
    require(fit.pair_updates % pairs == 0);
    require(fit.pair_updates >= pairs && fit.pair_updates <= pairs * max_iter);
    // After a sweep every pair has been written to both of its entries.
    for (std::size_t a = 0; a < q; ++a)
      for (std::size_t b = 0; b < a; ++b)
        require(same_bits(fit.beta[a * q + b], fit.beta[b * q + a]));
  }
  return 0;
}
