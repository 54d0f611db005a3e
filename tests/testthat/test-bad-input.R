# Bad input for the two native routines, one argument at a time: every case
# must end in an R error with a clear message or in the documented result,
# never in a crash, a hang or a read past the end of a vector. The exact
# wording of the conversion messages is tested elsewhere; here each case
# states which kind of outcome it must have.

# R turns these into an integer NA with a warning when an int is expected.
beyond_int <- c("Inf", "-Inf", "2^31")

shooting_base <- function() {
  set.seed(1)
  list(Y = rnorm(5 * 2 * 4), scale = rep(1, 4), n = 5, p = 2, QQ = 4,
       lambda = 0.5, max_iter = 50L, beta_init = NULL)
}

path_base <- function() {
  set.seed(2)
  x <- scale(matrix(rnorm(10 * 4), 10, 4), scale = FALSE)
  list(C0 = crossprod(x), n = 10L, lambdas = c(5, 1), f_type = 2L,
       max_outer_iter = 20L, max_cd_iter = 100L, tol = 1e-6)
}

# Outcome of each bad value (columns in the order of `bad_values`) for each
# argument. Errors: "single" and "type" are the conversion errors (a single
# value expected; a type that does not convert), "arg" an error that names
# the argument, "too large" a refused size, and "beta length", "max_size",
# "matrix", "square" and "f_type" the routines' own messages. Results: "same"
# is the fit of the valid arguments, "fit" any result of the documented
# shape, "no sweep", "NaN fit", "zero fit", "cap 2", "no cd", "full cap" and
# "empty" the documented results checked in `check_result()`.
outcomes <- function(...) {
  rows <- list(...)
  lapply(rows, function(r) setNames(r, names(bad_values)))
}
count_outcomes <- c("single", "arg", "arg", "arg", "arg", "type", "type", "type",
                    "arg", "single", "too large", "arg", "single")
shooting_outcomes <- outcomes(
  Y = c("type", "arg", "arg", "arg", "arg", "type", "type", "type", "arg", "arg",
        "arg", "arg", "arg"),
  scale = c("type", "arg", "arg", "arg", "arg", "type", "type", "type", "arg", "arg",
            "arg", "arg", "same"),
  n = count_outcomes,
  p = count_outcomes,
  QQ = c("single", "max_size", "max_size", "max_size", "max_size", "type", "type",
         "type", "max_size", "single", "too large", "max_size", "single"),
  lambda = c("single", "NaN fit", "NaN fit", "zero fit", "NaN fit", "type", "type",
             "type", "fit", "single", "zero fit", "zero fit", "single"),
  max_iter = c("single", "no sweep", "no sweep", "no sweep", "no sweep", "type",
               "type", "type", "no sweep", "single", "same", "no sweep", "single"),
  beta_init = c("same", "beta length", "beta length", "beta length", "beta length",
                "type", "type", "type", "beta length", "beta length", "beta length",
                "beta length", "beta length")
)
path_outcomes <- outcomes(
  C0 = c("type", "matrix", "matrix", "matrix", "matrix", "type", "type", "type",
         "matrix", "matrix", "matrix", "matrix", "square"),
  n = c("single", "NaN fit", "NaN fit", "NaN fit", "NaN fit", "type", "type", "type",
        "NaN fit", "single", "fit", "NaN fit", "single"),
  lambdas = c("type", "NaN fit", "NaN fit", "zero fit", "NaN fit", "type", "type",
              "type", "fit", "empty", "zero fit", "zero fit", "fit"),
  f_type = c("single", "f_type", "f_type", "f_type", "f_type", "type", "type", "type",
             "f_type", "single", "f_type", "f_type", "single"),
  max_outer_iter = c("single", "cap 2", "cap 2", "cap 2", "cap 2", "type", "type",
                     "type", "cap 2", "single", "same", "cap 2", "single"),
  max_cd_iter = c("single", "no cd", "no cd", "no cd", "no cd", "type", "type", "type",
                  "no cd", "single", "same", "no cd", "single"),
  tol = c("single", "full cap", "full cap", "cap 2", "full cap", "type", "type", "type",
          "full cap", "single", "cap 2", "cap 2", "single")
)

error_patterns <- c(
  "single" = "^Expecting a single value", "type" = "^Not compatible with requested type",
  "too large" = "too large", "beta length" = "^beta_init length must equal QQ\\*QQ$",
  "max_size" = "max_size\\(\\)", "matrix" = "^Not a matrix\\.$",
  "square" = "^C0 must be q x q$", "f_type" = "^f_type must be 0"
)

expect_clear_error <- function(outcome, expected, arg, label) {
  expect_s3_class(outcome$error, "error")
  message <- conditionMessage(outcome$error)
  expect_false(grepl("unknown reason", message), info = label)
  pattern <- if (expected == "arg") paste0("`", arg, "`") else error_patterns[[expected]]
  expect_match(message, pattern, info = label)
}

shooting_shape <- function(fit, args) {
  expect_named(fit, c("beta", "Y_m", "E_m", "iter_count"))
  expect_length(fit$beta, args$QQ^2)
  expect_length(fit$Y_m, length(args$Y))
  expect_length(fit$E_m, args$n * args$p * args$QQ)
  expect_type(fit$iter_count, "integer")
}

path_shape <- function(fit, args) {
  q <- nrow(args$C0)
  L <- length(args$lambdas)
  expect_named(fit, c("ParCor", "sig", "f", "rss", "deg", "total_iter", "outer_iter",
                      "cd_capped"))
  expect_equal(dim(fit$ParCor), c(q, q, L))
  for (m in c("sig", "f", "rss", "deg")) expect_equal(dim(fit[[m]]), c(q, L))
  for (v in c("total_iter", "outer_iter", "cd_capped")) expect_length(fit[[v]], L)
}

off_diagonal <- function(square_or_slabs, q) {
  slabs <- array(square_or_slabs, c(q, q, length(square_or_slabs) / q^2))
  slabs[rep(!diag(q), dim(slabs)[3])]
}

check_shooting_result <- function(expected, fit, args, reference, label) {
  shooting_shape(fit, args)
  q <- args$QQ
  switch(expected,
    same = expect_identical(fit, reference, info = label),
    fit = expect_true(all(is.finite(fit$beta)), info = label),
    "no sweep" = {
      # no sweep: the built-in start, as with max_iter = 0
      expect_identical(fit, do.call(tarnix_shooting, modifyList(args, list(max_iter = 0L))))
      expect_identical(fit$iter_count, 0L)
    },
    "zero fit" = {
      # a penalty above every start value: nothing moves in the one sweep made
      expect_true(all(fit$beta == 0), info = label)
      expect_identical(fit$iter_count, as.integer(q * (q - 1) / 2), info = label)
    },
    "NaN fit" = {
      # every update is NaN and a NaN change never counts, so one sweep
      expect_true(all(is.na(off_diagonal(fit$beta, q))), info = label)
      expect_true(all(diag(matrix(fit$beta, q)) == 0), info = label)
      expect_identical(fit$iter_count, as.integer(q * (q - 1) / 2), info = label)
    }
  )
}

check_path_result <- function(expected, fit, args, reference, label) {
  path_shape(fit, args)
  q <- nrow(args$C0)
  switch(expected,
    same = expect_identical(fit, reference, info = label),
    fit = expect_false(anyNA(fit$ParCor), info = label),
    empty = expect_length(fit$ParCor, 0),
    "zero fit" = {
      expect_true(all(off_diagonal(fit$ParCor, q) == 0), info = label)
      expect_true(all(fit$deg == 0), info = label)
    },
    "NaN fit" = expect_true(all(is.na(off_diagonal(fit$ParCor, q))), info = label),
    "cap 2" = expect_true(all(fit$outer_iter == 2L), info = label),
    "full cap" = expect_true(all(fit$outer_iter == args$max_outer_iter), info = label),
    "no cd" = {
      expect_true(all(fit$total_iter == 0), info = label)
      expect_identical(fit$cd_capped, fit$outer_iter, info = label)
    }
  )
}

run_table <- function(fun, base, table, check_result) {
  reference <- do.call(fun, base)
  for (arg in names(table)) {
    for (value in names(table[[arg]])) {
      expected <- table[[arg]][[value]]
      label <- sprintf("%s = %s", arg, value)
      args <- base
      args[arg] <- list(bad_values[[value]])
      outcome <- run_case(fun, args)
      if (value %in% beyond_int && !arg %in% c("Y", "scale", "lambda", "beta_init",
                                                 "C0", "lambdas", "tol")) {
        expect_match(outcome$warnings, "NAs introduced by coercion", all = FALSE,
                     info = label)
      }
      if (expected %in% c(names(error_patterns), "arg")) {
        expect_clear_error(outcome, expected, arg, label)
      } else {
        expect_null(outcome$error, info = label)
        check_result(expected, outcome$value, args, reference, label)
      }
    }
  }
  # A valid call after all the failures gives the result of a first call.
  expect_identical(do.call(fun, base), reference)
}

test_that("every argument of tarnix_shooting() rejects bad values cleanly", {
  run_table(tarnix_shooting, shooting_base(), shooting_outcomes, check_shooting_result)
})

test_that("every argument of zelvora_path() rejects bad values cleanly", {
  run_table(zelvora_path, path_base(), path_outcomes, check_path_result)
})

test_that("lengths and sizes that disagree with each other are caught", {
  base <- shooting_base()
  fit <- do.call(tarnix_shooting, base)
  cases <- list(
    list(change = list(QQ = 5), expected = "arg", arg = "Y"),  # Y too short for QQ
    list(change = list(n = 6), expected = "arg", arg = "Y"),
    list(change = list(Y = c(base$Y, 0), QQ = 41, n = 1, p = 1), expected = "arg",
         arg = "scale"),
    list(change = list(beta_init = numeric(17)), expected = "beta length"),
    # the length check comes first, even with a negative QQ
    list(change = list(beta_init = numeric(15), QQ = -4), expected = "beta length"),
    list(change = list(beta_init = numeric(16), QQ = -4), expected = "max_size")
  )
  for (case in cases) {
    outcome <- run_case(tarnix_shooting, modifyList(base, case$change))
    expect_clear_error(outcome, case$expected, case$arg, deparse(case$change))
  }

  # Values past n * p * QQ take no part and come back unchanged.
  longer <- tarnix_shooting(c(base$Y, 7, -8), base$scale, base$n, base$p, base$QQ,
                            base$lambda, base$max_iter)
  expect_identical(longer$beta, fit$beta)
  expect_identical(longer$E_m, fit$E_m)
  expect_identical(longer$Y_m, c(fit$Y_m, 7, -8))
  longer_scale <- do.call(tarnix_shooting, modifyList(base, list(scale = rep(1, 9))))
  expect_identical(longer_scale, fit)

  path <- path_base()
  for (c0 in list(array(path$C0, c(4, 4, 1)), path$C0[, 1:3], t(path$C0[, 1:3]))) {
    outcome <- run_case(zelvora_path, modifyList(path, list(C0 = c0)))
    expect_clear_error(outcome, if (length(dim(c0)) == 2) "square" else "matrix", "C0",
                       paste(dim(c0), collapse = " x "))
  }
})

test_that("non-finite data and scale factors flow into NaN, not into a crash", {
  base <- shooting_base()
  q <- base$QQ
  for (change in list(list(Y = rep(NA_real_, 40)), list(Y = replace(base$Y, 3, Inf)),
                      list(scale = c(1, 0, 1, 1)), list(scale = c(1, NaN, 1, 1)))) {
    fit <- do.call(tarnix_shooting, modifyList(base, change))
    shooting_shape(fit, base)
    expect_true(anyNA(off_diagonal(fit$beta, q)), info = deparse(change))
    expect_true(all(diag(matrix(fit$beta, q)) == 0))
  }

  path <- path_base()
  for (c0 in list(matrix(NA_real_, 4, 4), replace(path$C0, 6, Inf),
                  diag(0, 4))) {
    fit <- do.call(zelvora_path, modifyList(path, list(C0 = c0)))
    path_shape(fit, path)
    expect_true(all(is.na(off_diagonal(fit$ParCor, 4))))
  }
})

test_that("sizes whose element counts pass 2^31 - 1 are refused before any allocation", {
  skip_on_cran()
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if_not_installed("processx")
  result <- run_with_memory_cap('
    refusal <- function(expr) tryCatch({ expr; "no error" }, error = conditionMessage)
    # q*q*L = 100 * 100 * 214749 = 2,147,490,000: "ParCor" alone would take 17 GB.
    path <- refusal(Zelvora::zelvora_path(diag(100), 10L, rep(1, 214749), 2L, 1L, 1L, 0))
    # QQ*QQ = 46341^2 = 2,147,488,281: every square working array 17 GB.
    shooting <- refusal(Zelvora::tarnix_shooting(numeric(0), rep(1, 46341), 0L, 0L,
                                                 46341L, 1, 1L))
    status <- readLines("/proc/self/status")
    peak_kb <- as.numeric(gsub("[^0-9]", "", grep("^VmHWM", status, value = TRUE)))
    list(path = path, shooting = shooting, peak_mb = peak_kb / 1024)
  ')
  expect_match(result$path, "q*q*L", fixed = TRUE)
  expect_match(result$shooting, "QQ*QQ", fixed = TRUE)
  # Refused before allocating: the process never grew past a plain R session.
  expect_lt(result$peak_mb, 500)
})
