test_that("the grid starts at the smallest empty penalty for every weighting", {
  sim <- hub_data()
  x <- sweep(sim$x, 2, rep(c(1, 4), 12), "*")
  for (weight in c("degree", "equal", "variance")) {
    for (standardize in c(TRUE, FALSE)) {
      # (whether the smaller penalties settle is beside the point here)
      fit <- suppressWarnings(zelvora(x, weight = weight, standardize = standardize,
                                      nlambda = 10, lambda_min_ratio = 0.5))
      below <- suppressWarnings(zelvora(x, weight = weight, standardize = standardize,
                                        lambda = fit$lambda[1] * (1 - 1e-6)))
      label <- paste(weight, standardize)
      expect_identical(Matrix::nnzero(fit$parcor[[1]]), 24L, label = label)
      expect_gt(Matrix::nnzero(below$parcor[[1]]), 24L, label = label)
      expect_identical(fit$edges[1], 0L, label = label)
      expect_gt(fit$edges[2], 0L, label = label)
      expect_true(all(diff(fit$lambda) < 0), label = label)
      expect_equal(diff(log(fit$lambda)), rep(log(0.5) / 9, 9), tolerance = 1e-10,
                   label = label)
    }
  }
})

test_that("the sparse results equal the path routine's output", {
  sim <- hub_data()
  # With `nobs = 2` and no scaling the routine receives `C0` unchanged.
  C0 <- crossprod(scale(sim$x))
  fit <- suppressWarnings(zelvora(C0, nobs = 2, standardize = FALSE, nlambda = 6,
                                  lambda_min_ratio = 0.2, max_outer_iter = 100))
  dense <- zelvora_path(C0, 2, fit$lambda, 2L, 100L, 1000L, 1e-6)
  for (l in seq_along(fit$lambda)) {
    expect_identical(unname(as.matrix(fit$parcor[[l]])), dense$ParCor[, , l])
  }
  expect_s4_class(fit$parcor[[1]], "dsCMatrix")
  expect_identical(unname(fit$sig), dense$sig)
  expect_identical(unname(fit$weights), dense$f)
  expect_identical(unname(fit$rss), dense$rss)
  expect_identical(unname(fit$degree), dense$deg)
  expect_identical(fit$edges, as.integer(colSums(dense$deg) / 2))
  expect_identical(fit$outer_iter, dense$outer_iter)
  expect_identical(fit$total_iter, dense$total_iter)
  expect_identical(fit$converged, dense$outer_iter < 100L & dense$cd_capped == 0L)
})

test_that("a fit that hits a cap warns once and names the penalty values", {
  sim <- hub_data()
  expect_snapshot(fit <- zelvora(sim$x, lambda = c(300, 60, 50), max_outer_iter = 3))
  expect_identical(fit$converged, c(TRUE, FALSE, FALSE))
})
