# Which weighting recovers simulated networks best? Best F1 over the path for
# degree and equal weights, against the graphical lasso (glasso) and
# neighbourhood selection (huge, method "mb"), on hub and scale-free graphs.
# Run from the package root after `bash scripts/setup.sh glasso huge` and
# installing the package into .Rlib:
#   R_LIBS_USER=.Rlib Rscript bench/weighting.R [reps]
library(Zelvora)
reps <- as.integer(commandArgs(TRUE)[1])
if (is.na(reps)) reps <- 3
settings <- expand.grid(graph = c("hub", "scale-free"), n = c(100, 250),
                        q = c(100, 300), rep = seq_len(reps), stringsAsFactors = FALSE)

best_f1 <- function(adjacencies, truth) {
  max(vapply(adjacencies, function(a) zelvora_score(a, truth)$f1, numeric(1)), na.rm = TRUE)
}

one_setting <- function(graph, n, q, rep) {
  sim <- zelvora_simulate(n, q, graph, seed = 1000 * rep + n + q + (graph == "hub"))
  zelvora_best <- function(weight) {
    fit <- suppressWarnings(zelvora(sim$x, weight = weight, nlambda = 30, lambda_min_ratio = 0.05))
    max(zelvora_score(fit, sim)$f1, na.rm = TRUE)
  }
  s <- cor(sim$x)
  rho_max <- max(abs(s[upper.tri(s)]))
  rhos <- exp(seq(log(rho_max), log(rho_max * 0.02), length.out = 30))
  gl <- glasso::glassopath(s, rholist = rev(rhos), trace = 0)
  glasso_adj <- lapply(seq_along(rhos), function(l) gl$wi[, , l])
  mb <- huge::huge(sim$x, lambda = rhos, method = "mb", verbose = FALSE)
  data.frame(graph = graph, n = n, q = q, rep = rep,
             degree = zelvora_best("degree"), equal = zelvora_best("equal"),
             glasso = best_f1(glasso_adj, sim), neighbourhood = best_f1(mb$path, sim))
}

future::plan(future::multisession, workers = min(8, parallel::detectCores()))
rows <- future.apply::future_lapply(seq_len(nrow(settings)), function(i) {
  with(settings[i, ], one_setting(graph, n, q, rep))
}, future.seed = TRUE)
results <- do.call(rbind, rows)
print(results, digits = 3)
cat("\nMean best F1 by graph, n and q:\n")
print(aggregate(cbind(degree, equal, glasso, neighbourhood) ~ graph + n + q, results, mean), digits = 3)
