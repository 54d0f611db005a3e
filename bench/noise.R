# Pure noise: independent Gaussian variables have no edges, so every
# criterion of zelvora_select() should choose an empty or nearly empty
# network (at most 1% of the pairs). n from 50 to 1000, q from 10 to 200
# (with q = 100, where the extended BIC's cost may leave its strictest
# level), three seeds each.
#
#   Rscript bench/noise.R
#
# BENCH_OUTER: Zelvora's max_outer_iter (default 2); BENCH_WORKERS:
# processes (default 4, at most 4).
outer <- as.integer(Sys.getenv("BENCH_OUTER", "2"))
workers <- min(4L, as.integer(Sys.getenv("BENCH_WORKERS", "4")))
cases <- expand.grid(seed = 1:3, n = c(50, 200, 1000), q = c(10, 50, 100, 200))
cases <- cases[order(-cases$q * cases$n), ]

one_case <- function(seed, n, q, outer) {
  set.seed(seed)
  x <- matrix(stats::rnorm(n * q), n)
  fit <- suppressWarnings(Zelvora::zelvora(x, max_outer_iter = outer))
  edges <- vapply(Zelvora:::criteria, function(criterion) {
    chosen <- suppressWarnings(Zelvora::zelvora_select(fit, criterion, seed = seed))
    fit$edges[chosen$index]
  }, numeric(1))
  data.frame(n = n, q = q, seed = seed, pairs = choose(q, 2), t(edges))
}

future::plan(future::multisession, workers = workers)
rows <- future.apply::future_lapply(seq_len(nrow(cases)), function(i) {
  one_case(cases$seed[i], cases$n[i], cases$q[i], outer)
}, future.seed = TRUE, future.chunk.size = 1)
future::plan(future::sequential)
rows <- do.call(rbind, rows)
rows <- rows[order(rows$q, rows$n, rows$seed), ]
criteria <- setdiff(names(rows), c("n", "q", "seed", "pairs"))
worst <- max(as.matrix(rows[criteria]) / rows$pairs)

dir.create("bench/results", showWarnings = FALSE)
out <- file.path("bench/results", sprintf("noise-%s.md", format(Sys.time(), "%Y-%m-%d", tz = "UTC")))
header <- paste0("| n | q | seed | pairs | ", paste(criteria, collapse = " | "), " |")
lines <- apply(rows, 1, function(r) paste0("| ", paste(r, collapse = " | "), " |"))
writeLines(c(sprintf("# Edges chosen on pure noise (%s)", format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")),
             "", sprintf("Zelvora with `max_outer_iter = %d` and its default grid. Largest share of pairs chosen: %.2f%%.",
                         outer, 100 * worst),
             "", header, paste0("|", strrep("---|", length(criteria) + 4)), lines), out)
cat(readLines(out), sep = "\n")
