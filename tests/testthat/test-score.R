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

test_that("a network that is not defined is scored NA, never as a network", {
  # Among 5 observations the duplicate's regression fits it exactly at two
  # penalty values of the dense end (see test-fit_checks.R).
  twins <- as.matrix(cbind(swiss, Fert2 = swiss$Fertility))[1:5, ]
  fit <- suppressWarnings(zelvora(twins, max_outer_iter = 20, whole_path = TRUE))
  broken <- which(fit$broken)
  expect_length(broken, 2)
  truth <- matrix(0, 7, 7)
  truth[1, 7] <- truth[7, 1] <- 1
  expect_snapshot(scores <- zelvora_score(fit, truth))
  expect_true(all(is.na(as.matrix(scores[broken, -1]))))
  expect_identical(scores$edges[-broken], fit$edges[-broken])
  expect_false(anyNA(scores[-broken, c("edges", "tp", "fp", "fn", "recall", "f1")]))
  expect_warning(one <- zelvora_score(fit, truth, lambda = fit$lambda[broken[1]]), "broke down")
  expect_identical(one, scores[broken[1], ], ignore_attr = TRUE)
  expect_silent(zelvora_score(fit, truth, lambda = fit$lambda[1]))
  expect_snapshot(error = TRUE, zelvora_adjacency(fit, fit$lambda[broken[1]]))
  # a matrix with NA entries is no network either, and a truth must be known
  unknown <- replace(truth, c(2, 8), NA)
  expect_snapshot({
    zelvora_score(unknown, truth)
    zelvora_score(truth, unknown)
  }, error = TRUE)
  withr::local_pdf(NULL)
  fit$broken[] <- TRUE
  expect_snapshot(error = TRUE, plot(fit))
})
