# Sizes that the path routine cannot honour are refused before any work,
# instead of overflowing a 32-bit count.

test_that("products of sizes beyond 2^31 - 1 are refused before allocating", {
  # q * q * L elements of "ParCor": 1000^2 * 2148 > 2^31 - 1
  C0 <- diag(1000)
  expect_snapshot(error = TRUE, zelvora_path(C0, 10L, rep(1, 2148), 0L, 1L, 1L, 0))
  expect_no_error(zelvora_path(C0[1:10, 1:10], 10L, rep(1, 2148), 0L, 0L, 1L, 0))
})

test_that("a size whose element count passes 2^31 - 1 is refused before any allocation", {
  skip_on_cran()
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if_not_installed("processx")
  result <- run_with_memory_cap('
    refusal <- function(expr) tryCatch({ expr; "no error" }, error = conditionMessage)
    # q*q*L = 100 * 100 * 214749 = 2,147,490,000: "ParCor" alone would take 17 GB.
    path <- refusal(Zelvora::zelvora_path(diag(100), 10L, rep(1, 214749), 2L, 1L, 1L, 0))
    status <- readLines("/proc/self/status")
    peak_kb <- as.numeric(gsub("[^0-9]", "", grep("^VmHWM", status, value = TRUE)))
    list(path = path, peak_mb = peak_kb / 1024)
  ')
  expect_match(result$path, "q*q*L", fixed = TRUE)
  # Refused before allocating: the process never grew past a plain R session.
  expect_lt(result$peak_mb, 500)
})
