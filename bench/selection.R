# Selected networks against the truth: every criterion of zelvora_select()
# and huge's glasso + StARS, glasso + EBIC, mb + StARS and mb + RIC, on
# huge.generator hub, scale-free, cluster and random graphs, with the best F1
# anywhere on each path as the ceiling. Draws run in parallel processes.
#
#   Rscript bench/selection.R
#
# BENCH_OUTER: Zelvora's max_outer_iter (default 2); BENCH_SEEDS: seeds per
# graph and setting, a count (default 5, seeds 1 to 5) or a range such as
# 6:10 (fresh draws for checking a choice made on the first ones); BENCH_WORKERS: processes (default 4, at
# most 4); BENCH_RAW: where to keep the per-draw results and curves (an .rds
# file) for comparing further criteria without refitting; BENCH_PEERS_FROM:
# the BENCH_RAW file of an earlier run whose peer results to reuse (huge's
# selections depend only on the draw, and take most of the time).
outer <- as.integer(Sys.getenv("BENCH_OUTER", "2"))
seed_range <- as.integer(strsplit(Sys.getenv("BENCH_SEEDS", "5"), ":")[[1]])
seeds <- if (length(seed_range) == 2) seed_range[1]:seed_range[2] else seq_len(seed_range)
workers <- min(4L, as.integer(Sys.getenv("BENCH_WORKERS", "4")))
raw_file <- Sys.getenv("BENCH_RAW", tempfile(fileext = ".rds"))
peers_from <- Sys.getenv("BENCH_PEERS_FROM", "")
earlier_peers <- if (nzchar(peers_from)) {
  rows <- do.call(rbind, lapply(readRDS(peers_from), `[[`, "rows"))
  rows[startsWith(rows$method, "huge"), ]
}

settings <- data.frame(q = c(100, 100, 300), n = c(100, 400, 150))
graphs <- c("hub", "scale-free", "cluster", "random")
draws <- expand.grid(seed = seeds, graph = graphs, setting = seq_len(nrow(settings)),
                     stringsAsFactors = FALSE)
draws <- draws[order(-settings$q[draws$setting] * settings$n[draws$setting]), ]

upper_pairs <- function(m, threshold = 0) {
  m <- abs(as.matrix(m)) > threshold
  m[upper.tri(m)]
}

scores <- function(found, truth) {
  tp <- sum(found & truth)
  data.frame(f1 = 2 * tp / (sum(found) + sum(truth)),
             precision = if (sum(found)) tp / sum(found) else NA_real_,
             recall = tp / sum(truth), ratio = sum(found) / sum(truth))
}

timed <- function(expr) {
  start <- proc.time()[["elapsed"]]
  value <- suppressWarnings(suppressMessages(expr))
  list(value = value, seconds = proc.time()[["elapsed"]] - start)
}

# One draw: the data, our fit and selections, the peers' selections; the
# curves of our path are kept for further criteria.
one_draw <- function(seed, graph, q, n, outer, earlier_peers = NULL) {
  set.seed(seed)
  sim <- huge::huge.generator(n = n, d = q, graph = graph, verbose = FALSE)
  truth <- upper_pairs(sim$theta)
  fit <- timed(Zelvora::zelvora(sim$data, max_outer_iter = outer))
  # The ceiling is the best network anywhere on the grid, not only on the
  # part the default fit needed (not timed).
  whole <- suppressWarnings(Zelvora::zelvora(sim$data, max_outer_iter = outer, whole_path = TRUE))
  path_f1 <- vapply(whole$parcor, function(p) scores(upper_pairs(p, 1e-6), truth)$f1,
                    numeric(1))
  selections <- lapply(stats::setNames(nm = Zelvora:::criteria), function(criterion) {
    timed(Zelvora::zelvora_select(fit$value, criterion, seed = seed))
  })
  ours <- lapply(names(selections), function(criterion) {
    chosen <- selections[[criterion]]
    cbind(method = paste("zelvora", criterion),
          scores(upper_pairs(chosen$value$network, 1e-6), truth),
          seconds = fit$seconds + chosen$seconds, best_on_path = max(path_f1),
          stringsAsFactors = FALSE)
  })
  peers <- list(c("glasso", "stars"), c("glasso", "ebic"), c("mb", "stars"), c("mb", "ric"))
  theirs <- if (!is.null(earlier_peers)) {
    list(earlier_peers[earlier_peers$graph == graph & earlier_peers$q == q &
                         earlier_peers$n == n & earlier_peers$seed == seed,
                       setdiff(names(earlier_peers), c("graph", "q", "n", "seed"))])
  } else lapply(peers, function(p) {
    path <- timed(huge::huge(sim$data, method = p[1], verbose = FALSE))
    chosen <- timed(huge::huge.select(path$value, criterion = p[2], verbose = FALSE))
    best <- max(vapply(path$value$path, function(a) scores(upper_pairs(a), truth)$f1, numeric(1)))
    cbind(method = paste("huge", p[1], "+", p[2]),
          scores(upper_pairs(chosen$value$refit), truth),
          seconds = path$seconds + chosen$seconds, best_on_path = best,
          stringsAsFactors = FALSE)
  })
  fit_curves <- list(lambda = whole$lambda, edges = whole$edges, f1 = path_f1,
                     log_rss = colSums(log(whole$rss)), degree = colSums(whole$degree),
                     stars = selections$stars$value$curve, n = n, q = q, true_edges = sum(truth))
  list(rows = cbind(graph = graph, q = q, n = n, seed = seed, do.call(rbind, c(ours, theirs))),
       curves = fit_curves)
}

future::plan(future::multisession, workers = workers)
# One draw per future, the costliest first, so that the processes finish
# together (every draw sets its own seed).
results <- future.apply::future_lapply(seq_len(nrow(draws)), function(i) {
  d <- draws[i, ]
  s <- settings[d$setting, ]
  one_draw(d$seed, d$graph, s$q, s$n, outer, earlier_peers)
}, future.seed = TRUE, future.chunk.size = 1)
future::plan(future::sequential)
saveRDS(results, raw_file)

rows <- do.call(rbind, lapply(results, `[[`, "rows"))
rows$setting <- sprintf("q = %d, n = %d", rows$q, rows$n)
mean_of <- function(v) mean(v, na.rm = TRUE)
table <- aggregate(cbind(f1, precision, recall, ratio, seconds, best_on_path) ~ method + setting,
                   data = rows, FUN = mean_of, na.action = na.pass)
table <- table[order(table$setting, -table$f1), ]
format_table <- function(t) {
  header <- "| setting | method | F1 | precision | recall | selected / true | seconds | best F1 on path |"
  lines <- sprintf("| %s | %s | %.3f | %.3f | %.3f | %.2f | %.2f | %.3f |", t$setting, t$method,
                   t$f1, t$precision, t$recall, t$ratio, t$seconds, t$best_on_path)
  c(header, "|---|---|---|---|---|---|---|---|", lines)
}
dir.create("bench/results", showWarnings = FALSE)
# Fresh draws get a file of their own, beside the table of seeds 1 to 5.
fresh <- if (min(seeds) > 1) sprintf("-seeds%d-%d", min(seeds), max(seeds)) else ""
out <- file.path("bench/results", sprintf("selection-%s%s.md", format(Sys.time(), "%Y-%m-%d", tz = "UTC"), fresh))
writeLines(c(sprintf("# Selected networks against the truth (%s)", format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")),
             "",
             sprintf(paste("huge.generator hub, scale-free, cluster and random graphs, seeds %s;",
                           "means over %d draws per setting. Zelvora fits with `max_outer_iter = %d`",
                           "and its default grid; huge with its defaults (10 penalties, ratio 0.1).",
                           "Seconds: the path fit plus the selection. Precision averages the",
                           "non-empty selections."),
                     paste(range(seeds), collapse = "-"), length(seeds) * length(graphs), outer),
             if (nzchar(peers_from)) c("", paste("huge's rows, seconds included, are those of an earlier run",
                                              "on the same draws (its selections depend only on the draw).")),
             "", format_table(table)), out)
cat(readLines(out), sep = "\n")
