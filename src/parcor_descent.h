// Coordinate descent on the partial correlations at one penalty value: the
// start values, the caches kept from one call to the next, and the choice
// between the screened and the plain sweeps. Plain C++; q x q matrices are
// column-major flat arrays (element (r, c) at r + q * c).
#ifndef ZELVORA_PARCOR_DESCENT_H
#define ZELVORA_PARCOR_DESCENT_H

#include <cstddef>
#include <memory>

#include "candidates.h"

namespace zelvora {

struct DescentMemory;  // everything a ParcorDescent owns, defined with its code

// How a descent may sweep: screening its pairs where that is exact (the
// estimator's choice), or evaluating every pair (for comparisons).
enum class Screening { kWhenExact, kOff };

// Coordinate descent on the partial correlations of one Csym. It reads Csym,
// which never changes, and only it writes the rho it descends on, so that
// everything it keeps between calls (the scaled cross-products and start
// values of the last scalings, what the screened sweeps learnt about rho)
// describes the arrays the next call starts from. Pairs are screened only when
// Csym is symmetric bit for bit, which is checked once, here.
class ParcorDescent {
 public:
  // csym is q x q column-major, read in place: it must outlive the descent
  // and keep its values.
  ParcorDescent(const double* csym, std::size_t q, Screening screening = Screening::kWhenExact);
  ~ParcorDescent();
  ParcorDescent(ParcorDescent&&) noexcept;
  ParcorDescent& operator=(ParcorDescent&&) noexcept;

  std::size_t q() const;
  const double* csym() const;
  bool csym_symmetric() const;  // bit for bit, so that pairs may be screened

  // q x q, symmetric after every descend(); null until rho first exists (a
  // descend(), set_rho() or zero_rho(), or storage given to keep_rho_in()).
  const double* rho() const;

  // rho lives from now on in `storage`, q x q of any contents, instead of
  // where it was (an array of the descent's own, allocated with zeros on
  // first use, is freed). What was known about the old rho is dropped; the
  // next descend() must be a cold start, or rho be set first.
  void keep_rho_in(double* storage);

  // Replaces rho by q x q values (symmetric, for a warm start), or by zeros;
  // what was known about the old rho is dropped.
  void set_rho(const double* values);
  void zero_rho();

  // Cyclic coordinate descent over the pairs j < k for one penalty value with
  // the scaling vectors wsqrt_i = sqrt(weights_i) and ratio_i =
  // sqrt(sig_i / weights_i) held fixed. With warm false the start is one pair
  // update from zero for every pair; with warm true it is rho, which must be
  // symmetric. Adds 1 to n_updates per pair update. Returns true when a sweep
  // moved no coefficient by kSweepTolerance or more, false at the sweep cap.
  bool descend(const double* wsqrt, const double* ratio, double lambda, int max_sweeps,
               bool warm, double& n_updates);

  // Candidates of the current rho; null when the descent does not know where
  // its zeros are: before the first descend(), after one that evaluated every
  // pair, and after set_rho() or zero_rho().
  const Candidates* candidates() const;

 private:
  std::unique_ptr<DescentMemory> m_;
};

}  // namespace zelvora

#endif
