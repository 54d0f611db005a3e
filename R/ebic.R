# The extended BIC's cost per partner. An edge between independent variables
# gains about its squared z-score in each of its two refitted regressions, so
# it enters when that exceeds the cost: with cost t, about
# m = P * Pr(chi^2_1 > t) of the P = q (q - 1) / 2 pairs of pure noise would
# pass, a Poisson count.

# The curve of "ebic" or "bic" over the penalty values of a fit, with the
# cost per partner it used: list(curve, cost, strict), `strict` being the
# extended BIC's curve at its strictest chance level, which both costs
# depend on.
information_curve <- function(fit, criterion) {
  strict <- strict_curve(fit)
  found <- if (all(is.na(strict$score))) NA_integer_ else strict$edges[which.min(strict$score)]
  if (criterion == "ebic") {
    cost <- ebic_partner_cost(fit$n, length(fit$names), found)
    return(list(curve = bic_curve(fit, fit$refitted_rss, cost), cost = cost, strict = strict))
  }
  cost <- bic_partner_cost(fit$n, length(fit$names), found)
  list(curve = bic_curve(fit, fit$rss, cost), cost = cost, strict = strict)
}

# The BIC of the variables' regressions, each partner of a variable costing
# `cost`, from residual sums of squares `rss` (q x L, as `fit$rss`).
bic_curve <- function(fit, rss, cost) {
  score <- colSums(fit$n * log(rss) + cost * fit$degree)
  score[fit$broken] <- NA  # a zero residual variance would score -Inf
  data.frame(lambda = fit$lambda, edges = fit$edges, score = score)
}

# The extended BIC at its strictest chance level, on the refitted residuals.
strict_curve <- function(fit) {
  bic_curve(fit, fit$refitted_rss, strict_cost(fit$n, length(fit$names)))
}

strict_cost <- function(n, q) max(ebic_gamma_cost(n, q), strict_chance_cost(q))

# What a partner costs: log(n) + 2 gamma log(q) with gamma = 0.25, but never
# less than the chance level of pure noise, set by how many edges the data
# show at the strictest level (`found`: the edges of the network chosen
# there). The strictest level lets chance (mean plus 4 standard deviations)
# pass 1% of the pairs. If the network chosen there holds no more edges than
# that, the data may be noise and that level stays. If it holds more, chance
# alone cannot explain them, and the level is lowered until chance could
# pass as many edges as were found. Without that step, at q = n = 100 the
# strict level (7.6 against 6.9) chose 0.59 times the true edges of
# simulated graphs, and a fixed weaker cost let pure noise keep up to 3.5%
# of its pairs; with it the choice on noise is unchanged.
ebic_partner_cost <- function(n, q, found) {
  if (is.na(found)) return(NA_real_)  # no penalty value can be refitted
  max(ebic_gamma_cost(n, q), chance_cost(q, max(noise_allowance(q), found)))
}

# What a partner costs in BIC: log(n), except on data that show no edge at
# the extended BIC's strictest level, where BIC takes that level too. With
# few variables log(n) lets pure noise through: one chance edge of the 45
# pairs of 10 independent variables at n = 200 is 2% of the pairs.
bic_partner_cost <- function(n, q, found) {
  if (isTRUE(found == 0)) return(max(log(n), strict_chance_cost(q)))
  log(n)
}

ebic_gamma_cost <- function(n, q) log(n) + 0.5 * log(q)

# Chance edges allowed on data that may be pure noise: 1% of the pairs.
noise_allowance <- function(q) choose(q, 2) / 100

strict_chance_cost <- function(q) chance_cost(q, noise_allowance(q))

# Which term set a selection's cost per partner, in words.
cost_basis <- function(x) {
  q <- length(x$fit$names)
  if (x$partner_cost == log(x$fit$n)) return("log(n)")
  if (x$partner_cost == ebic_gamma_cost(x$fit$n, q)) return("log(n) + 0.5 log(q)")
  if (x$partner_cost == strict_chance_cost(q)) return("chance level of 1% of the pairs")
  "chance level lowered by the edges found beyond chance"
}

# The smallest cost t at which the pairs of pure noise expected to pass, m,
# plus 4 standard deviations of that count stay within `allowed` edges
# (m + 4 sqrt(m) = allowed). For 1% of the pairs it is 13.3 at q = 10, 7.6 at
# q = 100 and 7.0 at q = 300: a margin of 3 standard deviations still let
# 1.2% of the pairs of pure noise through on one draw, because the path
# offers the largest chance correlations first.
chance_cost <- function(q, allowed) {
  pairs <- choose(q, 2)
  root <- (-4 + sqrt(16 + 4 * allowed)) / 2
  stats::qchisq(root^2 / pairs, 1, lower.tail = FALSE)
}

# The stopping rule of the walk down the grid for the extended BIC and BIC
# (R/grid_walk.R): the walk stops once the criterion has clearly passed its
# minimum, where the rest of the grid is worth saving.

# A criterion has clearly passed its minimum when its last `passed_rises`
# values all score worse than the minimum (or cannot be scored), the last by
# at least what `passed_rise_edges` q more edges cost (more than rounding and
# flat stretches make), and the network at the end holds at least
# max(`passed_density` q, `passed_edges`) more edges than the one at the
# minimum. One value past the minimum that passes these tests suffices: on
# the whole grids of the agreement bench (simulated draws, classic sets,
# gene expression and stock returns) no curve that passed them fell below
# its minimum again further down (bench/results/agreement-2027-01-04.md),
# and on gene expression the second value past the minimum took up to half
# of the route's time (bench/results/wave-replay-2027-01-04.md). A cheaper
# look-ahead between the minimum and the next value shows the turn only
# where the curve rises steeply past the minimum: on ALL at 2000 and 5000
# genes and bladderbatch at 2000 the curve dips below its minimum right
# after it or wanders within the test's margin, and a look-ahead half a step
# down, replayed in one process, made those routes 1.26 to 1.29 times slower;
# the next value fitted with a sweep cap scores unlike its converged fit, and
# with too small a cap costs more than it
# (bench/results/wave-replay-2027-01-04-lookahead.md). With a few
# variables, and for BIC with fewer observations than variables, curves
# wander across flat stretches with several local minima (`USJudgeRatings`:
# a minimum at 13 edges, the lowest at 24 of 66 pairs); those networks are
# cheap to fit and fitted whole (`early_stop_work`).
passed_rises <- 1L
passed_rise_edges <- 0.01
passed_density <- 1 / 8
passed_edges <- 40

criterion_passed <- function(score, edges, q, cost) {
  L <- length(score)
  if (all(is.na(score))) return(FALSE)
  best <- which.min(score)
  if (L - best < passed_rises) return(FALSE)
  last <- score[seq(L - passed_rises + 1, L)]
  # Values that cannot be scored (saturated or broken down) count as worse.
  worse <- all(is.na(last) | last > score[best]) &&
    (is.na(score[L]) || score[L] >= score[best] + 2 * cost * passed_rise_edges * q)
  denser <- is.na(edges[L]) || edges[L] >= edges[best] + max(passed_density * q, passed_edges)
  worse && denser
}

# Whether `criterion` ("ebic" or "bic") has clearly passed its minimum on a
# fit, for both the curve it chooses on and the strictest extended BIC that
# sets its cost.
criterion_settled <- function(fit, criterion) {
  curves <- information_curve(fit, criterion)
  q <- length(fit$names)
  criterion_passed(curves$strict$score, fit$edges, q, strict_cost(fit$n, q)) &&
    criterion_passed(curves$curve$score, fit$edges, q, curves$cost)
}

# Stopping early saves the work of the values beyond the stop. Where they
# would cost less than this (in the units of penalty_costs(), about a
# second of fitting), the whole grid is fitted: the criterion curves of
# small networks wander most, and their values cost least.
early_stop_work <- 2^25

# Per value of a grid with these costs: whether the values beyond it cost
# enough to stop there.
worth_stopping <- function(costs) {
  rev(cumsum(rev(costs)) - rev(costs)) >= early_stop_work
}

# The stopping rule (see R/grid_walk.R) of `criterion` ("ebic" or "bic") on
# a grid with these `costs`, for a fit of which `meta` holds the fields other
# than the path: the path ends at the first value after the first `from`
# where the criterion has clearly passed its minimum and the rest of the
# grid is worth saving.
stop_past_minimum <- function(criterion, meta, costs, from = 0L) {
  checked <- from  # values judged already, on this walk's path
  function(path) {
    done <- fitted_count(path)
    if (done == 0) return(list(stop = NA_integer_, expected = NA_integer_, end = NA_integer_))
    fit <- c(path, meta)
    for (m in seq_len(done)[seq_len(done) > checked & worth_stopping(costs)[seq_len(done)]]) {
      if (criterion_settled(path_values(fit, seq_len(m)), criterion)) {
        return(list(stop = m, expected = m, end = m))
      }
    }
    checked <<- done
    expected <- if (done < length(costs)) expected_end(fit, criterion, costs) else done
    list(stop = NA_integer_, expected = expected, end = known_end(fit, criterion, expected))
  }
}

# The last value a walk that has not stopped yet is expected to fit: for a
# criterion, the first value not fitted yet, past its minimum so far, where
# the network would hold enough edges to show it passed, its edges judged
# from the pairs whose correlation exceeds each value; NA when no such value
# is in sight.
expected_end <- function(fit, criterion, costs) {
  L <- length(costs)
  score <- information_curve(fit, criterion)$curve$score
  if (all(is.na(score))) return(NA_integer_)
  best <- which.min(score)
  q <- length(fit$names)
  done <- length(fit$lambda)
  pairs <- costs / q - q
  edges <- fit$edges[done] * (pairs + 1) / (pairs[done] + 1)
  enough <- which(seq_len(L) > done & seq_len(L) >= best + passed_rises &
                    edges >= fit$edges[best] + max(passed_density * q, passed_edges))
  if (length(enough)) enough[1] else NA_integer_
}

# The value a walk is known to end at: the value it is `expected` to end at
# once the criterion has risen past its lowest value so far. While the
# criterion still falls at the last value fitted, its minimum lies further
# down, and the end is not known yet (NA).
known_end <- function(fit, criterion, expected) {
  if (is.na(expected)) return(NA_integer_)
  score <- information_curve(fit, criterion)$curve$score
  if (all(is.na(score)) || which.min(score) == length(score)) return(NA_integer_)
  expected
}

# A fit with its path extended down its grid until `criterion` ("ebic" or
# "bic") has clearly passed its minimum, or to the grid's end.
extend_fit <- function(fit, criterion) {
  m <- fitted_count(fit)
  if (m == length(fit$grid)) return(fit)
  if (worth_stopping(fit$grid_work)[m] && criterion_settled(fit, criterion)) return(fit)
  rule <- stop_past_minimum(criterion, fit_meta(fit), fit$grid_work, from = m)
  extend_path(fit, rule, list(stop = "criterion", criterion = criterion))
}
