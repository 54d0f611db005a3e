# The memory a fit needs, and fits and parallel futures refused or limited by
# the memory available.

test_that("the memory estimate grows with the square of the variables", {
  small <- fit_memory(1000, 200)
  large <- fit_memory(10000, 200)
  expect_equal(large$worker - fit_overhead_bytes, 100 * (small$worker - fit_overhead_bytes))
  # The session also holds the data.
  expect_gt(fit_memory(1000, 1e5)$session, fit_memory(1000, 200)$session + 1e9)
  expect_snapshot(zelvora_memory(10000, 200),
                  transform = function(x) sub("^[0-9.]+ [MG]B available", "<memory> available", x))
})

test_that("a fit that cannot fit in memory is refused before it starts", {
  expect_snapshot(error = TRUE, check_memory(40000, 200, available = 20 * 2^30))
  expect_silent(check_memory(4000, 200, available = 20 * 2^30))
  expect_silent(check_memory(4000, 200, available = NA))
  # 60,000 variables need some 230 GB: refused on this machine, from the data.
  x <- matrix(0, 2, 60000)
  x[2, ] <- 1
  expect_error(zelvora(x), "60,000 variables needs about")
})

test_that("a parallel plan runs no more futures than the memory allows, and says so once", {
  skip_on_cran()
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  worker <- fit_memory(10000, 200)$worker
  expect_identical(parallel_memory_limit(10000, 200, available = worker), Inf)
  future::plan(future::multisession, workers = 4)
  expect_snapshot(limit <- parallel_memory_limit(10000, 200, available = 2.5 * worker))
  expect_identical(limit, 2)
  expect_silent(expect_identical(parallel_memory_limit(10000, 200, available = 5 * worker), 5))
  expect_identical(parallel_memory_limit(10000, 200, available = NA), Inf)
})
