# Choosing a penalty value: zelvora_select() under each criterion, and what
# it says about its choice.

test_that("every argument of zelvora_select() meets bad values with its own clear error", {
  fit <- band_fit()$fit
  expect_bad_values_refused(
    zelvora_select,
    base = list(fit = fit, criterion = "stars", threshold = 0.05, subsamples = 3,
                subsample_size = NULL, seed = 1),
    valid = list(threshold = "NULL", subsample_size = "NULL", seed = c("NULL", "-1", "2^31 - 1"))
  )
})
