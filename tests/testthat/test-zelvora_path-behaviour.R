# Relations between the path estimator's results that its definition
# implies, checked without the reference implementation.

test_that("only the upper triangle of C0 is read", {
  C0 <- cross_products(30, 5)
  skewed <- C0
  skewed[lower.tri(skewed)] <- seq_len(10) * 1000
  for (f_type in 0:2) {
    expect_same_bits(run_path_routine(path_args(skewed, n = 30L, f_type = f_type)),
                     run_path_routine(path_args(C0, n = 30L, f_type = f_type)))
  }
})

test_that("each penalty value is fitted from the same start, whatever its neighbours", {
  C0 <- cross_products(50, 5)
  lambdas <- c(60, 20, 6, 2, 0)
  full <- run_path_routine(path_args(C0, n = 50L, lambdas = lambdas))
  reversed <- run_path_routine(path_args(C0, n = 50L, lambdas = rev(lambdas)))
  expect_same_bits(reversed$ParCor, full$ParCor[, , 5:1])
  for (name in c("sig", "f", "rss", "deg")) {
    expect_same_bits(reversed[[name]], full[[name]][, 5:1])
  }
  for (name in c("total_iter", "outer_iter", "cd_capped")) {
    expect_same_bits(reversed[[name]], rev(full[[name]]))
  }
  single <- run_path_routine(path_args(C0, n = 50L, lambdas = lambdas[3]))
  expect_same_bits(single$ParCor[, , 1], full$ParCor[, , 3])
  repeated <- run_path_routine(path_args(C0, n = 50L, lambdas = c(6, 6)))
  expect_same_bits(repeated$ParCor[, , 1], repeated$ParCor[, , 2])
  expect_same_bits(repeated$sig[, 1], repeated$sig[, 2])
  expect_identical(repeated$total_iter[1], repeated$total_iter[2])
})

test_that("results have the documented shapes, also for q = 0 and L = 0", {
  for (q in c(0L, 3L)) for (L in c(0L, 2L)) {
    fit <- run_path_routine(path_args(cross_products(10, q), n = 10L, lambdas = rep(1, L)))
    expect_named(fit, c("ParCor", "sig", "f", "rss", "deg", "total_iter",
                        "outer_iter", "cd_capped"))
    expect_identical(attributes(fit), list(names = names(fit)))
    expect_identical(attributes(fit$ParCor), list(dim = c(q, q, L)))
    for (name in c("sig", "f", "rss", "deg")) {
      expect_identical(attributes(fit[[name]]), list(dim = c(q, L)))
    }
    expect_type(fit$deg, "integer")
    expect_type(fit$total_iter, "double")
    expect_type(fit$outer_iter, "integer")
    expect_type(fit$cd_capped, "integer")
    expect_length(fit$cd_capped, L)
  }
})

test_that("without outer iterations every penalty value returns the start", {
  C0 <- cross_products(30, 4)
  for (max_outer_iter in c(0L, -3L)) {
    fit <- run_path_routine(path_args(C0, n = 30L, lambdas = c(5, 0), f_type = 0L,
                              max_outer_iter = max_outer_iter))
    for (l in 1:2) {
      expect_identical(fit$ParCor[, , l], diag(4))
      expect_identical(fit$sig[, l], 30 / diag(C0))
      expect_identical(fit$f[, l], rep(1, 4))
      expect_identical(fit$rss[, l], diag(C0))
      expect_identical(fit$deg[, l], rep(0L, 4))
    }
    expect_identical(fit$total_iter, c(0, 0))
    expect_identical(fit$outer_iter, c(0L, 0L))
    expect_identical(fit$cd_capped, c(0L, 0L))
  }
})

test_that("the outer-iteration counters follow the caps and the tolerance", {
  C0 <- cross_products(40, 5)
  pairs <- 5 * 4 / 2
  lambdas <- c(1e6, 20, 3, 0)
  # tol <= 0 or NaN switches the test off: every penalty value runs the cap,
  # which is at least 2 with variance or degree weights
  for (tol in c(0, -1, NaN)) {
    expect_identical(run_path_routine(path_args(C0, lambdas = lambdas, f_type = 0L, tol = tol,
                                        max_outer_iter = 7L))$outer_iter, rep(7L, 4))
    for (f_type in 1:2) for (max_outer_iter in c(-1L, 0L, 1L)) {
      fit <- run_path_routine(path_args(C0, lambdas = lambdas, f_type = f_type, tol = tol,
                                max_outer_iter = max_outer_iter))
      expect_identical(fit$outer_iter, rep(2L, 4))
    }
  }
  # with tol > 0 the first iteration never converges, so 2 <= outer_iter <= cap
  fit <- run_path_routine(path_args(C0, lambdas = lambdas, max_outer_iter = 50L))
  expect_true(all(fit$outer_iter >= 2L & fit$outer_iter <= 50L))
  expect_identical(fit$total_iter %% pairs, rep(0, 4))
  # a penalty that zeroes everything: one sweep per call, two calls
  expect_identical(fit$outer_iter[1], 2L)
  expect_identical(fit$total_iter[1], 2 * pairs)
  expect_identical(fit$deg[, 1], rep(0L, 5))
  expect_identical(fit$ParCor[, , 1], diag(5))
  # no sweep allowed: every call is capped and no pair is updated
  for (max_cd_iter in c(0L, -2L)) {
    fit <- run_path_routine(path_args(C0, lambdas = lambdas, max_cd_iter = max_cd_iter,
                              max_outer_iter = 6L))
    expect_identical(fit$cd_capped, fit$outer_iter)
    expect_identical(fit$total_iter, rep(0, 4))
  }
  # one sweep per call: capped unless that sweep already changed nothing
  fit <- run_path_routine(path_args(C0, lambdas = lambdas, max_cd_iter = 1L, tol = 0,
                            max_outer_iter = 6L))
  expect_identical(fit$total_iter, rep(6 * pairs, 4))
  expect_identical(fit$cd_capped[1], 0L)
  expect_identical(fit$cd_capped[4], 6L)
})

test_that("one or no variable stops after two outer iterations", {
  for (q in 0:1) {
    C0 <- matrix(4, q, q)
    fit <- run_path_routine(path_args(C0, n = 8L, lambdas = c(1, 0), max_outer_iter = 9L))
    expect_identical(fit$outer_iter, c(2L, 2L))
    expect_identical(fit$cd_capped, c(0L, 0L))
    expect_identical(fit$total_iter, c(0, 0))
    expect_identical(fit$sig, matrix(2, q, 2))
    expect_identical(fit$ParCor, array(1, c(q, q, 2)))
  }
})

test_that("an outer change exactly equal to tol does not stop the fit", {
  # The second outer iteration is the first that may stop. With equal weights
  # (the only scheme whose cap can be 1) its changes can be read off fits
  # capped at one and two iterations, as every penalty value restarts from the
  # same point: max |rho - rho_prev| and max |sig_new - sig| / |sig|.
  C0 <- cross_products(40, 4)
  for (lambda in c(5, 0)) {
    fit_capped <- function(max_outer_iter, tol) {
      run_path_routine(path_args(C0, lambdas = lambda, f_type = 0L,
                         max_outer_iter = max_outer_iter, tol = tol))
    }
    one <- fit_capped(1L, 0)
    two <- fit_capped(2L, 0)
    change <- max(abs(two$ParCor - one$ParCor), abs(two$sig - one$sig) / abs(one$sig))
    expect_gt(change, 0)
    expect_gt(fit_capped(30L, change)$outer_iter, 2L)
    expect_identical(fit_capped(30L, change * (1 + 2^-50))$outer_iter, 2L)
  }
})
