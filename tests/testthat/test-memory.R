# The memory a fit needs, and fits and parallel futures refused or limited by
# the memory available.

test_that("the memory estimate grows with the square of the variables", {
  small <- fit_memory(1000, 200)
  large <- fit_memory(10000, 200)
  expect_equal(large$worker - fit_overhead_bytes, 100 * (small$worker - fit_overhead_bytes))
  # The session also holds the data.
  expect_gt(fit_memory(1000, 1e5)$session, fit_memory(1000, 200)$session + 1e9)
  expect_snapshot(zelvora_memory(10000, 200),
                  transform = function(x) {
                    # Whichever limit binds on the machine that runs the test.
                    sub("^[0-9.]+ [MG]B (available|left under).*$", "<memory> available on this machine.", x)
                  })
})

test_that("a fit that cannot fit in memory is refused before it starts", {
  expect_snapshot(error = TRUE, check_memory(40000, 200, available = 20 * 2^30))
  expect_silent(check_memory(4000, 200, available = 20 * 2^30))
  expect_silent(check_memory(4000, 200, available = NA))
  # 60,000 variables need some 230 GB: refused on this machine, from the data.
  x <- matrix(0, 3, 60000)
  x[2, ] <- 1
  expect_error(zelvora(x), "60,000 variables needs about")
})

test_that("a refused fit suggests a number of variables that would be accepted", {
  cases <- list(
    edge_of_machine = list(q = 40000, n = 200, available = 20 * 2^30, data = TRUE),
    many_observations = list(q = 30000, n = 1e5, available = 8 * 2^30, data = TRUE),
    little_memory = list(q = 20000, n = 57, available = 2^30, data = TRUE),
    covariance = list(q = 40000, n = 1e6, available = 20 * 2^30, data = FALSE)
  )
  for (case in names(cases)) {
    with(cases[[case]], {
      message <- tryCatch(check_memory(q, n, available, data), error = conditionMessage)
      number <- sub(".*(such as the|at most about) ([0-9,]+).*", "\\2", message)
      suggested <- as.numeric(gsub(",", "", number))
      expect_lt(suggested, q, label = case)
      expect_silent(check_memory(suggested, n, available, data))
      # Not far below what fits: rounded down to two digits, 15% more would not.
      expect_error(check_memory(ceiling(1.15 * suggested), n, available, data),
                   "variables needs about", label = case)
    })
  }
})

test_that("a covariance matrix is judged by its size, not by the observations behind it", {
  # Data of 10^9 observations would need terabytes; their correlation matrix does not.
  x <- zelvora_simulate(100, 50, "band", seed = 1)$x
  fit <- suppressWarnings(zelvora(cor(x), nobs = 1e9, nlambda = 3))
  expect_identical(fit$n, as.integer(1e9))
  expect_snapshot(error = TRUE, check_memory(40000, 200, available = 20 * 2^30, data = FALSE))
})

test_that("a fit of data too large for the machine is refused before anything large is allocated", {
  expect_refused_before_allocating(
    "x <- matrix(rnorm(50 * 40000), 50); Zelvora::zelvora(x)",
    "Fitting 40,000 variables needs about")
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

test_that("the memory check names the limit that binds, and counts the preparation's peak", {
  under_ulimit <- structure(3 * 2^30, limit = memory_limit_names[["address_space"]])
  expect_snapshot(error = TRUE, check_memory(12000, 100, available = under_ulimit))
  # Clipping the eigenvalues of a pairwise-complete or Spearman-based matrix
  # holds more q x q matrices than the fit itself.
  expect_silent(check_memory(15000, 100, available = 10 * 2^30))
  expect_error(check_memory(15000, 100, available = 10 * 2^30,
                            preparation = preparation_matrices(TRUE, "none")),
               "some 8 matrices")
  expect_identical(preparation_matrices(FALSE, "spearman"), preparation_matrices(TRUE, "none"))
  expect_lt(preparation_matrices(FALSE, "scores"), fit_q2_matrices)
})

test_that("an address-space limit (ulimit -v) bounds the memory available", {
  skip_on_cran()
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if(grepl("asan", Sys.getenv("LD_PRELOAD")), "the sanitizer runtime rules out a cap")
  # The system's available memory may bind instead on a busy machine.
  found <- run_with_memory_cap("Zelvora:::memory_limits()", cap_gb = 4)
  expect_lt(found[["address_space"]], 4 * 2^30)
  expect_gt(found[["address_space"]], 2 * 2^30)
})

test_that("under an address-space limit every path is refused before anything large is made", {
  expect_refused_before_allocating(
    "x <- matrix(rnorm(100 * 12000), 100); Zelvora::zelvora(x)",
    "Fitting 12,000 variables needs about")
  # Pairwise-complete counts and cross-products are q x q too (an R session
  # was once killed by the system's out-of-memory killer here).
  expect_refused_before_allocating(
    "x <- matrix(rnorm(100 * 40000), 100); x[1, 1] <- NA; Zelvora::zelvora(x, missing = 'pairwise')",
    "Fitting 40,000 variables needs about")
  expect_refused_before_allocating(
    "x <- matrix(rnorm(100 * 9000), 100); Zelvora::zelvora(x, nonparanormal = 'spearman')",
    "(some 8 matrices of 9,000 x 9,000 doubles")
  # A covariance matrix of the Matrix package, before it is made dense (29 GB).
  expect_refused_before_allocating(
    "Zelvora::zelvora(Matrix::Diagonal(60000), nobs = 10)",
    "Fitting 60,000 variables needs about")
})

test_that("a routine that cannot allocate its working matrices says what ran out", {
  skip_on_cran()
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if(grepl("asan", Sys.getenv("LD_PRELOAD")), "the sanitizer runtime rules out a cap")
  # Past the check, as when other processes take the memory meanwhile: the
  # routine alone, under a cap that leaves room for its input but not for
  # its working matrices (a bare "std::bad_alloc" before).
  found <- run_with_memory_cap('
    C0 <- diag(8000) * 99
    tryCatch(Zelvora:::fit_penalty(0.5, C0, 100L, "equal", Zelvora:::fit_control(1e-6, 2, 10)),
             error = conditionMessage)', cap_gb = 1.6)
  expect_match(found, "Fitting 8,000 variables ran out of memory", fixed = TRUE)
})
