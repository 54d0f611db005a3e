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
# at least what `passed_rise_edges` q more edges cost (more than rounding and
# flat stretches make), and the network at the end holds at least
# max(`passed_density` q, `passed_edges`) more edges than the one at the
# minimum. On the whole grids of simulated hub, scale-free, random and band
# networks (1000 and 2000 variables, 150 and 400 observations), gene
# expression and the draws of the selection benchmark, no curve of the
# extended BIC or BIC that passed these tests fell below its minimum again
# further down. With a few variables, and for BIC with fewer observations
# than variables, curves wander across flat stretches with several local
# minima (`USJudgeRatings`: a minimum at 13 edges, the lowest at 24 of 66
# pairs); those networks are cheap to fit and fitted whole (below).
passed_rises <- 2L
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

# Fits `grid` on from the penalty values `path` already holds (NULL for
# none), largest penalty first, `until`: NULL for the whole grid, a number of
# values, or a criterion ("ebic" or "bic") that must have clearly passed its
# minimum, on a fit made of `meta` and the path so far, where the rest of the
# grid is worth saving. The path returned ends at the first value where that
# holds, whatever values were fitted with it: it does not depend on the plan
# or on how the values were grouped. Progress says how far the walk is and
# about how long it will take.
walk_down_grid <- function(problem, grid, path = NULL, until = NULL, meta = list(),
                           costs = penalty_costs(grid, problem$C0)) {
  L <- length(grid)
  progress <- progressr::progressor(steps = L - length(path$lambda))
  on.exit(progress(type = "finish"))
  problem$shared <- share_with_workers(problem$C0)
  problem$max_futures <- parallel_memory_limit(nrow(problem$C0), problem$n)
  clock <- walk_clock(costs, length(path$lambda))
  expected <- end <- NA_integer_
  session_rate <- NA_real_
  while (length(path$lambda) < L) {
    done <- length(path$lambda)
    wave <- if (is.character(until)) {
      next_wave(done, costs, nrow(problem$C0), min(parallel_workers(), problem$max_futures), end,
                expected, session_rate)
    } else {
      list(values = seq(done + 1, until %||% L), futures = TRUE)
    }
    last <- wave$values
    part_problem <- problem
    if (!wave$futures) part_problem$max_futures <- 0
    started <- proc.time()[["elapsed"]]
    path <- bind_paths(path, fit_path_part(part_problem, grid[last], costs[last], progress))
    if (!wave$futures) {
      rate <- (proc.time()[["elapsed"]] - started) / sum(costs[last])
      session_rate <- min(session_rate, rate, na.rm = TRUE)
    }
    if (is.character(until)) {
      for (m in last[worth_stopping(costs)[last]]) {
        prefix <- path_values(path, seq_len(m))
        if (criterion_settled(c(prefix, meta), until)) return(prefix)
      }
    }
    if (length(path$lambda) >= (if (is.character(until)) L else until %||% L)) break
    expected <- expected_end(c(path, meta), until, costs)
    if (is.character(until)) end <- known_end(c(path, meta), until, expected)
    progress(message = clock(path, expected), amount = 0)
  }
  path
}

# A function of the path fitted so far and the value it is expected to end
# at (NA where that is not known yet), that tells in words how far the walk
# is and, where the end is known, about how long the rest will take at the
# rate of fitting so far (time per unit of estimated work).
walk_clock <- function(costs, done_before) {
  start <- proc.time()[["elapsed"]]
  function(path, expected) {
    done <- length(path$lambda)
    seconds <- proc.time()[["elapsed"]] - start
    rate <- seconds / sum(costs[seq(done_before + 1, done)])
    where <- paste0("penalty value ", done, " of ", length(costs), " (", path$edges[done],
                    " edges)")
    if (is.na(expected)) return(where)
    left <- if (expected > done) sum(costs[seq(done + 1, expected)]) * rate else 0
    # The time left first: progress bars cut a long message at the width
    # of the console (cli's at some 40 characters in an 80-column one).
    paste0("about ", format_seconds(left), " left, ", where)
  }
}

# The last value a walk is expected to fit: the end of the grid, the number
# of values asked for, or, for a criterion, the first value past its minimum
# so far where the network would hold enough edges to show it passed, its
# edges judged from the pairs whose correlation exceeds each value; NA when
# no such value is in sight.
expected_end <- function(fit, until, costs) {
  L <- length(costs)
  if (is.null(until)) return(L)
  if (!is.character(until)) return(until)
  score <- information_curve(fit, until)$curve$score
  if (all(is.na(score))) return(NA_integer_)
  best <- which.min(score)
  q <- length(fit$names)
  done <- length(fit$lambda)
  pairs <- costs / q - q
  edges <- fit$edges[done] * (pairs + 1) / (pairs[done] + 1)
  enough <- which(seq_len(L) >= best + passed_rises &
                    edges >= fit$edges[best] + max(passed_density * q, passed_edges))
  if (length(enough)) max(done, enough[1]) else NA_integer_
}

format_seconds <- function(seconds) {
  if (seconds < 60) return(paste(format(signif(seconds, 2)), "s"))
  if (seconds < 3600) return(paste(round(seconds / 60, 1), "min"))
  paste(round(seconds / 3600, 1), "h")
}

# Values below this work (in the units of penalty_costs(), some 20 to 70 ms
# of fitting) are fitted together in one wave: the path is scored after every
# wave, and on small networks that would cost more than their fits.
cheap_wave_work <- 2^20

# A value goes to a worker when its work is at least this many q^2 units: a
# worker first reads the q x q cross-products and maps fresh memory for the
# routine's arrays, which took 0.5 to 1.4 s at q = 4000 with four workers
# at once, as long as fitting a value of 5 q^2 units in the session.
future_value_q2 <- 8

# Seconds a future costs on a worker that is already set up: handing the
# work over, reading the cross-products (8 q^2 bytes) and sending the
# network back. Measured on four local multisession workers: 0.2 to 0.6 s
# at q = 2000 and 4000, 0.9 s at q = 10,000. A value whose fit in the
# session takes longer goes to a worker too, even when it costs fewer q^2
# units: at q = 10,000 on hub data the values before the last cost 1 to
# 7 q^2 units, 0.7 to 5 s each.
future_overhead_seconds <- function(q) 0.3 + 5.5e-9 * as.double(q)^2

# A wave of futures takes about as long as its densest value. While the end
# of the walk is not known, a wave gives every worker a value, but none
# estimated to cost more than this many times the wave's first value per
# worker. Cutting waves at the expected end left workers idle for two waves
# more on ALL and bladderbatch (1000 genes); whole waves of 8 on a
# scale-free network of 4000 variables reached values 20 times dearer than
# its end, and took 44 s against 13 s in one process (29 s with the bound).
# A wave of values that pay for a worker by their time only, where the
# network is still sparse, holds no value beyond the one the walk is
# expected to reach at least that costs more than this many times that
# value: there the estimated cost misses the jump in time as the network
# turns dense (hub data at q = 4000: the value past the end took 2.4 times
# the end for 1.16 times its cost; at q = 10,000, replayed from the times
# of its values, a wave of 5 would reach 2 values past the end at 20 and
# 30 s, against 16 s for the end). On
# dense values of gene expression the same bound cut waves short and
# fitted the values past the end together: bladderbatch at 2000 genes took
# 123 s with 8 workers against 87 s in one process. Affects speed only.
wave_cost_growth <- 2

# The next penalty values to fit after the first `done` of q variables, and
# whether they go to futures. Values worth a worker go one per worker, up to
# `end`, the value the walk is known to end at (NA while unknown), and within
# the cost bounds above, where `expected` is the value it is expected to
# reach at least (NA when not in sight); a wave of one value is fitted here,
# where it needs no worker to start. Other values are fitted here too, those
# that together cost less than a cheap wave at once, else one at a time.
next_wave <- function(done, costs, q, workers = parallel_workers(), end = NA, expected = NA,
                      seconds_per_unit = NA) {
  ahead <- seq(done + 1, length(costs))
  by_cost <- costs[done + 1] >= future_value_q2 * as.double(q)^2
  if (workers > 1 && (by_cost || slower_than_future(costs[done + 1], q, seconds_per_unit))) {
    size <- if (!is.na(end) && end > done) min(workers, end - done) else workers
    dearest <- wave_cost_growth * workers * costs[done + 1]
    if (!by_cost && !is.na(expected) && expected > done) {
      dearest <- min(dearest, wave_cost_growth * costs[min(expected, length(costs))])
    }
    size <- min(size, length(ahead), sum(costs[ahead] <= dearest))
    return(list(values = ahead[seq_len(size)], futures = size > 1))
  }
  size <- max(1L, sum(cumsum(costs[ahead]) < cheap_wave_work))
  list(values = ahead[seq_len(min(size, length(ahead)))], futures = FALSE)
}

# Whether a value of this `cost` would take longer to fit in the session
# than a future costs, at `seconds_per_unit`, the fastest rate at which the
# session has fitted values so far (NA before it has fitted any).
slower_than_future <- function(cost, q, seconds_per_unit = NA) {
  !is.na(seconds_per_unit) && cost * seconds_per_unit >= future_overhead_seconds(q)
}

# The value a walk is known to end at: the value it is `expected` to end at
# once the criterion has risen past its lowest value so far. While the
# criterion still falls at the last value fitted, its minimum lies further
# down, and the end is not known yet (NA).
known_end <- function(fit, until, expected) {
  if (is.na(expected)) return(NA_integer_)
  score <- information_curve(fit, until)$curve$score
  if (all(is.na(score)) || which.min(score) == length(score)) return(NA_integer_)
  expected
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
  extend_path(fit, criterion, list(stop = "criterion", criterion = criterion))
}

# A fit with its path extended to at least the first `m` values of its grid.
extend_fit_to <- function(fit, m) {
  if (fitted_count(fit) >= m) return(fit)
  extend_path(fit, m, list(stop = "values", criterion = NULL))
}

extend_path <- function(fit, until, why) {
  before <- fitted_count(fit)
  meta <- fit[setdiff(names(fit), path_fields)]
  path <- walk_down_grid(fit_problem(fit), fit$grid, fit[path_fields], until, meta,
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
