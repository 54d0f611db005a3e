# Numerically hard data for the path estimator: each case has an outcome that
# follows from the model, not from the code (sample partial correlations,
# invariance under scaling, where NaN must appear).

path <- function(x, lambdas, f_type = 2L, max_outer_iter = 200L, tol = 1e-8,
                 max_cd_iter = 10000L) {
  x <- centred(x)
  zelvora_path(crossprod(x), nrow(x), lambdas, f_type, max_outer_iter, max_cd_iter, tol)
}

x <- withr::with_seed(42, matrix(rnorm(50 * 6), 50, 6))
wide <- withr::with_seed(43, matrix(rnorm(8 * 30), 8, 30))  # n = 8, q = 30

test_that("highly correlated variables give the exact partial correlations in the path", {
  withr::local_seed(2)
  common <- rnorm(200)
  strong <- sapply(1:5, function(i) common + 0.1 * rnorm(200))     # r ~ 0.99
  truth <- sample_partial_correlations(centred(strong))
  fit <- path(strong, 0, f_type = 0L, max_outer_iter = 1000L, tol = 1e-12)
  expect_equal(fit$ParCor[, , 1], truth$parcor, tolerance = 1e-7)
  expect_equal(fit$sig[, 1], diag(truth$omega), tolerance = 1e-7)
})

test_that("constant columns give NaN in the path", {
  with_constants <- cbind(x[, 1:3], 3, x[, 4:6], -1)
  # A zero diagonal of C0 makes sig = n / 0 infinite, and the NaN of 0 * Inf
  # reaches every pair through the residual cross-products.
  fit <- path(with_constants, c(10, 1))
  off <- rep(!diag(8), 2)
  expect_true(all(is.nan(fit$ParCor[off])))
  expect_true(all(fit$deg == 0))
})

test_that("data scaled by 1e150 or 1e-150 give the same path fits, sig rescaled", {
  lambdas <- c(20, 2)
  plain_path <- path(x, lambdas)
  for (s in c(1e150, 1e-150)) {
    # Squares of the data scale by s^2, and so must the penalty.
    scaled_path <- path(x * s, lambdas * s^2)
    expect_equal(scaled_path$ParCor, plain_path$ParCor, tolerance = 1e-10)
    expect_equal(scaled_path$sig * s^2, plain_path$sig, tolerance = 1e-10)
    expect_identical(scaled_path$outer_iter, plain_path$outer_iter)
  }
})

test_that("far fewer observations than variables: penalised path fits stay finite", {
  # The centred data have rank n - 1 = 7: a variable with fewer than 7
  # partners cannot be fitted exactly, so its rss stays positive.
  fit <- path(wide, c(20, 12))
  expect_true(all(fit$deg < 7))
  expect_true(all(is.finite(fit$ParCor)))
  expect_true(all(is.finite(fit$sig) & fit$sig > 0))
})

test_that("no penalty with fewer observations than variables shows the degenerate fit", {
  # With n - 1 < q - 1 every variable is fitted exactly by the others: the
  # residual sums of squares reach 0 and sig = n / rss cannot stay finite, so
  # the result must not pass for a finite network.
  for (f_type in 0:2) {
    fit <- path(wide, 0, f_type = f_type, max_outer_iter = 50L, max_cd_iter = 1000L)
    expect_true(anyNA(fit$ParCor) || any(!is.finite(fit$sig)), info = f_type)
  }
})
