# At a converged fit the optimality (KKT) conditions of the penalised problem
# hold for every pair: gradient g of the smooth part with g = -lambda sign(b)
# for a non-zero coefficient b and |g| <= lambda for a zero one. The gradients
# are computed here from the objectives' definitions, not from the solvers'
# running cross-products. A sweep stops once no coefficient moves by 1e-6, so
# the conditions hold up to 1e-6 times the curvature, per other pair.

network_data <- function(n = 300, q = 6, seed = 5) {
  set.seed(seed)
  x <- matrix(rnorm(n * q), n, q)
  x[, 2] <- x[, 2] + x[, 1]
  x[, 4] <- x[, 4] - 0.5 * x[, 3]
  x[, 6] <- x[, 6] + 0.3 * x[, 5]
  scale(x, scale = FALSE)
}

expect_kkt <- function(coef, gradient, lambda, slack) {
  off <- row(coef) != col(coef)
  active <- off & coef != 0
  expect_true(any(active) && any(off & coef == 0)) # both kinds are checked
  expect_lt(max(abs(gradient[active] + lambda * sign(coef[active]))), slack)
  expect_lte(max(abs(gradient[off & coef == 0])), lambda + slack)
}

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
