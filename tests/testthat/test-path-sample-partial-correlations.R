test_that("an unpenalised path fit recovers the sample partial correlations", {
  set.seed(11)
  n <- 400
  q <- 6
  x <- matrix(rnorm(n * q), n, q)
  x[, 2] <- x[, 2] + x[, 1]
  x[, 4] <- x[, 4] - 0.5 * x[, 3]
  x <- scale(x, scale = FALSE)
  c0 <- crossprod(x)
  omega <- solve(c0 / n)
  partial <- -omega / sqrt(diag(omega) %o% diag(omega))
  diag(partial) <- 1

  fit <- zelvora_path(c0, n, lambdas = 0, f_type = 0, max_outer_iter = 500,
                      max_cd_iter = 10000, tol = 1e-12)
  expect_equal(fit$ParCor[, , 1], partial, tolerance = 1e-6)
  expect_equal(fit$sig[, 1], diag(omega), tolerance = 1e-6)
})
