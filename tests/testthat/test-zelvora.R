# zelvora(): its own settings, checked before anything is fitted. The data
# are checked by R/cross_products.R, the grid built by R/penalty_grid.R and
# walked by R/grid_walk.R, each tested in its own file.

test_that("invalid settings stop with a message naming the argument", {
  x <- matrix(rnorm(40), 10, 4, dimnames = list(NULL, c("a", "b", "c", "d")))
  expect_snapshot(error = TRUE, {
    zelvora(x, lambda = c(1, -1))
    zelvora(x, lambda = c(0.2, 0.1, 0.2))
    zelvora(x, lambda_min_ratio = 1)
    zelvora(x, tol = 0)
    zelvora(x, weight = "size")
  })
})

test_that("every argument of zelvora() meets bad values with its own clear error", {
  sim <- zelvora_simulate(60, 6, graph = "band", seed = 1)
  expect_bad_values_refused(
    zelvora,
    base = list(x = sim$x, nobs = NULL, weight = "degree", lambda = NULL, nlambda = 4,
                lambda_min_ratio = 0.3, standardize = TRUE, nonparanormal = "none",
                missing = "fail", tol = 1e-6, max_outer_iter = 100, max_cd_iter = 1000),
    # a 2 x 3 matrix of ones repeats its value, which coef() could not tell apart
    valid = list(
      nobs = "NULL", lambda = c("NULL", "2^31 - 1", "2^31"),
      lambda_min_ratio = "NULL",
      tol = c("2^31 - 1", "2^31"), max_outer_iter = "2^31 - 1", max_cd_iter = "2^31 - 1"
    )
  )
})
