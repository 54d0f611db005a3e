# The parallel layer of zelvora() under future plans: its fixed overhead on
# small problems (where a parallel plan must not be much slower than a
# sequential one), its speed-up with the workers at q = 1000, and the peak
# memory of one sequential fit. The tables are printed and written to
# bench/results/parallel-<date>.md. Runs only once Zelvora::zelvora exists.
# BENCH_MAX_WORKERS caps the workers tried (default: all cores).
suppressPackageStartupMessages(library(Zelvora))
source("bench/settings.R")
cat("\n## Parallel layer: zelvora() with future workers\n\n")
if (!exists("zelvora", envir = asNamespace("Zelvora"), inherits = FALSE)) {
  cat("skipped: Zelvora::zelvora() is not in this build yet.\n")
  quit(save = "no")
}
large <- nzchar(Sys.getenv("BENCH_LARGE"))
cores <- parallel::detectCores()
load_at_start <- load_average()
max_workers <- as.integer(Sys.getenv("BENCH_MAX_WORKERS", cores))
# The caps reported as warnings are expected at the dense end of the path.
fit <- function(x, ...) suppressWarnings(Zelvora::zelvora(x, whole_path = TRUE, ...))
seconds <- function(code) system.time(code)[["elapsed"]]
report <- report_lines()
emit <- report$add

# Small problems: sequential against multisession, measured in turn round by
# round (other jobs on the machine only ever add time), median of the rounds.
# `fixed` is the plan's own round trip for one empty future, which any call
# that uses the plan pays at least once; the target is
# parallel <= 1.5 sequential + fixed.
small_q <- c(20L, 50L, 100L, 200L, 300L, 500L)
small_workers <- intersect(c(2L, 4L), seq_len(max_workers))
rounds <- 7L
overhead <- do.call(rbind, lapply(small_workers, function(w) {
  future::plan(future::multisession, workers = w)
  on.exit(future::plan(future::sequential))
  start_workers(w)
  do.call(rbind, lapply(small_q, function(q) {
    x <- zelvora_simulate(250L, q, "hub", seed = q)$x
    times <- replicate(rounds, {
      with_plan <- seconds(fit(x, nlambda = 30))
      empty <- seconds(future::value(future::future(NULL)))
      # Switched without stopping the workers, which the plan then finds again.
      multisession <- future::plan(future::sequential, .cleanup = FALSE)
      alone <- seconds(fit(x, nlambda = 30))
      future::plan(multisession, .cleanup = FALSE)
      c(sequential = alone, parallel = with_plan, fixed = empty)
    })
    m <- apply(times, 1, stats::median)
    data.frame(q = q, workers = w, sequential_s = signif(m[["sequential"]], 3),
               parallel_s = signif(m[["parallel"]], 3), fixed_s = signif(m[["fixed"]], 3),
               ratio = sprintf("%.2f", m[["parallel"]] / m[["sequential"]]),
               within_target = m[["parallel"]] <= 1.5 * m[["sequential"]] + m[["fixed"]])
  }))
}))
emit(sprintf("### Small problems: n = 250, hub data, 30 penalty values (median of %d rounds)", rounds),
     "", table_lines(overhead), "")

# Speed-up at large q on the default path (30 penalty values) and on a
# shorter one of 20, where the densest value, which no grouping can split,
# weighs more: every number of workers in turn, round by round, so that all
# see the same spells of load (a sequential fit here took from 6 to 10 s
# within minutes); each plan's workers are started and loaded with the
# package before the timed fit.
q <- if (large) 2000L else 1000L
x <- zelvora_simulate(250L, q, "hub", seed = q)$x
workers <- unique(c(2^(0:floor(log2(cores))), cores))
workers <- workers[workers <= max_workers]
speed_rounds <- 5L
for (nlambda in c(30L, 20L)) {
  times <- replicate(speed_rounds, vapply(workers, function(w) {
    future::plan(future::multisession, workers = w)  # one worker: sequential
    on.exit(future::plan(future::sequential))
    start_workers(w)
    seconds(fit(x, nlambda = nlambda))
  }, numeric(1)))
  speed_up <- times[1, ] / t(times)  # rounds x workers
  emit(sprintf(paste("### Speed-up: n = %d, q = %d, hub data, %d penalty values%s",
                     "(%d rounds; speed-up within each round)"), 250L, q, nlambda,
               if (nlambda == 30L) " (the default)" else "", speed_rounds),
       "", table_lines(data.frame(
         workers = workers, median_s = signif(apply(times, 1, stats::median), 3),
         speed_up_median = sprintf("%.2fx", apply(speed_up, 2, stats::median)),
         speed_up_range = sprintf("%.2f-%.2fx", apply(speed_up, 2, min), apply(speed_up, 2, max)))), "")
}

peak <- callr::r(function(x) {
  status <- function(field) {
    line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
    as.numeric(gsub("[^0-9]", "", line)) * 1024
  }
  invisible(gc())
  writeLines("5", "/proc/self/clear_refs")
  before <- status("VmRSS")
  suppressWarnings(Zelvora::zelvora(x))
  status("VmHWM") - before
}, args = list(x), libpath = .libPaths())
emit(sprintf("Peak memory of one sequential zelvora() fit at q = %d: %.0f MB = %.1f q x q double matrices",
             q, peak / 2^20, peak / (8 * q^2)))

# After an interrupt under a multisession plan: how long until the session
# answers, and until the next call that needs the workers gets one (new
# workers are started in place of the ones stopped with the abandoned work).
restart <- callr::r(function(x) {
  session <- callr::r_session$new()
  on.exit(session$close())
  session$run(function(x) {
    library(Zelvora)
    future::plan(future::multisession, workers = 4)
    invisible(future::value(lapply(1:4, function(i) future::future(requireNamespace("Zelvora", quietly = TRUE)))))
    assign("x", x, globalenv())
  }, list(x))
  session$call(function() tryCatch(zelvora(x), interrupt = function(e) NULL))
  Sys.sleep(3)
  interrupted <- Sys.time()
  ps::ps_interrupt(ps::ps_handle(session$get_pid()))
  session$poll_process(60000)
  session$read()
  answered <- Sys.time()
  session$run(function() future::value(future::future(Sys.getpid())))
  c(answer = as.numeric(answered - interrupted, units = "secs"),
    worker = as.numeric(Sys.time() - answered, units = "secs"))
}, args = list(x), libpath = .libPaths())
emit(sprintf(paste("After an interrupt 3 s into the q = %d fit with 4 workers: the session answered",
                   "in %.2f s, and the next future ran on a new worker %.2f s later"),
             q, restart[["answer"]], restart[["worker"]]), "")

dir.create("bench/results", showWarnings = FALSE)
file <- file.path("bench/results", paste0("parallel-", format(Sys.time(), "%Y-%m-%d", tz = "UTC"), ".md"))
commit <- tryCatch(system("git rev-parse --short HEAD", intern = TRUE), error = function(e) "unknown")
writeLines(c(paste0("# Parallel layer, ", format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
                    " (", cores, " cores)"), "",
             paste0("Command: `Rscript bench/parallel_bench.R` (part of `make bench`); commit ",
                    commit, "; load average at start ", load_at_start, "."), "", report$lines()), file)
cat("\nWritten to", file, "\n")
