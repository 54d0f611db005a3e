# The library's registration with R and what a failed call leaves behind.

test_that("both routines are registered for .Call only, with their argument counts", {
  routines <- getDLLRegisteredRoutines("Zelvora")
  calls <- routines$.Call
  expect_identical(names(calls), c("_Zelvora_tarnix_shooting", "_Zelvora_zelvora_path"))
  expect_identical(calls[["_Zelvora_tarnix_shooting"]]$numParameters, 8L)
  expect_identical(calls[["_Zelvora_zelvora_path"]]$numParameters, 7L)
  for (table in c(".C", ".Fortran", ".External")) expect_length(routines[[table]], 0)
})

test_that("dynamic lookup is off but the routines are also reachable by name", {
  expect_false(getLoadedDLLs()[["Zelvora"]][["dynamicLookup"]])
  # exported from the library, but not in the table, so never found
  expect_false(is.loaded("R_init_Zelvora", PACKAGE = "Zelvora"))
  expect_true(is.loaded("_Zelvora_zelvora_path", PACKAGE = "Zelvora"))
  by_name <- .Call("_Zelvora_zelvora_path", diag(2), 2L, 1, 0L, 2L, 10L, 0,
                   PACKAGE = "Zelvora")
  expect_identical(by_name, zelvora_path(diag(2), 2L, 1, 0L, 2L, 10L, 0))
})

test_that("R refuses a call with the wrong number of arguments", {
  # the registered symbol objects the package's functions use, and the names
  shooting <- asNamespace("Zelvora")[["_Zelvora_tarnix_shooting"]]
  path <- asNamespace("Zelvora")[["_Zelvora_zelvora_path"]]
  expect_snapshot(error = TRUE, {
    .Call(shooting, 1, 1, 1L, 1L, 1L, 0, 1L)
    .Call(shooting, 1, 1, 1L, 1L, 1L, 0, 1L, NULL, NULL)
    .Call(path, diag(2), 2L, 1, 0L, 2L, 10L)
    .Call("_Zelvora_zelvora_path", diag(2), PACKAGE = "Zelvora")
  })
})

failing_calls <- function() {
  list(
    quote(tarnix_shooting(NULL, 1, 1L, 1L, 1L, 0, 1L)),
    quote(tarnix_shooting(1:6, 1:3, 2L, 1L, 3L, 0, 1L, 1:8)),
    quote(tarnix_shooting(1:6, 1:3, 2L, 1L, -3L, 0, 1L)),
    quote(tarnix_shooting(1:6, 1:2, 2L, 1L, 3L, 0, 1L)),
    quote(zelvora_path(1:4, 1L, 1)),
    quote(zelvora_path(matrix(1, 2, 3), 1L, 1)),
    quote(zelvora_path(diag(2), 1L, 1, 7L, 1L, 1L, 0)),
    quote(zelvora_path(diag(1000), 1L, rep(1, 2148), 0L, 1L, 1L, 0))
  )
}

valid_calls <- function() {
  set.seed(3)
  x <- matrix(rnorm(120), 30, 4)
  list(
    shooting = Zelvora::tarnix_shooting(as.vector(t(x)), c(1, 2, 1, 3), 30L, 1L, 4L, 2, 50L),
    path = Zelvora::zelvora_path(crossprod(scale(x, scale = FALSE)), 30L, c(20, 2, 0),
                                 2L, 20L, 100L, 1e-8)
  )
}

test_that("a valid call after failed ones gives the result of a first call", {
  skip_if_not_installed("callr")
  first <- callr::r(function(valid) {
    library(Zelvora)
    valid()
  }, list(valid = valid_calls))
  for (call in failing_calls()) expect_error(eval(call))
  expect_identical(valid_calls(), first)
})

test_that("a failed call leaves the random-number state and memory as they were", {
  set.seed(42)
  seed <- .Random.seed
  for (call in failing_calls()) try(eval(call), silent = TRUE)
  expect_identical(.Random.seed, seed)
  # every failure below first coerces an integer copy of 16 MB; none may stay
  # protected once the error has reached R
  big <- rep(1L, 2e6)
  big_matrix <- matrix(1L, 1500, 1500)
  attempt <- function() {
    try(tarnix_shooting(big, 1, 1L, 1L, 3L, 0, 1L), silent = TRUE)
    try(zelvora_path(big_matrix, 1L, 1, 5L, 1L, 1L, 0), silent = TRUE)
  }
  attempt()
  before <- gc(full = TRUE)["Vcells", "used"]
  for (i in 1:20) attempt()
  after <- gc(full = TRUE)["Vcells", "used"]
  expect_lt(after - before, 1e6) # a leak would keep 20 x 4.25e6 cells
})
