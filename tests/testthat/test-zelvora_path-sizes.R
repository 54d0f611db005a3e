# Sizes that the path routine cannot honour are refused before any work,
# instead of overflowing a 32-bit count.

test_that("products of sizes beyond 2^31 - 1 are refused before allocating", {
  # q * q * L elements of "ParCor": 1000^2 * 2148 > 2^31 - 1
  C0 <- diag(1000)
  expect_snapshot(error = TRUE, zelvora_path(C0, 10L, rep(1, 2148), 0L, 1L, 1L, 0))
  expect_no_error(zelvora_path(C0[1:10, 1:10], 10L, rep(1, 2148), 0L, 0L, 1L, 0))
})

test_that("a size whose element count passes 2^31 - 1 is refused before any allocation", {
  # q*q*L = 100 * 100 * 214749 = 2,147,490,000: "ParCor" alone would take 17 GB.
  expect_refused_before_allocating(
    "Zelvora::zelvora_path(diag(100), 10L, rep(1, 214749), 2L, 1L, 1L, 0)",
    "q*q*L")
})
