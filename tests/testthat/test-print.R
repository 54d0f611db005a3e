# What print() and summary() say about fits and selections.

test_that("fewer observations than variables fit quietly and print says what it means", {
  sim <- zelvora_simulate(n = 20, q = 40, graph = "hub", seed = 2)
  found <- warnings_of(fit <- zelvora(sim$x, nlambda = 4, lambda_min_ratio = 0.3))
  expect_false(any(grepl("observations", found)))
  expect_output(print(fit), "Fewer observations than variables")
  expect_false(any(grepl("Fewer", capture.output(print(suppressWarnings(zelvora(swiss, nlambda = 2)))))))
})

test_that("the note on the dense end is printed only where the fit reaches it", {
  x <- bumpy_data()  # 150 observations of 300 variables
  stopped <- zelvora(x)
  expect_lt(length(stopped$lambda), length(stopped$grid))
  expect_false(any(grepl("Fewer observations", capture.output(print(stopped)))))
  expect_output(print(zelvora(x, whole_path = TRUE)), "Fewer observations than variables")
})

test_that("print and summary describe the path", {
  sim <- hub_data()
  fit <- zelvora(sim$x, nlambda = 5, lambda_min_ratio = 0.5)
  expect_snapshot({
    fit
    summary(fit)
    zelvora_select(fit, "bic")
  })
})

test_that("print and summary of a selection tell where the choice sits and how the fit ended", {
  sim <- hub_data()
  fit <- suppressWarnings(zelvora(sim$x, nlambda = 8, lambda_min_ratio = 0.1))
  bic <- zelvora_select(fit, "bic")
  stars <- suppressWarnings(zelvora_select(fit, "stars", subsamples = 5, seed = 1))
  # Another part of the package may record how each penalty's iterations ended.
  fit$outer_status <- rep(c("settled", "cycling"), c(4, 4))
  reported <- zelvora_select(fit, "bic")
  ebic <- zelvora_select(fit)
  expect_snapshot({
    bic
    summary(bic)
    summary(ebic)
    stars
    summary(stars)
    reported
  })
  expect_s3_class(summary(bic), "summary.zelvora_select")
  expect_identical(summary(bic)$edges, fit$edges[bic$index])
})

test_that("a StARS threshold such as the default 4 / (q - 1) prints to three digits", {
  sim <- hub_data()
  fit <- suppressWarnings(zelvora(sim$x, nlambda = 8, lambda_min_ratio = 0.1))
  stars <- suppressWarnings(zelvora_select(fit, "stars", threshold = 4 / 83, subsamples = 5,
                                           seed = 1))
  expect_identical(stars$threshold, 4 / 83)
  expect_snapshot({
    stars
    summary(stars)
  })
})
