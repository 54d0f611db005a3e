# Without penalty both estimators solve every regression's normal equations,
# so on data with many more observations than variables they must reproduce
# the sample partial correlations -Omega_ij / sqrt(Omega_ii Omega_jj) of
# Omega = (C0 / n)^-1, computed here by matrix inversion.

simulated_network <- function(n = 400, q = 6, seed = 11) {
  set.seed(seed)
  x <- matrix(rnorm(n * q), n, q)
  x[, 2] <- x[, 2] + x[, 1]
  x[, 4] <- x[, 4] - 0.5 * x[, 3]
  x[, 6] <- x[, 6] + 0.3 * x[, 5] + 0.3 * x[, 2]
  scale(x, scale = FALSE)
}

sample_partial_correlations <- function(x) {
  omega <- solve(crossprod(x) / nrow(x))
  partial <- -omega / sqrt(diag(omega) %o% diag(omega))
  diag(partial) <- 1
  list(partial = partial, omega = omega)
}

test_that("an unpenalised path fit recovers the sample partial correlations", {
  x <- simulated_network()
  truth <- sample_partial_correlations(x)
  # the fixed point does not depend on the weights: every scheme must find it
  for (f_type in 0:2) {
    fit <- zelvora_path(crossprod(x), nrow(x), lambdas = 0, f_type = f_type,
                        max_outer_iter = 500, max_cd_iter = 10000, tol = 1e-12)
    expect_equal(fit$ParCor[, , 1], truth$partial, tolerance = 1e-6)
    expect_equal(fit$sig[, 1], diag(truth$omega), tolerance = 1e-6)
    expect_identical(fit$deg[, 1], rep(5L, 6))
  }
})

test_that("an unpenalised shooting fit with scales sqrt(Omega_ii) recovers them too", {
  # B(t, c) scale_t / scale_c is the coefficient of t in the regression of c,
  # which for least squares is -Omega_tc / Omega_cc: B is the partial correlation
  x <- simulated_network()
  truth <- sample_partial_correlations(x)
  fit <- tarnix_shooting(t(x), scale = sqrt(diag(truth$omega)), n = nrow(x), p = 1,
                         QQ = ncol(x), lambda = 0, max_iter = 100000)
  beta <- matrix(fit$beta, 6, 6)
  diag(beta) <- 1
  expect_equal(beta, truth$partial, tolerance = 1e-5)
})
