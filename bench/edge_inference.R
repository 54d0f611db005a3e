# Calibration of the edge table: for every pair of variables, whether the
# p-values of pairs without an edge reject at 5 % in 5 % of cases, whether
# 95 % intervals cover the true partial correlation (all pairs, and the true
# edges), and the false discovery proportion and power of the network of
# pairs with q-value < 0.1; Zelvora's zelvora_edges() on the default
# extended-BIC selection against GeneNet (shrinkage partial correlations,
# network.test.edges, its q-values), huge.inference (score test on huge's
# glasso at lambda = sqrt(log(q) / n), BH q-values) and SILGGM (de-sparsified
# nodewise scaled lasso, BH q-values), on the same draws. Draws alternate
# between zelvora_simulate() and huge::huge.generator() for hub, scale-free,
# band and random graphs.
#
#   Rscript bench/edge_inference.R
#
# BENCH_DRAWS: draws per graph and setting up to q = 300 (default 4);
# BENCH_DRAWS_LARGE: draws at q = 1000 (default 2); BENCH_WORKERS: processes
# (default 4, at most 4); BENCH_SETTINGS: "q:n" pairs (default
# "100:100,100:400,300:150,300:600,1000:300"). Installs GeneNet and SILGGM
# into the first library if missing. Table in
# bench/results/edge-inference-DATE.md; BENCH_RAW: where to keep the per-draw rows (.rds).
for (peer in c("GeneNet", "SILGGM", "huge")) {
  if (!requireNamespace(peer, quietly = TRUE)) install.packages(peer, lib = .libPaths()[1])
}
library(Zelvora)

draws_small <- as.integer(Sys.getenv("BENCH_DRAWS", "4"))
draws_large <- as.integer(Sys.getenv("BENCH_DRAWS_LARGE", "2"))
workers <- min(4L, as.integer(Sys.getenv("BENCH_WORKERS", "4")))
settings <- do.call(rbind, lapply(strsplit(strsplit(
  Sys.getenv("BENCH_SETTINGS", "100:100,100:400,300:150,300:600,1000:300"), ",")[[1]], ":"),
  function(s) data.frame(q = as.integer(s[1]), n = as.integer(s[2]))))
graphs <- c("hub", "scale-free", "band", "random")
draws <- do.call(rbind, lapply(seq_len(nrow(settings)), function(s) {
  count <- if (settings$q[s] >= 1000) draws_large else draws_small
  expand.grid(draw = seq_len(count), graph = graphs, q = settings$q[s], n = settings$n[s],
              stringsAsFactors = FALSE)
}))
draws <- draws[order(-draws$q * draws$n), ]

# The data and the true partial correlations of one draw.
simulate_draw <- function(draw, graph, q, n) {
  seed <- 1000 * draw + match(graph, graphs)
  if (draw %% 2 == 1) {
    sim <- zelvora_simulate(n = n, q = q, graph = graph, seed = seed)
    return(list(x = sim$x, parcor = as.matrix(sim$parcor), precision = as.matrix(sim$precision)))
  }
  set.seed(seed)
  sim <- huge::huge.generator(n = n, d = q, graph = graph, verbose = FALSE)
  # omega is solve(sigma), whose zeros off the graph are zeros up to rounding.
  off_graph <- as.matrix(sim$theta) == 0 & row(sim$omega) != col(sim$omega)
  precision <- replace(as.matrix(sim$omega), off_graph, 0)
  list(x = sim$data, parcor = -stats::cov2cor(precision), precision = precision)
}

# Per method a data frame of the upper-triangle pairs (i < j): p, q and,
# where the method gives them, the interval.
zelvora_pairs <- function(x) {
  fit <- suppressWarnings(zelvora(x))
  table <- suppressWarnings(zelvora_edges(suppressWarnings(zelvora_select(fit)), pairs = "all"))
  i <- match(table$from, fit$names)
  j <- match(table$to, fit$names)
  structure(data.frame(i = pmin(i, j), j = pmax(i, j), p = table$p.value, q = table$q.value,
                       low = table$conf.low, high = table$conf.high),
            classical = identical(attr(table, "method"), "classical"))
}

upper_frame <- function(p, low = NULL, high = NULL) {
  at <- which(upper.tri(p), arr.ind = TRUE)
  pv <- p[at]
  data.frame(i = at[, 1], j = at[, 2], p = pv, q = stats::p.adjust(pv, "BH"),
             low = if (is.null(low)) NA_real_ else low[at],
             high = if (is.null(high)) NA_real_ else high[at])
}

genenet_pairs <- function(x) {
  pc <- GeneNet::ggm.estimate.pcor(x, verbose = FALSE)
  tested <- GeneNet::network.test.edges(pc, plot = FALSE, verbose = FALSE)
  data.frame(i = pmin(tested$node1, tested$node2), j = pmax(tested$node1, tested$node2),
             p = tested$pval, q = tested$qval, low = NA_real_, high = NA_real_)
}

huge_pairs <- function(x) {
  q <- ncol(x)
  lambda <- sqrt(log(q) / nrow(x))
  fit <- huge::huge(scale(x), lambda = lambda, method = "glasso", verbose = FALSE)
  adj <- matrix(0, q, q)
  tested <- huge::huge.inference(x, as.matrix(fit$icov[[1]]), adj, alpha = 0.05)
  upper_frame(tested$p)
}

# SILGGM's intervals are for the precision matrix of the standardised data
# (the simulated variables have variance 1), its p-values those of the
# precision's entries.
silggm_pairs <- function(x) {
  fit <- SILGGM::SILGGM(x, method = "D-S_NW_SL")
  pairs <- upper_frame(fit$p_precision, fit$CI_low_precision, fit$CI_high_precision)
  pairs$scale <- "precision"
  pairs
}

methods <- list(Zelvora = zelvora_pairs, GeneNet = genenet_pairs,
                huge.inference = huge_pairs, SILGGM = silggm_pairs)

# Type I error, coverage, FDP and power of one method's pairs against the
# truth (intervals for the partial correlation; NA without intervals).
calibration <- function(pairs, sim) {
  truth <- if (identical(pairs$scale[1], "precision")) sim$precision else sim$parcor
  rho <- truth[cbind(pairs$i, pairs$j)]
  null <- rho == 0
  covered <- pairs$low <= rho & rho <= pairs$high
  found <- pairs$q < 0.1
  data.frame(type1 = mean(pairs$p[null] < 0.05), cover_all = mean(covered),
             cover_edges = mean(covered[!null]),
             fdp = if (any(found)) sum(found & null) / sum(found) else 0,
             power = sum(found & !null) / sum(!null), found = sum(found),
             classical = if (is.null(attr(pairs, "classical"))) NA else attr(pairs, "classical"))
}

one_draw <- function(k) {
  d <- draws[k, ]
  sim <- simulate_draw(d$draw, d$graph, d$q, d$n)
  rows <- lapply(names(methods), function(m) {
    start <- proc.time()[["elapsed"]]
    pairs <- tryCatch(suppressMessages(methods[[m]](sim$x)), error = function(e) e)
    seconds <- proc.time()[["elapsed"]] - start
    if (inherits(pairs, "error")) {
      return(data.frame(d, method = m, type1 = NA, cover_all = NA, cover_edges = NA,
                        fdp = NA, power = NA, found = NA, classical = NA, seconds = seconds,
                        error = conditionMessage(pairs)))
    }
    data.frame(d, method = m, calibration(pairs, sim), seconds = seconds, error = "")
  })
  do.call(rbind, rows)
}

load_start <- readLines("/proc/loadavg")
started <- Sys.time()
results <- do.call(rbind, parallel::mclapply(seq_len(nrow(draws)), one_draw,
                                             mc.cores = workers, mc.preschedule = FALSE))
minutes <- as.numeric(difftime(Sys.time(), started, units = "mins"))

summary_table <- aggregate(cbind(type1, cover_all, cover_edges, fdp, power, found, classical,
                                 seconds) ~
                             q + n + graph + method, data = results, FUN = mean,
                           na.action = na.pass)
summary_table$fdp_se <- aggregate(fdp ~ q + n + graph + method, data = results,
                                  FUN = function(v) stats::sd(v) / sqrt(length(v)),
                                  na.action = na.pass)$fdp
summary_table$draws <- aggregate(draw ~ q + n + graph + method, data = results, FUN = length)$draw
summary_table <- summary_table[order(summary_table$q, summary_table$n, summary_table$graph,
                                     summary_table$method), ]

md_table <- function(df, digits = 3) {
  shown <- df
  numeric <- vapply(shown, is.numeric, logical(1))
  shown[numeric] <- lapply(shown[numeric], function(v) format(round(v, digits), nsmall = 0))
  c(paste("|", paste(names(shown), collapse = " | "), "|"),
    paste("|", paste(rep("---", ncol(shown)), collapse = " | "), "|"),
    apply(shown, 1, function(r) paste("|", paste(r, collapse = " | "), "|")))
}

commit <- tryCatch(system("git rev-parse --short HEAD", intern = TRUE), error = function(e) "?")
out <- file.path("bench", "results", paste0("edge-inference-", Sys.Date(), ".md"))
errors <- unique(results$error[nzchar(results$error)])
writeLines(c(
  "# Edge inference: calibration against the truth",
  "",
  paste0("`Rscript bench/edge_inference.R` at commit ", commit, ", ", format(started, "%Y-%m-%d %H:%M UTC", tz = "UTC"),
         "; load average at the start ", load_start, "; ", workers, " processes, ",
         round(minutes, 1), " minutes."),
  paste0("Draws per graph: ", draws_small, " up to q = 300, ", draws_large,
         " at q = 1000 (odd draws zelvora_simulate(), even ones huge.generator())."),
  "type1: share of pairs without an edge with p < 0.05; cover_all, cover_edges: share of",
  "95 % intervals covering the true partial correlation (all pairs; true edges); fdp, power:",
  "of the network of q < 0.1, and fdp_se the standard error of its mean over the draws;",
  "found: its edges; classical: share of draws where Zelvora's default turned to the",
  "classical test (the network missed partners); seconds per draw. Averages over the draws.",
  "SILGGM's intervals are for the entries of the precision matrix, the others' for partial",
  "correlations; GeneNet and huge.inference give none.",
  "",
  md_table(summary_table),
  "",
  if (length(errors)) c("Errors:", paste("-", errors))), out)
saveRDS(results, Sys.getenv("BENCH_RAW", tempfile(fileext = ".rds")))
cat(readLines(out), sep = "\n")
