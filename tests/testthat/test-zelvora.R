# zelvora(): its own settings, checked before anything is fitted. The data
# are checked by R/cross_products.R, the grid built by R/penalty_grid.R and
# walked by R/path_extent.R, each tested in its own file.

test_that("invalid settings stop with a message naming the argument", {
  x <- matrix(rnorm(40), 10, 4, dimnames = list(NULL, c("a", "b", "c", "d")))
  expect_snapshot(error = TRUE, {
    zelvora(x, lambda = c(1, -1))
    zelvora(x, lambda_min_ratio = 1)
    zelvora(x, tol = 0)
    zelvora(x, weight = "size")
  })
})
