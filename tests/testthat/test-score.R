# Scoring an estimated network against the true one.

test_that("scores count true and false edges from any matrix form", {
  truth <- matrix(0, 4, 4)
  truth[1, 2] <- truth[2, 1] <- truth[2, 3] <- truth[3, 2] <- 1
  estimate <- matrix(0, 4, 4)
  estimate[1, 2] <- estimate[2, 1] <- 0.4
  estimate[1, 3] <- estimate[3, 1] <- -0.2
  expected <- data.frame(edges = 2L, tp = 1L, fp = 1L, fn = 1L, precision = 0.5,
                         recall = 0.5, f1 = 0.5)
  expect_equal(zelvora_score(estimate, truth), expected)
  lower_only <- Matrix::Matrix(estimate * lower.tri(estimate), sparse = TRUE)
  expect_equal(zelvora_score(lower_only, Matrix::Matrix(truth, sparse = TRUE)), expected)
  empty <- zelvora_score(matrix(0, 4, 4), truth)
  expect_identical(c(empty$tp, empty$f1), c(0L, 0))
  expect_true(is.na(empty$precision))
})

test_that("scoring a fit gives one row per penalty, scoring a selection one row", {
  sim <- hub_data()
  fit <- zelvora(sim$x, nlambda = 6, lambda_min_ratio = 0.5)
  scores <- zelvora_score(fit, sim)
  expect_identical(scores$lambda, fit$lambda)
  expect_identical(scores$edges, fit$edges)
  expect_identical(scores$tp + scores$fn, rep(22L, 6))
  chosen <- suppressWarnings(zelvora_select(fit, "bic"))
  expect_identical(zelvora_score(chosen, sim), scores[chosen$index, ], ignore_attr = TRUE)
})

test_that("every argument of zelvora_score() meets bad values with its own clear error", {
  band <- band_fit()
  expect_bad_values_refused(zelvora_score, base = list(estimate = band$fit, truth = band$sim,
                                                       lambda = NULL),
                            valid = list(lambda = "NULL"))
})
