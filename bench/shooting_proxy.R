# The shooting routine as a stand-in for the exact fit of the value past the
# extended BIC's choice: tarnix_shooting() started from the choice's partial
# correlations, with the choice's inverse residual variances (`sig`) as
# scale factors, at the next value's penalty on the cross-product scale.
# Prints its time and support after a few sweep caps beside the exact fit's.
# Reads the values that bench/wave_replay.R fitted into its cache.
#
#   Rscript bench/shooting_proxy.R SET GENES CHOICE [CAPS]
#   e.g. Rscript bench/shooting_proxy.R ALL 2000 11 1,10,50
#
# Environment: BENCH_CACHE, the cache of bench/wave_replay.R [tempdir()].
suppressPackageStartupMessages(library(Zelvora))
source("bench/real_sets.R")
source("bench/settings.R")
ns <- asNamespace("Zelvora")

args <- commandArgs(TRUE)
set <- args[1]
genes <- as.integer(args[2])
k <- as.integer(args[3])
caps <- if (length(args) > 3) as.integer(strsplit(args[4], ",")[[1]]) else c(1, 10, 50)
x <- real_sets(set, genes)[[1]]
input <- ns$prepare_input(x, NULL, TRUE, "none", "fail")
control <- ns$fit_control(1e-6, 2, 1000)
grid <- ns$penalty_values(NULL, 30, ns$default_min_ratio(input$n, ncol(x)), input, "degree",
                          control)
dir <- value_cache_dir(Sys.getenv("BENCH_CACHE", tempdir()), sprintf("%s q=%d", set, genes))
choice <- readRDS(file.path(dir, sprintf("value-%02d.rds", k)))
after <- readRDS(file.path(dir, sprintf("value-%02d.rds", k + 1)))
q <- ncol(x)
start <- as.matrix(choice$part$parcor[[1]])
diag(start) <- 0
upper <- upper.tri(start)
exact <- which(as.matrix(after$part$parcor[[1]])[upper] != 0)
y <- as.vector(t(scale(x, scale = FALSE)))
penalty <- grid[k + 1] * ns$penalty_unit(input$C0)
for (cap in caps) {
  seconds <- system.time(
    fit <- tarnix_shooting(y, sqrt(choice$part$sig[, 1]), input$n, 1, q, penalty, cap,
                           as.vector(start)))[["elapsed"]]
  support <- which(matrix(fit$beta, q, q)[upper] != 0)
  cat(sprintf(paste("%s q=%d, from value %d: cap of %d sweeps %.1f s, %d edges; exact fit",
                    "of value %d %.1f s, %d edges; Jaccard index %.3f\n"),
              set, genes, k, cap, seconds, length(support), k + 1, after$seconds,
              length(exact), length(intersect(support, exact)) / length(union(support, exact))))
}
