# Recovery and stability of Zelvora at several outer-iteration caps.
#
# Recovery: simulated draws of hub, scale-free, cluster and random networks;
# per fit the best F1 on the path, the F1 and edges of the BIC choice against
# the true edges, the time and the penalty values that stopped at the cap.
# Hub, scale-free and random come from the package's zelvora_simulate(),
# cluster (which it does not offer) from huge::huge.generator;
# BENCH_SIMULATOR=huge draws all four from huge.generator.
#
# Stability: on real data (bench/real_sets.R), one grid per data set and
# every cap k and k + 1 in BENCH_STABILITY_K: the edges along the path that
# differ between the two fits, the largest difference of a partial
# correlation, and the BIC choices.
#
# Run from the package root with the package installed (make bench-real).
# Environment (defaults in brackets):
#   BENCH_CAPS            outer caps compared in the recovery part ["20,2,3"]
#   BENCH_WEIGHT, BENCH_TOL, BENCH_CD_ITER: see bench/settings.R
#   BENCH_SIZES           q:n of the draws ["100:100,100:400,300:150"]
#   BENCH_SEEDS           seeds per graph and size [3]
#   BENCH_GRAPHS          ["hub,scale-free,cluster,random"]
#   BENCH_SIMULATOR       zelvora and/or huge ["zelvora"]
#   BENCH_NLAMBDA, BENCH_RATIO  grid of the recovery fits [30, 0.1]
#   BENCH_STABILITY_SETS  ["stock,ALL,bladder"]; empty to skip
#   BENCH_STABILITY_GENES most variable genes [500]
#   BENCH_STABILITY_K     caps k compared with k + 1 ["2,3,20"]
#   BENCH_STABILITY_RATIO grid end of the 20 stability values [0.3]
#   BENCH_OUT             output file [bench/results/recovery-DATE.md]
suppressPackageStartupMessages({
  library(Zelvora)
  library(huge)
})
source("bench/real_sets.R")
source("bench/settings.R")

caps <- env_list("BENCH_CAPS", "20,2,3", as.integer)
settings <- zelvora_settings()
sizes <- lapply(strsplit(env_list("BENCH_SIZES", "100:100,100:400,300:150"), ":"), as.integer)
seeds <- seq_len(as.integer(Sys.getenv("BENCH_SEEDS", "3")))
graphs <- env_list("BENCH_GRAPHS", "hub,scale-free,cluster,random")
simulators <- env_list("BENCH_SIMULATOR", "zelvora")
nlambda <- as.integer(Sys.getenv("BENCH_NLAMBDA", "30"))
ratio <- as.numeric(Sys.getenv("BENCH_RATIO", "0.1"))
stability_sets <- env_list("BENCH_STABILITY_SETS", "stock,ALL,bladder")
stability_genes <- env_list("BENCH_STABILITY_GENES", "500", as.integer)
stability_k <- env_list("BENCH_STABILITY_K", "2,3,20", as.integer)
stability_ratio <- as.numeric(Sys.getenv("BENCH_STABILITY_RATIO", "0.3"))
out_file <- Sys.getenv("BENCH_OUT", file.path("bench/results",
                                              sprintf("recovery-%s.md", Sys.Date())))

dir.create(dirname(out_file), showWarnings = FALSE, recursive = TRUE)
say <- results_writer(out_file)
say_table <- function(df) say(paste(knitr::kable(df, format = "pipe", row.names = FALSE), collapse = "\n"), "\n")

# One draw: data and true adjacency.
simulate_draw <- function(graph, n, q, seed, simulator) {
  if (simulator == "zelvora" && graph != "cluster") {
    sim <- zelvora_simulate(n, q, graph, seed = seed)
    return(list(x = sim$x, truth = sim$graph))
  }
  set.seed(seed)
  sim <- huge::huge.generator(n, q, graph = graph, verbose = FALSE)
  list(x = sim$data, truth = sim$theta)
}

# The BIC choice; its warning about a choice at an end of the grid is
# counted in the tables instead.
bic_choice <- function(fit) {
  withCallingHandlers(zelvora_select(fit, "bic"), warning = function(w) invokeRestart("muffleWarning"))
}

score_fit <- function(fit, truth) {
  scores <- zelvora_score(fit, truth)
  chosen <- bic_choice(fit)
  selected <- zelvora_score(chosen, truth)
  data.frame(best_f1 = max(scores$f1, na.rm = TRUE), bic_f1 = selected$f1,
             bic_edges = selected$edges, true_edges = selected$tp + selected$fn,
             bic_at_grid_end = chosen$index %in% c(1L, length(fit$lambda)))
}

recovery_row <- function(simulator, graph, q, n, seed, cap) {
  draw <- simulate_draw(graph, n, q, seed, simulator)
  seconds <- system.time(fit <- fit_zelvora_with(draw$x, cap, settings, nlambda = nlambda,
                                                 lambda_min_ratio = ratio))[["elapsed"]]
  cbind(data.frame(simulator = simulator, graph = graph, q = q, n = n, seed = seed, cap = cap,
                   seconds = seconds, at_cap = length(at_outer_cap(fit$outer_iter, cap))),
        score_fit(fit, draw$truth))
}

commit <- tryCatch(system("git rev-parse --short HEAD", intern = TRUE), error = function(e) "unknown")
say("# Zelvora: recovery on simulated networks and stability on real data by outer cap (",
    format(Sys.time(), tz = "UTC", usetz = TRUE), ")")
say("")
say("Command: `", bench_command("bench/recovery.R"), "`  ")
say("Code: commit ", commit, "; Zelvora ", as.character(utils::packageVersion("Zelvora")), " from ",
    dirname(system.file(package = "Zelvora")), "  ")
say(sprintf("Machine: %d cores, R %s, load average at start %s (shared with other jobs)  ",
            parallel::detectCores(), getRversion(),
            load_average()))
say("Zelvora settings: ", describe_settings(settings), "  ")
say("")

rows <- list()
for (simulator in simulators) for (size in sizes) for (graph in graphs) for (seed in seeds) {
  cat(sprintf("[%s] %s %s q=%d n=%d seed %d\n", format(Sys.time(), "%H:%M:%S"),
              simulator, graph, size[1], size[2], seed))
  for (cap in caps) rows[[length(rows) + 1]] <- recovery_row(simulator, graph, size[1], size[2], seed, cap)
}
results <- do.call(rbind, rows)

mean_by <- function(formula, data) {
  out <- stats::aggregate(formula, data = data, FUN = mean)
  out[order(out$simulator, out$q, out$n), ]
}
say("## Recovery on simulated draws")
say("")
say(sprintf("Grid of %d penalty values down to %g of the empty-network penalty, the fit's own. Draws: %s. Means over %d seeds: `best_f1` the best F1 on the path, `bic_f1` the F1 of the BIC choice, `bic_edges`/`true_edges` its edges and the true ones, `at_cap` the penalty values (of %d) that stopped at the cap, `bic_at_grid_end` the share of BIC choices at an end of the grid (warned), `seconds` the fit.",
            nlambda, ratio,
            paste(vapply(simulators, function(s) if (s == "zelvora") "zelvora_simulate() (cluster from huge.generator)" else "huge.generator", ""), collapse = "; "),
            length(seeds), nlambda))
say("")
per_graph <- mean_by(cbind(best_f1, bic_f1, bic_edges, true_edges, at_cap, bic_at_grid_end, seconds) ~
                       simulator + q + n + graph + cap, results)
per_graph[, c("best_f1", "bic_f1", "bic_at_grid_end")] <- round(per_graph[, c("best_f1", "bic_f1", "bic_at_grid_end")], 3)
per_graph[, c("bic_edges", "true_edges", "at_cap")] <- round(per_graph[, c("bic_edges", "true_edges", "at_cap")], 1)
per_graph$seconds <- signif(per_graph$seconds, 3)
say_table(per_graph[order(per_graph$simulator, per_graph$q, per_graph$n, per_graph$graph, per_graph$cap), ])

say("### Over all graph types, by size and cap")
say("")
overall <- mean_by(cbind(best_f1, bic_f1, seconds) ~ simulator + q + n + cap, results)
reference <- overall$seconds[match(paste(overall$simulator, overall$q, overall$n, caps[1]),
                                   paste(overall$simulator, overall$q, overall$n, overall$cap))]
overall$time_vs_cap_first <- sprintf("%.2f", overall$seconds / reference)
names(overall)[names(overall) == "time_vs_cap_first"] <- sprintf("time_vs_cap_%d", caps[1])
overall[, c("best_f1", "bic_f1")] <- round(overall[, c("best_f1", "bic_f1")], 3)
overall$seconds <- signif(overall$seconds, 3)
say_table(overall[order(overall$simulator, overall$q, overall$n, overall$cap), ])

# Edge sets and partial correlations of two fits on the same grid.
edge_set <- function(parcor) {
  m <- Matrix::triu(parcor, 1)
  s <- Matrix::summary(m)
  s <- s[abs(s$x) > 1e-6, ]
  paste(s$i, s$j)
}
compare_fits <- function(a, b) {
  changed <- vapply(seq_along(a$lambda), function(l) {
    length(union(setdiff(edge_set(a$parcor[[l]]), edge_set(b$parcor[[l]])),
                 setdiff(edge_set(b$parcor[[l]]), edge_set(a$parcor[[l]]))))
  }, numeric(1))
  largest <- max(vapply(seq_along(a$lambda), function(l) {
    max(abs(a$parcor[[l]] - b$parcor[[l]]))
  }, numeric(1)))
  chosen <- c(bic_choice(a)$index, bic_choice(b)$index)
  c(edges_changed = sum(changed), values_changed = sum(changed > 0),
    largest_parcor_diff = largest, bic_choice = chosen[1], bic_choice_next = chosen[2],
    bic_edges = a$edges[chosen[1]], bic_edges_next = b$edges[chosen[2]])
}

if (length(stability_sets)) {
  say("## Stability on real data: cap k against cap k + 1")
  say("")
  say(sprintf("One grid per data set: 20 penalty values down to %g of the empty-network penalty. `edges_changed`: edges along the path present in one fit and not the other (out of `path_edges`, the sum of edges over the path at cap k); `values_changed`: penalty values with any such edge; `largest_parcor_diff`: largest absolute difference of a partial correlation over the path; `bic_choice`: index of the BIC choice at k and k + 1 and its edges; `at_cap`: values stopping at cap k.",
              stability_ratio))
  say("")
  stability <- list()
  data_sets <- real_sets(stability_sets, stability_genes)
  for (label in names(data_sets)) {
    x <- data_sets[[label]]
    cat(sprintf("[%s] stability %s\n", format(Sys.time(), "%H:%M:%S"), label))
    lambda <- fit_zelvora_with(x, 2L, settings, nlambda = 20L, lambda_min_ratio = stability_ratio)$lambda
    fits <- list()
    for (cap in sort(unique(c(stability_k, stability_k + 1L)))) {
      seconds <- system.time(fits[[as.character(cap)]] <- fit_zelvora_with(x, cap, settings, lambda = lambda))[["elapsed"]]
      attr(fits[[as.character(cap)]], "seconds") <- seconds
    }
    for (k in stability_k) {
      a <- fits[[as.character(k)]]
      b <- fits[[as.character(k + 1L)]]
      d <- compare_fits(a, b)
      stability[[length(stability) + 1]] <- data.frame(
        data = label, n = nrow(x), q = ncol(x), k = k,
        path_edges = sum(a$edges), edges_changed = d[["edges_changed"]],
        values_changed = sprintf("%d of %d", d[["values_changed"]], length(lambda)),
        largest_parcor_diff = signif(d[["largest_parcor_diff"]], 3),
        bic_choice = sprintf("%d vs %d (%d vs %d edges)", d[["bic_choice"]], d[["bic_choice_next"]],
                             d[["bic_edges"]], d[["bic_edges_next"]]),
        at_cap = length(at_outer_cap(a$outer_iter, k)),
        seconds_k = signif(attr(a, "seconds"), 3))
    }
  }
  say_table(do.call(rbind, stability))
}
cat("\nWritten to", out_file, "\n")
