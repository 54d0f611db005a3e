# Numerically hard data for the shooting estimator: each case has an outcome
# that follows from the model, not from the code (optimality conditions,
# invariance under scaling, exact zeros where a variable is constant).

shoot <- function(x, lambda, max_iter = 100000L) {
  x <- centred(x)
  tarnix_shooting(t(x), rep(1, ncol(x)), nrow(x), 1L, ncol(x), lambda, max_iter)
}

# Largest violation of the optimality conditions of the shooting objective
# 1/2 sum_c |e_c|^2 + lambda sum_{i<j} |B(i, j)| (unit scale factors): the
# derivative in B(i, j) is g = -(y_i . e_j + y_j . e_i); |g| <= lambda where
# B(i, j) = 0, and g = -lambda sign(B(i, j)) elsewhere.
shooting_kkt_gap <- function(fit, q, lambda) {
  y <- matrix(fit$Y_m, nrow = q)
  e <- matrix(fit$E_m, nrow = q)
  b <- matrix(fit$beta, q)
  g <- -(y %*% t(e) + e %*% t(y))
  up <- upper.tri(b)
  max(ifelse(b[up] == 0, pmax(abs(g[up]) - lambda, 0), abs(g[up] + lambda * sign(b[up]))))
}

# The sweeps stop once no coefficient moves by 1e-6, so the gradient is off
# by about 1e-6 times a pair's curvature, 2 * (sum of squares).
expect_shooting_optimal <- function(x, lambda) {
  fit <- shoot(x, lambda)
  expect_true(all(is.finite(fit$beta)))
  expect_lt(shooting_kkt_gap(fit, ncol(x), lambda), 1e-5 * 2 * max(colSums(centred(x)^2)))
  fit
}

x <- withr::with_seed(42, matrix(rnorm(50 * 6), 50, 6))
wide <- withr::with_seed(43, matrix(rnorm(8 * 30), 8, 30))  # n = 8, q = 30

test_that("a singular or nearly singular cross-product still gives the optimal shooting fit", {
  withr::local_seed(1)
  duplicated <- cbind(x, x[, 1])                      # exactly singular
  nearly <- cbind(x, x[, 1] + 1e-9 * rnorm(50))       # condition number ~ 1e18
  for (data in list(duplicated, nearly)) {
    for (lambda in c(5, 0.5)) expect_shooting_optimal(data, lambda)
  }
})

test_that("highly correlated variables give optimal shooting fits", {
  withr::local_seed(2)
  common <- rnorm(200)
  extreme <- sapply(1:5, function(i) common + 1e-3 * rnorm(200))  # r ~ 0.999999
  expect_shooting_optimal(extreme, 1e-4)
  expect_shooting_optimal(extreme, 1)
})

test_that("constant columns get zero coefficients in the shooting fit", {
  with_constants <- cbind(x[, 1:3], 3, x[, 4:6], -1)
  constant <- c(4, 8)
  full <- shoot(with_constants, 5)
  reduced <- shoot(x, 5)
  beta <- matrix(full$beta, 8)
  # A constant variable has no variation to explain or to lend: its pairs
  # stay exactly 0 and leave every other pair as if it were absent.
  expect_true(all(beta[constant, ] == 0))
  expect_identical(beta[-constant, -constant], matrix(reduced$beta, 6))
  e <- matrix(full$E_m, nrow = 8)
  expect_true(all(e[constant, ] == 0))
  expect_identical(e[-constant, ], matrix(reduced$E_m, nrow = 6))
  sweeps <- function(fit, q) fit$iter_count / (q * (q - 1) / 2)
  expect_identical(sweeps(full, 8), sweeps(reduced, 6))
})

test_that("data scaled by 1e150 or 1e-150 give the same shooting fit, residuals rescaled", {
  plain_shot <- shoot(x, 5)
  for (s in c(1e150, 1e-150)) {
    # Squares of the data scale by s^2, and so must the penalty.
    scaled_shot <- shoot(x * s, 5 * s^2)
    expect_equal(scaled_shot$beta, plain_shot$beta, tolerance = 1e-10)
    expect_equal(scaled_shot$E_m / s, plain_shot$E_m, tolerance = 1e-10)
    expect_identical(scaled_shot$iter_count, plain_shot$iter_count)
  }
})

test_that("far fewer observations than variables: the penalised shooting fit stays finite and optimal", {
  expect_shooting_optimal(wide, 1)
})
