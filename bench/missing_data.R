# Selections from data with values missing completely at random against
# those from the same draws complete: hub, scale-free and random networks of
# zelvora_simulate(), q = 50, 150 and 300 at n = 200 and 400, with 10, 20
# and 30 % of the values removed at random, `missing = "pairwise"` and
# `missing = "em"` and the default selection (extended BIC). Beside them, the
# complete data cut to as many rows as the pairwise fit counts (its `n`) and
# to as many as hold the values observed: what complete data of that size
# would choose; and the best F1 anywhere on each whole path.
#
#   Rscript bench/missing_data.R
#
# BENCH_SEEDS: seeds of the draws (default 1:3); BENCH_WORKERS: processes
# (default 4, at most 4); BENCH_OUT: results file (default
# bench/results/missing-data-DATE.md).
source("bench/settings.R")
seeds <- eval(parse(text = Sys.getenv("BENCH_SEEDS", "1:3")))
workers <- min(4L, as.integer(Sys.getenv("BENCH_WORKERS", "4")))
date <- format(Sys.time(), "%Y-%m-%d", tz = "UTC")
out <- Sys.getenv("BENCH_OUT", file.path("bench/results", sprintf("missing-data-%s.md", date)))
start_load <- load_average()

cases <- expand.grid(seed = seeds, missing = c(0.1, 0.2, 0.3),
                     graph = c("hub", "scale-free", "random"), q = c(50, 150, 300),
                     n = c(200, 400), stringsAsFactors = FALSE)
# The F1 each share of missing values may lose against the complete data.
allowed_loss <- c("0.1" = 0.05, "0.2" = 0.10, "0.3" = 0.15)

chosen <- function(x, sim, ...) {
  fit <- suppressWarnings(Zelvora::zelvora(x, ...))
  score <- Zelvora::zelvora_score(Zelvora::zelvora_select(fit), sim)
  list(f1 = score$f1, edges = score$edges, n = fit$n)
}

# The best F1 of any network along the whole grid: what no criterion can beat.
best_on_path <- function(x, sim, ...) {
  fit <- suppressWarnings(Zelvora::zelvora(x, whole_path = TRUE, ...))
  max(Zelvora::zelvora_score(fit, sim)$f1, na.rm = TRUE)
}

one_case <- function(seed, missing, graph, q, n) {
  sim <- Zelvora::zelvora_simulate(n, q, graph, seed = seed)
  complete <- chosen(sim$x, sim)
  set.seed(seed + 1000)
  holes <- sim$x
  holes[sample(length(holes), round(missing * length(holes)))] <- NA
  methods <- c("pairwise", "em")
  seconds <- numeric(2)
  fits <- lapply(seq_along(methods), function(i) {
    seconds[i] <<- system.time(got <- chosen(holes, sim, missing = methods[i]))[["elapsed"]]
    got
  })
  # As many complete rows as the pairwise fit counts, and as many as hold
  # the values observed.
  same_rows <- chosen(sim$x[seq_len(fits[[1]]$n), ], sim)
  same_values <- chosen(sim$x[seq_len(round((1 - missing) * n)), ], sim)
  best <- vapply(methods, function(m) best_on_path(holes, sim, missing = m), numeric(1))
  data.frame(method = methods, graph = graph, q = q, n = n, missing = missing, seed = seed,
             true_edges = sum(sim$graph != 0) / 2,
             f1_complete = complete$f1, f1_missing = sapply(fits, `[[`, "f1"),
             loss = complete$f1 - sapply(fits, `[[`, "f1"),
             edges_complete = complete$edges, edges_missing = sapply(fits, `[[`, "edges"),
             n_counted = sapply(fits, `[[`, "n"), f1_complete_n_pairwise = same_rows$f1,
             f1_complete_same_values = same_values$f1, best_f1_missing = best,
             best_f1_complete = best_on_path(sim$x, sim), seconds_missing = seconds)
}

future::plan(future::multisession, workers = workers)
rows <- future.apply::future_lapply(seq_len(nrow(cases)), function(i) {
  do.call(one_case, cases[i, ])
}, future.seed = TRUE, future.chunk.size = 1)
future::plan(future::sequential)
rows <- do.call(rbind, rows)
rows <- rows[order(rows$method, rows$n, rows$q, rows$graph, rows$missing, rows$seed), ]
rows$f1_holds <- rows$loss <= allowed_loss[as.character(rows$missing)]
rows$size_holds <- rows$edges_missing <= 2 * rows$true_edges &
  rows$edges_missing >= rows$true_edges / 2
rows$same_rows_loss <- rows$f1_complete - rows$f1_complete_n_pairwise
rows$same_values_loss <- rows$f1_complete - rows$f1_complete_same_values
rows$best_loss <- rows$best_f1_complete - rows$best_f1_missing

summary_rows <- aggregate(cbind(f1_holds, size_holds, loss, best_loss, same_rows_loss,
                                same_values_loss) ~ method + n + missing,
                          data = rows, FUN = mean)
names(summary_rows)[4:9] <- c("share_f1_holds", "share_size_holds", "mean_loss",
                              "mean_best_loss", "mean_loss_complete_n_pairwise",
                              "mean_loss_complete_same_values")
summary_rows <- summary_rows[order(summary_rows$method, summary_rows$n, summary_rows$missing), ]
by_size <- aggregate(cbind(loss, edges_missing / edges_complete) ~ method + n + q + missing,
                     data = rows, FUN = mean)
names(by_size)[6] <- "edges_against_complete"
by_size <- by_size[order(by_size$method, by_size$n, by_size$q, by_size$missing), ]

commit <- system("git rev-parse --short HEAD", intern = TRUE)
end_load <- load_average()
table_of <- function(d) knitr::kable(d, digits = 3)
dir.create(dirname(out), showWarnings = FALSE, recursive = TRUE)
writeLines(c(
  sprintf("# Selections with missing values (%s)", format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")),
  "",
  sprintf("`%s`, commit %s, %d workers, load average %s at the start, %s at the end.",
          bench_command("bench/missing_data.R"), commit, workers, start_load, end_load),
  "",
  paste("Values missing completely at random, fitted with `missing = \"pairwise\"` and",
        "`missing = \"em\"` (`method`) and chosen by the default criterion (extended BIC),",
        "against the complete data of the same draw.",
        "`loss`: F1 of the complete data minus F1 with missing values; `f1_holds`: the loss is",
        "within 0.05, 0.10 and 0.15 at 10, 20 and 30 % missing; `size_holds`: the chosen network",
        "holds between half and twice the true edges. `n_counted`: the observations the fit",
        "counts (pairwise: the rows a pair of variables has in common, on average; em: the",
        "geometric mean of the rows and of a variable's observed values, on average);",
        "`f1_complete_n_pairwise`: the complete",
        "data cut to as many rows as the pairwise fit counts, and `mean_loss_complete_n_pairwise`",
        "its loss: what is lost with the information, whatever the method;",
        "`f1_complete_same_values` and `mean_loss_complete_same_values`: the same with as many",
        "complete rows as hold the number of values observed, (1 - missing) n.",
        "`best_f1_missing`, `best_f1_complete`: the best F1 of any network on the whole grid,",
        "and `mean_best_loss` the mean of their difference: the loss no criterion can avoid.",
        "`edges_against_complete`: the chosen edges over those chosen on the complete data."),
  "",
  "## Share of draws where the targets hold, and mean losses",
  "", table_of(summary_rows), "",
  "## Mean loss and chosen edges against the complete data's, by size",
  "", table_of(by_size), "",
  "## Every draw",
  "", table_of(rows[setdiff(names(rows), c("same_rows_loss", "same_values_loss",
                                             "best_loss"))])), out)
cat(readLines(out), sep = "\n")
