# Simulated Gaussian graphical models on hub, scale-free, band and random
# graphs, built densely up to 2000 variables and sparse beyond.

test_that("every argument of zelvora_simulate() meets bad values with its own clear error", {
  expect_bad_values_refused(
    zelvora_simulate,
    base = list(n = 30, q = 5, graph = "hub", strength = 0.3, hubs = 1, seed = 1),
    valid = list(strength = c("2^31 - 1", "2^31"), seed = c("NULL", "-1", "2^31 - 1"))
  )
})

test_that("simulation sizes near 2^31 end in an R error, not in exhausted memory", {
  skip_on_cran()
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if_not_installed("processx")
  # Without the cap (which a sanitizer runtime rules out) these would exhaust
  # the machine's memory.
  skip_if(grepl("asan", Sys.getenv("LD_PRELOAD")), "memory cap unavailable")
  result <- run_with_memory_cap('
    refusal <- function(expr) tryCatch({ expr; "no error" }, error = conditionMessage)
    c(n = refusal(Zelvora::zelvora_simulate(2^31 - 1, 5, seed = 1)),
      q = refusal(Zelvora::zelvora_simulate(30, 2^31 - 1, seed = 1)))
  ')
  expect_false(any(result == "no error"))
  expect_true(all(nzchar(result)))
})
