# Penalty values whose fit broke down: marked, named in a warning, never
# selected or drawn, their NaN kept.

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
  lambda <- penalty_grid(C0, 47L, "degree", 30, 0.1, control)
  fits <- fit_penalties(lambda, C0, 47L, "degree", control)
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
