# Replays the default walk down the grid under parallel plans from the times
# of its penalty values, fitted one by one, to see how the package's waves
# (R/waves.R: next_wave()) and its stopping rule (R/ebic.R:
# stop_past_minimum()) spend the wall time with 1, 4 and 8 workers, without
# starting any. A wave of futures is taken to last as long as its densest
# value plus a fixed overhead per wave; values in the session add up. The
# replay stops where the walk stops. Use it to judge a change to the wave
# rules or the stopping rule on data whose per-value costs differ (gene
# expression, hub and scale-free networks) before timing it for real.
#
#   Rscript bench/wave_replay.R
#
# Each value is fitted alone in this process and kept in BENCH_CACHE, so
# that the values of a large set can be fitted in several processes at once
# (BENCH_VALUES="9:9" in each; their times then share the machine, which the
# table's load average shows) and replayed afterwards.
#
# Environment [defaults]:
#   BENCH_SETS      ["ALL,bladder,stock,hub,scale-free"]
#   BENCH_GENES     genes of the expression sets ["1000"]
#   BENCH_SIM_Q     variables of the simulated sets ["4000"]
#   BENCH_VALUES    values of the grid to fit, "first:last" [1 to the
#                   default walk's end plus BENCH_EXTRA]
#   BENCH_EXTRA     values fitted past the end, for the criterion beyond [1]
#   BENCH_CACHE     directory of the fitted values [tempdir()]
#   BENCH_FIT_ONLY  "1": fit the values and stop
#   BENCH_CACHED    "1": fit nothing, replay the values in the cache
#   BENCH_PROBES    fractions f of the log-step below a value at which a
#                   look-ahead between it and the next value is fitted
#                   ["0.25,0.5,0.75"]
#   BENCH_CAPS      caps on the coordinate-descent sweeps with which the
#                   next value is also fitted as a look-ahead [none]
#   BENCH_PROBE_AT  the value below which the look-aheads are fitted [the
#                   extended BIC's choice on the values fitted]
#   BENCH_OVERHEAD  seconds a wave of futures costs on top of its densest
#                   value [the package's future_overhead_seconds(q)]
#   BENCH_OUT       [bench/results/wave-replay-DATE.md]
suppressPackageStartupMessages(library(Zelvora))
source("bench/real_sets.R")
source("bench/settings.R")
ns <- asNamespace("Zelvora")

sets <- env_list("BENCH_SETS", "ALL,bladder,stock,hub,scale-free")
genes <- env_list("BENCH_GENES", "1000", as.integer)
sim_q <- env_list("BENCH_SIM_Q", "4000", as.integer)
values <- Sys.getenv("BENCH_VALUES")
extra <- as.integer(Sys.getenv("BENCH_EXTRA", "1"))
cache <- Sys.getenv("BENCH_CACHE", tempdir())
fit_only <- identical(Sys.getenv("BENCH_FIT_ONLY"), "1")
cached_only <- identical(Sys.getenv("BENCH_CACHED"), "1")
probes <- env_list("BENCH_PROBES", "0.25,0.5,0.75", as.numeric)
caps <- env_list("BENCH_CAPS", "", as.integer)
probe_at <- as.integer(Sys.getenv("BENCH_PROBE_AT", NA))
out_file <- Sys.getenv("BENCH_OUT", file.path("bench/results",
                                              sprintf("wave-replay-%s.md", Sys.Date())))
overhead_seconds <- function(q) {
  given <- Sys.getenv("BENCH_OVERHEAD")
  if (nzchar(given)) as.numeric(given) else ns$future_overhead_seconds(q)
}

# The default grid of `x` and what fitting it needs, as zelvora() makes them.
grid_problem <- function(x) {
  input <- ns$prepare_input(x, NULL, TRUE, "none", "fail")
  control <- ns$fit_control(1e-6, 2, 1000)
  q <- ncol(x)
  grid <- ns$penalty_values(NULL, 30, ns$default_min_ratio(input$n, q), input, "degree", control)
  list(problem = list(C0 = input$C0, n = input$n, weight = "degree", control = control,
                      names = input$names),
       grid = grid, costs = ns$penalty_costs(grid, profile = input$profile),
       meta = list(n = input$n, names = input$names))
}

# Fits penalty value `lambda` of `problem` alone into `file`, with its time
# and the fields of `about`, unless the file is there already.
fit_into <- function(problem, lambda, file, about = list()) {
  if (file.exists(file)) return(invisible())
  seconds <- system.time(part <- ns$fit_stretch(problem, lambda))[["elapsed"]]
  saveRDS(c(list(part = part, seconds = seconds), about), file)
}

# Fits the values `which` of a set alone, each kept in `dir` with its time
# (read back by cached_values() in bench/settings.R).
fit_values <- function(gp, which, dir) {
  for (m in which) fit_into(gp$problem, gp$grid[m], file.path(dir, sprintf("value-%02d.rds", m)))
}

# The penalty value a fraction `f` of the log-step from value `k` of the
# grid down to value k + 1.
probe_lambda <- function(grid, k, f) exp(log(grid[k]) + f * (log(grid[k + 1]) - log(grid[k])))

# Fits the look-aheads at fractions `fractions` below value `k`, each kept
# in `dir` with its time.
fit_probes <- function(gp, k, fractions, dir) {
  for (f in fractions) {
    fit_into(gp$problem, probe_lambda(gp$grid, k, f),
             file.path(dir, sprintf("probe-%02d-%s.rds", k, format(f))), list(k = k, f = f))
  }
}

# Fits the value after value `k` with each cap of `caps` on the sweeps of
# the coordinate descent, as look-aheads kept in `dir` with their times.
fit_capped <- function(gp, k, caps, dir) {
  for (cap in caps) {
    problem <- gp$problem
    problem$control$max_cd_iter <- cap
    fit_into(problem, gp$grid[k + 1], file.path(dir, sprintf("probe-%02d-cap%d.rds", k, cap)),
             list(k = k, f = 1, cap = cap))
  }
}

# Wall time of the walk with `workers`, its waves of futures and where it
# ended, as walk_down_grid() schedules it (`stream = FALSE`: in waves only,
# as under plans whose workers cannot be stopped); NA if it needs values not
# fitted.
#
# With `probe` (a look-ahead of probe_summary()), the walk also fits the
# look-ahead once it has fitted the value `probe$after` below which it lies,
# and stops there if the look-ahead confirms that value as the minimum;
# otherwise it goes on as without it. In the session the look-ahead's time
# adds up; on workers it is handed out right after that value (`mode =
# "beside"`, as if the walk knew where the minimum lies) or once that
# value's result is in (`"after"`), or a look-ahead goes beside every value
# streamed (`"every"`), the others taken to cost other_probe_seconds() and
# not to stop the walk.
replay <- function(gp, timed, workers, stream = TRUE, probe = NULL, mode = "beside") {
  base_rule <- ns$stop_past_minimum("ebic", gp$meta, gp$costs)
  rule <- probe_rule(base_rule, probe)
  q <- length(gp$meta$names)
  overhead <- overhead_seconds(q)
  path <- NULL
  seconds <- 0
  rate <- NA_real_
  waves <- character(0)
  sight <- rule(NULL)
  # A walk whose rule does not stop it ends at the end of the grid.
  while (is.na(sight$stop) && ns$fitted_count(path) < length(gp$grid)) {
    done <- ns$fitted_count(path)
    wave <- ns$next_wave(done, gp$costs, q, workers, sight$end, sight$expected, rate)
    if (max(wave$values) > length(timed$seconds)) {
      return(list(seconds = NA_real_, waves = "past the values fitted", end = NA))
    }
    times <- timed$seconds[wave$values]
    if (wave$futures && stream) {
      walk <- replay_stream(timed, base_rule, path, workers, overhead, probe, mode)
      waves <- c(waves, sprintf("stream from %d", done + 1))
      return(list(seconds = seconds + walk$seconds, waves = paste(waves, collapse = " "),
                  end = walk$end))
    }
    if (wave$futures) {
      seconds <- seconds + max(times) + overhead
      waves <- c(waves, sprintf("%d-%d", min(wave$values), max(wave$values)))
    } else {
      seconds <- seconds + sum(times)
      rate <- min(rate, sum(times) / sum(gp$costs[wave$values]), na.rm = TRUE)
    }
    if (!is.null(probe) && probe$after %in% wave$values) seconds <- seconds + probe$seconds
    path <- ns$path_values(timed$path, seq_len(max(wave$values)))
    sight <- rule(path)
  }
  end <- if (is.na(sight$stop)) ns$fitted_count(path) else sight$stop
  list(seconds = seconds, waves = paste(waves, collapse = " "), end = end)
}

# The rest of the walk as a stream: every worker takes the next value not
# handed out yet, and the results are taken in order until the rule stops.
# A look-ahead (see replay()) handed out beside its value takes the next
# worker; one handed out after takes the worker of its value. Its result
# stops the walk if it comes before the next value's does.
replay_stream <- function(timed, rule, path, workers, overhead, probe = NULL, mode = "beside") {
  first <- ns$fitted_count(path) + 1
  free <- rep(0, workers)
  finish <- numeric(0)
  probe_finish <- Inf
  hand_out <- function(seconds) {
    w <- which.min(free)
    free[w] <<- free[w] + seconds + overhead
    free[w]
  }
  for (m in seq(first, length(timed$seconds))) {
    finish[m] <- max(hand_out(timed$seconds[m]), finish[m - 1], na.rm = TRUE)
    if (!is.null(probe) && mode == "every" && m != probe$after && m < length(timed$seconds)) {
      hand_out(other_probe_seconds(timed$seconds, m, probe))
    }
    if (!is.null(probe) && m == probe$after) {
      probe_finish <- if (mode != "after") hand_out(probe$seconds) else {
        finish[m] + probe$seconds + overhead
      }
      probe_finish <- max(probe_finish, finish[m])
    }
    path <- ns$path_values(timed$path, seq_len(m))
    stop <- rule(path)$stop
    if (!is.na(stop)) {
      if (!is.null(probe) && stop == probe$after + 1 && probe$confirms) {
        return(list(seconds = min(finish[m], probe_finish), end = stop))
      }
      return(list(seconds = finish[m], end = stop))
    }
  }
  list(seconds = NA_real_, end = NA)
}

# The time of a look-ahead below value `m` of the kind of `probe`, where
# only `probe` was measured: the geometric mean of the times around it, or
# for a capped fit of the value after `m`, that value's time in the measured
# look-ahead's ratio to the exact fit.
other_probe_seconds <- function(seconds, m, probe) {
  if (is.na(probe$cap)) return(sqrt(seconds[m] * seconds[m + 1]))
  seconds[m + 1] * probe$seconds / seconds[probe$after + 1]
}

# A stopping rule that, with a look-ahead that confirms its value as the
# minimum, stops there once that value is fitted in the session; otherwise
# `rule` itself.
probe_rule <- function(rule, probe) {
  if (is.null(probe) || !probe$confirms) return(rule)
  function(path) {
    if (ns$fitted_count(path) >= probe$after) return(list(stop = probe$after))
    rule(path)
  }
}

# The look-aheads cached for a set: per fraction of the step or sweep cap
# (`cap`, NA for an exact fit), the value it lies below (`after`), its
# penalty, edges, time, the Jaccard index of its support with the next
# value's exact one (for capped fits of that value), its extended BIC
# against the minimum of the values up to `after`, and whether the walk's
# test would take it as the criterion passing its minimum.
probe_summary <- function(dir, timed, meta) {
  lapply(list.files(dir, "^probe-", full.names = TRUE), function(file) {
    p <- readRDS(file)
    path <- ns$bind_paths(ns$path_values(timed$path, seq_len(p$k)), p$part)
    fit <- c(path, meta)
    score <- ns$information_curve(fit, "ebic")$curve$score
    list(after = p$k, fraction = p$f, cap = if (is.null(p$cap)) NA_integer_ else p$cap,
         lambda = p$part$lambda,
         edges = p$part$edges, seconds = p$seconds,
         jaccard = if (is.null(p$cap)) NA_real_ else {
           support_jaccard(p$part$parcor[[1]], timed$path$parcor[[p$k + 1]])
         },
         above_min = score[p$k + 1] - min(score[seq_len(p$k)]),
         confirms = ns$criterion_settled(fit, "ebic"))
  })
}

# The Jaccard index of the supports of two sparse partial-correlation matrices.
support_jaccard <- function(a, b) {
  upper <- function(m) {
    entries <- Matrix::summary(Matrix::triu(as(m, "generalMatrix"), 1))
    entries$i + (entries$j - 1) * nrow(m)
  }
  a <- upper(a)
  b <- upper(b)
  length(intersect(a, b)) / length(union(a, b))
}

data <- real_sets(intersect(sets, c("stock", "ALL", "bladder")), genes)
for (graph in intersect(sets, c("hub", "scale-free"))) {
  for (q in sim_q) {
    data[[sprintf("%s q=%d", graph, q)]] <- zelvora_simulate(300, q, graph, seed = 1)$x
  }
}
per_value <- list()
probe_rows <- list()
rows <- lapply(names(data), function(name) {
  gp <- grid_problem(data[[name]])
  dir <- value_cache_dir(cache, name)
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  which <- if (nzchar(values)) {
    range <- as.integer(strsplit(values, ":")[[1]])
    range[1]:range[length(range)]
  }
  if (is.null(which) && !cached_only) {
    end <- length(suppressWarnings(zelvora(data[[name]]))$lambda)
    which <- seq_len(min(length(gp$grid), end + extra))
  }
  if (!cached_only) fit_values(gp, which, dir)
  timed <- cached_values(dir, ns)
  score <- ns$information_curve(c(timed$path, gp$meta), "ebic")$curve$score
  k <- if (is.na(probe_at)) which.min(score) else probe_at
  if (!cached_only && length(probes)) fit_probes(gp, k, probes, dir)
  if (!cached_only && length(caps)) fit_capped(gp, k, caps, dir)
  if (fit_only) return(NULL)
  per_value[[name]] <<- data.frame(data = name, value = seq_along(timed$seconds),
                                   edges = timed$path$edges,
                                   pair_updates = timed$path$total_iter,
                                   sweeps = round(timed$path$total_iter / choose(ncol(data[[name]]), 2)),
                                   cd_capped = timed$path$cd_capped,
                                   seconds = timed$seconds,
                                   ebic_above_min = round(score - min(score, na.rm = TRUE)))
  cols <- list(data = name, fitted = length(timed$seconds))
  for (workers in c(1, 4, 8)) {
    walk <- replay(gp, timed, workers)
    cols[[sprintf("end_%dw", workers)]] <- walk$end
    cols[[sprintf("seconds_%dw", workers)]] <- walk$seconds
    if (workers > 1) {
      cols[[sprintf("waves_only_%dw", workers)]] <- replay(gp, timed, workers, FALSE)$seconds
    }
  }
  for (probe in probe_summary(dir, timed, gp$meta)) {
    probe_rows[[length(probe_rows) + 1]] <<- data.frame(
      data = name, below = probe$after, fraction = probe$fraction, cap = probe$cap,
      lambda = probe$lambda, edges = probe$edges,
      edges_next = timed$path$edges[probe$after + 1], jaccard = probe$jaccard,
      seconds = probe$seconds, seconds_value = timed$seconds[probe$after],
      seconds_next = timed$seconds[probe$after + 1],
      ebic_above_min = round(probe$above_min), confirms = probe$confirms,
      seconds_1w = cols$seconds_1w, probe_1w = replay(gp, timed, 1, probe = probe)$seconds,
      seconds_8w = cols$seconds_8w,
      probe_beside_8w = replay(gp, timed, 8, probe = probe)$seconds,
      probe_after_8w = replay(gp, timed, 8, probe = probe, mode = "after")$seconds,
      probe_every_8w = replay(gp, timed, 8, probe = probe, mode = "every")$seconds)
  }
  as.data.frame(cols)
})
if (fit_only) quit(save = "no")
table <- do.call(rbind, rows)
numeric <- vapply(table, is.numeric, logical(1))
table[numeric] <- lapply(table[numeric], function(v) signif(v, 3))
values_table <- do.call(rbind, per_value)
values_table$seconds <- signif(values_table$seconds, 3)
say <- results_writer(out_file)
results_opening(say, "Waves of the default walk, replayed from per-value times",
                "bench/wave_replay.R",
                c("Each value of the default grid fitted alone (`seconds`, including the",
                  "refits the extended BIC scores; `sweeps`: its coordinate-descent sweeps",
                  "over all pairs, both outer iterations together; `cd_capped`: outer",
                  "iterations that hit the sweep cap, 1000); the walk replayed with the package's",
                  "waves and stopping rule under 1, 4 and 8 workers: the value it ends at",
                  "and its wall time, streamed to the workers once values are worth one",
                  "(`waves_only`: in waves, as under plans whose workers cannot be",
                  "stopped)."))
say(paste(knitr::kable(table, format = "pipe", row.names = FALSE), collapse = "\n"), "\n")
say(paste(knitr::kable(values_table, format = "pipe", row.names = FALSE), collapse = "\n"), "\n")
if (length(probe_rows)) {
  probes_table <- do.call(rbind, probe_rows)
  numeric <- vapply(probes_table, is.numeric, logical(1))
  probes_table[numeric] <- lapply(probes_table[numeric], function(v) signif(v, 4))
  say("Look-aheads between the choice (`below`) and the next value, a `fraction` of the ",
      "log-step down, or the next value itself fitted with a `cap` on the sweeps of each ",
      "outer iteration (`jaccard`: the Jaccard index of its support with the exact one): ",
      "their edges and time beside those of the choice and the next value, ",
      "their extended BIC above the minimum so far, whether the walk's test takes them as ",
      "the criterion passing its minimum, and the walk replayed with them: in one process ",
      "(`probe_1w`), and with 8 workers, the look-ahead handed out beside the choice ",
      "(`probe_beside_8w`), once the choice's result is in (`probe_after_8w`), or beside ",
      "every value streamed (`probe_every_8w`; those not measured taken to cost the ",
      "geometric mean of the values around them, capped ones the measured share of the ",
      "exact fit's time, and not to stop the walk).\n")
  say(paste(knitr::kable(probes_table, format = "pipe", row.names = FALSE), collapse = "\n"), "\n")
}
