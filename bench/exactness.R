# Bit-for-bit comparison of zelvora_path() between two installed builds of
# Zelvora, e.g. the main branch and a working tree:
#   Rscript bench/exactness.R /tmp/zelvora-baseline .Rlib [n_random_cases]
# Each build runs in its own R process on the same list of cases; every result
# must be identical() with bitwise comparison of doubles (num.eq = FALSE), so a
# changed sign of zero or NaN payload counts as a difference.
args <- commandArgs(TRUE)
if (length(args) < 2) stop("usage: Rscript bench/exactness.R LIB_A LIB_B [N_CASES]")
lib_a <- normalizePath(args[1]); lib_b <- normalizePath(args[2])
n_random <- if (length(args) >= 3) as.integer(args[3]) else 400L
if (!requireNamespace("callr", quietly = TRUE)) stop("install callr (scripts/setup.sh does)")

# Correlated data: a random sparse precision-like structure through a few
# latent factors, so fits have partners at moderate penalties.
simulate_cross <- function(q, n) {
  if (q == 0) return(matrix(0, 0, 0))
  k <- max(1, q %/% 5)
  x <- matrix(rnorm(n * k), n, k) %*% matrix(rnorm(k * q) * (runif(k * q) < 0.3), k, q) +
    matrix(rnorm(n * q), n, q)
  x <- scale(x, scale = FALSE)
  crossprod(x)
}

lambda_grid <- function(c0, m) {
  off <- abs(c0[upper.tri(c0)])
  top <- if (length(off) && any(is.finite(off))) max(off[is.finite(off)]) else 1
  top * 10^seq(0.3, -3, length.out = m)
}

# Sizes up to 160 variables, so that edited values (NaN, Inf, zeros) also
# reach the sweep's blocks of 64 rows.
random_case <- function(id) {
  q <- sample(c(0:12, sample(13:60, 1), sample(61:160, 1)), 1)
  n <- sample(c(5L, 20L, 100L, 400L), 1)
  c0 <- simulate_cross(q, n)
  if (q > 0) {
    if (runif(1) < 0.15) c0[sample(q * q, 1)] <- NaN
    if (runif(1) < 0.10) c0[sample(q * q, 1)] <- sample(c(Inf, -Inf), 1)
    if (runif(1) < 0.10) { j <- sample(q, 1); c0[j, j] <- 0 }
    if (runif(1) < 0.10) { j <- sample(q, 1); c0[j, ] <- 0; c0[, j] <- 0 }
    if (runif(1) < 0.25) c0[lower.tri(c0)] <- rnorm(sum(lower.tri(c0)))  # ignored
    if (runif(1) < 0.05) c0 <- -c0
  }
  lambdas <- switch(sample(5, 1),
    lambda_grid(c0, sample(1:8, 1)),
    c(0, lambda_grid(c0, 3)),
    c(1e300, 0, Inf),
    sample(lambda_grid(c0, 6)),
    numeric(0))
  list(id = id, C0 = c0, n = n, lambdas = lambdas, f_type = sample(0:2, 1),
       max_outer_iter = sample(c(-1L, 0L, 1L, 2L, 3L, 10L, 50L), 1),
       max_cd_iter = sample(c(-1L, 0L, 1L, 2L, 5L, 100L, 1000L), 1),
       tol = sample(c(0, -1, NaN, 1e-8, 1e-4, 1e-2), 1))
}

# A few larger realistic fits, where the sweep spends its time.
large_case <- function(id, q, f_type) {
  n <- 250L
  c0 <- simulate_cross(q, n)
  list(id = id, C0 = c0, n = n, lambdas = lambda_grid(c0, 6), f_type = f_type,
       max_outer_iter = 20L, max_cd_iter = 200L, tol = 1e-6)
}

set.seed(20261217)
cases <- c(lapply(seq_len(n_random), random_case),
           Map(large_case, n_random + 1:6, c(97L, 128L, 201L, 97L, 128L, 201L),
               rep(c(0L, 2L), each = 3)))

run_build <- function(lib, cases) {
  callr::r(function(cases) {
    library(Zelvora)
    lapply(cases, function(x) zelvora_path(x$C0, x$n, x$lambdas, x$f_type,
                                           x$max_outer_iter, x$max_cd_iter, x$tol))
  }, args = list(cases = cases), libpath = c(lib, .libPaths()))
}

t_a <- system.time(res_a <- run_build(lib_a, cases))[["elapsed"]]
t_b <- system.time(res_b <- run_build(lib_b, cases))[["elapsed"]]
same <- mapply(identical, res_a, res_b, MoreArgs = list(num.eq = FALSE))
cat(sprintf("exactness: %d cases, %d identical, %d different (%.1fs vs %.1fs)\n",
            length(cases), sum(same), sum(!same), t_a, t_b))
if (!all(same)) {
  for (i in head(which(!same), 10)) {
    x <- cases[[i]]
    cat(sprintf("  case %d: q=%d f_type=%d lambdas=%s max_outer=%d max_cd=%d tol=%g\n", x$id,
                nrow(x$C0), x$f_type, paste(signif(x$lambdas, 3), collapse = ","),
                x$max_outer_iter, x$max_cd_iter, x$tol))
  }
  quit(status = 1)
}
