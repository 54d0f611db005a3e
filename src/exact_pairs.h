// Exact pairs: the pairs of rho that are non-zero or fail their screen. Both
// their residual cross-products D(j, k) and D(k, j) are held exactly, computed
// with the plain sweeps' operations in their order and updated at every move.
// They are listed per variable, sorted; rho is +0 at every other pair, so the
// lists are candidates of rho throughout a call and of the rho it leaves.
#ifndef ZELVORA_EXACT_PAIRS_H
#define ZELVORA_EXACT_PAIRS_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "call_inputs.h"
#include "candidates.h"
#include "move_logs.h"
#include "screen_bounds.h"

namespace zelvora {
namespace screened {

// Entries of a row of rho tested for +0 together while the start is scanned
// for its non-zero entries. Speed only.
constexpr std::size_t kScanRun = 16;

inline bool all_positive_zero(const double* x, std::size_t n) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t b;
    std::memcpy(&b, &x[i], sizeof b);
    bits |= b;
  }
  return bits == 0;
}

// What the collection of a call's start found.
struct StartPairs {
  const Candidates& exact;  // the exact pairs of the start, per variable
  bool finite;              // every non-zero entry of the start is finite
  bool too_dense;           // more than kMaxExactPerVariable exact entries per variable
  // The pairs (j, k), j < k, as j q + k, that were exact in the last call
  // and are zero now.
  const std::vector<std::uint64_t>& dropped;
};

class ExactPairs {
 public:
  // The exact pairs of the start: the non-zero entries of rho, and the
  // start's terms of D(., j) as the first entries of the call's logs, which
  // begin here: D(c, j) = G(c, j) - sum_i G(c, i) a_i with a_i = rho(j, i)
  // (ratio_i / ratio_j) over the exact pairs in ascending order, skipping
  // zero coefficients as the plain sweep does. Zeros of rho are written as
  // +0, the value a sweep leaves at a pair that stays at zero. With known
  // zeros only the pairs listed now (the last call's, or the candidates of a
  // cold start) can differ from +0. A start found too dense is declined: from
  // then on its zeros are only written as +0, so that what is collected stays
  // within the limit.
  StartPairs collect(const CallInputs& in, double* rho, bool known_zeros, MoveLogs& logs) {
    const std::size_t q = in.q;
    logs.begin_call(q);
    known_.swap(exact_);
    exact_.resize(q);
    d_.resize(q);
    for (std::size_t j = 0; j < q; ++j) {
      exact_[j].clear();
      d_[j].clear();
    }
    dropped_.clear();
    bool finite = true;
    const std::size_t most = kMaxExactPerVariable * q;
    std::size_t count = 0;
    for (std::size_t j = 0; j < q; ++j) {
      double* rho_j = &rho[at(0, j, q)];  // row j read as column j: rho is symmetric
      const bool collecting = count <= most;
      if (known_zeros) {
        for (std::uint32_t i : known_[j]) {
          if (i > j && rho_j[i] == 0.0) dropped_.push_back(j * q + i);
          consider(in, j, i, rho_j, collecting, logs, finite);
        }
      } else {
        for (std::size_t i0 = 0; i0 < q; i0 += kScanRun) {
          const std::size_t end = std::min(q, i0 + kScanRun);
          if (all_positive_zero(rho_j + i0, end - i0)) continue;  // most runs: nothing to do
          for (std::size_t i = i0; i < end; ++i)
            consider(in, j, i, rho_j, collecting, logs, finite);
        }
      }
      count += exact_[j].size();
    }
    return {exact_, finite, count > most, dropped_};
  }

  // The exact D of the start, from the start's terms; once per call, after
  // collect().
  void start(const CallInputs& in, const MoveLogs& logs) {
    for (std::size_t j = 0; j < in.q; ++j) {
      ZELVORA_EXPECT(d_[j].empty());
      for (std::uint32_t c : exact_[j]) d_[j].push_back(logs.start_entry(in, c, j));
    }
  }

  const Candidates& candidates() const { return exact_; }

  // The variables c of the exact pairs (c, j), sorted.
  const std::vector<std::uint32_t>& of(std::size_t j) const { return exact_[j]; }

  // D(of(j)[t], j), in the order of of(j).
  const std::vector<double>& values(std::size_t j) const { return d_[j]; }

  // D(c, j) of the exact pair (c, j).
  double value(std::size_t c, std::size_t j) const { return d_[j][position(exact_[j], c)]; }

  // Makes the pair (j, k) exact: both its entries read from the logs.
  void activate(const CallInputs& in, std::size_t j, std::size_t k, const MoveLogs& logs,
                ScreenBounds& bounds) {
    add(in, k, j, logs, bounds);
    add(in, j, k, logs, bounds);
  }

  // rho(j, k) moved: D(c, j) += G(c, k) step for the exact entries of
  // column j.
  void update(const CallInputs& in, std::size_t j, std::size_t k, double step) {
    const std::vector<std::uint32_t>& exact_j = exact_[j];
    double* d_j = d_[j].data();
    for (std::size_t t = 0; t < exact_j.size(); ++t)
      d_j[t] = in.g_entry(exact_j[t], k) * step + d_j[t];
  }

  // The end of a call: rho made symmetric, and the exact entries stored as
  // bounds for the next call. The sweeps write the lower triangle only, and
  // every other pair is +0 in both triangles since the start, so copying
  // the exact pairs makes rho symmetric.
  void finish(const CallInputs& in, double* rho, ScreenBounds& bounds) const {
    const std::size_t q = in.q;
    for (std::size_t j = 0; j < q; ++j)
      for (std::uint32_t k : exact_[j])
        if (k > j) rho[at(j, k, q)] = rho[at(k, j, q)];
    for (std::size_t j = 0; j < q; ++j) {
      const std::vector<std::uint32_t>& exact_j = exact_[j];
      for (std::size_t t = 0; t < exact_j.size(); ++t)
        bounds.store_exact(in, exact_j[t], j, d_[j][t]);
    }
  }

  // Takes over the candidates of a cold start as the pairs the next call
  // starts from; `candidates` receives storage to reuse.
  void adopt(Candidates& candidates) { exact_.swap(candidates); }

 private:
  void consider(const CallInputs& in, std::size_t j, std::size_t i, double* rho_j,
                bool collecting, MoveLogs& logs, bool& finite) {
    if (rho_j[i] == 0.0) {
      rho_j[i] = 0.0;
      return;
    }
    if (!collecting) return;
    exact_[j].push_back(static_cast<std::uint32_t>(i));  // NaN counts as non-zero
    finite = finite && std::isfinite(rho_j[i]);
    const double a_i = rho_j[i] * (in.ratio[i] / in.ratio[j]);
    if (a_i == 0.0) return;
    logs.add_start_term(j, i, a_i);
  }

  // Makes (c, j) an exact entry of column j.
  void add(const CallInputs& in, std::size_t c, std::size_t j, const MoveLogs& logs,
           ScreenBounds& bounds) {
    std::vector<std::uint32_t>& exact_j = exact_[j];
    const std::size_t t = position(exact_j, c);
    exact_j.insert(exact_j.begin() + t, static_cast<std::uint32_t>(c));
    d_[j].insert(d_[j].begin() + t, logs.entry(in, c, j));
    bounds.make_exact(in, c, j);
  }

  Candidates exact_;                    // the exact pairs, sorted, per variable
  Candidates known_;                    // the pairs listed as the call started
  std::vector<std::vector<double>> d_;  // D(exact_[j][t], j)
  std::vector<std::uint64_t> dropped_;
};

}  // namespace screened
}  // namespace zelvora

#endif
