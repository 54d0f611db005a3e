# How far down its grid of penalty values a path is fitted. The cost of a
# penalty value grows with the density of its network, and a selection needs
# only the networks up to a little past its choice: on gene expression with
# fewer samples than genes, the values beyond twice the chosen edges took
# 85 to 97% of a whole default fit. So by default the grid is fitted from the
# empty network down and stops once the extended BIC, the default criterion,
# has clearly passed its minimum; a criterion that needs more of the grid
# fits more of it (extend_fit()). Which values are fitted never changes their
# numbers: each penalty value is an independent fit.

# A criterion has clearly passed its minimum when its last `passed_rises`
# values all score worse than the minimum (or cannot be scored), the last by
# at least what `passed_rise_edges` q more edges cost (a rise that rounding
# and flat stretches do not make), and the network at the end holds at least
# max(q / 2, `passed_edges`) more edges than the one at the minimum (one more
# partner per variable on average). With a few variables, and for BIC with
# fewer observations than variables, criterion curves wander across flat
# stretches with several local minima (`USJudgeRatings`: a minimum at 13
# edges, the lowest at 24 of 66 pairs); the absolute margin keeps their
# whole grid, which is cheap. Without the rise in score, or with a margin of
# 20 edges, the extended BIC or BIC stopped at a local minimum on 1 to 17 of
# some 1100 curves (the draws of the selection benchmark, simulated networks
# of 20 to 160 variables from 40 to 200 observations, gene expression, and
# `swiss`, `USJudgeRatings` and `MASS::Boston`); with these settings on
# none (bench/selection_agreement.R checks more data).
passed_rises <- 2L
passed_rise_edges <- 0.05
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
  denser <- is.na(edges[L]) || edges[L] >= edges[best] + max(q / 2, passed_edges)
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

# Fits `grid` on from the penalty values `path` already holds (NULL for
# none), largest penalty first, until `settled(fit)` holds for a fit made of
# `meta` and the path so far while the rest of the grid is worth saving, or
# the grid ends. `settled` NULL fits the whole grid. The path returned ends
# at the first value where the stop holds, whatever values were fitted with
# it: it does not depend on the plan or on how the values were grouped.
walk_down_grid <- function(problem, grid, path = NULL, settled = NULL, meta = list(),
                           costs = penalty_costs(grid, problem$C0)) {
  progress <- progressr::progressor(steps = length(grid) - length(path$lambda))
  on.exit(progress(type = "finish"))
  while (length(path$lambda) < length(grid)) {
    done <- length(path$lambda)
    wave <- if (is.null(settled)) seq(done + 1, length(grid)) else next_wave(done, costs)
    path <- bind_paths(path, fit_path_part(problem, grid[wave], costs[wave], progress))
    if (is.null(settled)) next
    for (m in wave[worth_stopping(costs)[wave]]) {
      prefix <- path_values(path, seq_len(m))
      if (settled(c(prefix, meta))) return(prefix)
    }
  }
  path
}

# Values below this work (in the units of penalty_costs(), some 20 to 70 ms
# of fitting) are fitted together in one wave: the path is scored after every
# wave, and on small networks that would cost more than their fits.
cheap_wave_work <- 2^20

# The next penalty values to fit after the first `done`: those that together
# cost less than a cheap wave, or one per worker when they run in parallel
# (work below the floor of a future stays in the calling session anyway), or
# else one. A worker that fits a value the path then stops before has cost
# nothing but its share of the wave's time.
next_wave <- function(done, costs, workers = parallel_workers()) {
  ahead <- costs[seq(done + 1, length(costs))]
  budget <- if (workers > 1) future_work_floor else cheap_wave_work
  size <- max(1L, sum(cumsum(ahead) < budget), if (workers > 1) workers)
  seq(done + 1, min(length(costs), done + size))
}

# Workers of the current future plan; 1 under a sequential plan.
parallel_workers <- function() {
  if (inherits(future::plan(), "sequential")) return(1L)
  as.integer(future::nbrOfWorkers())
}

# Per value of a grid with these costs: whether the values beyond it cost
# enough to stop there.
worth_stopping <- function(costs) {
  rev(cumsum(rev(costs)) - rev(costs)) >= early_stop_work
}

# A fit with its path extended down its grid until `criterion` ("ebic" or
# "bic") has clearly passed its minimum, or to the grid's end. The
# cross-products are recomputed from the data for it. Warnings about the
# values fitted now are given as zelvora() gives them.
extend_fit <- function(fit, criterion) {
  m <- fitted_count(fit)
  if (m == length(fit$grid)) return(fit)
  if (worth_stopping(fit$grid_work)[m] && criterion_settled(fit, criterion)) return(fit)
  settled <- function(f) criterion_settled(f, criterion)
  extend_path(fit, settled, list(stop = "criterion", criterion = criterion))
}

# A fit with its path extended to at least the first `m` values of its grid.
extend_fit_to <- function(fit, m) {
  if (fitted_count(fit) >= m) return(fit)
  settled <- function(f) length(f$lambda) >= m
  extend_path(fit, settled, list(stop = "values", criterion = NULL))
}

extend_path <- function(fit, settled, why) {
  before <- fitted_count(fit)
  meta <- fit[setdiff(names(fit), path_fields)]
  path <- walk_down_grid(fit_problem(fit), fit$grid, fit[path_fields], settled, meta,
                         fit$grid_work)
  added <- seq(before + 1, length(path$lambda))
  warn_fit_problems(path_values(path, added), fit$n, fit$control)
  fit[path_fields] <- path[path_fields]
  fit$extent <- path_extent(fit, if (length(path$lambda) == length(fit$grid)) NULL else why)
  fit
}

# What the routine needs to fit further values of a fit's grid.
fit_problem <- function(fit) {
  list(C0 = fit_cross_products(fit), n = fit$n, f_type = weight_codes[[fit$weight]],
       control = fit$control, names = fit$names)
}

fitted_count <- function(fit) length(fit$lambda)

# How far the path of a fit reaches and why it stopped there: `fitted` of
# `planned` values of the grid; `stop` NULL when the whole grid is fitted,
# otherwise "criterion" (the extended BIC, or the `criterion` that extended
# it, passed its minimum) or "values" (extended to a criterion's choice).
path_extent <- function(fit, why = NULL) {
  c(list(fitted = fitted_count(fit), planned = length(fit$grid)), why)
}

# The extent in words, for print() and summary().
extent_text <- function(fit) {
  e <- fit$extent
  if (is.null(e$stop)) return(NULL)
  what <- paste0("Fitted ", e$fitted, " of ", e$planned, " penalty values, down to ",
                 format_lambda(min(fit$lambda)))
  why <- if (identical(e$stop, "criterion")) {
    curve <- information_curve(fit, e$criterion)$curve
    best <- which.min(curve$score)
    paste0(": the ", criterion_name(e$criterion), " passed its minimum at value ", best,
           " (", curve$edges[best], " edges)")
  } else {
    ": as far as a selection needed"
  }
  paste0(what, why, ". `zelvora_select()` fits further values when a criterion needs them; ",
         "`whole_path = TRUE` fits them all.")
}
