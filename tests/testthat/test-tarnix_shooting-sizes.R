# Sizes that the shooting routine cannot honour are refused before any work,
# with a message that names the argument, instead of reading past a vector's
# end or overflowing a 32-bit count: by the compiled routine itself, and
# before it by its R wrapper.

test_that("short data, short scales and negative counts are refused", {
  expect_snapshot(error = TRUE, {
    shooting_routine(1:5, c(1, 1, 1), 2L, 1L, 3L, 0, 1L)
    shooting_routine(1:6, c(1, 1), 2L, 1L, 3L, 0, 1L)
    shooting_routine(1:6, c(1, 1, 1), -2L, -1L, 3L, 0, 1L)
    shooting_routine(1:6, c(1, 1, 1), 2L, -1L, 3L, 0, 1L)
    shooting_routine(1:6, c(1, 1, 1), NA, 1L, 3L, 0, 1L)
  })
  # a negative QQ keeps the allocation error it would meet first
  condition <- tryCatch(shooting_routine(1, 1, 1L, 1L, -3L, 0, 1L), error = identity)
  expect_identical(conditionMessage(condition),
                   "cannot create std::vector larger than max_size()")
  expect_s3_class(condition, "std::length_error")
  # empty problems are not errors
  expect_identical(shooting_routine(double(0), double(0), 0L, 0L, 0L, 0, 1L)$Y_m, double(0))
})

test_that("products of sizes beyond 2^31 - 1 are refused before allocating", {
  expect_snapshot(error = TRUE, {
    shooting_routine(1, 1, 1L, 1L, 46341L, 0, 1L)
    shooting_routine(1, 1, 65536L, 32768L, 1L, 0, 1L)
    shooting_routine(1, 1, 50000L, 1000L, 43L, 0, 1L)
  })
  # 46340^2 fits, so only the short data is reported
  expect_error(shooting_routine(1, 1, 1L, 1L, 46340L, 0, 1L), "`Y` has 1 values")
})

test_that("a size whose element count passes 2^31 - 1 is refused before any allocation", {
  # QQ*QQ = 46341^2 = 2,147,488,281: every square working array 17 GB.
  expect_refused_before_allocating(
    paste0(".Call(asNamespace('Zelvora')[['_Zelvora_tarnix_shooting']], numeric(0), ",
           "rep(1, 46341), 0L, 0L, 46341L, 1, 1L, NULL)"),
    "QQ*QQ")
})

test_that("the R wrapper refuses bad counts and sizes before the routine", {
  expect_snapshot(error = TRUE, {
    tarnix_shooting(1, 1, 1L, 1L, -5L, 0, 1L)
    tarnix_shooting(1:6, c(1, 1, 1), 2.5, 1L, 3L, 0, 1L)
    tarnix_shooting(1:6, c(1, 1, 1), 2L, 1L, 3L, 0, 2^31)
    tarnix_shooting(1:6, c(1, 1, 1), 2L, 1L, 3L, NA, 1L)
    tarnix_shooting(1, 1, 1L, 1L, 46341L, 0, 1L)
    tarnix_shooting(1, 1, 50000L, 1000L, 43L, 0, 1L)
    tarnix_shooting(1:5, c(1, 1, 1), 2L, 1L, 3L, 0, 1L)
    tarnix_shooting(list(1), c(1, 1, 1), 2L, 1L, 3L, 0, 1L)
    tarnix_shooting(1:6, c(1, 1), 2L, 1L, 3L, 0, 1L)
    tarnix_shooting(1:6, c(1, 1, 1), 2L, 1L, 3L, 0, 1L, 1:8)
  })
  expect_error(tarnix_shooting(1, 1, 1L, 1L, -5L, 0, 1L), class = "zelvora_error_input")
  # the largest sizes that fit pass on to the routine
  expect_error(tarnix_shooting(1, 1, 1L, 1L, 46340L, 0, 1L), "`Y` has 1 values")
})
