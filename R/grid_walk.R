# Walking down a grid of penalty values. The cost of a penalty value grows
# with the density of its network, and a selection needs only the networks
# up to a little past its choice, so a path is fitted from the empty network
# down until a stopping rule says it is long enough. Which values are fitted
# never changes their numbers: each penalty value is an independent fit.
#
# A stopping rule is a function of the path fitted so far (NULL before the
# first value) that returns list(stop, expected, end): `stop`, the number of
# values the path keeps once it is long enough (NA to go on); `expected`,
# the value the walk is expected to reach at least, and `end`, the value it
# is known to end at (NA where not known), which the waves (R/waves.R) and
# the progress clock use; `fixed` is TRUE where the end is fixed before the
# walk starts. stop_at_value() is the rule of a fixed extent; the
# criteria's rules sit beside them (stop_past_minimum() in R/ebic.R).

# Fits `grid` on from the penalty values `path` already holds (NULL for
# none), largest penalty first, until `rule` stops it. Under a criterion's
# rule the values go in waves, one value per worker of the future plan where
# a value is worth a worker; a fixed extent goes in one call of the parallel
# layer, which balances its values over the workers. The path returned does
# not depend on the plan or on how the values were grouped. Progress says how
# far the walk is and about how long it will take, and ends at its last step
# when the rule stops the walk early.
walk_down_grid <- function(problem, grid, path = NULL, rule = stop_at_value(length(grid)),
                           costs = penalty_costs(grid, problem$C0)) {
  L <- length(grid)
  progress <- progressr::progressor(steps = L - fitted_count(path))
  on.exit(progress(type = "finish"))
  problem$shared <- share_with_workers(problem$C0)
  problem$max_futures <- parallel_memory_limit(nrow(problem$C0), problem$n)
  workers <- min(parallel_workers(), problem$max_futures)
  clock <- walk_clock(costs, fitted_count(path))
  sight <- rule(path)
  session_rate <- NA_real_
  while (is.na(sight$stop) && fitted_count(path) < L) {
    done <- fitted_count(path)
    wave <- if (isTRUE(sight$fixed)) {
      list(values = seq(done + 1, sight$end), futures = TRUE)
    } else {
      next_wave(done, costs, nrow(problem$C0), workers, sight$end, sight$expected, session_rate)
    }
    if (wave$futures && !isTRUE(sight$fixed) && streams_can_stop() &&
        slower_than_future(costs[done + 1], nrow(problem$C0), session_rate)) {
      # From here on every worker fits the next value not handed out yet,
      # and the values past the stop are abandoned: a wave would wait for
      # its densest value (bench/results/wave-replay-2027-01-04.md). Values
      # that take less time than a future costs go in waves, which group
      # them into fewer futures.
      take <- function(fits) {
        value <- fitted_count(path) + 1
        path <<- bind_paths(path, finish_stretch(problem, fits, grid[value]))
        sight <<- rule(path)
        progress(message = clock(path, sight$expected), amount = 0)
        !is.na(sight$stop)
      }
      future_stream(seq(done + 1, L), "fit_penalty_chunk", lambda = grid, C0 = problem$shared,
                    n = problem$n, weight = problem$weight, control = problem$control,
                    progress = progress, take = take, cost = costs[seq(done + 1, L)],
                    max_futures = problem$max_futures)
      break
    }
    stretch_problem <- problem
    if (!wave$futures) stretch_problem$max_futures <- 0
    started <- proc.time()[["elapsed"]]
    path <- bind_paths(path, fit_stretch(stretch_problem, grid[wave$values], costs[wave$values],
                                         progress))
    if (!wave$futures) {
      rate <- (proc.time()[["elapsed"]] - started) / sum(costs[wave$values])
      session_rate <- min(session_rate, rate, na.rm = TRUE)
    }
    sight <- rule(path)
    progress(message = clock(path, sight$expected), amount = 0)
  }
  # The values of the grid the walk did not fit complete the progress.
  progress(amount = L - fitted_count(path))
  if (is.na(sight$stop)) path else path_values(path, seq_len(sight$stop))
}

# The stopping rule of a fixed extent: the first `values` values of the grid.
stop_at_value <- function(values) {
  function(path) {
    list(stop = if (fitted_count(path) >= values) values else NA_integer_,
         expected = values, end = values, fixed = TRUE)
  }
}

# A function of the path fitted so far and the value it is expected to end
# at (NA where that is not known yet), that tells in words how far the walk
# is and, where the end is known, about how long the rest will take at the
# rate of fitting so far (time per unit of estimated work). Under the
# sequential plan an interrupt waits for the round of the value being
# fitted, so where the next value is expected to take longer than
# `slow_interrupt_seconds` the message says so, last.
walk_clock <- function(costs, done_before, start = proc.time()[["elapsed"]]) {
  sequential <- inherits(future::plan(), "sequential")
  function(path, expected) {
    done <- length(path$lambda)
    seconds <- proc.time()[["elapsed"]] - start
    rate <- seconds / sum(costs[seq(done_before + 1, done)])
    where <- paste0("penalty value ", done, " of ", length(costs), " (", path$edges[done],
                    " edges)")
    if (sequential && done < length(costs) && costs[done + 1] * rate > slow_interrupt_seconds) {
      where <- paste0(where, "; Ctrl-C takes effect only at the end of a round ",
                      "(a multisession plan makes it prompt)")
    }
    if (is.na(expected)) return(where)
    left <- if (expected > done) sum(costs[seq(done + 1, expected)]) * rate else 0
    # The time left first: progress bars cut a long message at the width
    # of the console (cli's at some 40 characters in an 80-column one).
    paste0("about ", format_seconds(left), " left, ", where)
  }
}

slow_interrupt_seconds <- 10

format_seconds <- function(seconds) {
  if (seconds < 60) return(paste(format(signif(seconds, 2)), "s"))
  if (seconds < 3600) return(paste(round(seconds / 60, 1), "min"))
  paste(round(seconds / 3600, 1), "h")
}

# A fit with its path extended to at least the first `m` values of its grid.
extend_fit_to <- function(fit, m) {
  if (fitted_count(fit) >= m) return(fit)
  extend_path(fit, stop_at_value(m), list(stop = "values", criterion = NULL))
}

# A fit with its path extended down its grid until `rule` stops it, `why`
# being the extent recorded where the grid is not fitted whole. The
# cross-products are recomputed from the data for it. Warnings about the
# values fitted now are given as zelvora() gives them.
extend_path <- function(fit, rule, why) {
  before <- fitted_count(fit)
  path <- walk_down_grid(fit_problem(fit), fit$grid, fit[path_fields], rule, fit$grid_work)
  added <- seq(before + 1, length(path$lambda))
  warn_fit_problems(path_values(path, added), fit$n, fit$control)
  new_zelvora_fit(path, fit, why)
}

# What the routine needs to fit further values of a fit's grid.
fit_problem <- function(fit) {
  list(C0 = fit_cross_products(fit), n = fit$n, weight = fit$weight,
       control = fit$control, names = fit$names)
}

# The fields of a fit other than its path, which the criteria read.
fit_meta <- function(fit) fit[setdiff(names(fit), path_fields)]

fitted_count <- function(fit) length(fit$lambda)

# How far the path of a fit reaches and why it stopped there: `fitted` of
# `planned` values of the grid; `stop` NULL when the whole grid is fitted,
# otherwise "criterion" (the extended BIC, or the `criterion` that extended
# it, passed its minimum) or "values" (extended to a criterion's choice).
# print.R words it (extent_text()).
path_extent <- function(fit, why = NULL) {
  c(list(fitted = fitted_count(fit), planned = length(fit$grid)), why)
}
