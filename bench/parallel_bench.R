# Scaling of the user-facing zelvora() with the workers of its parallel layer
# (future plans, penalty values fitted in parallel), and its peak memory at the
# largest q. Runs only once Zelvora::zelvora exists.
suppressPackageStartupMessages(library(Zelvora))
source("bench/simulate.R")
cat("\n## Parallel layer: zelvora() with future workers (median of 3 runs)\n\n")
if (!exists("zelvora", envir = asNamespace("Zelvora"), inherits = FALSE)) {
  cat("skipped: Zelvora::zelvora() is not in this build yet.\n")
  quit(save = "no")
}
large <- nzchar(Sys.getenv("BENCH_LARGE"))
q <- if (large) 2000L else 1000L
x <- simulate_data(250L, q, "hub", seed = q)$x
cores <- parallel::detectCores()
workers <- unique(c(2^(0:floor(log2(cores))), cores))
times <- vapply(workers, function(w) {
  future::plan(future::multisession, workers = w)
  on.exit(future::plan(future::sequential))
  # The caps reported as warnings are expected at the dense end of the path.
  fit <- function() suppressWarnings(Zelvora::zelvora(x, nlambda = 20))
  # A small fit with a value per worker starts them all and loads the package
  # in each, outside the timing.
  suppressWarnings(Zelvora::zelvora(x[, 1:50], nlambda = max(2, w)))
  # Several workers share the memory bandwidth with each other and with
  # other jobs, so one run can be far off.
  stats::median(replicate(3, system.time(fit())[["elapsed"]]))
}, numeric(1))
print(knitr::kable(data.frame(workers = workers, seconds = signif(times, 3),
                              speed_up = sprintf("%.2fx", times[1] / times)),
                   format = "pipe"))
peak <- callr::r(function(x) {
  status <- function(field) {
    line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
    as.numeric(gsub("[^0-9]", "", line)) * 1024
  }
  invisible(gc())
  writeLines("5", "/proc/self/clear_refs")
  before <- status("VmRSS")
  suppressWarnings(Zelvora::zelvora(x, nlambda = 20))
  status("VmHWM") - before
}, args = list(x), libpath = .libPaths())
cat(sprintf("\nPeak memory of one sequential zelvora() fit at q = %d: %.0f MB = %.1f q x q double matrices\n",
            q, peak / 2^20, peak / (8 * q^2)))
