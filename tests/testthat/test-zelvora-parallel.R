test_that("fits and StARS are identical under every future plan", {
  skip_on_cran()
  skip_if_not_installed("future")
  sim <- hub_data(n = 120, q = 16)
  run <- function() {
    fit <- zelvora(sim$x, nlambda = 8, lambda_min_ratio = 0.5)
    stars <- suppressWarnings(zelvora_select(fit, "stars", subsamples = 5, seed = 11))
    list(fit = fit[names(fit) != "call"], stars = stars$curve)
  }
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  sequential <- run()
  future::plan(future::multisession, workers = 2)
  expect_identical(run(), sequential)
  future::plan(future::cluster, workers = rep("localhost", 2))
  expect_identical(run(), sequential)
})
