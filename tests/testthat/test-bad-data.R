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

# The path of swiss with a duplicate column, fitted past the check that
# refuses such data, in a fit object with swiss's settings.
broken_fit <- function() {
  x <- as.matrix(cbind(swiss, Fert2 = swiss$Fertility))
  fit <- suppressWarnings(zelvora(swiss))
  C0 <- data_cross_products(x, fit$standardize, fit$nonparanormal)
  f_type <- weight_codes[[fit$weight]]
  fits <- fit_penalties(fit$lambda, C0, nrow(x), f_type, fit$control)
  path <- collect_path(fits, fit$lambda, colnames(x), fit$control, f_type)
  fit[names(path)] <- path
  fit$names <- colnames(x)
  fit$data <- x
  fit
}

test_that("a fit that broke down is marked, keeps its NaN visible and says where", {
  raw <- broken_fit()
  path <- mark_breakdown(raw, diag(data_cross_products(raw$data, TRUE, "none")), 47L)
  broken <- path$broken
  # the fixture breaks down at the dense end, not everywhere
  expect_true(any(broken) && !all(broken))
  expect_true(all(is.na(path$edges[broken])))
  expect_identical(path$edges[!broken], raw$edges[!broken])
  # NaN partial correlations stay in the matrices instead of reading as zeros
  expect_true(any(vapply(path$parcor[broken], function(p) anyNA(p@x), logical(1))))
  not_finite <- !is.finite(path$sig) | !is.finite(path$rss) | !is.finite(path$weights)
  expect_true(all(is.na(path$degree[not_finite])))
  # before anything is NaN, the duplicate's regression already fits it exactly
  first <- which(broken)[1]
  expect_true(all(is.finite(raw$sig[, first])))
  expect_snapshot(warn_breakdown(path, 47L))
  expect_match(breakdown_advice(20L, 40L, 1), "With 20 observations of 40 variables")
})

test_that("print, summary, plots and selections cope with a fit that broke down", {
  fit <- broken_fit()
  fit <- mark_breakdown(fit, diag(data_cross_products(fit$data, TRUE, "none")), 47L)
  usable <- which(!fit$broken)
  expect_snapshot(print(fit))
  expect_identical(is.na(summary(fit)$edges), fit$broken)
  chosen <- suppressWarnings(zelvora_select(fit, "bic"))
  expect_true(chosen$index %in% usable)
  # a zero residual sum of squares there would otherwise win with -Inf
  expect_true(all(is.na(chosen$curve$score[-usable])))
  stable <- suppressWarnings(zelvora_select(fit, "stars", subsamples = 3, seed = 1))
  expect_true(stable$index %in% usable)
  withr::local_pdf(NULL)
  for (type in c("path", "edges")) expect_no_error(plot(fit, type = type))
  fit$broken[] <- TRUE
  expect_snapshot(error = TRUE, zelvora_select(fit))
})

test_that("fewer observations than variables fit quietly and print says what it means", {
  sim <- zelvora_simulate(n = 20, q = 40, graph = "hub", seed = 2)
  found <- warnings_of(fit <- zelvora(sim$x, nlambda = 4, lambda_min_ratio = 0.3))
  expect_false(any(grepl("observations", found)))
  expect_output(print(fit), "Fewer observations than variables")
  expect_false(any(grepl("Fewer", capture.output(print(suppressWarnings(zelvora(swiss, nlambda = 2)))))))
})
