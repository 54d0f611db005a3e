// The history of every column D(., j) of the residual cross-products in a
// call: the start's terms, then the moves. Every move of rho(j, k) changes
// D(., j) by G(., k) step; the exact entries are updated at once, the others
// only logged per column. An entry D(c, j) is read, when its pair becomes
// exact, as the start's value (or the column's base) plus the logged moves in
// order: the operations of the plain sweeps in their order, so the same bits.
// A long log is folded into a new base column, which gives the same values.
#ifndef ZELVORA_MOVE_LOGS_H
#define ZELVORA_MOVE_LOGS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "call_inputs.h"

namespace zelvora {
namespace screened {

// A column's log is only read when one of its entries becomes exact, which is
// rare, so it is folded into a rebased column (q operations per move) only
// when it grows long: at kLogCapPerVariable q moves, which bounds the cost of
// reading an entry, or, when the logs together hold more than q^2 /
// kFoldDivisor moves, which bounds their memory, every log of q /
// kFoldDivisor moves or more; never below kShortestFold moves. Speed and
// memory only: a fold gives the entries that reading the log would.
constexpr std::size_t kLogCapPerVariable = 2;
constexpr std::size_t kFoldDivisor = 2;
constexpr std::size_t kShortestFold = 16;

class MoveLogs {
 public:
  // Empty histories for a call on q variables.
  void begin_call(std::size_t q) {
    log_cap_ = std::max(kShortestFold, kLogCapPerVariable * q);
    fold_length_ = std::max(kShortestFold, q / kFoldDivisor);
    log_budget_ = fold_length_ * q;
    logged_ = 0;
    for (auto* v : {&term_index_, &log_column_}) v->resize(q);
    for (auto* v : {&term_coef_, &log_step_, &base_}) v->resize(q);
    for (std::size_t j = 0; j < q; ++j) {
      term_index_[j].clear();
      term_coef_[j].clear();
      clear_log(j);
    }
    has_base_.assign(q, 0);
  }

  // The start's term of D(., j) for the non-zero coefficient a = rho(j, i)
  // (ratio_i / ratio_j): D(c, j) = G(c, j) - sum_i G(c, i) a_i, in the order
  // added (ascending i).
  void add_start_term(std::size_t j, std::size_t i, double coef) {
    term_index_[j].push_back(static_cast<std::uint32_t>(i));
    term_coef_[j].push_back(coef);
  }

  const std::vector<std::uint32_t>& start_terms(std::size_t j) const { return term_index_[j]; }

  // D(c, j) at the start, with the plain sweep's operations in its order.
  double start_entry(const CallInputs& in, std::size_t c, std::size_t j) const {
    double v = (in.wsqrt[j] * in.wsqrt[c]) * in.csym[at(c, j, in.q)];
    const std::vector<std::uint32_t>& index = term_index_[j];
    const std::vector<double>& coef = term_coef_[j];
    for (std::size_t t = 0; t < index.size(); ++t)
      v = v - ((in.wsqrt[index[t]] * in.wsqrt[c]) * in.csym[at(c, index[t], in.q)]) * coef[t];
    return v;
  }

  // D(c, j) now: the start's value (or the column's base) and every logged
  // move since, in order.
  double entry(const CallInputs& in, std::size_t c, std::size_t j) const {
    double v = has_base_[j] ? base_[j][c] : start_entry(in, c, j);
    const std::vector<std::uint32_t>& column = log_column_[j];
    const std::vector<double>& step = log_step_[j];
    for (std::size_t t = 0; t < column.size(); ++t) v = in.g_entry(c, column[t]) * step[t] + v;
    return v;
  }

  // A move with D(., j) += G(., g_column) step; folds the longest logs when
  // all of them together exceed their budget, or column j's alone when it
  // has reached its cap.
  void record(const CallInputs& in, std::size_t j, std::size_t g_column, double step) {
    log_column_[j].push_back(static_cast<std::uint32_t>(g_column));
    log_step_[j].push_back(step);
    if (++logged_ > log_budget_)
      fold_long_logs(in);
    else if (log_column_[j].size() >= log_cap_)
      rebase(in, j);
  }

 private:
  // b[c] = G(c, k_t) step_t + b[c] for the logged moves t of column j in
  // order. Four moves go in one pass over the column (speed only); each entry
  // still gets them one at a time and in order.
  void apply_logged_moves(const CallInputs& in, std::size_t j, double* __restrict b) const {
    const std::vector<std::uint32_t>& column = log_column_[j];
    const std::vector<double>& step = log_step_[j];
    const double* __restrict w = in.wsqrt;
    std::size_t t = 0;
    for (; t + 4 <= column.size(); t += 4) {
      const double* __restrict c1 = in.csym + at(0, column[t], in.q);
      const double* __restrict c2 = in.csym + at(0, column[t + 1], in.q);
      const double* __restrict c3 = in.csym + at(0, column[t + 2], in.q);
      const double* __restrict c4 = in.csym + at(0, column[t + 3], in.q);
      const double w1 = w[column[t]], w2 = w[column[t + 1]], w3 = w[column[t + 2]],
                   w4 = w[column[t + 3]];
      const double s1 = step[t], s2 = step[t + 1], s3 = step[t + 2], s4 = step[t + 3];
      for (std::size_t c = 0; c < in.q; ++c) {
        double v = ((w1 * w[c]) * c1[c]) * s1 + b[c];
        v = ((w2 * w[c]) * c2[c]) * s2 + v;
        v = ((w3 * w[c]) * c3[c]) * s3 + v;
        b[c] = ((w4 * w[c]) * c4[c]) * s4 + v;
      }
    }
    for (; t < column.size(); ++t) {
      const double* __restrict c_t = in.csym + at(0, column[t], in.q);
      const double w_t = w[column[t]], s = step[t];
      for (std::size_t c = 0; c < in.q; ++c) b[c] = ((w_t * w[c]) * c_t[c]) * s + b[c];
    }
  }

  // Empties column j's log, and returns its memory when it had grown long,
  // so that the logs' memory follows their current length.
  void clear_log(std::size_t j) {
    if (log_column_[j].capacity() > fold_length_) {
      std::vector<std::uint32_t>().swap(log_column_[j]);
      std::vector<double>().swap(log_step_[j]);
    } else {
      log_column_[j].clear();
      log_step_[j].clear();
    }
  }

  // Column j of D now, kept as the base of later entries so that its log can
  // be dropped: the same values entry() gives, a whole column at a time.
  void rebase(const CallInputs& in, std::size_t j) {
    std::vector<double>& base = base_[j];
    base.resize(in.q);
    double* b = base.data();
    const double* __restrict w = in.wsqrt;
    if (!has_base_[j]) {
      const double* c_j = in.csym + at(0, j, in.q);
      const double w_j = w[j];
      for (std::size_t c = 0; c < in.q; ++c) b[c] = (w_j * w[c]) * c_j[c];
      const std::vector<std::uint32_t>& index = term_index_[j];
      const std::vector<double>& coef = term_coef_[j];
      for (std::size_t t = 0; t < index.size(); ++t) {
        const double* __restrict c_t = in.csym + at(0, index[t], in.q);
        const double w_t = w[index[t]], a = coef[t];
        for (std::size_t c = 0; c < in.q; ++c) b[c] = b[c] - ((w_t * w[c]) * c_t[c]) * a;
      }
    }
    apply_logged_moves(in, j, b);
    has_base_[j] = 1;
    logged_ -= log_column_[j].size();
    clear_log(j);
  }

  // Folds every log of at least fold_length_ moves; those left are shorter,
  // so that together they stay within log_budget_.
  void fold_long_logs(const CallInputs& in) {
    for (std::size_t c = 0; c < in.q; ++c)
      if (log_column_[c].size() >= fold_length_) rebase(in, c);
  }

  // The start's terms of D(., j): the variables i and coefficients a_i.
  std::vector<std::vector<std::uint32_t>> term_index_;
  std::vector<std::vector<double>> term_coef_;
  // The moves of the call per column: the column of G and the step.
  std::vector<std::vector<std::uint32_t>> log_column_;
  std::vector<std::vector<double>> log_step_;
  std::vector<std::vector<double>> base_;  // D(., j) when its log was last folded
  std::vector<unsigned char> has_base_;
  std::size_t log_cap_ = 0, fold_length_ = 0, log_budget_ = 0;
  std::size_t logged_ = 0;  // moves in the logs of all columns
};

}  // namespace screened
}  // namespace zelvora

#endif
