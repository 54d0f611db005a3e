// Logs of moves and their folding. Every move of rho(j, k) in a call changes
// D(., j) by G(., k) step; the exact entries are updated at once, the others
// only logged per column. An entry D(c, j) is read, when its pair becomes
// exact, as the start's value (or the column's base) plus the logged moves in
// order: the operations of the plain sweeps in their order, so the same bits.
// A long log is folded into a new base column, which gives the same values.
#ifndef ZELVORA_MOVE_LOGS_H
#define ZELVORA_MOVE_LOGS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "screen_call.h"

namespace zelvora {
namespace screens {

// D(c, j) at the start, with the plain sweep's operations in its order.
inline double start_entry(const ScreenCall& sw, std::size_t c, std::size_t j) {
  double v = (sw.w[j] * sw.w[c]) * sw.csym[at(c, j, sw.q)];
  const std::vector<std::uint32_t>& index = sw.scratch.term_index[j];
  const std::vector<double>& coef = sw.scratch.term_coef[j];
  for (std::size_t t = 0; t < index.size(); ++t)
    v = v - ((sw.w[index[t]] * sw.w[c]) * sw.csym[at(c, index[t], sw.q)]) * coef[t];
  return v;
}

// D(c, j) now: the start's value (or the column's base) and every logged
// move since, in order.
inline double exact_entry(const ScreenCall& sw, std::size_t c, std::size_t j) {
  double v = sw.scratch.has_base[j] ? sw.scratch.base[j][c] : start_entry(sw, c, j);
  const std::vector<std::uint32_t>& partner = sw.scratch.log_partner[j];
  const std::vector<double>& step = sw.scratch.log_step[j];
  for (std::size_t t = 0; t < partner.size(); ++t) v = g_entry(sw, c, partner[t]) * step[t] + v;
  return v;
}

// b[c] = G(c, k_t) step_t + b[c] for the logged moves t of column j in
// order. Four moves go in one pass over the column; each entry still gets
// them one at a time and in order.
inline void apply_logged_moves(const ScreenCall& sw, std::size_t j, double* __restrict b) {
  const std::vector<std::uint32_t>& partner = sw.scratch.log_partner[j];
  const std::vector<double>& step = sw.scratch.log_step[j];
  const double* __restrict w = sw.w;
  std::size_t t = 0;
  for (; t + 4 <= partner.size(); t += 4) {
    const double* __restrict c1 = sw.csym + at(0, partner[t], sw.q);
    const double* __restrict c2 = sw.csym + at(0, partner[t + 1], sw.q);
    const double* __restrict c3 = sw.csym + at(0, partner[t + 2], sw.q);
    const double* __restrict c4 = sw.csym + at(0, partner[t + 3], sw.q);
    const double w1 = w[partner[t]], w2 = w[partner[t + 1]], w3 = w[partner[t + 2]],
                 w4 = w[partner[t + 3]];
    const double s1 = step[t], s2 = step[t + 1], s3 = step[t + 2], s4 = step[t + 3];
    for (std::size_t c = 0; c < sw.q; ++c) {
      double v = ((w1 * w[c]) * c1[c]) * s1 + b[c];
      v = ((w2 * w[c]) * c2[c]) * s2 + v;
      v = ((w3 * w[c]) * c3[c]) * s3 + v;
      b[c] = ((w4 * w[c]) * c4[c]) * s4 + v;
    }
  }
  for (; t < partner.size(); ++t) {
    const double* __restrict c_t = sw.csym + at(0, partner[t], sw.q);
    const double w_t = w[partner[t]], s = step[t];
    for (std::size_t c = 0; c < sw.q; ++c) b[c] = ((w_t * w[c]) * c_t[c]) * s + b[c];
  }
}

// Empties column j's log, and returns its memory when it had grown long,
// so that the logs' memory follows their current length.
inline void clear_log(ScreenCall& sw, std::size_t j) {
  if (sw.scratch.log_partner[j].capacity() > sw.fold_length) {
    std::vector<std::uint32_t>().swap(sw.scratch.log_partner[j]);
    std::vector<double>().swap(sw.scratch.log_step[j]);
  } else {
    sw.scratch.log_partner[j].clear();
    sw.scratch.log_step[j].clear();
  }
}

// Column j of D now, kept as the base of later entries so that its log can
// be dropped: the same values exact_entry(sw) gives, a whole column at a
// time.
inline void rebase(ScreenCall& sw, std::size_t j) {
  std::vector<double>& base = sw.scratch.base[j];
  base.resize(sw.q);
  double* b = base.data();
  const double* __restrict w = sw.w;
  if (!sw.scratch.has_base[j]) {
    const double* c_j = sw.csym + at(0, j, sw.q);
    const double w_j = w[j];
    for (std::size_t c = 0; c < sw.q; ++c) b[c] = (w_j * w[c]) * c_j[c];
    const std::vector<std::uint32_t>& index = sw.scratch.term_index[j];
    const std::vector<double>& coef = sw.scratch.term_coef[j];
    for (std::size_t t = 0; t < index.size(); ++t) {
      const double* __restrict c_t = sw.csym + at(0, index[t], sw.q);
      const double w_t = w[index[t]], a = coef[t];
      for (std::size_t c = 0; c < sw.q; ++c) b[c] = b[c] - ((w_t * w[c]) * c_t[c]) * a;
    }
  }
  apply_logged_moves(sw, j, b);
  sw.scratch.has_base[j] = 1;
  sw.logged -= sw.scratch.log_partner[j].size();
  clear_log(sw, j);
}

// Folds every log of at least sw.fold_length moves; those left are shorter,
// so that together they stay within sw.log_budget.
inline void fold_long_logs(ScreenCall& sw) {
  for (std::size_t c = 0; c < sw.q; ++c)
    if (sw.scratch.log_partner[c].size() >= sw.fold_length) rebase(sw, c);
}

// Appends a move of rho(j, partner) with D(., j) += G(., partner) step.
inline void log_append(ScreenCall& sw, std::size_t j, std::size_t partner, double step) {
  sw.scratch.log_partner[j].push_back(static_cast<std::uint32_t>(partner));
  sw.scratch.log_step[j].push_back(step);
}

// After a move of column j: folds the longest logs when all of them together
// exceed their budget, or column j's alone when it has reached its cap.
inline void keep_logs_short(ScreenCall& sw, std::size_t j) {
  if (++sw.logged > sw.log_budget)
    fold_long_logs(sw);
  else if (sw.scratch.log_partner[j].size() >= sw.log_cap)
    rebase(sw, j);
}

}  // namespace screens
}  // namespace zelvora

#endif
