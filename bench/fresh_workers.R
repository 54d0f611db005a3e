# The default route on workers that are up but have not loaded Zelvora yet,
# as after a user's `future::plan(multisession, workers = 8)`: the first
# call of a session. Two installed builds side by side, each run in a fresh
# R process (callr), the builds alternating:
#   Rscript bench/fresh_workers.R LIB_A LIB_B
# BENCH_SET (default "ALL q=2000"), BENCH_WORKERS (8), BENCH_RUNS (3),
# BENCH_LOADED ("1": the workers load Zelvora before the timing, as on the
# later calls of a session), BENCH_LABEL_A and BENCH_LABEL_B (the builds'
# names in the table), BENCH_OUT (a results file; default: print only).
args <- commandArgs(TRUE)
if (length(args) < 2) stop("usage: Rscript bench/fresh_workers.R LIB_A LIB_B")
libs <- c(a = normalizePath(args[1]), b = normalizePath(args[2]))
source("bench/real_sets.R")
source("bench/settings.R")
set <- Sys.getenv("BENCH_SET", "ALL q=2000")
workers <- as.integer(Sys.getenv("BENCH_WORKERS", "8"))
runs <- as.integer(Sys.getenv("BENCH_RUNS", "3"))
name <- strsplit(set, " q=")[[1]]
x <- if (set == "stock returns") stock_returns() else
  most_variable_genes(expression_set(name[1]), as.integer(name[2]))
load_start <- load_average()

loaded <- Sys.getenv("BENCH_LOADED") == "1"

route_on_fresh_workers <- function(x, workers, loaded) {
  library(Zelvora)
  future::plan(future::multisession, workers = workers)
  # Every worker up and answering (each busy for a moment, so that every one
  # gets a future), with Zelvora loaded or not.
  invisible(future::value(lapply(seq_len(workers), function(i) {
    future::future({
      Sys.sleep(0.5)
      if (loaded) loadNamespace("Zelvora")
      NULL
    }, globals = list(loaded = loaded))
  })))
  start <- proc.time()[["elapsed"]]
  fit <- zelvora(x)
  chosen <- zelvora_select(fit)
  list(seconds = proc.time()[["elapsed"]] - start, index = chosen$index,
       edges = sum(chosen$network[upper.tri(chosen$network)] != 0))
}

results <- list()
for (run in seq_len(runs)) {
  for (build in names(libs)) {
    out <- callr::r(route_on_fresh_workers, args = list(x = x, workers = workers, loaded = loaded),
                    libpath = c(libs[[build]], .libPaths()))
    results[[length(results) + 1]] <- data.frame(build = build, run = run,
                                                 seconds = out$seconds, chosen = out$index,
                                                 edges = out$edges)
  }
}
results <- do.call(rbind, results)
summary_table <- aggregate(seconds ~ build + chosen + edges, results, stats::median)
lines <- c(
  sprintf("# The default route on %s workers (%s)", if (loaded) "loaded" else "fresh",
          format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")),
  "",
  sprintf(paste0("`%s`, %s, %d multisession workers ",
                 "started (up, Zelvora %s on them) before the timing, %d runs per ",
                 "build in fresh processes, builds alternating; commit %s; load average %s ",
                 "at the start, %s at the end. Seconds from the data in memory to the ",
                 "selected network, median over the runs; a: %s, b: %s."),
          bench_command("bench/fresh_workers.R LIB_A LIB_B"), set, workers,
          if (loaded) "loaded" else "not loaded", runs,
          system("git rev-parse --short HEAD", intern = TRUE),
          load_start, load_average(), Sys.getenv("BENCH_LABEL_A", "build A"),
          Sys.getenv("BENCH_LABEL_B", "build B")),
  "",
  table_lines(summary_table),
  "",
  "Every run:",
  "",
  table_lines(results))
cat(lines, sep = "\n")
out <- Sys.getenv("BENCH_OUT")
if (nzchar(out)) writeLines(lines, out)
