# Scoring an estimated network against the true one.

test_that("every argument of zelvora_score() meets bad values with its own clear error", {
  band <- band_fit()
  expect_bad_values_refused(zelvora_score, base = list(estimate = band$fit, truth = band$sim,
                                                       lambda = NULL),
                            valid = list(lambda = "NULL"))
})
