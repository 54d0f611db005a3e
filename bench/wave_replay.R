# Replays the default walk down the grid under parallel plans from the times
# of its penalty values, fitted one by one, to see how the package's waves
# (R/path_extent.R: next_wave(), known_end()) would spend the wall time with
# 4 and 8 workers, without starting any. A wave of futures is taken to last
# as long as its densest value plus a fixed overhead per wave; values in the
# session add up. The replay stops where the walk stops, so values past the
# end count only as far as a wave holds them. Use it to judge a change to the
# wave rules on data whose per-value costs differ (gene expression, hub and
# scale-free networks) before timing it for real.
#
#   Rscript bench/wave_replay.R
#
# Environment [defaults]:
#   BENCH_SETS      ["ALL,bladder,stock,hub,scale-free"]
#   BENCH_GENES     genes of the expression sets ["1000"]
#   BENCH_SIM_Q     variables of the simulated sets ["4000"]
#   BENCH_EXTRA     values fitted past the default fit's end [6]
#   BENCH_OVERHEAD  seconds a wave of futures costs on top of its densest
#                   value [the package's future_overhead_seconds(q)]
suppressPackageStartupMessages(library(Zelvora))
source("bench/real_sets.R")
source("bench/settings.R")
ns <- asNamespace("Zelvora")

sets <- env_list("BENCH_SETS", "ALL,bladder,stock,hub,scale-free")
genes <- env_list("BENCH_GENES", "1000", as.integer)
sim_q <- env_list("BENCH_SIM_Q", "4000", as.integer)
extra <- as.integer(Sys.getenv("BENCH_EXTRA", "6"))
overhead_seconds <- function(q) {
  given <- Sys.getenv("BENCH_OVERHEAD")
  if (nzchar(given)) as.numeric(given) else ns$future_overhead_seconds(q)
}

# The default fit, a fit of its grid a few values further, and the time of
# each of those values fitted alone.
value_times <- function(x) {
  fit <- suppressWarnings(zelvora(x))
  m <- min(length(fit$grid), length(fit$lambda) + extra)
  long <- suppressWarnings(zelvora(x, lambda = fit$grid[seq_len(m)]))
  C0 <- ns$prepare_input(x, NULL, TRUE, "none", "fail")$C0
  seconds <- vapply(long$lambda, function(l) {
    system.time(ns$fit_penalty(l, C0, long$n, ns$weight_codes[[long$weight]],
                               long$control))[["elapsed"]]
  }, numeric(1))
  list(long = long, meta = fit[setdiff(names(fit), ns$path_fields)], seconds = seconds,
       costs = fit$grid_work, q = ncol(x), end = length(fit$lambda))
}

# Wall time of the walk with `workers`, and its waves of futures.
# `timed = FALSE` replays the rule by cost alone: no session times, and no
# bound past the expected end.
replay <- function(p, workers, timed = TRUE) {
  overhead <- overhead_seconds(p$q)
  done <- 0
  seconds <- 0
  expected <- end <- NA_integer_
  rate <- NA_real_
  waves <- character(0)
  repeat {
    wave <- if (timed) ns$next_wave(done, p$costs, p$q, workers, end, expected, rate) else
      ns$next_wave(done, p$costs, p$q, workers, end)
    values <- wave$values[wave$values <= length(p$seconds)]
    if (!length(values)) return(list(seconds = NA_real_, waves = "past the values timed"))
    if (wave$futures) {
      seconds <- seconds + max(p$seconds[values]) + overhead
      waves <- c(waves, sprintf("%d-%d", min(values), max(values)))
    } else {
      seconds <- seconds + sum(p$seconds[values])
      rate <- min(rate, sum(p$seconds[values]) / sum(p$costs[values]), na.rm = TRUE)
    }
    done <- max(values)
    for (m in values[ns$worth_stopping(p$costs)[values]]) {
      prefix <- c(ns$path_values(p$long, seq_len(m)), p$meta)
      if (ns$criterion_settled(prefix, "ebic")) {
        return(list(seconds = seconds, waves = paste(waves, collapse = " ")))
      }
    }
    path <- c(ns$path_values(p$long, seq_len(done)), p$meta)
    expected <- ns$expected_end(path, "ebic", p$costs)
    end <- ns$known_end(path, "ebic", expected)
  }
}

data <- real_sets(intersect(sets, c("stock", "ALL", "bladder")), genes)
for (graph in intersect(sets, c("hub", "scale-free"))) {
  for (q in sim_q) {
    data[[sprintf("%s q=%d", graph, q)]] <- zelvora_simulate(300, q, graph, seed = 1)$x
  }
}
rows <- lapply(names(data), function(name) {
  p <- value_times(data[[name]])
  cols <- list(data = name, values = p$end, one_process = sum(p$seconds[seq_len(p$end)]))
  for (workers in c(4, 8)) {
    timed <- replay(p, workers)
    by_cost <- replay(p, workers, timed = FALSE)
    cols[[sprintf("workers_%d", workers)]] <- timed$seconds
    cols[[sprintf("waves_%d", workers)]] <- timed$waves
    cols[[sprintf("by_cost_%d", workers)]] <- by_cost$seconds
  }
  as.data.frame(cols)
})
table <- do.call(rbind, rows)
numeric <- vapply(table, is.numeric, logical(1))
table[numeric] <- lapply(table[numeric], function(v) signif(v, 3))
cat(knitr::kable(table, format = "pipe", row.names = FALSE), sep = "\n")
