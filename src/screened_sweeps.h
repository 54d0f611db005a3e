// Sweeps of the coordinate descent that evaluate exactly only the pairs that
// can move: every other pair is shown to stay at zero by a rigorous bound, and
// the residual cross-products it would read are computed only when some pair
// needs them. Gives the same bits as evaluating every pair.
#ifndef ZELVORA_SCREENED_SWEEPS_H
#define ZELVORA_SCREENED_SWEEPS_H

#include <cstddef>
#include <functional>
#include <memory>

#include "candidates.h"

namespace zelvora {

// The scaled cross-products G(c, k) = (wsqrt_c wsqrt_k) Csym(c, k) are
// formed where they are needed, from a Csym that is symmetric bit for bit and
// weights without NaN: then the two orders of the weights give the same
// double, and each entry has the bits of the stored matrix.
struct ScreenedProblem {
  const double* csym;    // q x q, symmetric, the same array at every call
  const double* wsqrt;   // sqrt(weights_i)
  const double* g_diag;  // G(i, i)
  const double* c_abs;   // largest |Csym(c, k)|, c != k, per column k
  const double* ratio;   // sqrt(sig_i / weights_i)
  std::size_t q;
  double lambda;
  int max_sweeps;
};

// True when the bound behind the screening holds for these inputs: every
// scale ratio, weight and curvature finite and within a normal range, Csym
// finite off the diagonal, lambda in a normal range, at least two variables
// and one sweep. Otherwise every pair must be evaluated.
bool screening_applies(const ScreenedProblem& problem);

enum class ScreenedOutcome { kConverged, kCapped, kDeclined };

// A call declines when its start has more than this many exact entries (the
// non-zero entries of rho, both triangles) per variable on average: each
// exact pair costs its moves' updates of both its columns' exact entries, and
// beyond this the plain sweep, which updates whole columns, is faster
// (measured on hub and scale-free paths). Speed only.
constexpr std::size_t kMaxExactPerVariable = 16;

struct ScreenedMemory;  // defined with the code of a call, in screened_sweeps.cpp

// The screened sweeps of one owner of a Csym and a rho: what they learn about
// the rho and the residual cross-products in one call (the exact pairs, the
// bounds, the block screens) is kept for the next. The owner calls forget()
// whenever it writes rho by other means, so that what is kept describes the
// rho the next call starts from.
class ScreenedSweeps {
 public:
  ScreenedSweeps();
  ~ScreenedSweeps();
  ScreenedSweeps(ScreenedSweeps&&) noexcept;
  ScreenedSweeps& operator=(ScreenedSweeps&&) noexcept;

  // The candidates of the rho the last call left (the pairs it evaluated
  // exactly; rho is +0 at every other pair); null unless the last call
  // completed and rho is unchanged since.
  const Candidates* candidates() const;

  // For an owner that has just written start values into rho from +0: their
  // candidates (the entries that are not +0), taken over so that the next
  // call need not scan rho; `candidates` receives storage to reuse.
  void take_start_candidates(Candidates& candidates);

  // Nothing known about rho holds any longer.
  void forget();

  // forget(), and the q x q stored bounds freed: for an owner about to run
  // the plain sweeps, which need two arrays of that size of their own. The
  // next call fills the bounds afresh, as it would after forget().
  void release();

  // One call: sweeps from rho (symmetric, zero diagonal) and leaves it
  // symmetric. Adds the pair updates to n_updates and reports convergence or
  // the cap. Declines, before any sweep and before its bounds take memory,
  // when rho has a non-finite entry or more than kMaxExactPerVariable
  // non-zero entries per variable; rho is then unchanged except that its
  // zeros are +0, and nothing is known about it. Otherwise runs accepted()
  // first, before the bounds take their memory: the owner may free what a
  // call that screens makes unneeded.
  ScreenedOutcome descend(const ScreenedProblem& problem, double* rho, double& n_updates,
                          const std::function<void()>& accepted);

 private:
  std::unique_ptr<ScreenedMemory> memory_;
};

}  // namespace zelvora

#endif
