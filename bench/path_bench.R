# Whole-path benchmark: Zelvora (zelvora(), sequential) against its peers side
# by side in one process,
# 20 penalty values from the empty network down to about 2 q edges (each
# method's grid end calibrated to that density), on simulated hub and
# scale-free data and on the stock-price data of huge. Prints, per data set,
# the median wall time, the ratios to Zelvora, the peak memory of one fit in a
# fresh R process, and the edges at every penalty value; then Zelvora's
# scaling with q. Run through bench/run.sh (make bench); BENCH_LARGE=1 adds
# q = 2000, BENCH_REPS sets the number of timed runs (default 5), BENCH_QS a
# comma-separated list of q instead of 100, 300, 1000.
suppressPackageStartupMessages({
  library(Zelvora)
  library(glasso)
  library(huge)
  library(glmnet)
})
source("bench/peers.R")

reps <- as.integer(Sys.getenv("BENCH_REPS", "5"))
large <- nzchar(Sys.getenv("BENCH_LARGE"))
qs <- c(100L, 300L, 1000L, if (large) 2000L)
if (nzchar(Sys.getenv("BENCH_QS"))) qs <- as.integer(strsplit(Sys.getenv("BENCH_QS"), ",")[[1]])
qs <- qs[qs > 0]  # BENCH_QS=0: the stock data only
nlambda <- 20L

# Peak resident memory of one fit, in MB above the R process before the fit:
# a fresh R process per method, with the kernel's peak counter reset first.
peak_memory_mb <- function(method, x, ratio) {
  callr::r(function(method, x, ratio, root) {
    suppressPackageStartupMessages({
      library(Zelvora); library(glasso); library(huge); library(glmnet)
    })
    source(file.path(root, "bench/peers.R"))
    status <- function(field) {
      line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
      as.numeric(gsub("[^0-9]", "", line)) / 1024
    }
    invisible(gc())
    writeLines("5", "/proc/self/clear_refs")  # resets the peak (VmHWM) to now
    before <- status("VmRSS")
    methods[[method]](x, ratio, 20L)
    status("VmHWM") - before
  }, args = list(method, x, ratio, getwd()), libpath = .libPaths())
}

# `lowest` is the smallest grid end tried by the calibration.
bench_data <- function(label, x, lowest = 0.1) {
  q <- ncol(x)
  target <- 2 * q
  ratios <- vapply(methods, calibrate_ratio, numeric(1), x = x, target = target, lo = lowest)
  times <- matrix(NA_real_, reps, length(methods), dimnames = list(NULL, names(methods)))
  edges <- list()
  for (r in seq_len(reps)) {
    for (m in names(methods)) {  # interleaved, so that load affects all alike
      gc()
      times[r, m] <- system.time(edges[[m]] <- methods[[m]](x, ratios[[m]], nlambda))[["elapsed"]]
    }
  }
  memory <- vapply(names(methods), function(m) peak_memory_mb(m, x, ratios[[m]]), numeric(1))
  med <- apply(times, 2, stats::median)
  cat(sprintf("\n### %s: n = %d, q = %d, %d penalty values down to about %d edges\n\n",
              label, nrow(x), q, nlambda, target))
  table <- data.frame(method = names(methods), grid_end = signif(ratios, 3),
                      median_s = signif(med, 3),
                      vs_zelvora = sprintf("%.1fx", med / med[["zelvora"]]),
                      peak_mb = round(memory), densest_edges = vapply(edges, max, numeric(1)),
                      row.names = NULL)
  print(knitr::kable(table, format = "pipe"))
  cat("\nEdges per penalty value (sparsest to densest):\n\n")
  e <- t(vapply(edges, as.numeric, numeric(nlambda)))
  colnames(e) <- seq_len(nlambda)
  print(knitr::kable(e, format = "pipe"))
  data.frame(data = label, q = q, method = names(methods), median_s = med)
}

cat("## Whole path, side by side\n")
cat(sprintf("Machine: %s, %d cores; R %s; %d timed runs, median.\n",
            trimws(sub(".*: ", "", grep("model name", readLines("/proc/cpuinfo"), value = TRUE)[1])),
            parallel::detectCores(), getRversion(), reps))
results <- list()
for (q in qs) {
  for (graph in c("hub", "scale-free")) {
    x <- scale(zelvora_simulate(250L, q, graph, seed = q)$x)
    results[[length(results) + 1]] <- bench_data(sprintf("%s, simulated", graph), x)
  }
}
data("stockdata", package = "huge", envir = environment())
stock <- scale(log(stockdata$data[2:nrow(stockdata$data), ] /
                     stockdata$data[1:(nrow(stockdata$data) - 1), ]))
# Strongly correlated returns: every method reaches 2 q edges above a grid end
# of 0.35, and glasso takes minutes per fit well below it.
results[[length(results) + 1]] <- bench_data("stockdata (huge), daily log returns", stock,
                                             lowest = 0.35)

all <- do.call(rbind, results)
sim <- all[!grepl("stockdata", all$data), ]
if (nrow(sim) == 0) quit(save = "no")
cat("\n## Scaling with q (simulated data, median seconds of the whole path)\n\n")
scaling <- stats::aggregate(median_s ~ q + method, data = sim, FUN = mean)
scaling <- stats::reshape(scaling, idvar = "q", timevar = "method", direction = "wide")
names(scaling) <- sub("median_s.", "", names(scaling), fixed = TRUE)
print(knitr::kable(scaling[order(scaling$q), ], format = "pipe", row.names = FALSE))
cat("\n(mean of the hub and scale-free medians)\n")
