# Whole-path timing on real data: Zelvora at each outer-iteration cap in
# BENCH_OUTER against huge's glasso core (huge.glasso, what
# huge(method = "glasso") runs), glasso::glassopath and huge's neighbourhood
# selection (huge.mb), on stock returns and gene expression (bench/real_sets.R).
# 20 penalty values per method, each method's grid end calibrated so that its
# densest value has about 2 q edges; median of BENCH_REPS consecutive runs in
# one process, then Zelvora under future multisession plans with each number
# of workers in BENCH_WORKERS. Per Zelvora fit it also records the penalty
# values that stop at the outer cap, the pair updates and the time of each
# value fitted on its own. The markdown table goes to stdout and to
# bench/results/real-data-DATE.md.
#
# Run from the package root with the package installed (make bench-real does
# both). Environment (defaults in brackets):
#   BENCH_OUTER        outer-iteration caps of Zelvora ["20,2"]
#   BENCH_WEIGHT, BENCH_TOL, BENCH_CD_ITER: see bench/settings.R
#   BENCH_SETS         data: stock, ALL, bladder ["stock,ALL,bladder"]
#   BENCH_GENES        most variable genes of each expression set ["500,1000"];
#                      2000 is much longer (Zelvora at cap 20 on the
#                      bladder set: 29 s per path at 500 genes, 134 s at 1000)
#   BENCH_REPS         timed runs per method [3]
#   BENCH_SLOW_S       a method whose first run takes longer is timed once [60]
#   BENCH_GLASSO_MAX_Q glassopath and huge.glasso only up to this q [1000]
#   BENCH_WORKERS      workers of the parallel rows ["4,8"]
#   BENCH_OUT          output file [bench/results/real-data-DATE.md]
suppressPackageStartupMessages({
  library(Zelvora)
  library(glasso)
  library(huge)
})
source("bench/peers.R")
source("bench/real_sets.R")
source("bench/settings.R")

caps <- env_list("BENCH_OUTER", "20,2", as.integer)
settings <- zelvora_settings()
sets <- env_list("BENCH_SETS", "stock,ALL,bladder")
genes <- env_list("BENCH_GENES", "500,1000", as.integer)
reps <- as.integer(Sys.getenv("BENCH_REPS", "3"))
slow <- as.numeric(Sys.getenv("BENCH_SLOW_S", "60"))
glasso_max_q <- as.integer(Sys.getenv("BENCH_GLASSO_MAX_Q", "1000"))
workers <- env_list("BENCH_WORKERS", "4,8", as.integer)
nlambda <- 20L
out_file <- Sys.getenv("BENCH_OUT", file.path("bench/results",
                                              sprintf("real-data-%s.md", Sys.Date())))

zelvora_name <- function(cap) sprintf("zelvora cap %d", cap)
zelvora_methods <- stats::setNames(lapply(caps, zelvora_method, settings = settings),
                                   zelvora_name(caps))
peer_methods <- list(huge_glasso = fit_huge_glasso, glassopath = fit_glassopath,
                     huge_mb = fit_huge_mb)
glasso_based <- c("huge_glasso", "glassopath")

# Output goes both to the console and to the results file.
dir.create(dirname(out_file), showWarnings = FALSE, recursive = TRUE)
say <- results_writer(out_file)
say_table <- function(df) say(paste(knitr::kable(df, format = "pipe", row.names = FALSE), collapse = "\n"), "\n")

# Median time of `fit` over the runs; a fit slower than `slow` seconds is run once.
time_runs <- function(fit, x, ratio) {
  times <- numeric(0)
  for (r in seq_len(reps)) {
    gc()
    times[r] <- system.time(result <- fit(x, ratio, nlambda))[["elapsed"]]
    if (times[1] > slow) break
  }
  list(seconds = stats::median(times), runs = length(times), result = result)
}

# Zelvora's time under a multisession plan with `w` workers, after a small
# fit that starts them and loads the package in each.
time_parallel <- function(fit, x, ratio, w) {
  future::plan(future::multisession, workers = w)
  on.exit(future::plan(future::sequential))
  start_workers(w)
  time_runs(fit, x, ratio)
}

# Each penalty value of a Zelvora fit fitted on its own by the path routine,
# on the cross-products zelvora() hands it and on their scale: where the
# time of the path goes.
time_per_value <- function(fit, x, cap) {
  C0 <- Zelvora:::data_cross_products(x, settings$standardize, settings$nonparanormal)
  f_type <- c(equal = 0L, variance = 1L, degree = 2L)[[settings$weight]]
  unit <- Zelvora:::penalty_unit(C0)
  vapply(fit$lambda, function(lambda) {
    system.time(zelvora_path(C0, nrow(x), lambda * unit, f_type, cap, settings$max_cd_iter,
                             settings$tol))[["elapsed"]]
  }, numeric(1))
}

zelvora_detail <- function(label, cap, fit, value_seconds) {
  data.frame(data = label, cap = cap, value = seq_along(fit$lambda),
             lambda = signif(fit$lambda, 4), edges = fit$edges, outer_iter = fit$outer_iter,
             pair_updates_M = round(fit$total_iter / 1e6, 2),
             seconds = round(value_seconds, 3))
}

commit <- tryCatch(system("git rev-parse --short HEAD", intern = TRUE), error = function(e) "unknown")
dirty <- length(tryCatch(system("git status --porcelain -- R src", intern = TRUE),
                         error = function(e) character(0))) > 0
say("# Zelvora on real data: whole path against its peers (", format(Sys.time(), tz = "UTC", usetz = TRUE), ")")
say("")
say("Command: `", bench_command("bench/real_data.R"), "`  ")
say("Code: commit ", commit, if (dirty) " with uncommitted changes under R/ or src/" else "",
    "; Zelvora ", as.character(utils::packageVersion("Zelvora")), " from ",
    dirname(system.file(package = "Zelvora")), "  ")
say(sprintf("Machine: %s, %d cores; R %s; load average at start %s  ",
            trimws(sub(".*: ", "", grep("model name", readLines("/proc/cpuinfo"), value = TRUE)[1])),
            parallel::detectCores(), getRversion(),
            load_average()))
say("Zelvora settings: ", describe_settings(settings), "; outer caps ", paste(caps, collapse = ", "), "  ")
say(sprintf("%d penalty values per method; each grid end calibrated so that the densest value has about 2 q edges (walking the grid end down from 0.9 of the method's empty-network penalty in steps of 7%%, then bisecting to within 2%%). Median of %d consecutive runs per method (one run for a method whose first run took over %g s). glassopath and huge_glasso run up to q = %d. `glassopath_over_this`: glassopath's time over the row's (above 1: the row is faster).",
            nlambda, reps, slow, glasso_max_q))
if (parallel::detectCores() < max(workers, 1L)) {
  say("This machine has fewer cores (", parallel::detectCores(), ") than the largest number of workers.")
}
say("")

data_sets <- real_sets(sets, genes)
summary_rows <- list()
details <- list()
messages <- list()
for (label in names(data_sets)) {
  x <- data_sets[[label]]
  q <- ncol(x)
  target <- 2 * q
  methods <- c(zelvora_methods, peer_methods)
  if (q > glasso_max_q) methods <- methods[setdiff(names(methods), glasso_based)]
  # Strongly correlated stock returns reach 2 q edges above a grid end of
  # 0.35, and glasso takes minutes per fit well below it.
  lowest <- if (label == "stock returns") 0.35 else 0.1
  cat(sprintf("[%s] %s: calibrating %d methods\n", format(Sys.time(), "%H:%M:%S"), label, length(methods)))
  ratios <- vapply(methods, calibrate_ratio, numeric(1), x = x, target = target, lo = lowest)
  timed <- list()
  for (m in names(methods)) {
    cat(sprintf("[%s] %s: %s\n", format(Sys.time(), "%H:%M:%S"), label, m))
    timed[[m]] <- time_runs(methods[[m]], x, ratios[[m]])
  }
  for (cap in caps) {
    m <- zelvora_name(cap)
    for (w in workers) {
      cat(sprintf("[%s] %s: %s, %d workers\n", format(Sys.time(), "%H:%M:%S"), label, m, w))
      timed[[sprintf("%s, %d workers", m, w)]] <- time_parallel(methods[[m]], x, ratios[[m]], w)
    }
    fit <- attr(timed[[m]]$result, "fit")
    details[[length(details) + 1]] <- zelvora_detail(label, cap, fit, time_per_value(fit, x, cap))
    messages[[sprintf("%s, %s", label, m)]] <- attr(fit, "warnings")
  }
  method_of <- sub(", [0-9]+ workers$", "", names(timed))
  glassopath_s <- if ("glassopath" %in% names(timed)) timed$glassopath$seconds else NA
  summary_rows[[label]] <- data.frame(
    data = label, n = nrow(x), q = q, method = names(timed),
    grid_end = signif(ratios[method_of], 3),
    densest_edges = vapply(timed, function(t) max(t$result), numeric(1)),
    median_s = signif(vapply(timed, `[[`, numeric(1), "seconds"), 3),
    runs = vapply(timed, `[[`, numeric(1), "runs"),
    glassopath_over_this = sprintf("%.2f", glassopath_s / vapply(timed, `[[`, numeric(1), "seconds")))
  say("## ", label, sprintf(": n = %d, q = %d, target %d edges", nrow(x), q, target))
  say("")
  if (q > glasso_max_q) say("glassopath and huge_glasso not run at this q (too slow; BENCH_GLASSO_MAX_Q).\n")
  say_table(summary_rows[[label]][, -(1:3)])
}

say("## All data sets")
say("")
say_table(do.call(rbind, summary_rows))

say("## Zelvora per fit: outer caps, pair updates, time")
say("")
say("One sequential fit per data set and cap, on the calibrated grid. `at_cap`: penalty values that stopped at the outer cap (a value that settles at exactly its last allowed iteration counts, as in the package; the empty network takes 2); `pair_updates_M`: millions of coordinate-descent pair updates over the path; `densest_s`: the densest value fitted on its own by `zelvora_path()`, and its share of the sum over all values fitted one by one.")
say("")
per_fit <- do.call(rbind, lapply(details, function(d) {
  data.frame(data = d$data[1], cap = d$cap[1],
             at_cap = sprintf("%d of %d", length(at_outer_cap(d$outer_iter, d$cap[1])), nrow(d)),
             outer_iter_total = sum(d$outer_iter), pair_updates_M = sum(d$pair_updates_M),
             values_sum_s = sum(d$seconds), densest_s = d$seconds[nrow(d)],
             densest_share = sprintf("%.0f%%", 100 * d$seconds[nrow(d)] / sum(d$seconds)))
}))
say_table(per_fit)
say("### Per penalty value")
say("")
say_table(do.call(rbind, details))
say("### Warnings of these fits (as the user sees them)")
say("")
for (m in names(messages)) {
  text <- if (length(messages[[m]])) paste(messages[[m]], collapse = " / ") else "none"
  say("- ", m, ": ", text)
}
cat("\nWritten to", out_file, "\n")
