# From the user's input to the cross-product matrix that the path routine
# takes: validation, rank transformations, centring and scaling.

test_that("invalid input stops with a message naming the argument or columns", {
  x <- matrix(rnorm(40), 10, 4, dimnames = list(NULL, c("a", "b", "c", "d")))
  with_na <- x; with_na[2, "b"] <- NA; with_na[3, "d"] <- NaN
  with_inf <- x; with_inf[1, "c"] <- Inf
  constant <- x; constant[, "a"] <- 3
  df <- data.frame(a = 1:10, g = letters[1:10], f = factor(1:10), d = rnorm(10))
  asymmetric <- crossprod(x); asymmetric[1, 2] <- asymmetric[1, 2] + 1
  empty_column <- x; empty_column[, "d"] <- NA
  two_observed <- x; two_observed[3:10, "d"] <- NA
  apart <- x; apart[1:5, "a"] <- NA; apart[4:10, "b"] <- NA
  with_empty_column <- data.frame(a = x[, "a"], e = NA, c = x[, "c"])
  # Not positive semidefinite (eigenvalues 1.9, 1.9 and -0.8), every
  # correlation within 1.
  indefinite <- matrix(c(1, 0.9, 0.9, 0.9, 1, -0.9, 0.9, -0.9, 1), 3)
  beyond_one <- matrix(1.5, 5, 5); diag(beyond_one) <- 1
  # Indefinite with every entry within 0.3, passed with fewer observations
  # than variables, where no rank check applies.
  set.seed(13)
  scattered <- matrix(runif(1600, -0.3, 0.3), 40); scattered <- (scattered + t(scattered)) / 2
  diag(scattered) <- 1
  expect_snapshot(error = TRUE, {
    zelvora(df)
    zelvora("abc")
    zelvora(with_na)
    zelvora(with_inf, missing = "pairwise")
    zelvora(constant)
    zelvora(x[, 1, drop = FALSE])
    zelvora(x[1, , drop = FALSE])
    zelvora(crossprod(x)[1:3, ], nobs = 10)
    zelvora(asymmetric, nobs = 10)
    zelvora(crossprod(x), nobs = 1.5)
    zelvora(crossprod(x), nobs = 10, nonparanormal = "scores")
    zelvora(x[, 0])
    zelvora(swiss[0, ])
    zelvora(x[1:2, ])
    zelvora(with_empty_column)
    zelvora(with_empty_column, missing = "pairwise")
    zelvora(empty_column, missing = "pairwise")
    zelvora(two_observed, missing = "pairwise")
    zelvora(apart, missing = "pairwise")
    zelvora(indefinite, nobs = 100)
    zelvora(indefinite, nobs = 3)
    zelvora(scattered, nobs = 10)
    zelvora(beyond_one, nobs = 100)
    zelvora(beyond_one, nobs = 10)
  })
})

test_that("every pair needs three observations together, and their counts are named", {
  x <- matrix(rnorm(200), 20, 10)
  x[1:16, 1] <- NA   # V1 observed in rows 17 to 20
  x[18:20, 2] <- NA  # V2 with V1 in row 17 alone
  x[19:20, 3] <- NA  # V3 with V1 in rows 17 and 18
  x[c(17, 20), 4] <- NA  # V4 with V1 in rows 18 and 19
  expect_snapshot(error = TRUE, zelvora(x, missing = "pairwise"))
  # One more row together for each pair, and the fit runs.
  x[18:19, 2] <- 0
  x[19, 3] <- 1
  x[17, 4] <- 1
  expect_s3_class(suppressWarnings(zelvora(x, missing = "pairwise", nlambda = 2)), "zelvora")
})

test_that("a fit with few observations warns what it can and cannot show", {
  x <- as.matrix(USJudgeRatings[1:4, ])
  expect_snapshot(invisible(zelvora(x, nlambda = 2)))
  expect_match(warnings_of(zelvora(cor(USJudgeRatings), nobs = 5, nlambda = 2)),
               "Only 5 observations", all = FALSE)
  expect_false(any(grepl("Only", warnings_of(zelvora(USJudgeRatings[1:6, ], nlambda = 2)))))
  # A variable observed far less often than the others.
  sim <- zelvora_simulate(n = 100, q = 10, graph = "band", seed = 2)
  rare <- sim$x
  rare[-(1:30), 4] <- NA
  expect_snapshot(invisible(zelvora(rare, missing = "pairwise", nlambda = 2)))
  rare[31:50, 4] <- sim$x[31:50, 4]  # 50 of the 100 rows, above half the 90 counted
  expect_false(any(grepl("half", warnings_of(zelvora(rare, missing = "pairwise", nlambda = 2)))))
})

test_that("constant columns are named, whatever their missing values and zeros", {
  x <- matrix(rnorm(40), 10, 4, dimnames = list(NULL, c("a", "b", "c", "d")))
  cases <- list(
    list(column = "a", values = rep(3, 10), constant = TRUE),
    list(column = "b", values = c(NA, NaN, rep(2, 8)), constant = TRUE),
    list(column = "c", values = rep(c(0, -0), 5), constant = TRUE),
    list(column = "d", values = c(rep(1, 9), 1 + 1e-15), constant = FALSE),
    list(column = "a", values = c(NA, 5, rep(2, 8)), constant = FALSE)
  )
  for (case in cases) {
    edited <- x
    edited[, case$column] <- case$values
    fit <- function() suppressWarnings(zelvora(edited, missing = "pairwise", nlambda = 2))
    if (case$constant) {
      expect_error(fit(), paste0("Column `", case$column, "` of `x` is constant."),
                   fixed = TRUE, label = case$column)
    } else {
      expect_s3_class(fit(), "zelvora")
    }
  }
  both <- x
  both[, c("b", "d")] <- c(rep(1, 10), NA, rep(4, 9))
  expect_error(zelvora(both, missing = "pairwise"), "Columns `b`, `d` of `x` are constant.",
               fixed = TRUE)
})

test_that("data, covariance and correlation input give the same fit", {
  sim <- hub_data()
  x <- as.data.frame(sim$x)
  from_data <- zelvora(x, nlambda = 6)
  from_cor <- zelvora(cor(sim$x), nobs = nrow(x), nlambda = 6)
  from_cov <- zelvora(cov(sim$x) * 4, nobs = nrow(x), nlambda = 6)
  expect_equal(from_cor$lambda, from_data$lambda, tolerance = 1e-10)
  expect_equal(from_cor$parcor, from_data$parcor, tolerance = 1e-8)
  expect_equal(from_cov$parcor, from_data$parcor, tolerance = 1e-8)
  expect_identical(rownames(from_data$parcor[[3]]), colnames(sim$x))
  expect_null(from_cor$data)
})

test_that("standardising removes the variables' scales, and only then", {
  sim <- hub_data()
  rescaled <- sweep(sim$x, 2, seq_len(ncol(sim$x)), "*")
  standard <- zelvora(rescaled, nlambda = 5, lambda_min_ratio = 0.5)
  expect_equal(standard$parcor, zelvora(sim$x, nlambda = 5, lambda_min_ratio = 0.5)$parcor,
               tolerance = 1e-8)
  raw <- zelvora(rescaled, standardize = FALSE, lambda = standard$lambda[3])
  expect_false(isTRUE(all.equal(raw$parcor[[1]], standard$parcor[[3]])))
})

test_that("data fit exactly as rescaled far from the limits of doubles, and are refused nearer", {
  x <- zelvora_simulate(n = 60, q = 12, graph = "hub", seed = 3)$x
  ref <- suppressWarnings(zelvora(x, standardize = FALSE, nlambda = 8))
  for (k in c(-400, 400)) {  # about 1e-120 and 1e120; powers of two scale every step exactly
    # The penalty is on the correlation scale: the same grid whatever the units.
    fit <- suppressWarnings(zelvora(x * 2^k, standardize = FALSE, nlambda = 8))
    expect_identical(fit$lambda, ref$lambda)
    expect_identical(lapply(fit$parcor, as.matrix), lapply(ref$parcor, as.matrix))
    expect_identical(fit$sig, ref$sig / 4^k)
  }
  mixed <- x[, 1:4]
  mixed[, 2] <- mixed[, 2] * 1e130
  mixed[, 3] <- mixed[, 3] * 1e-130
  far_apart <- diag(3)
  far_apart[1, 2] <- far_apart[2, 1] <- 1e300
  expect_snapshot(error = TRUE, {
    zelvora(mixed, standardize = FALSE)
    zelvora(x * 1e160)  # standardising cannot help: the variances overflow
    zelvora(crossprod(x[, 1:3]) * 1e250, nobs = 60, standardize = FALSE)
    zelvora(far_apart, nobs = 10, standardize = FALSE)  # not a covariance, but finite
  })
})

test_that("rank-based correlations are invariant under monotone transformations", {
  sim <- hub_data()
  skewed <- exp(sim$x)
  skewed[, 1] <- skewed[, 1]^3
  for (npn in c("scores", "spearman")) {
    original <- zelvora(sim$x, nonparanormal = npn, nlambda = 5, lambda_min_ratio = 0.5)
    transformed <- zelvora(skewed, nonparanormal = npn, nlambda = 5, lambda_min_ratio = 0.5)
    expect_equal(transformed$parcor, original$parcor, tolerance = 1e-12)
  }
  # The Spearman-based correlation is 2 sin(pi r / 6) of Spearman's r.
  fit <- zelvora(sim$x, nonparanormal = "spearman", lambda = 0, max_outer_iter = 500)
  r <- 2 * sin(pi / 6 * cor(sim$x, method = "spearman"))
  diag(r) <- 1
  omega <- solve(r)
  expected <- -cov2cor(omega)
  diag(expected) <- 1
  expect_equal(as.matrix(fit$parcor[[1]]), expected, tolerance = 1e-4, ignore_attr = TRUE)
})

test_that("pairwise-complete cross-products match the complete data when nothing is missing", {
  sim <- hub_data()
  complete <- zelvora(sim$x, nlambda = 4, missing = "pairwise")
  expect_equal(complete$parcor, zelvora(sim$x, nlambda = 4)$parcor)
  set.seed(10)
  holes <- sim$x
  holes[cbind(sample(150, 20), sample(24, 20, replace = TRUE))] <- NA
  fit <- zelvora(holes, missing = "pairwise", nlambda = 4)
  expect_true(all(is.finite(fit$sig)))
  expect_identical(fit$edges[1], 0L)
})

test_that("missing values give a positive definite matrix and count the rows pairs share", {
  sim <- zelvora_simulate(n = 100, q = 40, graph = "hub", seed = 3)
  set.seed(4)
  holes <- sim$x
  holes[sample(length(holes), 0.3 * length(holes))] <- NA
  fit <- zelvora(holes, missing = "pairwise", nlambda = 6)
  together <- crossprod(!is.na(holes))
  expect_identical(fit$n, as.integer(round(mean(together[upper.tri(together)]))))
  R <- cov2cor(fit_cross_products(fit))
  # Raised to the floor, then rescaled to a unit diagonal.
  expect_gt(min(eigen(R, only.values = TRUE)$values), pairwise_eigenvalue_floor / 2)
  # The criteria see no exact fits: the refitted residuals stay well above rounding.
  expect_gt(min(fit$refitted_rss / diag(fit_cross_products(fit)), na.rm = TRUE), 1e-3)
  expect_snapshot(print(fit))
  # A subsample of StARS may leave a pair with too few rows in common.
  expect_snapshot(error = TRUE, zelvora_select(fit, "stars", subsample_size = 6, seed = 1))
})

test_that("EM steps reach the closed-form estimate of monotone missing data", {
  set.seed(12)
  x <- matrix(rnorm(60), 30, 2) %*% chol(matrix(c(1, 0.6, 0.6, 2), 2))
  x[21:30, 2] <- NA
  centred <- sweep(x, 2, colMeans(x, na.rm = TRUE))
  # With the second variable missing in the last rows, the estimate is the
  # first variable's from every row and the second's regression on it from
  # the rows where both are observed.
  both <- 1:20
  mle <- function(v) mean((v - mean(v))^2)
  slope <- stats::cov(centred[both, 1], centred[both, 2]) / stats::var(centred[both, 1])
  residual <- mle(centred[both, 2] - slope * centred[both, 1])
  s11 <- mle(centred[, 1])
  expected <- matrix(c(s11, slope * s11, slope * s11, residual + slope^2 * s11), 2)
  converged <- unstructured_em(em_state(centred), iterations = 500, ridge = 0)$S
  expect_equal(converged, expected, tolerance = 1e-8)
  # The ridge shrinks the covariances only.
  shrunk <- unstructured_em(em_state(centred), iterations = 1, ridge = 0.5)$S
  expect_equal(shrunk[1, 2], 0.5 * unstructured_em(em_state(centred), 1, 0)$S[1, 2])
})

test_that("the EM estimate fits missing values and refits subsamples the pairs cannot", {
  sim <- zelvora_simulate(n = 100, q = 40, graph = "hub", seed = 3)
  expect_equal(zelvora(sim$x, nlambda = 4, missing = "em")$parcor,
               zelvora(sim$x, nlambda = 4)$parcor)
  set.seed(4)
  holes <- sim$x
  holes[sample(length(holes), 0.3 * length(holes))] <- NA
  fit <- zelvora(holes, missing = "em", nlambda = 6)
  expect_identical(fit$n, as.integer(round(sqrt(100 * mean(colSums(!is.na(holes)))))))
  C0 <- fit_cross_products(fit)
  expect_equal(unname(diag(C0)), rep(fit$n - 1, 40))
  expect_gt(min(eigen(cov2cor(C0), only.values = TRUE)$values), em_ridge / 2)
  expect_true(all(is.finite(fit$sig)))
  expect_snapshot(print(fit))
  # Six rows leave pairs without 3 in common, which only the pairwise route needs.
  stable <- suppressWarnings(zelvora_select(fit, "stars", subsamples = 2, subsample_size = 6,
                                            seed = 1))
  expect_s3_class(stable, "zelvora_select")
})

test_that("progress of an EM fit counts its steps, then the path, not each inner fit", {
  sim <- zelvora_simulate(n = 80, q = 15, graph = "hub", seed = 5)
  holes <- sim$x
  set.seed(6)
  holes[sample(length(holes), 0.2 * length(holes))] <- NA
  bars <- numeric(0)
  messages <- character(0)
  record <- function(cond) {
    if (cond$type == "initiate") bars <<- c(bars, cond$steps)
    if (cond$type == "update" && length(cond$message)) messages <<- c(messages, cond$message)
  }
  progressr::with_progress(
    withCallingHandlers(fit <- zelvora(holes, missing = "em", nlambda = 8), progression = record),
    handlers = progressr::handler_void(), enable = TRUE)
  steps <- em_iterations + network_em_steps
  expect_identical(bars, c(steps, 8))
  expect_identical(messages[seq_len(steps)], em_step_text(seq_len(steps)))
})

test_that("the network's precision matrix is the maximum-likelihood fit with its zeros", {
  sim <- zelvora_simulate(n = 60, q = 8, graph = "band", seed = 14)
  S <- cov(sim$x)
  q <- ncol(S)
  chain <- lapply(seq_len(q), function(j) setdiff(c(j - 1, j + 1), c(0, q + 1)))
  cases <- list(empty = lapply(seq_len(q), function(j) numeric(0)), chain = chain,
                star = c(list(2:q), lapply(2:q, function(j) 1)),
                complete = lapply(seq_len(q), function(j) setdiff(seq_len(q), j)))
  for (name in names(cases)) {
    partners <- cases[[name]]
    K <- network_precision(S, partners, tol = 1e-12)
    on <- diag(q) == 1
    for (j in seq_len(q)) on[partners[[j]], j] <- TRUE
    # Zeros off the network; the fitted covariance matches S on it.
    expect_identical(K[!on], rep(0, sum(!on)), label = name)
    expect_equal(solve(K)[on], S[on], tolerance = 1e-8, label = name)
    expect_gt(min(eigen(K, symmetric = TRUE, only.values = TRUE)$values), 0)
  }
  expect_equal(network_precision(S, cases$complete), solve(S), tolerance = 1e-10,
               ignore_attr = TRUE)
})

test_that("the Ritz value bounds the smallest eigenvalue from above and nears it", {
  set.seed(15)
  symmetric <- function(m) (m + t(m)) / 2
  low_rank <- cor(matrix(rnorm(10 * 60), 10))
  spectrum <- eigen(low_rank, symmetric = TRUE)
  pushed <- spectrum$vectors %*% (replace(spectrum$values, 60, -0.01) * t(spectrum$vectors))
  cases <- list(scattered = symmetric(matrix(runif(3600, -0.3, 0.3), 60)) + diag(0.7, 60),
                low_rank = low_rank, pushed = symmetric(pushed), tiny = diag(c(2, 1e-3)))
  for (name in names(cases)) {
    R <- cases[[name]]
    smallest <- min(eigen(R, symmetric = TRUE, only.values = TRUE)$values)
    ritz <- smallest_ritz_value(R, rep(1, ncol(R)), lanczos_steps)
    expect_gte(ritz, smallest - 1e-12)
    expect_lt(ritz - smallest, 1e-6 * max(1, abs(smallest)))
  }
  # Semidefinite matrices of fewer observations than variables pass.
  x <- matrix(rnorm(10 * 60), 10)
  expect_s3_class(suppressWarnings(zelvora(cov(x), nobs = 10, nlambda = 2)), "zelvora")
})

test_that("covariance matrices are checked and scaled as isSymmetric() and cov2cor() do", {
  set.seed(16)
  base <- crossprod(matrix(rnorm(300), 30, 10))
  nudged <- function(by) { m <- base; m[1, 2] <- m[1, 2] * (1 + by); m }
  cases <- list(symmetric = base, within = nudged(1e-12), beyond = nudged(1e-6),
                integer = crossprod(matrix(1:12, 4)), zeros = diag(c(1, 0, 2)) + 0,
                wide = crossprod(matrix(rnorm(30 * 700), 30)))
  for (name in names(cases)) {
    x <- cases[[name]]
    expect_identical(is_symmetric(x, 1e-10), isSymmetric(unname(x), tol = 1e-10), label = name)
    if (all(diag(x) > 0)) {
      expect_identical(covariance_scaled(x, sqrt(1 / diag(x)), 29), 29 * cov2cor(x), label = name)
    }
    expect_identical(covariance_scaled(x, NULL, 29), 29 * x)
  }
})

test_that("indefinite Spearman-based and pairwise matrices are clipped, so fits stay finite", {
  sim <- zelvora_simulate(n = 40, q = 60, graph = "hub", seed = 9)
  r <- 2 * sin(pi / 6 * cor(sim$x, method = "spearman"))
  expect_lt(min(eigen(r, only.values = TRUE)$values), -1e-3)  # the fixture is indefinite
  fit <- suppressWarnings(zelvora(sim$x, nonparanormal = "spearman", nlambda = 5,
                                  lambda_min_ratio = 0.05, whole_path = TRUE))
  expect_true(all(is.finite(fit$sig)))
  expect_gt(fit$edges[5], 0L)
  set.seed(10)
  holes <- sim$x
  holes[sample(length(holes), 400)] <- NA
  fit <- suppressWarnings(zelvora(holes, missing = "pairwise", nlambda = 5,
                                  lambda_min_ratio = 0.05, whole_path = TRUE))
  expect_true(all(is.finite(fit$sig)))
})

test_that("the cross-products have the bits of crossprod() whatever the zeros and scales", {
  set.seed(11)
  spread <- matrix(rnorm(400) * 10^sample(-150:150, 400, TRUE), 40, 10)
  spread[sample(400, 80)] <- 0
  cases <- list(
    simulated = scale(hub_data()$x),
    signed_zeros = cbind(c(1, 1, -1, -1), c(1, -1, 1, -1), c(-0, 0, -0, 0), c(-0, -0, -0, -0)),
    cancelling = cbind(c(1e300, -1e300, 1e-300, -1e-300), c(1, 1, 1, 1), c(3, -3, 0.1, -0.1)),
    spread = spread,
    one_row = matrix(c(2, -0, 5), 1, 3)
  )
  for (name in names(cases)) {
    m <- cases[[name]]
    expect_identical(column_crossprod(m), crossprod(m), label = name)
  }
})

test_that("matrices of the Matrix package give the fit of the ordinary matrix", {
  sim <- hub_data(n = 80, q = 12)
  # Mostly zeros, as count data often are, with a few rows left whole so that
  # no column is constant.
  x <- sim$x
  x[abs(x) < 1] <- 0
  colnames(x) <- paste0("g", 1:12)
  fit_of <- function(data, ...) {
    fit <- suppressWarnings(zelvora(data, nlambda = 6, ...))
    fit[names(fit) != "call"]
  }
  cases <- list(
    dgC = Matrix::Matrix(x, sparse = TRUE),
    dgT = methods::as(Matrix::Matrix(x, sparse = TRUE), "TsparseMatrix"),
    dge = Matrix::Matrix(x, sparse = FALSE)
  )
  expect_s4_class(cases$dgC, "dgCMatrix")
  for (case in names(cases)) {
    for (nonparanormal in c("none", "scores")) {
      expect_identical(fit_of(cases[[case]], nonparanormal = nonparanormal),
                       fit_of(x, nonparanormal = nonparanormal),
                       label = paste(case, nonparanormal))
    }
  }
  with_na <- x
  with_na[3, 2] <- NA
  expect_identical(fit_of(Matrix::Matrix(with_na, sparse = TRUE), missing = "pairwise"),
                   fit_of(with_na, missing = "pairwise"))
  covariance <- stats::cov(x)
  expect_identical(fit_of(Matrix::forceSymmetric(Matrix::Matrix(covariance)), nobs = 80),
                   fit_of(covariance, nobs = 80))
  stars <- function(data) {
    fit <- suppressWarnings(zelvora(data, nlambda = 6))
    suppressWarnings(zelvora_select(fit, "stars", subsamples = 3, seed = 5))$curve
  }
  expect_identical(stars(cases$dgC), stars(x))
})

test_that("a sparse matrix of the wrong kind stops like its ordinary counterpart", {
  x <- Matrix::Matrix(c(TRUE, FALSE, FALSE, TRUE, TRUE, FALSE), 3, 2, sparse = TRUE)
  expect_snapshot(error = TRUE, zelvora(x))
})

test_that("a covariance or correlation matrix without `nobs` is fitted with a warning", {
  expect_snapshot(invisible(zelvora(cov(swiss), nlambda = 3)))
  expect_match(warnings_of(zelvora(cor(swiss), nlambda = 3)), "`nobs`", all = FALSE)
  expect_false(any(grepl("nobs", warnings_of(zelvora(cor(swiss), nobs = 47, nlambda = 3)))))
  square_data <- as.matrix(USJudgeRatings[1:12, ])
  expect_false(any(grepl("nobs", warnings_of(zelvora(square_data, nlambda = 3)))))
})
