# How the path routine converts its R arguments, as an R user sees it: the
# coercion rules for counts and numbers, the messages and their classes, and
# which argument is reported when several are invalid (the last one).

path_c0 <- function() {
  set.seed(8)
  crossprod(scale(matrix(rnorm(60), 20, 3), scale = FALSE))
}

path <- function(C0 = path_c0(), n = 20L, lambdas = c(4, 0.5), f_type = 2L,
                 max_outer_iter = 5L, max_cd_iter = 50L, tol = 1e-6) {
  zelvora_path(C0, n, lambdas, f_type, max_outer_iter, max_cd_iter, tol)
}

test_that("counts and numbers are coerced by R's rules", {
  # counts: doubles truncate toward zero, TRUE is 1
  expect_identical(path(f_type = TRUE), path(f_type = 1L))
  expect_identical(path(f_type = 2.9), path(f_type = 2L))
  expect_identical(path(n = 20.7, max_cd_iter = 50.5), path())
  # numbers: logicals and raw become doubles
  expect_identical(path(tol = TRUE, max_outer_iter = 3L), path(tol = 1, max_outer_iter = 3L))
  expect_identical(path(lambdas = as.raw(c(4, 1))), path(lambdas = c(4, 1)))
})

test_that("integer cross-products are coerced to doubles", {
  C0 <- matrix(as.integer(round(path_c0())), 3, 3)
  expect_identical(path(C0 = C0), path(C0 = C0 + 0))
})

test_that("arguments that cannot be converted are refused with Rcpp's messages", {
  expect_snapshot(error = TRUE, {
    path(C0 = as.vector(path_c0()))
    path(C0 = as.data.frame(path_c0()))
    path(C0 = matrix("1", 3, 3))
    path(C0 = NULL)
    path(tol = "1e-6")
    path(lambdas = "1")
    path(f_type = integer(0))
  })
  expect_error(path(C0 = 1:9), class = "Rcpp::not_a_matrix")
})

test_that("with several invalid arguments the last one is reported", {
  # each pair: the first invalid argument has a message that differs from the
  # second's, so the message tells which one was converted first
  expect_snapshot(error = TRUE, {
    path(n = 1:2, tol = "a")
    path(C0 = 1:4, lambdas = "a")
    path(C0 = 1:4, n = 1:5)
    path(f_type = "a", max_outer_iter = c(1L, 2L))
  })
})

test_that("the estimator's own messages arrive as Rcpp::exception conditions", {
  for (call in c(
    quote(path(C0 = matrix(1, 3, 4))),
    quote(path(C0 = matrix(1, 4, 3))),
    quote(path(f_type = -1L)),
    quote(path(f_type = 3L)),
    quote(path(f_type = NA))
  )) {
    condition <- tryCatch(eval(call), error = identity)
    expect_identical(class(condition)[1], "Rcpp::exception")
    expect_s3_class(condition, "error")
  }
  expect_snapshot(error = TRUE, {
    path(C0 = matrix(1, 3, 4))
    path(f_type = -1L)
    path(f_type = 3L)
  })
  for (f_type in 0:2) expect_no_error(path(f_type = f_type))
  expect_no_error(path(C0 = matrix(c(1, 0, 0, 0, 2, 0, 0, 0, 3), 3, 3)))
})
