# A path's penalty values and StARS subsamples as Slurm jobs: zelvora() and
# a StARS selection under future.batchtools::batchtools_slurm with the job
# template the package ships (inst/templates/slurm.tmpl), against the same
# fits in this session, which they must reproduce exactly. Every job's state,
# run time and peak memory come from sacct. Run by `make slurm-bench`
# (bench/slurm.sh), which starts a one-node Slurm on this machine first.
# The fit in the session is the default route, `zelvora(x)`, which walks the
# grid down to a little past the extended BIC's minimum; the Slurm jobs fit
# the penalty values it reached, given as `lambda`, and must give the same
# numbers for each.
# Environment:
#   SLURM_BENCH_Q           numbers of variables, comma-separated (default 1000,2000)
#   SLURM_BENCH_N           observations (default 250)
#   SLURM_BENCH_VALUES      penalty values of the grid (default 30)
#   SLURM_BENCH_SUBSAMPLES  StARS subsamples (default 4)
#   SLURM_BENCH_STARS_MAX_Q largest q with a StARS selection (default 2000)
#   SLURM_BENCH_WORKERS     the plan's `workers`, the most jobs at a time, each
#                           tried in turn (default 8)
# The tables are printed and written to bench/results/slurm-<date>.md.
suppressPackageStartupMessages(library(Zelvora))
source("bench/settings.R")

# Memory (MB) and run time (s) to request for each job that fits `values`
# penalty values on q variables and n observations (or the subsamples of a
# StARS selection): the memory of one worker by zelvora_memory(), a quarter
# more for batchtools and the job's results, and per value three times the
# slowest measured, 7.5 s at q = 2000 (a StARS job's values), growing as
# q^2, after ten minutes to start R and read the cross-products.
job_resources <- function(q, n, values) {
  memory <- 1.25 * zelvora_memory(q, n)$worker / 2^20
  walltime <- 600 + 3 * values * 7.5 * (q / 2000)^2
  list(memory = 100 * ceiling(memory / 100), walltime = 60 * ceiling(walltime / 60))
}

sizes <- as.integer(strsplit(Sys.getenv("SLURM_BENCH_Q", "1000,2000"), ",")[[1]])
n <- as.integer(Sys.getenv("SLURM_BENCH_N", "250"))
values <- as.integer(Sys.getenv("SLURM_BENCH_VALUES", "30"))
subsamples <- as.integer(Sys.getenv("SLURM_BENCH_SUBSAMPLES", "4"))
stars_max_q <- as.integer(Sys.getenv("SLURM_BENCH_STARS_MAX_Q", "2000"))
workers <- as.integer(strsplit(Sys.getenv("SLURM_BENCH_WORKERS", "8"), ",")[[1]])
# batchtools finds its running jobs with `squeue --user=$USER`; without USER
# (as in some containers) it finds none and takes a running job for a lost one.
if (!nzchar(Sys.getenv("USER"))) Sys.setenv(USER = system2("id", "-un", stdout = TRUE))
template <- system.file("templates", "slurm.tmpl", package = "Zelvora", mustWork = TRUE)

report <- report_lines()
emit <- report$add
# The package's defaults, as a user would call it; the caps reported as
# warnings are expected at the dense end of the path. `lambda`: the values to
# fit, all of them.
fit_path <- function(x, lambda = NULL) {
  suppressWarnings(zelvora(x, nlambda = values, lambda = lambda))
}
# What each penalty value's fit gives, to compare between the routes.
path_numbers <- function(fit) {
  fit[c("lambda", "parcor", "sig", "weights", "rss", "degree", "edges", "total_iter",
        "outer_iter", "cd_capped", "refitted_rss")]
}
select_stars <- function(fit) {
  suppressWarnings(zelvora_select(fit, "stars", subsamples = subsamples, seed = 1))
}
timed <- function(code) {
  start <- Sys.time()
  value <- code
  list(value = value, seconds = as.numeric(Sys.time() - start, units = "secs"))
}

# sacct lists the jobs that ran since the bench started; Slurm numbers jobs
# in the order they were submitted.
bench_start <- format(Sys.time(), "%Y-%m-%dT%H:%M:%S")
sacct <- function(fields, ...) {
  out <- system2("sacct", c("-n", "-P", "-S", bench_start, ...,
                            paste0("--format=", paste(fields, collapse = ","))), stdout = TRUE)
  read.table(text = out, sep = "|", col.names = fields, colClasses = "character")
}
last_job_id <- function() max(0L, as.integer(sacct("JobID", "-X")$JobID), na.rm = TRUE)

# The jobs that `code` submits and their accounting, one row per job: its
# state, run time and limit (s), requested memory and the peak memory of its
# batch step (MB). A job's end reaches the accounting shortly after batchtools
# has collected its result, so this waits until no job is left running.
with_jobs <- function(code) {
  before <- last_job_id()
  run <- timed(code)
  after <- last_job_id()
  fields <- c("JobID", "State", "ElapsedRaw", "TimelimitRaw", "ReqMem", "MaxRSS")
  for (attempt in 1:30) {
    rows <- sacct(fields)
    id <- suppressWarnings(as.integer(rows$JobID))
    jobs <- rows[!is.na(id) & id > before & id <= after, ]
    if (!any(jobs$State %in% c("PENDING", "RUNNING", "COMPLETING"))) break
    Sys.sleep(1)
  }
  batch <- rows[match(paste0(jobs$JobID, ".batch"), rows$JobID), ]
  run$jobs <- data.frame(state = jobs$State, seconds = as.numeric(jobs$ElapsedRaw),
                         limit_s = 60 * as.numeric(jobs$TimelimitRaw),
                         requested_mb = megabytes(jobs$ReqMem),
                         peak_mb = megabytes(batch$MaxRSS))
  run
}

# sacct's sizes, such as 187500K or 2000M, in MB.
megabytes <- function(size) {
  unit <- c(K = 2^-10, M = 1, G = 2^10, T = 2^20)[sub("^[0-9.]+", "", size)]
  as.numeric(sub("[KMGT]$", "", size)) * unit
}

# One row of the results: what ran, its jobs, their states, the memory and
# run time they asked Slurm for and the most they used, and whether the
# Slurm result is identical to the one of this session.
summarise_run <- function(q, workers, step, items, run, sequential) {
  jobs <- run$jobs
  states <- table(jobs$state)
  data.frame(q = q, workers = workers, step = step, items = items, jobs = nrow(jobs),
             states = paste(names(states), states, collapse = ", "),
             mem_req_mb = max(jobs$requested_mb), peak_mb = round(max(jobs$peak_mb)),
             time_req_s = max(jobs$limit_s), job_max_s = max(jobs$seconds),
             slurm_wall_s = round(run$seconds, 1), sequential_s = round(sequential$seconds, 1),
             identical = identical(compared(run$value), compared(sequential$value)))
}

compared <- function(value) {
  if (inherits(value, "zelvora")) path_numbers(value) else value$curve
}

run_size <- function(q) {
  x <- zelvora_simulate(n, q, "hub", seed = q)$x
  future::plan(future::sequential)
  fit <- timed(fit_path(x))
  stars <- if (q <= stars_max_q) timed(select_stars(fit$value))
  do.call(rbind, lapply(workers, run_on_slurm, q = q, x = x, fit = fit, stars = stars))
}

# The fit and selection of run_size() as Slurm jobs, at most `workers` at a time.
run_on_slurm <- function(workers, q, x, fit, stars) {
  reached <- fit$value$lambda
  resources <- job_resources(q, n, ceiling(length(reached) / workers))
  # batchtools keeps its job registries (.future/) in the working directory,
  # which the jobs must see: this session's temporary directory, as the one
  # node is this machine (inside the package, R CMD build would pack them).
  withr::local_dir(withr::local_tempdir(pattern = "slurm-bench-"))
  future::plan(future.batchtools::batchtools_slurm, template = template,
               resources = resources, workers = workers)
  on.exit(future::plan(future::sequential), add = TRUE)
  fit_slurm <- with_jobs(fit_path(x, lambda = reached))
  rows <- summarise_run(q, workers, "zelvora()", sprintf("%d values", length(reached)),
                        fit_slurm, fit)
  if (is.null(stars)) return(rows)
  stars_slurm <- with_jobs(select_stars(fit$value))
  rbind(rows, summarise_run(q, workers, "StARS", sprintf("%d subsamples", subsamples),
                            stars_slurm, stars))
}

slurm_version <- system2("sinfo", "--version", stdout = TRUE)
node <- system2("sinfo", c("-h", "-N", "-o", shQuote("%N: %c CPUs, %m MB")), stdout = TRUE)
emit(sprintf("# Penalty values and StARS subsamples as Slurm jobs (%s)",
             format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")), "",
     sprintf("Command: `make slurm-bench` (SLURM_BENCH_Q=%s, SLURM_BENCH_N=%d, SLURM_BENCH_VALUES=%d, SLURM_BENCH_SUBSAMPLES=%d, SLURM_BENCH_WORKERS=%s); commit %s; %s on one node (%s), started by scripts/slurm.sh; load average at start %s.",
             paste(sizes, collapse = ","), n, values, subsamples, paste(workers, collapse = ","),
             system2("git", c("rev-parse", "--short", "HEAD"), stdout = TRUE),
             slurm_version, node, load_average()), "",
     sprintf("Hub data, n = %d; in this session (sequential plan) the default route `zelvora(x, nlambda = %d)`, which fits the grid down to a little past the extended BIC's minimum, then (up to q = %d) `zelvora_select(fit, \"stars\", subsamples = %d, seed = 1)`. Under `batchtools_slurm(template = <inst/templates/slurm.tmpl>, resources = job_resources(q, n, <values per job>), workers = <workers>)` of bench/slurm_bench.R, the penalty values the default route reached, given as `lambda`, then the same StARS selection; `identical` compares every penalty value's numbers, and the StARS curves, with identical(). `jobs` counts every job submitted during the call; their states are sacct's. Per job: memory and run time requested, and the largest of the jobs' peak memory (sacct MaxRSS of the batch step: proportional set size, sampled every second) and run times. `slurm_wall_s` and `sequential_s` are the wall times of the whole call.",
             n, values, stars_max_q, subsamples), "")
results <- do.call(rbind, lapply(sizes, run_size))
emit(table_lines(results), "")
out <- file.path("bench/results", sprintf("slurm-%s.md", format(Sys.Date())))
writeLines(report$lines(), out)
cat("Written to", out, "\n")
if (!all(results$identical) || any(results$states != paste("COMPLETED", results$jobs))) quit(status = 1)
