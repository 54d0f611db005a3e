# Fitting the path penalty value by penalty value: the sparse results of the
# routine's output, whatever the grouping and order of the values.

test_that("the sparse results equal the path routine's output", {
  sim <- hub_data()
  # With `nobs = 2` and no scaling the routine receives `C0` unchanged, and
  # the penalty in units of twice the average diagonal of `C0`.
  C0 <- crossprod(scale(sim$x))
  fit <- suppressWarnings(zelvora(C0, nobs = 2, standardize = FALSE, nlambda = 6,
                                  lambda_min_ratio = 0.2, max_outer_iter = 100))
  dense <- zelvora_path(C0, 2, fit$lambda * 2 * mean(diag(C0)), 2L, 100L, 1000L, 1e-6)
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
  expect_identical(fit$cd_capped, dense$cd_capped)
})

test_that("the sparse matrices keep each slab's upper non-zeros, NaN included", {
  slabs <- array(0, c(3, 3, 3))
  slabs[, , 1] <- diag(3)
  slabs[, , 2] <- matrix(c(1, 0.5, NaN, 0.5, 1, -0.25, NaN, -0.25, 1), 3)
  slabs[, , 3] <- matrix(c(1, 0, 0.75, 0, 1, 0, 0.75, 0, 1), 3)
  at <- which(slabs != 0 | is.na(slabs)) - 1L
  names <- c("a", "b", "c")
  built <- sparse_parcors(at, slabs[at + 1L], 3L, 3L, names)
  for (l in 1:3) {
    expected <- slabs[, , l]
    expect_s4_class(built[[l]], "dsCMatrix")
    expect_identical(as.matrix(built[[l]]), `dimnames<-`(expected, list(names, names)))
  }
  expect_identical(built[[2]]@x, c(1, 0.5, 1, NaN, -0.25, 1))
})

test_that("the fit does not depend on how penalty values are grouped or ordered", {
  sim <- hub_data(n = 100, q = 10)
  fit <- suppressWarnings(zelvora(sim$x, nlambda = 7))
  C0 <- prepare_input(sim$x, NULL, TRUE, "none", "fail")$C0
  one_by_one <- lapply(fit$lambda, fit_penalty, C0 = C0, n = 100, weight = "degree",
                       control = fit$control)
  together <- fit_penalty_group(rev(fit$lambda), C0, 100, "degree", fit$control)
  expect_identical(rev(together), one_by_one)
  expect_identical(lapply(one_by_one, `[[`, "parcor"), fit$parcor)
})
