# Data that break the model or mislead: collinear columns, a fit that broke
# down, a covariance matrix passed as data.

# The warnings of a call whose value is not needed, as their messages.
warnings_of <- function(expr) {
  found <- character()
  withCallingHandlers(expr, warning = function(w) {
    found <<- c(found, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  found
}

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

test_that("a covariance or correlation matrix without `nobs` is fitted with a warning", {
  expect_snapshot(invisible(zelvora(cov(swiss), nlambda = 3)))
  expect_match(warnings_of(zelvora(cor(swiss), nlambda = 3)), "`nobs`", all = FALSE)
  expect_false(any(grepl("nobs", warnings_of(zelvora(cor(swiss), nobs = 47, nlambda = 3)))))
  square_data <- as.matrix(USJudgeRatings[1:12, ])
  expect_false(any(grepl("nobs", warnings_of(zelvora(square_data, nlambda = 3)))))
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

test_that("a fit that broke down is marked, named in a warning and never selected", {
  # Among 5 observations the duplicate is not refused, and its regression
  # fits it exactly at two penalty values of the dense end once the
  # alternation runs on.
  twins <- as.matrix(cbind(swiss, Fert2 = swiss$Fertility))[1:5, ]
  expect_snapshot(fit <- zelvora(twins, max_outer_iter = 20, whole_path = TRUE))
  broken <- fit$broken
  expect_true(any(broken) && !all(broken))
  expect_true(all(is.na(fit$edges[broken])) && !anyNA(fit$edges[!broken]))
  first <- which(broken)[1]
  expect_true(is.na(fit$degree["Fertility", first]))
  expect_false(anyNA(fit$degree[c("Agriculture", "Examination"), first]))
  expect_identical(is.na(summary(fit)$edges), broken)
  expect_snapshot(print(fit))
  for (criterion in c("ebic", "bic")) {
    chosen <- suppressWarnings(zelvora_select(fit, criterion))
    expect_false(broken[chosen$index], label = criterion)
    expect_true(all(is.na(chosen$curve$score[broken])), label = criterion)
  }
  stable <- suppressWarnings(zelvora_select(fit, "stars", subsamples = 3, seed = 1))
  expect_false(broken[stable$index])
  expect_true(all(is.na(stable$curve$score[broken])))
  withr::local_pdf(NULL)
  for (type in c("path", "edges")) expect_no_error(plot(fit, type = type))
  plot(chosen)
  expect_snapshot(error = TRUE, plot(fit, type = "network", lambda = fit$lambda[first]))
  if (requireNamespace("igraph", quietly = TRUE)) {
    expect_error(zelvora_igraph(fit, fit$lambda[first]), "broke down")
  }
  fit$broken[] <- TRUE
  expect_snapshot(error = TRUE, zelvora_select(fit))
})

test_that("NaN partial correlations of a fit that broke down stay in its matrices", {
  # swiss with a duplicate column, fitted past the check that refuses it: the
  # dense end turns NaN, which used to be dropped into an empty network.
  twins <- as.matrix(cbind(swiss, Fert2 = swiss$Fertility))
  C0 <- data_cross_products(twins, TRUE, "none")
  control <- fit_control(1e-6, 20, 1000)
  lambda <- penalty_grid(C0, 47L, 2L, 30, 0.1, control)
  fits <- fit_penalties(lambda, C0, 47L, 2L, control)
  raw <- collect_path(fits, lambda, colnames(twins))
  path <- mark_breakdown(raw, diag(C0), 47L)
  has_nan <- vapply(path$parcor, function(p) anyNA(p@x), logical(1))
  expect_true(any(has_nan))
  expect_true(all(path$broken[has_nan]))
  expect_true(all(is.na(path$edges[has_nan])))
  # before anything is NaN, the duplicate's regression already fits it exactly
  expect_true(all(is.finite(raw$sig[, which(path$broken)[1]])))
  expect_identical(path$edges[!path$broken], raw$edges[!path$broken])
})

test_that("fewer observations than variables fit quietly and print says what it means", {
  sim <- zelvora_simulate(n = 20, q = 40, graph = "hub", seed = 2)
  found <- warnings_of(fit <- zelvora(sim$x, nlambda = 4, lambda_min_ratio = 0.3))
  expect_false(any(grepl("observations", found)))
  expect_output(print(fit), "Fewer observations than variables")
  expect_false(any(grepl("Fewer", capture.output(print(suppressWarnings(zelvora(swiss, nlambda = 2)))))))
})
