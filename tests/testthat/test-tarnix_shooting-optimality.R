# The shooting estimator solves the problem it defines: its fits satisfy the
# optimality conditions of its objective, and without penalty they are the
# sample partial correlations (helper-optimality.R).

test_that("shooting fits satisfy the optimality conditions of their objective", {
  # F(B) = 1/2 sum_c sum_u e_c(u)^2 + lambda sum_{i<j} |B_ij| with
  # e_c = y_c - sum_t y_t B_tc scale_t / scale_c
  x <- network_data()
  q <- ncol(x)
  set.seed(3)
  scale <- runif(q, 0.5, 2)
  W <- outer(scale, 1 / scale)
  for (lambda in c(5, 30)) {
    fit <- tarnix_shooting(t(x), scale, nrow(x), 1, q, lambda, max_iter = 100000)
    B <- matrix(fit$beta, q, q, byrow = TRUE)
    residuals <- x - x %*% (B * W)
    expect_equal(matrix(fit$E_m, ncol = q, byrow = TRUE), residuals, ignore_attr = TRUE)
    y_dot_e <- crossprod(x, residuals) # [i, j] = y_i . e_j
    gradient <- -(W * y_dot_e + t(W * y_dot_e))
    ss <- colSums(x^2)
    denominator <- t(W)^2 * ss[col(W)] + W^2 * ss[row(W)] # [i, j]: D_ij
    expect_kkt(B, gradient, lambda, slack = q * 1e-6 * max(denominator))
  }
})

test_that("an unpenalised shooting fit with scales sqrt(Omega_ii) recovers the sample partial correlations", {
  # B(t, c) scale_t / scale_c is the coefficient of t in the regression of c,
  # which for least squares is -Omega_tc / Omega_cc: B is the partial correlation
  x <- simulated_network()
  truth <- sample_partial_correlations(x)
  fit <- tarnix_shooting(t(x), scale = sqrt(diag(truth$omega)), n = nrow(x), p = 1,
                         QQ = ncol(x), lambda = 0, max_iter = 100000)
  beta <- matrix(fit$beta, 6, 6)
  diag(beta) <- 1
  expect_equal(beta, truth$parcor, tolerance = 1e-5)
})
