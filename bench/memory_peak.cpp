// Peak resident memory of fit_path(), the core behind zelvora_path(), for one
// penalty value per call, stage by stage; built with the package's compiler
// and flags against any tree's src/ (bench/core_refactor.sh):
//   memory_peak q1 q2 ...
// For each q: the kernel benchmark's simulated data (n = 250) and three fits
// with the settings zelvora() passes by default (degree weights, two outer
// iterations, tolerance 1e-6), at the penalty under which about P pairs per
// variable start non-zero (the cold start's statistics z at unit weights,
// whose P q-th largest |z| is taken):
//  - screened, P = 3: both outer iterations screen their pairs;
//  - mixed, P = 12: the cold start is too dense to screen, the second
//    iteration screens (plain sweeps, then screened);
//  - plain, P = 30: the plain sweeps run in both, capped at 3 sweeps a
//    descent, as the memory does not depend on their number.
// Each fit runs in a process of its own (forked after C0 is made), so that
// no memory that an earlier fit left to the allocator is counted or reused.
// The output array is allocated and left untouched, as zelvora_path()
// allocates "ParCor". Each stage starts with the peak reset to the resident
// size (/proc/self/clear_refs); its figure is the peak it reached above the
// resident size before the call, in q x q arrays of doubles, to which the
// caller's C0 adds one. The stages end where fit_path() checks for an
// interrupt, once per outer iteration: set-up (to the first check), outer
// iteration 1, and outer iteration 2 with the statistics and the output.
// Prints one line per fit: q, fit, the stages' peaks, the whole call's peak
// and what is left resident after the call.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_data.h"
#include "path.h"

namespace {

// A field of /proc/self/status in kB.
double status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.compare(0, key.size(), key) == 0) return std::atof(line.c_str() + key.size());
  return NAN;
}

// Sets the peak resident size to the current one.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Stages {
  std::vector<double> peaks_kb;  // per stage, above the resident size before the call
  double call_kb = 0.0;          // the whole call's peak, likewise
  double left_kb = 0.0;          // resident after the call, likewise
};

// The penalty under which about `pairs` pairs start non-zero: the cold
// start's statistic of pair (k, m) at unit weights is z = (r_k / r_m + r_m /
// r_k) C0(k, m) with r_i = sqrt(n / C0(i, i)), and the start is non-zero
// where |z| exceeds the penalty.
double penalty_starting(const std::vector<double>& c0, int q, std::size_t pairs) {
  const std::size_t qs = static_cast<std::size_t>(q);
  std::vector<double> z;
  z.reserve(qs * (qs - 1) / 2);
  for (std::size_t m = 0; m < qs; ++m)
    for (std::size_t k = 0; k < m; ++k) {
      const double r_k = std::sqrt(250 / c0[k + qs * k]), r_m = std::sqrt(250 / c0[m + qs * m]);
      z.push_back(std::fabs((r_k / r_m + r_m / r_k) * c0[k + qs * m]));
    }
  std::nth_element(z.begin(), z.begin() + pairs, z.end(), std::greater<double>());
  return z[pairs];
}

Stages measure(const std::vector<double>& c0, int q, double lambda, int max_cd_iter) {
  const std::size_t qs = static_cast<std::size_t>(q);
  // As zelvora_path() allocates its results: "ParCor" left unfilled, the rest zeroed.
  std::unique_ptr<double[]> parcor(new double[qs * qs]);
  std::vector<double> sig(qs), f(qs), rss(qs), total(1);
  std::vector<int> deg(qs), outer(1), capped(1);
  const zelvora::PathSettings settings{250, zelvora::Weighting::kDegree, 2, max_cd_iter, 1e-6};
  const zelvora::PathOutput out{parcor.get(), sig.data(),   f.data(),     rss.data(),
                                deg.data(),   total.data(), outer.data(), capped.data()};
  Stages s;
  reset_peak();
  const double before = status_kb("VmRSS");
  double call_peak = before;
  auto end_stage = [&] {
    const double peak = status_kb("VmHWM");
    s.peaks_kb.push_back(peak - before);
    if (peak > call_peak) call_peak = peak;
    reset_peak();
  };
  zelvora::fit_path(c0.data(), q, &lambda, 1, settings, out, end_stage);
  end_stage();
  s.call_kb = call_peak - before;
  s.left_kb = status_kb("VmRSS") - before;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("%6s %9s %8s %8s %8s %8s %8s\n", "q", "fit", "set-up", "outer1", "outer2",
              "call", "left");
  for (int a = 1; a < argc; ++a) {
    const int q = std::atoi(argv[a]);
    std::mt19937_64 rng(q);
    const std::vector<double> c0 = simulated_cross(q, 250, rng);
    const double qq_kb = 8.0 * q * static_cast<double>(q) / 1024.0;
    const struct {
      const char* name;
      std::size_t pairs_per_variable;
      int max_cd_iter;
    } fits[] = {{"screened", 3, 1000}, {"mixed", 12, 1000}, {"plain", 30, 3}};
    for (const auto& fit : fits) {
      std::fflush(stdout);
      const pid_t child = fork();
      if (child == 0) {
        const double lambda = penalty_starting(c0, q, fit.pairs_per_variable * q);
        const Stages s = measure(c0, q, lambda, fit.max_cd_iter);
        std::printf("%6d %9s", q, fit.name);
        for (double kb : s.peaks_kb) std::printf(" %8.2f", kb / qq_kb);
        std::printf(" %8.2f %8.2f\n", s.call_kb / qq_kb, s.left_kb / qq_kb);
        std::fflush(stdout);
        _exit(0);
      }
      int status = 0;
      waitpid(child, &status, 0);
    }
  }
  std::printf("Peak resident memory above that before the call, in q x q arrays of doubles "
              "(8 q^2 bytes), the caller's C0 not included.\n");
}
