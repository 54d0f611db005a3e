# Behaviour of the shooting estimator that follows from its definition,
# checked without the reference implementation.

shooting_data <- function(N = 60, QQ = 5, seed = 4) {
  set.seed(seed)
  x <- matrix(rnorm(N * QQ), N, QQ)
  x[, 2] <- x[, 2] + 0.7 * x[, 1]
  x[, 3] <- x[, 3] - 0.5 * x[, 2]
  x
}

fit_rows <- function(x, lambda, max_iter = 10000L, beta_init = NULL, scale = NULL) {
  QQ <- ncol(x)
  if (is.null(scale)) scale <- seq(1, 2, length.out = QQ)
  tarnix_shooting(as.vector(t(x)), scale, nrow(x), 1L, QQ, lambda, max_iter, beta_init)
}

objective <- function(x, beta, lambda, scale) {
  QQ <- ncol(x)
  B <- matrix(beta, QQ, QQ, byrow = TRUE)
  xc <- scale(x, scale = FALSE)
  e <- xc - xc %*% (B * outer(scale, 1 / scale))
  0.5 * sum(e^2) + lambda * sum(abs(B[upper.tri(B)]))
}

test_that("a non-symmetric start reaches the fit of the symmetric starts", {
  x <- shooting_data()
  scale <- seq(1, 2, length.out = 5)
  set.seed(9)
  start <- matrix(runif(25, -1, 1), 5, 5)
  symmetric <- start
  symmetric[lower.tri(symmetric)] <- t(start)[lower.tri(start)]
  builtin <- fit_rows(x, 8)
  from_upper <- fit_rows(x, 8, beta_init = as.vector(t(symmetric)))
  from_skewed <- fit_rows(x, 8, beta_init = as.vector(t(start)))
  expect_equal(from_skewed$beta, builtin$beta, tolerance = 1e-5)
  expect_equal(from_skewed$beta, from_upper$beta, tolerance = 1e-5)
  expect_equal(objective(x, from_skewed$beta, 8, scale),
               objective(x, builtin$beta, 8, scale), tolerance = 1e-9)
  # the coefficients of the last sweep are symmetric
  B <- matrix(from_skewed$beta, 5, 5)
  expect_identical(B, t(B))
  # without a sweep the start comes back as given, with its diagonal zeroed
  unchanged <- fit_rows(x, 8, max_iter = 0L, beta_init = as.vector(t(start)))
  diag(start) <- 0
  expect_identical(unchanged$beta, as.vector(t(start)))
  expect_identical(unchanged$iter_count, 0L)
})

test_that("a pair of constant variables stays at 0 and leaves the other pairs alone", {
  x <- shooting_data(QQ = 6)
  x[, 2] <- 3
  x[, 5] <- -1
  keep <- c(1, 3, 4, 6)
  scale <- c(1, 2, 0.5, 1.5, 3, 0.8)
  for (lambda in c(0, 4)) {
    with_constants <- fit_rows(x, lambda, scale = scale)
    without <- fit_rows(x[, keep], lambda, scale = scale[keep])
    B <- matrix(with_constants$beta, 6, 6, byrow = TRUE)
    expect_false(anyNA(B))
    expect_true(all(B[c(2, 5), ] == 0) && all(B[, c(2, 5)] == 0))
    expect_identical(B[keep, keep], matrix(without$beta, 4, 4, byrow = TRUE))
    E <- matrix(with_constants$E_m, ncol = 6, byrow = TRUE)
    expect_true(all(E[, c(2, 5)] == 0))
  }
  # a non-zero start on that pair is zeroed by its first update, and the pair
  # is still counted as visited
  start <- matrix(0, 6, 6)
  start[2, 5] <- start[5, 2] <- 0.4
  fit <- fit_rows(x, 4, max_iter = 1L, beta_init = as.vector(start), scale = scale)
  expect_identical(matrix(fit$beta, 6, 6)[2, 5], 0)
  expect_identical(fit$iter_count, 15L)
})

test_that("without observations every coefficient is 0", {
  for (np in list(c(0L, 4L), c(3L, 0L))) {
    Y <- c(1, 2, 3, 4)
    fit <- tarnix_shooting(Y, c(1, 2), np[1], np[2], 2L, 1, 5L)
    expect_identical(fit$beta, c(0, 0, 0, 0))
    expect_identical(fit$Y_m, Y)
    expect_identical(fit$E_m, double(0))
    expect_identical(fit$iter_count, 1L)
  }
})

test_that("iter_count counts pair updates and the stop needs a change below 1e-6", {
  x <- shooting_data()
  # a penalty above every |z|: nothing moves, one sweep of 10 pairs
  huge <- fit_rows(x, 1e8)
  expect_identical(huge$beta, rep(0, 25))
  expect_identical(huge$iter_count, 10L)
  expect_identical(huge$E_m, huge$Y_m)
  for (max_iter in 1:3) {
    expect_identical(fit_rows(x, 0, max_iter = max_iter)$iter_count, 10L * max_iter)
  }
  converged <- fit_rows(x, 2)
  expect_identical(converged$iter_count %% 10L, 0L)
  # Two uncorrelated variables with sums of squares 0.5 and a start of d on
  # their pair: the first sweep moves the pair from d to 0 exactly, so a second
  # sweep runs unless d < 1e-6.
  Y <- c(0.5, 0, -0.5, 0, 0, 0.5, 0, -0.5)
  for (d in c(1e-6, 2e-6)) {
    fit <- tarnix_shooting(Y, c(1, 1), 4L, 1L, 2L, 0, 10L, c(0, d, d, 0))
    expect_identical(fit$beta, c(0, 0, 0, 0))
    expect_identical(fit$iter_count, 2L)
  }
  below <- tarnix_shooting(Y, c(1, 1), 4L, 1L, 2L, 0, 10L, c(0, 9.99e-7, 9.99e-7, 0))
  expect_identical(below$iter_count, 1L)
})

test_that("one variable has no pair and no variable gives empty results", {
  fit <- tarnix_shooting(c(1, 2, 6), 1, 3L, 1L, 1L, 0, 10L)
  expect_identical(fit$beta, 0)
  expect_identical(fit$E_m, c(-2, -1, 3))
  expect_identical(fit$iter_count, 0L)
  empty <- tarnix_shooting(c(5, 6), double(0), 3L, 1L, 0L, 0, 10L, double(0))
  expect_identical(empty, list(beta = double(0), Y_m = c(5, 6), E_m = double(0),
                               iter_count = 0L))
})
