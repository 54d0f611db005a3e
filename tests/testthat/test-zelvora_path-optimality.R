# The path estimator solves the problem it defines: its fits satisfy the
# optimality conditions of the weighted problem, and without penalty they
# are the sample partial correlations (helper-optimality.R).

test_that("path fits satisfy the optimality conditions of the weighted problem", {
  # F(rho) = 1/2 sum_j w_j RSS_j + lambda sum_{j<k} |rho_jk| with regression
  # coefficients beta_jk = rho_jk sqrt(sig_k / sig_j)
  x <- network_data()
  C <- crossprod(x)
  q <- ncol(x)
  for (f_type in 0:2) for (lambda in c(5, 30)) {
    fit <- zelvora_path(C, nrow(x), lambda, f_type, max_outer_iter = 1000,
                        max_cd_iter = 100000, tol = 1e-12)
    expect_lt(fit$outer_iter, 1000L)
    rho <- fit$ParCor[, , 1]
    diag(rho) <- 0
    sig <- fit$sig[, 1]
    w <- fit$f[, 1]
    ratio <- sqrt(outer(1 / sig, sig)) # [j, k] = sqrt(sig_k / sig_j)
    residual_cross <- C - (rho * ratio) %*% C # [j, k]: x_k . residual of j
    half <- w * residual_cross * ratio
    gradient <- -(half + t(half))
    one_side <- outer(w / sig, sig) * diag(C)[col(C)]
    curvature <- one_side + t(one_side) # [j, k]: second derivative in rho_jk
    expect_kkt(rho, gradient, lambda, slack = q * 1e-6 * max(curvature))
  }
})

test_that("an unpenalised path fit recovers the sample partial correlations", {
  x <- simulated_network()
  truth <- sample_partial_correlations(x)
  # the fixed point does not depend on the weights: every scheme must find it
  for (f_type in 0:2) {
    fit <- zelvora_path(crossprod(x), nrow(x), lambdas = 0, f_type = f_type,
                        max_outer_iter = 500, max_cd_iter = 10000, tol = 1e-12)
    expect_equal(fit$ParCor[, , 1], truth$parcor, tolerance = 1e-6)
    expect_equal(fit$sig[, 1], diag(truth$omega), tolerance = 1e-6)
    expect_identical(fit$deg[, 1], rep(5L, 6))
  }
})
