# The path fits being compared, each as fit(x, ratio, nlambda) on standardised
# data x: a log-spaced grid of `nlambda` penalties from the method's own
# empty-network value down to `ratio` times it. Every fit returns the number
# of edges at each penalty value, from the sparsest to the densest.

log_grid <- function(top, ratio, nlambda) top * 10^seq(0, log10(ratio), length.out = nlambda)

# Zelvora through its user interface, which builds the same kind of grid from
# the data (sequential unless a future plan says otherwise), fitted whole like
# the peers' paths; the caps it reports as warnings are expected at the dense
# end of the path.
fit_zelvora <- function(x, ratio, nlambda) {
  suppressWarnings(Zelvora::zelvora(x, nlambda = nlambda, lambda_min_ratio = ratio,
                                    whole_path = TRUE))$edges
}

# The correlation-scale peers start from the largest |off-diagonal correlation|.
cor_grid <- function(x, ratio, nlambda) {
  s <- cor(x)
  list(s = s, lambda = log_grid(max(abs(s[upper.tri(s)])), ratio, nlambda))
}

fit_glassopath <- function(x, ratio, nlambda) {
  g <- cor_grid(x, ratio, nlambda)
  path <- glasso::glassopath(g$s, rholist = rev(g$lambda), trace = 0)
  edges <- apply(path$wi, 3, function(w) sum((w != 0 | t(w) != 0)[upper.tri(w)]))
  rev(edges)  # glassopath runs from the smallest penalty up
}

huge_edges <- function(fit) vapply(fit$path, function(a) sum(a) / 2, numeric(1))

fit_huge_glasso <- function(x, ratio, nlambda) {
  g <- cor_grid(x, ratio, nlambda)
  huge_edges(huge::huge.glasso(x, lambda = g$lambda, verbose = FALSE))
}

fit_huge_mb <- function(x, ratio, nlambda) {
  g <- cor_grid(x, ratio, nlambda)
  huge_edges(huge::huge.mb(x, lambda = g$lambda, verbose = FALSE))
}

# Neighbourhood selection with glmnet: one lasso path per variable on the
# others, an edge when either regression selects the pair.
fit_glmnet_ns <- function(x, ratio, nlambda) {
  g <- cor_grid(x, ratio, nlambda)
  q <- ncol(x)
  edges <- numeric(nlambda)
  selected <- vector("list", nlambda)
  for (l in seq_len(nlambda)) selected[[l]] <- matrix(FALSE, q, q)
  for (j in seq_len(q)) {
    fit <- glmnet::glmnet(x[, -j], x[, j], lambda = g$lambda, intercept = FALSE,
                          standardize = FALSE)
    beta <- as.matrix(fit$beta) != 0
    for (l in seq_len(nlambda)) selected[[l]][-j, j] <- beta[, l]
  }
  vapply(selected, function(s) sum((s | t(s))[upper.tri(s)]), numeric(1))
}

methods <- list(zelvora = fit_zelvora, glassopath = fit_glassopath,
                huge_glasso = fit_huge_glasso, huge_mb = fit_huge_mb,
                glmnet_ns = fit_glmnet_ns)

# Grid end of each method with about `target` edges at its densest value,
# from single-penalty fits (not timed). The search walks down from `hi` in
# steps of `shrink` until the densest value reaches the target, so that no
# fit is much denser than the target (below it glasso can take minutes per
# fit, on strongly correlated stock returns or on gene expression with fewer
# observations than genes: glassopath did not finish in two minutes at 2.7
# times the target at q = 1000), then bisects in log(ratio) between the last
# two grid ends. Near the dense end one step of a 20-value grid changes the edges
# by half, so the bisection runs until the densest value is within 2% of the
# target (at most `steps` steps): a looser match would time methods at
# different densities.
calibrate_ratio <- function(fit, x, target, lo = 0.1, hi = 0.9, steps = 8, within = 0.02,
                            shrink = 0.93) {
  best <- c(ratio = hi, gap = Inf)
  edges_at <- function(ratio) {
    edges <- fit(x, ratio, 2L)[2]  # a grid of two: the top and `ratio` times it
    if (abs(edges - target) < best[["gap"]]) best <<- c(ratio = ratio, gap = abs(edges - target))
    edges
  }
  close_enough <- function() best[["gap"]] <= within * target
  ratio <- hi
  while (edges_at(ratio) < target && ratio > lo && !close_enough()) {
    hi <- ratio
    ratio <- max(lo, ratio * shrink)
  }
  lo <- ratio
  for (s in seq_len(steps)) {
    if (close_enough() || lo >= hi) break
    mid <- sqrt(lo * hi)
    if (edges_at(mid) > target) lo <- mid else hi <- mid
  }
  best[["ratio"]]
}
