# The path routine's registration with R and what a failed call leaves
# behind.

test_that("the routine is registered for .Call, with its 7 arguments", {
  calls <- getDLLRegisteredRoutines("Zelvora")$.Call
  expect_identical(calls[["_Zelvora_zelvora_path"]]$numParameters, 7L)
})

test_that("the routine is also reachable by name", {
  expect_true(is.loaded("_Zelvora_zelvora_path", PACKAGE = "Zelvora"))
  by_name <- .Call("_Zelvora_zelvora_path", diag(2), 2L, 1, 0L, 2L, 10L, 0,
                   PACKAGE = "Zelvora")
  expect_identical(by_name, zelvora_path(diag(2), 2L, 1, 0L, 2L, 10L, 0))
})

test_that("R refuses a call with the wrong number of arguments", {
  # the registered symbol object that zelvora_path() uses, and the name
  path <- asNamespace("Zelvora")[["_Zelvora_zelvora_path"]]
  expect_snapshot(error = TRUE, {
    .Call(path, diag(2), 2L, 1, 0L, 2L, 10L)
    .Call("_Zelvora_zelvora_path", diag(2), PACKAGE = "Zelvora")
  })
})

failing_calls <- function() {
  list(
    quote(zelvora_path(1:4, 1L, 1)),
    quote(zelvora_path(matrix(1, 2, 3), 1L, 1)),
    quote(zelvora_path(diag(2), 1L, 1, 7L, 1L, 1L, 0)),
    quote(zelvora_path(diag(1000), 1L, rep(1, 2148), 0L, 1L, 1L, 0))
  )
}

valid_call <- function() {
  set.seed(3)
  x <- matrix(rnorm(120), 30, 4)
  Zelvora::zelvora_path(crossprod(scale(x, scale = FALSE)), 30L, c(20, 2, 0),
                        2L, 20L, 100L, 1e-8)
}

test_that("a valid call after failed ones gives the result of a first call", {
  skip_if_not_installed("callr")
  expect_first_result_after_failures(valid_call, failing_calls())
})

test_that("a failed call leaves the random-number state and memory as they were", {
  # each failure first coerces an integer copy of 18 MB (2.25e6 cells)
  big_matrix <- matrix(1L, 1500, 1500)
  expect_failures_leave_no_trace(
    failing_calls(),
    function() try(zelvora_path(big_matrix, 1L, 1, 5L, 1L, 1L, 0), silent = TRUE)
  )
})
