# Time to a selected network and peak memory as the number of variables
# grows: simulated hub networks (`zelvora_simulate(n, q, "hub", seed = 1)`)
# at n = 200 observations and q from 1000 to 10,000, Zelvora's defaults
# (`zelvora(x)` then `zelvora_select(fit)`, sequential and with workers)
# against huge's default (mb + RIC) and huge glasso + EBIC where it finishes
# in time. Each run is a fresh R process; its peak resident memory is
# counted from after the data are made (the kernel's peak is reset then), so
# it is what the route itself holds, with R and the data. Zelvora's peak is
# also given per q^2 doubles. With BENCH_BLAS_LIB (a directory holding
# another libblas.so.3, e.g. OpenBLAS unpacked from Debian's
# libopenblas0-pthread with `apt-get download` and `dpkg -x`, without
# installing it), Zelvora's sequential route is run once more with it,
# preloaded.
#
#   Rscript bench/scale.R
#
# Environment [defaults]:
#   BENCH_Q         ["1000,2000,5000,10000"]
#   BENCH_N         [200]
#   BENCH_WORKERS   worker counts besides sequential ["4"]
#   BENCH_PEERS     ["mb_ric,glasso_ebic"]
#   BENCH_TIMEOUT   seconds before a run is given up [900]
#   BENCH_BLAS_LIB  [unset]
#   BENCH_OUT       [bench/results/scale-DATE.md]
source("bench/settings.R")

qs <- env_list("BENCH_Q", "1000,2000,5000,10000", as.integer)
n <- as.integer(Sys.getenv("BENCH_N", "200"))
workers <- env_list("BENCH_WORKERS", "4", as.integer)
peers <- env_list("BENCH_PEERS", "mb_ric,glasso_ebic")
timeout <- as.numeric(Sys.getenv("BENCH_TIMEOUT", "900"))
blas_lib <- Sys.getenv("BENCH_BLAS_LIB", "")
out_file <- Sys.getenv("BENCH_OUT", file.path("bench/results", sprintf("scale-%s.md", Sys.Date())))

# One route in a fresh process on simulated data: seconds, peak memory (MB)
# and F1 of the selected network, or NA values when it failed or timed out.
run_route <- function(route, q, workers = 1, env = character()) {
  child <- function(route, q, n, workers, start_multisession) {
    suppressPackageStartupMessages(library(Zelvora))
    sim <- zelvora_simulate(n, q, "hub", seed = 1)
    x <- sim$x
    truth <- sim$graph
    rm(sim)
    if (workers > 1) start_multisession(workers)
    gc()
    writeLines("5", "/proc/self/clear_refs")  # peak resident memory from here on
    start <- proc.time()[["elapsed"]]
    network <- switch(route,
      zelvora = {
        chosen <- zelvora_select(suppressWarnings(zelvora(x)))
        abs(as.matrix(chosen$network)) > 1e-6
      },
      mb_ric = huge::huge.select(huge::huge(x, verbose = FALSE), verbose = FALSE)$refit,
      glasso_ebic = huge::huge.select(huge::huge(x, method = "glasso", verbose = FALSE),
                                      criterion = "ebic", verbose = FALSE)$refit)
    seconds <- proc.time()[["elapsed"]] - start
    status <- readLines("/proc/self/status")
    peak <- as.numeric(gsub("[^0-9]", "", grep("^VmHWM", status, value = TRUE))) / 1024
    found <- as.matrix(network) != 0 & upper.tri(diag(q))
    true <- as.matrix(truth) != 0 & upper.tri(diag(q))
    list(seconds = seconds, peak_mb = peak, f1 = 2 * sum(found & true) / (sum(found) + sum(true)),
         edges = which(found))
  }
  tryCatch(callr::r(child, args = list(route = route, q = q, n = n, workers = workers,
                                       start_multisession = start_multisession),
                    timeout = timeout, env = c(callr::rcmd_safe_env(), env)),
           error = function(e) list(seconds = NA_real_, peak_mb = NA_real_, f1 = NA_real_,
                                    error = conditionMessage(e)))
}

dir.create(dirname(out_file), showWarnings = FALSE, recursive = TRUE)
say <- results_writer(out_file)
say(sprintf("# Scale: time and memory from 1000 to 10,000 variables (%s)",
            format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")))
say("")
say(sprintf("`%s`, commit %s, %d cores, %.1f GB of memory, load average %s at the start.",
            bench_command("bench/scale.R"), system("git rev-parse --short HEAD", intern = TRUE),
            parallel::detectCores(),
            as.numeric(gsub("[^0-9]", "", grep("^MemTotal", readLines("/proc/meminfo"),
                                                 value = TRUE))) / 2^20,
            load_average()))
say("")
say(paste("Simulated hub networks, n =", n, "observations; seconds from the data to the",
          "selected network with each package's defaults, one fresh R process per run; peak",
          "resident memory of the route (R, the data and everything the route holds);",
          "`bytes_per_q2`: Zelvora's peak over q^2; `same_Nw`: whether N workers selected the",
          "same network as one process; `>` a run given up after", timeout, "s."))
say("")

rows <- list()
for (q in qs) {
  ours <- run_route("zelvora", q)
  row <- data.frame(q = q, zelvora_s = ours$seconds, zelvora_peak_mb = ours$peak_mb,
                    bytes_per_q2 = ours$peak_mb * 2^20 / q^2, zelvora_f1 = ours$f1)
  for (w in workers) {
    parallel <- run_route("zelvora", q, w)
    row[[sprintf("zelvora_%dw_s", w)]] <- parallel$seconds
    row[[sprintf("same_%dw", w)]] <- identical(parallel$edges, ours$edges)
  }
  for (peer in peers) {
    theirs <- run_route(peer, q)
    row[[paste0(peer, "_s")]] <- if (is.na(theirs$seconds)) Inf else theirs$seconds
    row[[paste0(peer, "_peak_mb")]] <- theirs$peak_mb
    row[[paste0(peer, "_f1")]] <- theirs$f1
  }
  if (nzchar(blas_lib)) {
    blas <- c(LD_LIBRARY_PATH = blas_lib, LD_PRELOAD = file.path(blas_lib, "libblas.so.3"))
    row$zelvora_blas_s <- run_route("zelvora", q, env = blas)$seconds
  }
  rows[[length(rows) + 1]] <- row
  cat("q =", q, "done\n")
}
table <- do.call(rbind, rows)
numeric <- vapply(table, is.numeric, logical(1))
table[numeric] <- lapply(table[numeric], function(v) signif(v, 3))
say(paste(knitr::kable(table, format = "pipe", row.names = FALSE), collapse = "\n"))
say("")
if (nzchar(blas_lib)) {
  say(sprintf("`zelvora_blas_s`: the sequential route with the libblas.so.3 of `%s`.", blas_lib))
  say("")
}
say(sprintf("Load average %s at the end.", load_average()))
