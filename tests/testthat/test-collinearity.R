# Collinear columns, found before fitting: refused when a column is a
# combination of others, a warning for near duplicates, left to chance among
# a few observations.

# swiss with a column `Twin` whose correlation with Fertility is `r` up to
# rounding: the standardised Fertility plus a multiple of a unit-variance
# column orthogonal to every column of swiss.
swiss_with_twin <- function(r) {
  x <- as.matrix(swiss)
  set.seed(1)
  noise <- stats::residuals(stats::lm(stats::rnorm(nrow(x)) ~ x))
  cbind(x, Twin = r * drop(scale(x[, "Fertility"])) + sqrt(1 - r^2) * drop(scale(noise)))
}

test_that("exactly collinear columns stop the fit, naming every column involved", {
  x <- as.matrix(swiss)
  combined <- cbind(x, Sum = x[, "Fertility"] + x[, "Agriculture"])
  expect_snapshot(error = TRUE, {
    zelvora(cbind(swiss, Fert2 = 3 - 2 * swiss$Fertility))
    zelvora(cbind(x, F2 = x[, 1], E2 = x[, 3], A2 = x[, 2], C2 = x[, 5]))
    zelvora(combined)
    zelvora(cbind(combined, Diff = x[, "Examination"] - 2 * x[, "Catholic"]))
    zelvora(cov(combined), nobs = 47)
    zelvora(cbind(x, Rank = rank(x[, "Education"]) * 7), nonparanormal = "scores")
  })
})

test_that("collinearity is judged by how much of a column the others leave", {
  cases <- data.frame(
    r = c(0.9998, -0.99995, 1 - 1e-9, 1 - 1e-12),
    outcome = c("none", "warning", "warning", "error")
  )
  for (k in seq_len(nrow(cases))) {
    twin <- swiss_with_twin(cases$r[k])
    label <- paste("correlation", cases$r[k])
    fit <- function() zelvora(twin, nlambda = 3, lambda_min_ratio = 0.5)
    if (cases$outcome[k] == "error") {
      expect_error(fit(), "duplicates up to scale", label = label)
    } else {
      expect_identical(any(grepl("near duplicate", warnings_of(fit()))),
                       cases$outcome[k] == "warning", label = label)
    }
  }
  expect_snapshot(invisible(zelvora(swiss_with_twin(0.99995), nlambda = 3,
                                    lambda_min_ratio = 0.5)))
})

test_that("singular correlation matrices are no error where they are singular by design", {
  x <- as.matrix(swiss)
  combined <- cbind(x, Sum = x[, "Fertility"] + x[, "Agriculture"])
  # n <= q: every column is a combination of the others anyway
  expect_s3_class(suppressWarnings(zelvora(combined[1:7, ], nlambda = 3)), "zelvora")
  # a Spearman-based matrix clipped to positive semidefiniteness
  sim <- zelvora_simulate(n = 40, q = 60, graph = "hub", seed = 9)
  expect_s3_class(suppressWarnings(zelvora(sim$x, nonparanormal = "spearman", nlambda = 3)),
                  "zelvora")
})

test_that("ordinary data sets with highly correlated columns fit without a collinearity warning", {
  # USJudgeRatings has pairs correlated up to 0.9934; their fits are no worse
  # than those of less correlated data.
  for (data in list(USJudgeRatings, swiss)) {
    found <- warnings_of(zelvora(data, nlambda = 5))
    expect_false(any(grepl("duplicate|dependent|square", found)), label = paste(found, collapse = "\n"))
  }
})

test_that("a duplicate among 5 or fewer observations is left to chance, not refused", {
  twins <- as.matrix(cbind(swiss, Fert2 = swiss$Fertility))
  expect_error(suppressWarnings(zelvora(twins[1:6, ], nlambda = 2)), "duplicates")
  # with 3 observations about 1 pair of unrelated columns in 80 correlates beyond 0.9999
  set.seed(3)
  unrelated <- matrix(rnorm(3 * 40), 3, 40)
  expect_gt(sum(abs(cor(unrelated)[upper.tri(diag(40))]) > 0.9999), 0)
  expect_false(any(grepl("duplicate", warnings_of(zelvora(unrelated, nlambda = 2)))))
})
