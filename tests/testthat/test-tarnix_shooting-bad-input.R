# Bad input for the shooting routine, one argument at a time: every case must
# end in an R error with a clear message or in the documented result (see
# helper-bad-input.R), both for the compiled routine itself and for its R
# wrapper, which refuses bad sizes before the routine sees them. The exact
# wording of the conversion messages is tested in
# test-tarnix_shooting-conversion.R; here each case states which kind of
# outcome it must have.

shooting_base <- function() {
  set.seed(1)
  list(Y = rnorm(5 * 2 * 4), scale = rep(1, 4), n = 5, p = 2, QQ = 4,
       lambda = 0.5, max_iter = 50L, beta_init = NULL)
}

# Results: "same" is the fit of the valid arguments, "fit" any result of the
# documented shape, "no sweep", "NaN fit" and "zero fit" the documented
# results checked in `check_shooting_result()`.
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

shooting_shape <- function(fit, args) {
  expect_named(fit, c("beta", "Y_m", "E_m", "iter_count"))
  expect_length(fit$beta, args$QQ^2)
  expect_length(fit$Y_m, length(args$Y))
  expect_length(fit$E_m, args$n * args$p * args$QQ)
  expect_type(fit$iter_count, "integer")
}

check_shooting_result <- function(expected, fit, args, reference, label) {
  shooting_shape(fit, args)
  q <- args$QQ
  switch(expected,
    same = expect_identical(fit, reference, info = label),
    fit = expect_true(all(is.finite(fit$beta)), info = label),
    "no sweep" = {
      # no sweep: the built-in start, as with max_iter = 0
      expect_identical(fit, do.call(shooting_routine, modifyList(args, list(max_iter = 0L))))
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

test_that("every argument of the shooting routine rejects bad values cleanly", {
  run_table(shooting_routine, shooting_base(), shooting_outcomes, check_shooting_result)
})

test_that("every argument of tarnix_shooting() meets bad values with its own clear error", {
  expect_bad_values_refused(tarnix_shooting, shooting_base(), valid = list(
    scale = "2 x 3 matrix", lambda = c("NaN", "Inf", "-Inf", "-1", "2^31 - 1", "2^31"),
    max_iter = c("-1", "2^31 - 1"), beta_init = "NULL"))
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
    outcome <- run_case(shooting_routine, modifyList(base, case$change))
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
})
