# How the compiled shooting routine converts its R arguments (past the checks
# of its wrapper, as `.Call()` reaches it): the coercion rules for counts and
# numbers, the messages and their classes, and which argument is reported
# when several are invalid (the last one).

shooting_y <- function() {
  set.seed(7)
  rnorm(6 * 3)
}

shoot <- function(Y = shooting_y(), scale = c(1, 2, 1.5), n = 3L, p = 2L, QQ = 3L,
                  lambda = 0.5, max_iter = 4L, beta_init = NULL) {
  shooting_routine(Y, scale, n, p, QQ, lambda, max_iter, beta_init)
}

test_that("counts and numbers are coerced by R's rules", {
  # counts: doubles truncate toward zero, TRUE is 1, complex and raw are read
  # as numbers, NA is the most negative int (so, as a cap, no sweep at all)
  for (spelling in list(2, 2.9, 2L + 0i, as.raw(2))) {
    expect_identical(shoot(max_iter = spelling), shoot(max_iter = 2L))
  }
  expect_identical(shoot(max_iter = TRUE), shoot(max_iter = 1L))
  expect_identical(shoot(max_iter = NA), shoot(max_iter = 0L))
  expect_identical(shoot(max_iter = -2.9), shoot(max_iter = -2L))
  expect_identical(shoot(n = 3, p = 2.5, QQ = 3.99), shoot())
  # numbers: integers and logicals become doubles
  expect_identical(shoot(lambda = 1L), shoot(lambda = 1))
  expect_identical(shoot(lambda = FALSE), shoot(lambda = 0))
})

test_that("integer and logical data are coerced to doubles", {
  Y <- as.integer(round(10 * shooting_y()))
  expect_identical(shoot(Y = Y), shoot(Y = as.double(Y)))
  expect_identical(shoot(scale = c(TRUE, TRUE, TRUE)), shoot(scale = c(1, 1, 1)))
  start <- c(0L, 1L, 0L, 1L, 0L, -1L, 0L, -1L, 0L)
  expect_identical(shoot(beta_init = start), shoot(beta_init = as.double(start)))
})

test_that("arguments that cannot be converted are refused with Rcpp's messages", {
  expect_snapshot(error = TRUE, {
    shoot(n = 1:2)
    shoot(n = NULL)
    shoot(n = "3")
    shoot(QQ = list(3L))
    shoot(lambda = "0.5")
    shoot(lambda = c(1, 2))
    shoot(Y = NULL)
    shoot(Y = as.character(shooting_y()))
    shoot(scale = list(1, 2, 3))
    shoot(beta_init = letters[1:9])
  })
  expect_error(shoot(n = 1:2), class = "Rcpp::not_compatible")
})

test_that("with several invalid arguments the last one is reported", {
  # each pair: the first invalid argument has a message that differs from the
  # second's, so the message tells which one was converted first
  expect_snapshot(error = TRUE, {
    shoot(n = 1:2, max_iter = "a")
    shoot(Y = NULL, scale = "a")
    shoot(Y = NULL, n = 1:3)
    shoot(lambda = "a", max_iter = 1:2)
  })
})

test_that("the estimator's own messages arrive as Rcpp::exception conditions", {
  for (call in c(
    quote(shoot(beta_init = rep(0, 8))),
    quote(shoot(QQ = -2L, beta_init = 1)) # the start is checked first
  )) {
    condition <- tryCatch(eval(call), error = identity)
    expect_identical(class(condition)[1], "Rcpp::exception")
    expect_s3_class(condition, "error")
  }
  expect_snapshot(error = TRUE, {
    shoot(beta_init = rep(0, 8))
    shoot(QQ = -2L, beta_init = 1)
  })
})
