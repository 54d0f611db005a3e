test_that("fits and StARS are identical under every future plan", {
  skip_on_cran()
  skip_if_not_installed("future")
  sim <- hub_data(n = 120, q = 16)
  run <- function() {
    fit <- suppressWarnings(zelvora(sim$x, nlambda = 8, lambda_min_ratio = 0.5))  # capped values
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

test_that("progress covers every penalty value under every plan", {
  skip_on_cran()
  sim <- hub_data(n = 100, q = 12)
  updates <- function() {
    amounts <- numeric()
    record <- function(cond) if (cond$type == "update") amounts <<- c(amounts, cond$amount)
    progressr::with_progress(
      withCallingHandlers(suppressWarnings(zelvora(sim$x, nlambda = 6)), progression = record),
      handlers = progressr::handler_void(), enable = TRUE)
    amounts
  }
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  expect_identical(sum(updates()), 6)
  future::plan(future::multisession, workers = 2)
  expect_identical(updates(), rep(1, 6))
})
