# Time from data to a selected network, each package with its own defaults,
# as users run it:
#   zelvora   fit <- zelvora(x); zelvora_select(fit)     (sequential, and with
#             future multisession workers)
#   huge      huge(x) + huge.select() (mb + RIC, huge's default);
#             huge(x, method = "glasso") + huge.select(criterion = "ebic");
#             huge(x) + huge.select(criterion = "stars")
#   GeneNet   ggm.estimate.pcor(x) (shrinkage estimate of the partial
#             correlations) + network.test.edges() with its defaults, the
#             edges with prob > 0.8 (its default cutoff, the posterior
#             probability of an edge; a local fdr below 0.2)
# on gene expression (the most variable genes of ALL and bladderbatch), stock
# returns and simulated hub and scale-free networks (`zelvora_simulate(n,
# q)`, with F1 of the selected network against the truth). Every run is one
# fresh R process (callr), timed inside it from the data in memory to the
# selected network, with a timeout. For Zelvora it also records what bounds
# its time: the values fitted, the time of the fit and of the selection, and
# the share of the last three fitted values, timed again one by one. With
# BENCH_BASE_LIB (a library holding an earlier build of Zelvora) the earlier
# build's default route is timed too, on the sets in BENCH_BASE_SETS.
#
#   Rscript bench/time_to_network.R
#
# Environment [defaults]:
#   BENCH_SETS        data sets ["ALL,bladder,stock,hub,scale-free"]
#   BENCH_GENES       genes of the expression sets ["500,1000,2000"]
#   BENCH_SIM_Q       variables of the simulated sets ["1000,4000"]
#   BENCH_SIM_N       observations of the simulated sets [300]
#   BENCH_WORKERS     worker counts besides the sequential run ["4,8"]
#   BENCH_PEERS       the peers' routes ["mb_ric,glasso_ebic,mb_stars,genenet"]
#   BENCH_PEER_MAX_Q  largest q for each peer route
#                     ["mb_ric=5000,glasso_ebic=2000,mb_stars=4000,genenet=5000"]
#   BENCH_SEQ_SKIP    sets without the sequential Zelvora run, e.g.
#                     "bladder q=5000" (its time then comes from
#                     bench/wave_replay.R) [none]
#   BENCH_LAST3_MAX_Q largest q whose last three values are timed again [4000]
#   BENCH_REPS        runs per entry, median taken [3]; one run past BENCH_SLOW_S [30]
#   BENCH_TIMEOUT     seconds before a run is given up [900]
#   BENCH_BASE_LIB, BENCH_BASE_SETS  an earlier build and the sets to time it
#                     on ["ALL q=1000,bladder q=1000,stock returns,hub q=4000"]
#   BENCH_OUT         [bench/results/time-to-network-DATE.md]
# Setup: GeneNet is a peer of the bench, not a dependency of the package.
if (!requireNamespace("GeneNet", quietly = TRUE)) install.packages("GeneNet")
suppressPackageStartupMessages(library(Zelvora))
source("bench/real_sets.R")
source("bench/settings.R")

sets <- env_list("BENCH_SETS", "ALL,bladder,stock,hub,scale-free")
genes <- env_list("BENCH_GENES", "500,1000,2000", as.integer)
sim_q <- env_list("BENCH_SIM_Q", "1000,4000", as.integer)
sim_n <- as.integer(Sys.getenv("BENCH_SIM_N", "300"))
workers <- env_list("BENCH_WORKERS", "4,8", as.integer)
peers <- env_list("BENCH_PEERS", "mb_ric,glasso_ebic,mb_stars,genenet")
peer_max_q <- env_list("BENCH_PEER_MAX_Q",
                       "mb_ric=5000,glasso_ebic=2000,mb_stars=4000,genenet=5000")
peer_max_q <- stats::setNames(as.integer(sub(".*=", "", peer_max_q)), sub("=.*", "", peer_max_q))
seq_skip <- env_list("BENCH_SEQ_SKIP", "")
last3_max_q <- as.integer(Sys.getenv("BENCH_LAST3_MAX_Q", "4000"))
reps <- as.integer(Sys.getenv("BENCH_REPS", "3"))
slow <- as.numeric(Sys.getenv("BENCH_SLOW_S", "30"))
timeout <- as.numeric(Sys.getenv("BENCH_TIMEOUT", "900"))
base_lib <- Sys.getenv("BENCH_BASE_LIB", "")
base_sets <- env_list("BENCH_BASE_SETS", "ALL q=1000,bladder q=1000,stock returns,hub q=4000")
out_file <- Sys.getenv("BENCH_OUT", file.path("bench/results",
                                              sprintf("time-to-network-%s.md", Sys.Date())))

# The data sets: a matrix each, with the true graph for simulated ones.
bench_sets <- function() {
  out <- real_sets(intersect(sets, c("stock", "ALL", "bladder")), genes)
  for (graph in intersect(sets, c("hub", "scale-free"))) {
    for (q in sim_q) {
      sim <- zelvora_simulate(sim_n, q, graph, seed = 1)
      out[[sprintf("%s q=%d", graph, q)]] <- structure(sim$x, truth = sim$graph)
    }
  }
  out
}

# One route in a fresh process: list(seconds, edges, network as upper-triangle
# pair indices, details). `route` names a function defined below, which the
# child process receives with the data.
run_route <- function(route, x, workers = 1, lib = NULL) {
  child <- function(route_fn, x, workers, lib, start_multisession) {
    if (!is.null(lib)) .libPaths(c(lib, .libPaths()))
    suppressPackageStartupMessages({
      library(Zelvora)
      library(huge)
    })
    if (workers > 1) start_multisession(workers)
    gc()
    suppressWarnings(suppressMessages(route_fn(x)))
  }
  result <- tryCatch(
    callr::r(child, args = list(route_fn = routes[[route]], x = x, workers = workers, lib = lib,
                                start_multisession = start_multisession),
             timeout = timeout, libpath = .libPaths()),
    error = function(e) list(seconds = NA_real_, error = conditionMessage(e)))
  result
}

`%||%` <- function(a, b) if (is.null(a)) b else a

upper_index <- function(m) {
  m <- as.matrix(m) != 0
  which(m & upper.tri(m))
}

routes <- list(
  zelvora = function(x) {
    start <- proc.time()[["elapsed"]]
    fit <- Zelvora::zelvora(x)
    fitted <- proc.time()[["elapsed"]]
    chosen <- Zelvora::zelvora_select(fit)
    done <- proc.time()[["elapsed"]]
    net <- as.matrix(abs(chosen$network) > 1e-6) * 1
    diag(net) <- 0
    list(seconds = done - start, network = which(net != 0 & upper.tri(net)),
         fit_s = fitted - start, select_s = done - fitted, fitted = length(fit$lambda),
         grid = length(fit$grid), index = chosen$index, lambda = chosen$lambda,
         fit = fit[c("lambda", "edges", "total_iter", "n", "weight", "control")])
  },
  # The earlier build's default route.
  zelvora_base = function(x) {
    start <- proc.time()[["elapsed"]]
    fit <- Zelvora::zelvora(x)
    chosen <- Zelvora::zelvora_select(fit)
    list(seconds = proc.time()[["elapsed"]] - start, lambda = chosen$lambda,
         fitted = length(fit$lambda))
  },
  mb_ric = function(x) {
    start <- proc.time()[["elapsed"]]
    chosen <- huge::huge.select(huge::huge(x, verbose = FALSE), verbose = FALSE)
    list(seconds = proc.time()[["elapsed"]] - start,
         network = which(as.matrix(chosen$refit) != 0 & upper.tri(chosen$refit)))
  },
  glasso_ebic = function(x) {
    start <- proc.time()[["elapsed"]]
    path <- huge::huge(x, method = "glasso", verbose = FALSE)
    chosen <- huge::huge.select(path, criterion = "ebic", verbose = FALSE)
    list(seconds = proc.time()[["elapsed"]] - start,
         network = which(as.matrix(chosen$refit) != 0 & upper.tri(chosen$refit)))
  },
  genenet = function(x) {
    start <- proc.time()[["elapsed"]]
    pcor <- GeneNet::ggm.estimate.pcor(x, verbose = FALSE)
    tested <- GeneNet::network.test.edges(pcor, plot = FALSE, verbose = FALSE)
    kept <- tested[tested$prob > 0.8, ]
    q <- ncol(x)
    first <- pmin(kept$node1, kept$node2)
    second <- pmax(kept$node1, kept$node2)
    list(seconds = proc.time()[["elapsed"]] - start, network = (second - 1) * q + first)
  },
  mb_stars = function(x) {
    start <- proc.time()[["elapsed"]]
    chosen <- huge::huge.select(huge::huge(x, verbose = FALSE), criterion = "stars",
                                verbose = FALSE)
    list(seconds = proc.time()[["elapsed"]] - start,
         network = which(as.matrix(chosen$refit) != 0 & upper.tri(chosen$refit)))
  }
)

# Median over the runs; a run slower than `slow` seconds, or that failed, is
# not repeated.
timed_route <- function(route, x, workers = 1, lib = NULL) {
  runs <- list()
  for (r in seq_len(reps)) {
    runs[[r]] <- run_route(route, x, workers, lib)
    if (is.na(runs[[r]]$seconds) || runs[[r]]$seconds > slow) break
  }
  seconds <- vapply(runs, `[[`, numeric(1), "seconds")
  result <- runs[[length(runs)]]
  result$seconds <- stats::median(seconds)
  result$runs <- length(runs)
  result
}

f1 <- function(found, x) {
  truth <- attr(x, "truth")
  if (is.null(truth) || is.null(found)) return(NA_real_)
  true_edges <- upper_index(truth)
  tp <- length(intersect(found, true_edges))
  2 * tp / (length(found) + length(true_edges))
}

# The time of each of the last three fitted values, fitted alone on the
# cross-products the fit used, as a share of the sequential route's time.
last_values_share <- function(x, result) {
  if (is.null(result$fit)) return(NA_real_)
  fit <- result$fit
  C0 <- Zelvora:::prepare_input(x, NULL, TRUE, "none", "fail")$C0
  last <- utils::tail(seq_along(fit$lambda), 3)
  seconds <- vapply(fit$lambda[last], function(l) {
    system.time(Zelvora:::fit_penalty(l, C0, fit$n, fit$weight,
                                      fit$control))[["elapsed"]]
  }, numeric(1))
  sum(seconds) / result$seconds
}

dir.create(dirname(out_file), showWarnings = FALSE, recursive = TRUE)
header <- c(
  sprintf("# Time to a selected network (%s)", format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")),
  "",
  sprintf("`%s`, commit %s, %d cores, load average %s at the start.",
          bench_command("bench/time_to_network.R"),
          system("git rev-parse --short HEAD", intern = TRUE), parallel::detectCores(),
          load_average()),
  "",
  paste("Seconds from the data in memory to the selected network, each package with its",
        "defaults, one fresh R process per run (median of up to", reps, "runs; one run past",
        slow, "s). `zelvora Nw`: a future multisession plan of N workers, started before",
        "the timing. F1 of the selected network for simulated data. `Inf` marks a run",
        "given up at the timeout. `fitted`: values of the default grid that the route fitted;",
        "`chosen`: the value selected; `fit_s`, `select_s`: the sequential route's fit and",
        "selection; `last3_share`: the share of its time in the last three values fitted;",
        "`before_s`: the earlier build's default route, `speed_up` its time over ours.",
        "`mb_ric`: huge's default route; `genenet`: GeneNet's shrinkage estimate and",
        "edge test with its defaults, the edges with prob > 0.8. `zelvora` is NA where",
        "the sequential run was skipped (BENCH_SEQ_SKIP); the details then come from",
        "the run with the most workers."),
  "")

# The rows so far as one table, rewritten after every data set so that an
# interrupted run keeps what it measured.
write_table <- function(rows, closing) {
  columns <- unique(unlist(lapply(rows, names)))
  table <- do.call(rbind, lapply(rows, function(r) {
    r[setdiff(columns, names(r))] <- NA
    r[columns]
  }))
  # Times to 3 significant digits; the sizes n and q as they are.
  numeric <- vapply(table, is.numeric, logical(1)) & !names(table) %in% c("n", "q")
  table[numeric] <- lapply(table[numeric], function(v) signif(v, 3))
  lines <- c(header, knitr::kable(table, format = "pipe", row.names = FALSE), "", closing)
  writeLines(lines, out_file)
}

data <- bench_sets()
rows <- list()
for (name in names(data)) {
  x <- data[[name]]
  q <- ncol(x)
  row <- data.frame(data = name, n = nrow(x), q = q)
  parallel <- lapply(workers, function(w) timed_route("zelvora", x, w))
  sequential <- !name %in% seq_skip
  ours <- if (sequential) timed_route("zelvora", x) else parallel[[length(parallel)]]
  seconds <- function(run) if (is.na(run$seconds)) Inf else run$seconds
  row$zelvora <- if (sequential) seconds(ours) else NA_real_
  for (i in seq_along(workers)) row[[sprintf("zelvora %dw", workers[i])]] <- seconds(parallel[[i]])
  row$zelvora_f1 <- f1(ours$network, x)
  for (peer in peers) {
    if (q > peer_max_q[[peer]]) {
      row[[peer]] <- NA_real_
      row[[paste0(peer, "_f1")]] <- NA_real_
      next
    }
    theirs <- timed_route(peer, x)
    row[[peer]] <- if (is.na(theirs$seconds)) Inf else theirs$seconds
    row[[paste0(peer, "_f1")]] <- f1(theirs$network, x)
  }
  # A failed or timed-out run has none of its details.
  row$fitted <- if (is.null(ours$fitted)) NA else sprintf("%d of %d", ours$fitted, ours$grid)
  row$chosen <- ours$index %||% NA
  row$fit_s <- ours$fit_s %||% NA
  row$select_s <- ours$select_s %||% NA
  row$last3_share <- if (sequential && q <= last3_max_q) last_values_share(x, ours) else NA_real_
  if (nzchar(base_lib) && name %in% base_sets) {
    before <- timed_route("zelvora_base", x, lib = base_lib)
    row$before_s <- before$seconds
    row$speed_up <- before$seconds / ours$seconds
  }
  rows[[name]] <- row
  write_table(rows, sprintf("Load average %s after %s.", load_average(), name))
  cat(name, "done\n")
}
write_table(rows, sprintf("Load average %s at the end.", load_average()))
cat(readLines(out_file), sep = "\n")
