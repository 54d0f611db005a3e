# Time and peak memory of the edge table next to the fit it comes from: the
# default fit and extended-BIC selection, then zelvora_edges() of the
# selected edges (q-values over all pairs) and, up to q = 1000, of all pairs,
# on zelvora_simulate() hub and scale-free data. Each size runs in a fresh
# process, one stage after the other; the peak resident memory of each stage
# is read from /proc after resetting it (clear_refs), so the table's peak
# counts the fit it holds.
#
#   Rscript bench/edge_scale.R
#
# BENCH_SIZES: "q:n" pairs (default "1000:300,10000:200"); BENCH_GRAPHS
# (default "hub,scale-free"). Sequential plan. Table in
# bench/results/edge-scale-DATE.md.
sizes <- do.call(rbind, lapply(strsplit(strsplit(
  Sys.getenv("BENCH_SIZES", "1000:300,10000:200"), ",")[[1]], ":"),
  function(s) data.frame(q = as.integer(s[1]), n = as.integer(s[2]))))
graphs <- strsplit(Sys.getenv("BENCH_GRAPHS", "hub,scale-free"), ",")[[1]]

one_size <- function(q, n, graph) {
  callr::r(function(q, n, graph) {
    library(Zelvora)
    peak_mb <- function() {
      status <- readLines("/proc/self/status")
      as.numeric(gsub("[^0-9]", "", grep("^VmHWM", status, value = TRUE))) / 1024
    }
    reset_peak <- function() {
      gc()
      try(cat("5", file = "/proc/self/clear_refs"), silent = TRUE)
    }
    stage <- function(expr) {
      reset_peak()
      start <- proc.time()[["elapsed"]]
      value <- suppressWarnings(expr)
      list(value = value, seconds = proc.time()[["elapsed"]] - start, mb = peak_mb())
    }
    sim <- zelvora_simulate(n = n, q = q, graph = graph, seed = 1)
    x <- sim$x
    rm(sim)
    fit <- stage(zelvora_select(zelvora(x)))
    selected <- stage(zelvora_edges(fit$value))
    all <- if (q <= 1000) stage(zelvora_edges(fit$value, pairs = "all"))
    data.frame(q = q, n = n, graph = graph, edges = nrow(selected$value),
               fit_s = fit$seconds, fit_mb = fit$mb,
               selected_s = selected$seconds, selected_mb = selected$mb,
               all_s = if (is.null(all)) NA else all$seconds,
               all_mb = if (is.null(all)) NA else all$mb,
               below_0.1 = sum(selected$value$q.value < 0.1))
  }, args = list(q = q, n = n, graph = graph))
}

load_start <- readLines("/proc/loadavg")
started <- Sys.time()
rows <- do.call(rbind, lapply(seq_len(nrow(sizes)), function(s) {
  do.call(rbind, lapply(graphs, function(g) one_size(sizes$q[s], sizes$n[s], g)))
}))
load_end <- readLines("/proc/loadavg")

md_table <- function(df) {
  shown <- df
  numeric <- vapply(shown, is.numeric, logical(1))
  shown[numeric] <- lapply(shown[numeric], function(v) format(signif(v, 3)))
  c(paste("|", paste(names(shown), collapse = " | "), "|"),
    paste("|", paste(rep("---", ncol(shown)), collapse = " | "), "|"),
    apply(shown, 1, function(r) paste("|", paste(r, collapse = " | "), "|")))
}
commit <- tryCatch(system("git rev-parse --short HEAD", intern = TRUE), error = function(e) "?")
out <- file.path("bench", "results", paste0("edge-scale-", Sys.Date(), ".md"))
writeLines(c(
  "# Edge table: time and peak memory next to the fit",
  "",
  paste0("`Rscript bench/edge_scale.R` at commit ", commit, ", ",
         format(started, "%Y-%m-%d %H:%M UTC", tz = "UTC"), "; load average ", load_start,
         " at the start, ", load_end, " at the end; sequential, one process per size."),
  "fit: zelvora() with its defaults and the extended-BIC selection; selected: the edge table",
  "of the selected edges, q-values over all q (q - 1) / 2 pairs; all: every pair.",
  "Seconds (_s) and peak resident MB of the stage (_mb, the process's peak since the",
  "stage began, the data and the fit included); below_0.1: selected edges with q < 0.1.",
  "",
  md_table(rows)), out)
cat(readLines(out), sep = "\n")
