# Which partners the edge table's test of "no edge" is given: on the draws
# of bench/edge_inference.R, every pair (i, j) tested by the exact
# partial-correlation t-test given
#   fewer:  the network's partners of the one of i and j with fewer (the table's test),
#   both:   the larger p-value of the tests given i's and given j's partners
#           (an intersection test, valid if either set holds the true partners),
#   union:  the partners of either (valid too: a superset of a separator separates),
#   oracle: the true partners of the one with fewer (what the network's would give if right),
# with the partners of the default extended-BIC selection; Benjamini-Hochberg
# over all pairs. Reports type I error at 5 %, false discovery proportion and
# power of q < 0.1, and where the false discoveries lie (edges of the
# network; pairs two steps apart in the true graph; others).
#
#   Rscript bench/edge_tests.R
#
# BENCH_DRAWS (default 16; half as many at q = 1000), BENCH_WORKERS (default
# 4, at most 4), BENCH_SETTINGS as in bench/edge_inference.R. Pair by pair in
# R: about 8 minutes on 4 processes. Table in bench/results/edge-tests-DATE.md.
library(Zelvora)
# The graphs, the draws and the table format of bench/edge_inference.R.
for (definition in parse(file.path("bench", "edge_inference.R"))) {
  if (is.call(definition) && identical(definition[[1]], as.name("<-")) &&
      as.character(definition[[2]]) %in% c("graphs", "simulate_draw", "md_table")) {
    eval(definition)
  }
}
internal <- asNamespace("Zelvora")

draws_small <- as.integer(Sys.getenv("BENCH_DRAWS", "16"))
workers <- min(4L, as.integer(Sys.getenv("BENCH_WORKERS", "4")))
settings <- do.call(rbind, lapply(strsplit(strsplit(
  Sys.getenv("BENCH_SETTINGS", "100:100,100:400,300:150,300:600,1000:300"), ",")[[1]], ":"),
  function(s) data.frame(q = as.integer(s[1]), n = as.integer(s[2]))))
draws <- do.call(rbind, lapply(seq_len(nrow(settings)), function(s) {
  count <- if (settings$q[s] >= 1000) max(1, draws_small %/% 2) else draws_small
  expand.grid(draw = seq_len(count), graph = graphs, q = settings$q[s], n = settings$n[s],
              stringsAsFactors = FALSE)
}))
draws <- draws[order(-draws$q * draws$n), ]

partner_lists <- function(m) {
  lapply(seq_len(ncol(m)), function(k) which(m[, k] != 0 & seq_len(ncol(m)) != k))
}

one_draw <- function(k) {
  d <- draws[k, ]
  sim <- simulate_draw(d$draw, d$graph, d$q, d$n)
  fit <- suppressWarnings(zelvora(sim$x))
  guide <- suppressWarnings(zelvora_select(fit))
  C0 <- internal$fit_cross_products(fit)
  n <- fit$n
  at <- which(upper.tri(C0), arr.ind = TRUE)
  i <- at[, 1]
  j <- at[, 2]
  given <- function(partners, side) {
    mapply(function(a, b) setdiff(partners[[if (side == 1) a else b]], c(a, b)), i, j,
           SIMPLIFY = FALSE)
  }
  p_given <- function(sets) {
    r <- internal$conditional_parcor(C0, n, i, j, sets)
    replace(internal$parcor_p_value(r$r, r$nu), is.na(r$r), 1)
  }
  fewer_side <- function(si, sj) ifelse(lengths(si) <= lengths(sj), si, sj)
  network <- partner_lists(as.matrix(guide$network))
  si <- given(network, 1)
  sj <- given(network, 2)
  p_i <- p_given(si)
  p_j <- p_given(sj)
  truth <- partner_lists(sim$parcor)
  candidates <- list(
    fewer = ifelse(lengths(si) <= lengths(sj), p_i, p_j), both = pmax(p_i, p_j),
    union = p_given(mapply(union, si, sj, SIMPLIFY = FALSE)),
    oracle = p_given(fewer_side(given(truth, 1), given(truth, 2))))
  null <- sim$parcor[at] == 0
  in_network <- as.matrix(guide$network)[at] != 0
  adjacency <- sim$parcor != 0
  diag(adjacency) <- FALSE
  two_steps <- (adjacency %*% adjacency)[at] > 0
  do.call(rbind, lapply(names(candidates), function(m) {
    p <- candidates[[m]]
    found <- stats::p.adjust(p, "BH") < 0.1
    false <- found & null
    data.frame(d, test = m, type1 = mean(p[null] < 0.05),
               fdp = if (any(found)) sum(false) / sum(found) else 0,
               power = sum(found & !null) / sum(!null), found = sum(found),
               false_in_network = sum(false & in_network),
               false_two_steps = sum(false & !in_network & two_steps),
               false_other = sum(false & !in_network & !two_steps),
               network_edges = sum(in_network), network_false = sum(in_network & null))
  }))
}

load_start <- readLines("/proc/loadavg")
started <- Sys.time()
results <- do.call(rbind, parallel::mclapply(seq_len(nrow(draws)), one_draw,
                                             mc.cores = workers, mc.preschedule = FALSE))
minutes <- as.numeric(difftime(Sys.time(), started, units = "mins"))
measures <- c("type1", "fdp", "power", "found", "false_in_network", "false_two_steps",
              "false_other", "network_edges", "network_false")
summary_table <- aggregate(results[measures], results[c("q", "n", "graph", "test")], mean)
summary_table$fdp_se <- aggregate(results["fdp"], results[c("q", "n", "graph", "test")],
                                  function(v) stats::sd(v) / sqrt(length(v)))$fdp
summary_table <- summary_table[order(summary_table$q, summary_table$n, summary_table$graph,
                                     match(summary_table$test, c("fewer", "both", "union", "oracle"))), ]

commit <- tryCatch(system("git rev-parse --short HEAD", intern = TRUE), error = function(e) "?")
out <- file.path("bench", "results", paste0("edge-tests-", Sys.Date(), ".md"))
writeLines(c(
  "# The test of \"no edge\": given whose partners",
  "",
  paste0("`Rscript bench/edge_tests.R` at commit ", commit, ", ",
         format(started, "%Y-%m-%d %H:%M UTC", tz = "UTC"), "; load average at the start ",
         load_start, "; ", workers, " processes, ", round(minutes, 1), " minutes."),
  paste0("Draws per graph: ", draws_small, " up to q = 300, ", max(1, draws_small %/% 2),
         " at q = 1000, those of bench/edge_inference.R."),
  "test: fewer, the partners of the variable with fewer (the edge table's); both, the larger",
  "p-value given i's and given j's partners; union, given the partners of either; oracle,",
  "given the true partners of the variable with fewer. type1: share of pairs without an",
  "edge with p < 0.05; fdp, power, found: of the network of Benjamini-Hochberg q < 0.1 over",
  "all pairs, fdp_se the standard error of the mean fdp; false_*: its false edges that are",
  "edges of the extended-BIC network, two steps apart in the true graph, or neither;",
  "network_edges, network_false: the extended-BIC network's edges and false edges.",
  "",
  md_table(summary_table)), out)
cat(readLines(out), sep = "\n")
