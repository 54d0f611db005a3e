# Bad input for the path routine, one argument at a time: every case must end
# in an R error with a clear message or in the documented result (see
# helper-bad-input.R). The exact wording of the conversion messages is tested
# in test-zelvora_path-conversion.R; here each case states which kind of
# outcome it must have.

path_base <- function() {
  set.seed(2)
  x <- scale(matrix(rnorm(10 * 4), 10, 4), scale = FALSE)
  list(C0 = crossprod(x), n = 10L, lambdas = c(5, 1), f_type = 2L,
       max_outer_iter = 20L, max_cd_iter = 100L, tol = 1e-6)
}

# Results: "same" is the fit of the valid arguments, "fit" any result of the
# documented shape, "NaN fit", "zero fit", "cap 2", "no cd", "full cap" and
# "empty" the documented results checked in `check_path_result()`.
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

path_shape <- function(fit, args) {
  q <- nrow(args$C0)
  L <- length(args$lambdas)
  expect_named(fit, c("ParCor", "sig", "f", "rss", "deg", "total_iter", "outer_iter",
                      "cd_capped"))
  expect_equal(dim(fit$ParCor), c(q, q, L))
  for (m in c("sig", "f", "rss", "deg")) expect_equal(dim(fit[[m]]), c(q, L))
  for (v in c("total_iter", "outer_iter", "cd_capped")) expect_length(fit[[v]], L)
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

test_that("every argument of zelvora_path() rejects bad values cleanly", {
  run_table(zelvora_path, path_base(), path_outcomes, check_path_result)
})

test_that("a cross-product matrix that is not square is caught", {
  path <- path_base()
  for (c0 in list(array(path$C0, c(4, 4, 1)), path$C0[, 1:3], t(path$C0[, 1:3]))) {
    outcome <- run_case(zelvora_path, modifyList(path, list(C0 = c0)))
    expect_clear_error(outcome, if (length(dim(c0)) == 2) "square" else "matrix", "C0",
                       paste(dim(c0), collapse = " x "))
  }
})

test_that("non-finite cross-products flow into NaN, not into a crash", {
  path <- path_base()
  for (c0 in list(matrix(NA_real_, 4, 4), replace(path$C0, 6, Inf),
                  diag(0, 4))) {
    fit <- do.call(zelvora_path, modifyList(path, list(C0 = c0)))
    path_shape(fit, path)
    expect_true(all(is.na(off_diagonal(fit$ParCor, 4))))
  }
})
