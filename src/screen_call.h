// One call of the screened sweeps: the problem, the rho it works on, the
// memory it keeps and works in, and the sizes it derives for the call. Every
// unit of the screened sweeps is a set of functions of a ScreenCall.
#ifndef ZELVORA_SCREEN_CALL_H
#define ZELVORA_SCREEN_CALL_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel_common.h"
#include "screen_memory.h"
#include "screened_sweeps.h"

namespace zelvora {
namespace screens {

using kernel::at;

struct ScreenCall {
  ScreenCall(const ScreenedProblem& problem, double* rho_in, ScreenMemory& memory)
      : p(problem),
        q(problem.q),
        csym(problem.csym),
        w(problem.wsqrt),
        rho(rho_in),
        state(memory.state),
        scratch(memory.scratch) {
    state.bounds.resize(q * q);
    bounds = state.bounds.data();
  }
  const ScreenedProblem& p;
  const std::size_t q;
  const double* csym;
  const double* w;  // wsqrt
  double* rho;
  ScreenState& state;
  ScreenScratch& scratch;
  double* bounds = nullptr;  // state.bounds, q x q
  // Set at the start of the call.
  double u_max = 0.0;                 // largest |wsqrt ratio|
  double screen_lambda = 0.0;         // the penalty lowered by the screen's margin
  bool finite_start = true;           // every non-zero entry of the start is finite
  std::size_t block = 1, blocks = 1;  // columns per block, blocks per row
  std::size_t log_cap = 0, fold_length = 0, log_budget = 0;  // see prepare()
  std::size_t logged = 0;                                    // moves in the logs of all columns
};

// G(c, k), with the bits of the plain sweeps' scaled cross-products.
inline double g_entry(const ScreenCall& sw, std::size_t c, std::size_t k) {
  return (sw.w[c] * sw.w[k]) * sw.csym[at(c, k, sw.q)];
}

// rho(j, i); the sweeps write the lower triangle only.
inline double rho_entry(const ScreenCall& sw, std::size_t j, std::size_t i) {
  return j > i ? sw.rho[at(j, i, sw.q)] : sw.rho[at(i, j, sw.q)];
}

// Index of the first entry of the sorted v not below value: its position
// where v holds it.
inline std::size_t position(const std::vector<std::uint32_t>& v, std::size_t value) {
  return std::lower_bound(v.begin(), v.end(), static_cast<std::uint32_t>(value)) - v.begin();
}

inline bool contains(const std::vector<std::uint32_t>& v, std::size_t value) {
  return std::binary_search(v.begin(), v.end(), static_cast<std::uint32_t>(value));
}

}  // namespace screens
}  // namespace zelvora

#endif
