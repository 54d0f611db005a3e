# The path estimator against the literal reference in helper-reference.R, bit
# for bit.

expect_path_matches_reference <- function(args) {
  expect_same_bits(run_path_routine(args), do.call(ref_path, args))
}

test_that("path fits match the reference over weights, tolerances and caps", {
  C0 <- cross_products(40, 5)
  for (f_type in 0:2) for (tol in c(1e-6, 0, -1, NaN)) {
    for (max_outer_iter in c(-1L, 0L, 1L, 2L, 15L)) {
      for (max_cd_iter in c(-1L, 0L, 1L, 200L)) {
        expect_path_matches_reference(
          path_args(C0, f_type = f_type, tol = tol, max_outer_iter = max_outer_iter,
                    max_cd_iter = max_cd_iter))
      }
    }
  }
})

test_that("path fits match the reference for every size of problem", {
  for (q in 0:6) for (f_type in 0:2) {
    expect_path_matches_reference(path_args(cross_products(25, q, seed = q), n = 25L,
                                            f_type = f_type))
  }
  # one penalty value, none, a repeated one and a reversed sequence
  C0 <- cross_products(30, 4)
  for (lambdas in list(12, double(0), c(8, 8), c(0, 2, 20, 200))) {
    expect_path_matches_reference(path_args(C0, n = 30L, lambdas = lambdas))
  }
})

test_that("path fits match the reference on unusual input", {
  C0 <- cross_products(30, 4)
  skewed <- C0
  skewed[lower.tri(skewed)] <- c(1e3, -7, NaN, 0, Inf, 2)
  zero_variance <- C0
  zero_variance[2, ] <- zero_variance[, 2] <- 0
  with_nan <- C0
  with_nan[1, 3] <- NaN
  with_inf <- C0
  with_inf[2, 4] <- Inf
  negative_diagonal <- C0
  negative_diagonal[3, 3] <- -negative_diagonal[3, 3]
  cases <- list(
    path_args(skewed, n = 30L),
    path_args(zero_variance, n = 30L, max_outer_iter = 4L),
    path_args(with_nan, n = 30L, max_outer_iter = 4L),
    path_args(with_inf, n = 30L, max_outer_iter = 4L),
    path_args(negative_diagonal, n = 30L, max_outer_iter = 4L),
    path_args(C0, n = -30L, max_outer_iter = 4L),
    path_args(C0, n = 0L, max_outer_iter = 4L),
    path_args(C0, n = 30L, lambdas = c(-5, NaN, Inf)),
    path_args(matrix(as.integer(round(C0)), 4, 4), n = 30L)
  )
  for (args in cases) expect_path_matches_reference(args)
})

test_that("path fits match the reference on hub networks with dozens of variables", {
  # Enough pairs and sweeps that pairs join and leave the exactly evaluated
  # set within a sweep and that deferred residual updates pile up; the
  # penalties run from nearly empty to dense.
  set.seed(7)
  n <- 60L
  q <- 30L
  x <- matrix(rnorm(n * q), n, q)
  for (hub in seq(1, q, by = 10)) {
    for (member in hub + 1:9) x[, member] <- x[, member] + 0.6 * x[, hub]
  }
  C0 <- crossprod(scale(x, scale = FALSE))
  top <- max(abs(C0[upper.tri(C0)]))
  for (f_type in 0:2) {
    expect_path_matches_reference(
      path_args(C0, n = n, lambdas = top * c(0.9, 0.5, 0.3, 0.15, 0.05), f_type = f_type,
                max_outer_iter = 10L, max_cd_iter = 100L))
  }
})
