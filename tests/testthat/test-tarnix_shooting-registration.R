# The shooting routine's registration with R and what a failed call leaves
# behind.

test_that("the routine is registered for .Call, with its 8 arguments", {
  calls <- getDLLRegisteredRoutines("Zelvora")$.Call
  expect_identical(calls[["_Zelvora_tarnix_shooting"]]$numParameters, 8L)
})

test_that("R refuses a call with the wrong number of arguments", {
  # the registered symbol object that tarnix_shooting() uses
  shooting <- asNamespace("Zelvora")[["_Zelvora_tarnix_shooting"]]
  expect_snapshot(error = TRUE, {
    .Call(shooting, 1, 1, 1L, 1L, 1L, 0, 1L)
    .Call(shooting, 1, 1, 1L, 1L, 1L, 0, 1L, NULL, NULL)
  })
})

failing_calls <- function() {
  list(
    quote(shooting_routine(NULL, 1, 1L, 1L, 1L, 0, 1L)),
    quote(shooting_routine(1:6, 1:3, 2L, 1L, 3L, 0, 1L, 1:8)),
    quote(shooting_routine(1:6, 1:3, 2L, 1L, -3L, 0, 1L)),
    quote(shooting_routine(1:6, 1:2, 2L, 1L, 3L, 0, 1L))
  )
}

valid_call <- function() {
  set.seed(3)
  x <- matrix(rnorm(120), 30, 4)
  Zelvora::tarnix_shooting(as.vector(t(x)), c(1, 2, 1, 3), 30L, 1L, 4L, 2, 50L)
}

test_that("a valid call after failed ones gives the result of a first call", {
  skip_if_not_installed("callr")
  expect_first_result_after_failures(valid_call, failing_calls())
})

test_that("a failed call leaves the random-number state and memory as they were", {
  # each failure first coerces an integer copy of 16 MB (2e6 cells)
  big <- rep(1L, 2e6)
  expect_failures_leave_no_trace(
    failing_calls(),
    function() try(shooting_routine(big, 1, 1L, 1L, 3L, 0, 1L), silent = TRUE)
  )
})
