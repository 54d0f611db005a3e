# The validator every method runs on the fit or selection it is given.

test_that("every method refuses a fit that is not what it claims, saying what is wrong", {
  band <- band_fit()
  lambda <- band$fit$lambda[2]
  methods <- list(
    fit = function(f) zelvora_select(f),
    x = function(f) print(f),
    object = function(f) summary(f),
    x = function(f) plot(f),
    object = function(f) coef(f, lambda = lambda),
    x = function(f) zelvora_adjacency(f, lambda),
    estimate = function(f) zelvora_score(f, band$sim)
  )
  if (requireNamespace("igraph", quietly = TRUE)) {
    methods <- c(methods, x = function(f) zelvora_igraph(f, lambda))
  }
  messages <- expect_objects_refused(band$fit, bad_fit_edits, methods)
  expect_snapshot(writeLines(paste0(names(messages), ":\n  ", messages)))
})

test_that("every method refuses a selection that is not what it claims", {
  band <- band_fit()
  chosen <- zelvora_select(band$fit)
  expect_identical(chosen$index, 2L)  # the edits assume another value at 1 and 3
  methods <- list(
    x = function(s) print(s),
    object = function(s) summary(s),
    x = function(s) plot(s),
    object = function(s) coef(s),
    x = function(s) zelvora_adjacency(s),
    estimate = function(s) zelvora_score(s, band$sim)
  )
  if (requireNamespace("igraph", quietly = TRUE)) {
    methods <- c(methods, x = function(s) zelvora_igraph(s))
  }
  messages <- expect_objects_refused(chosen, bad_selection_edits, methods)
  expect_snapshot(writeLines(paste0(names(messages), ":\n  ", messages)))
})

test_that("fits and selections as the package makes them pass, saved ones too", {
  band <- band_fit()
  x <- band$sim$x
  fits <- list(
    stopped = suppressWarnings(zelvora(zelvora_simulate(150, 300, "hub", seed = 1)$x)),
    whole = band$fit,
    covariance = zelvora(cov(x), nobs = nrow(x), nlambda = 4, lambda_min_ratio = 0.3),
    given = zelvora(x, lambda = c(0.5, 0.2))
  )
  for (kind in names(fits)) {
    fit <- fits[[kind]]
    expect_identical(validate_fit(fit), fit, label = kind)
    for (criterion in c("ebic", "bic")) {
      chosen <- suppressWarnings(zelvora_select(fit, criterion))
      expect_identical(validate_selection(chosen), chosen, label = kind)
    }
  }
  # BIC needs more of this grid than the extended BIC
  extended <- zelvora_select(fits$stopped, "bic")
  expect_gt(length(extended$fit$lambda), length(fits$stopped$lambda))
  path <- tempfile(fileext = ".rds")
  on.exit(unlink(path))
  saveRDS(extended, path)
  expect_identical(validate_selection(readRDS(path)), readRDS(path))
})

test_that("the validator reads no q x q contents", {
  band <- band_fit()
  # networks of 20,000 variables: a check that made them dense would need
  # 3.2 GB each; only their dimensions are read
  fit <- band$fit
  q <- 20000L
  fit$names <- paste0("V", seq_len(q))
  fit$parcor <- lapply(fit$parcor, function(p) {
    new("dsCMatrix", p = integer(q + 1), Dim = c(q, q), uplo = "U")
  })
  for (field in path_columns) fit[[field]] <- matrix(0, q, length(fit$lambda))
  fit$data <- matrix(0, 2, q)
  expect_identical(validate_fit(fit), fit)
})

test_that("the fit constructor rebuilds a fit from its path and the rest of a fit", {
  fit <- suppressWarnings(zelvora(zelvora_simulate(150, 300, "hub", seed = 1)$x))
  why <- fit$extent[c("stop", "criterion")]
  expect_identical(fit$extent$stop, "criterion")
  expect_identical(new_zelvora_fit(fit[path_fields], fit, why), fit)
  # a shorter path gets its own extent, and the reason only while it ends early
  shorter <- new_zelvora_fit(path_values(fit, 1:3)[path_fields], fit, why)
  expect_identical(validate_fit(shorter), shorter)
  expect_identical(shorter$extent, c(list(fitted = 3L, planned = 30L), why))
  whole <- suppressWarnings(zelvora(band_fit()$sim$x, whole_path = TRUE))
  expect_null(new_zelvora_fit(whole[path_fields], whole, why)$extent$stop)
})

test_that("errors and warnings carry the package's classes", {
  x <- band_fit()$sim$x
  expect_error(zelvora(x, tol = 0), class = "zelvora_error_input")
  expect_error(zelvora_select(list()), class = "zelvora_error_object")
  expect_error(check_memory(1e5, 100, available = 1e6), class = "zelvora_error_memory")
  for (class in c("zelvora_error_input", "zelvora_error_object", "zelvora_error_memory")) {
    expect_error(abort("a", "b", class = class), "^ab$", class = "zelvora_error")
  }
  condition <- tryCatch(zelvora(x, tol = 0), error = identity)
  expect_identical(class(condition),
                   c("zelvora_error_input", "zelvora_error", "error", "condition"))
  expect_null(conditionCall(condition))
  warning <- tryCatch(warn("a", 1), warning = identity)
  expect_identical(class(warning), c("zelvora_warning", "warning", "condition"))
  expect_identical(conditionMessage(warning), "a1")
})
