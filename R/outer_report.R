# How the outer iterations (coordinate descent, then re-estimation of the
# residual variances and weights) of every penalty value ended.
#
# The path routine returns only the state after its last outer iteration.
# The states one and two iterations earlier are those of the same fit with a
# cap lowered by one and two: a fit that ran to its cap did not settle
# before it, so the lower caps stop at exactly those iterations. Comparing the
# three tells slow convergence ("moving") from a two-state cycle ("cycling"),
# in which the alternation swings back and forth between two networks and a
# higher cap only decides which of the two is returned. Only values that
# reached the cap of a fit with more than two rounds are refitted.

# Status of every penalty value:
# * "settled": the convergence test passed before (or at) the cap;
# * "fixed rounds": the cap is at most two rounds, so the fit is the
#   two-step estimate by design and not an attempt to converge;
# * "moving": still changing at the cap, not in a cycle;
# * "cycling": swinging between two states at the cap.
outer_statuses <- c("settled", "fixed rounds", "moving", "cycling")

# Data frame with one row per penalty value: `status`, the outer iterations
# run, and the swing of the last iteration (edges that flipped, largest change
# of a partial correlation, largest relative change of a residual variance);
# the swing is NA where it was not measured (settled before the cap, or fixed
# rounds).
outer_report <- function(path, C0, n, weight, control) {
  cap <- effective_outer_cap(control$max_outer_iter, weight)
  L <- length(path$lambda)
  report <- data.frame(status = ifelse(path$outer_iter < cap, "settled",
                                       if (cap <= 2) "fixed rounds" else "moving"),
                       outer_iter = path$outer_iter, flips = NA_integer_,
                       parcor_change = NA_real_, variance_change = NA_real_,
                       stringsAsFactors = FALSE)
  # Where the fit broke down there is no swing to measure.
  at_cap <- which(report$status == "moving" & !path$broken)
  if (length(at_cap) == 0) return(report)
  last <- list(parcor = path$parcor[at_cap], sig = path$sig[, at_cap, drop = FALSE])
  before <- states_after(path$lambda[at_cap], cap - 1L, C0, n, weight, control)
  two_before <- states_after(path$lambda[at_cap], cap - 2L, C0, n, weight, control)
  for (k in seq_along(at_cap)) {
    step <- state_change(last, before, k)
    double_step <- state_change(last, two_before, k)
    report[at_cap[k], c("flips", "parcor_change", "variance_change")] <- step
    report$status[at_cap[k]] <- change_status(step, double_step, control$tol)
  }
  report
}

# Partial correlations and inverse residual variances after `rounds` outer
# iterations. The first round does not depend on the weighting (every weight
# starts at 1), and the equal weights are the only ones that can stop after it.
states_after <- function(lambda, rounds, C0, n, weight, control) {
  if (rounds < 2) weight <- "equal"
  control$max_outer_iter <- as.integer(rounds)
  fits <- fit_penalties(lambda, C0, n, weight, control)
  list(parcor = lapply(fits, `[[`, "parcor"),
       sig = matrix(vapply(fits, `[[`, fits[[1]]$sig, "sig"), ncol = length(fits)))
}

# Change from state k of `from` to state k of `to`: edges that flipped, the
# largest absolute change of a partial correlation and the largest relative
# change of a residual variance (the inverse of `sig`).
state_change <- function(to, from, k) {
  new <- to$parcor[[k]]
  old <- from$parcor[[k]]
  new_edges <- network_edges(new)
  old_edges <- network_edges(old)
  variance_ratio <- from$sig[, k] / to$sig[, k]
  data.frame(flips = length(union(setdiff(new_edges, old_edges), setdiff(old_edges, new_edges))),
             parcor_change = max(0, abs(methods::as(new - old, "CsparseMatrix")@x)),
             variance_change = max(0, abs(variance_ratio - 1)))
}

# A change below `tol` after the last iteration means the fit settled exactly
# at the cap. Otherwise it is a cycle when the state two iterations back is
# much closer than the one just before (the states alternate), and slow
# convergence when it is not.
change_status <- function(step, double_step, tol) {
  if (isTRUE(step$parcor_change < tol && step$variance_change < tol)) return("settled")
  closer <- function(field) isTRUE(double_step[[field]] <= 0.1 * step[[field]])
  if (closer("parcor_change") && closer("variance_change")) "cycling" else "moving"
}

# Warns only where the result is not what the settings ask for: a coordinate
# descent stopped by its sweep cap, or an alternation that ended at its cap
# with networks that still differ in edges. Changes of partial correlations
# that leave the network as it is are shown by print() and summary() only.
warn_untrustworthy <- function(path, control) {
  swept_out <- which(path$cd_capped > 0)
  if (length(swept_out)) {
    warn("The coordinate descent stopped at its sweep cap (`max_cd_iter = ",
         control$max_cd_iter, "`) before settling at ", penalty_list(path$lambda, swept_out),
         "; the partial correlations there are not at the optimum. Raise `max_cd_iter`.")
  }
  flipping <- function(status) which(path$outer$status == status & path$outer$flips > 0)
  cycling <- flipping("cycling")
  if (length(cycling)) {
    warn("The alternation of partial correlations and residual variances cycles ",
         "between two networks that differ in up to ", edge_count(max(path$outer$flips[cycling])),
         " at ", penalty_list(path$lambda, cycling), ". A higher ",
         "`max_outer_iter` does not end a cycle; it only decides which of the two ",
         "networks is returned. The default `max_outer_iter = 2` gives the two-step ",
         "estimate, which does not iterate to convergence and so has no such choice.")
  }
  moving <- flipping("moving")
  if (length(moving)) {
    warn("The alternation of partial correlations and residual variances was still ",
         "changing the network (up to ", edge_count(max(path$outer$flips[moving])),
         " in the last iteration) when it reached `max_outer_iter = ",
         control$max_outer_iter, "` at ", penalty_list(path$lambda, moving),
         ". Raise `max_outer_iter`, or use the default two-step estimate ",
         "(`max_outer_iter = 2`).")
  }
}

edge_count <- function(k) paste(k, if (k == 1) "edge" else "edges")
