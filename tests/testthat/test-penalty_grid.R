# The penalty grid: on the correlation scale, log-spaced down from the
# smallest penalty at which the fitted network is empty.

test_that("the penalty is on the correlation scale, whatever the number of observations", {
  sim <- hub_data(n = 400, q = 12)
  for (n in c(40, 400)) {
    x <- sim$x[seq_len(n), ]
    r <- cor(x)
    top <- max(abs(r[upper.tri(r)]))
    expect_equal(zelvora(x, nlambda = 2)$lambda[1], top, tolerance = 1e-9, label = n)
    expect_equal(zelvora(r, nobs = n, nlambda = 2)$lambda[1], top, tolerance = 1e-9, label = n)
    expect_equal(zelvora(cov(x) * 7, nobs = n, nlambda = 2)$lambda[1], top, tolerance = 1e-9,
                 label = n)
  }
})

test_that("the grid starts at the smallest empty penalty for every weighting", {
  sim <- hub_data()
  x <- sweep(sim$x, 2, rep(c(1, 4), 12), "*")
  for (weight in c("degree", "equal", "variance")) {
    for (standardize in c(TRUE, FALSE)) {
      # (whether the smaller penalties settle is beside the point here)
      fit <- suppressWarnings(zelvora(x, weight = weight, standardize = standardize,
                                      nlambda = 10, lambda_min_ratio = 0.5))
      below <- suppressWarnings(zelvora(x, weight = weight, standardize = standardize,
                                        lambda = fit$lambda[1] * (1 - 1e-6)))
      label <- paste(weight, standardize)
      expect_identical(Matrix::nnzero(fit$parcor[[1]]), 24L, label = label)
      expect_gt(Matrix::nnzero(below$parcor[[1]]), 24L, label = label)
      expect_identical(fit$edges[1], 0L, label = label)
      expect_gt(fit$edges[2], 0L, label = label)
      expect_true(all(diff(fit$lambda) < 0), label = label)
      expect_equal(diff(log(fit$lambda)), rep(log(0.5) / 9, 9), tolerance = 1e-10,
                   label = label)
    }
  }
})

# The top of the grid is computed in R with the same floating point
# operations as the compiled fit (scalings, weight update, the order of its
# sums). Where the first update's two bounds agree, the top is the largest
# numerator of a first move, exactly: the fit at the top is empty, and a few
# doubles below it a pair opens and stays open. (One double below, the pair
# that opens can close again in the sweeps that follow, leaving the fit
# empty.) A weight update in R that drifts from the compiled one by a unit in
# the last place puts the top a few units off and breaks one of the two.

fit_is_empty <- function(C0, n, lambda, f_type) {
  q <- nrow(C0)
  parcor <- matrix(zelvora_path(C0, n, lambda, f_type, 2L, 1000L, 1e-6)$ParCor[seq_len(q * q)], q)
  all(parcor[upper.tri(parcor)] == 0)
}

# x less `units` units in the last place of a double in [2^e, 2^(e+1)).
ulps_below <- function(x, units) x - units * 2^(floor(log2(x)) - 52)

# Standardised data with the variances spread by a relative `spread`: tiny
# spreads give variance weights within a few ulps of 1, whose sum depends on
# the order it is formed in; large ones give scales far apart.
spread_cross_products <- function(q, n, seed, spread) {
  withr::with_seed(seed, {
    x <- matrix(rnorm(n * q), n) %*% (diag(q) + matrix(rnorm(q * q, sd = 0.1), q))
    x <- sweep(scale(x) * sqrt(n - 1), 2, 1 + runif(q) * spread, "*")
  })
  crossprod(x)
}

test_that("the grid's top is the smallest penalty with an empty fit", {
  control <- list(max_outer_iter = 2L, max_cd_iter = 1000L, tol = 1e-6)
  cases <- expand.grid(f_type = 0:2, seed = c(1, 4), spread = c(1e-9, 1e-7))
  # Equal and degree weights do not depend on the variances: also far apart.
  cases <- rbind(cases, expand.grid(f_type = c(0, 2), seed = 1, spread = 1e3))
  for (i in seq_len(nrow(cases))) {
    case <- cases[i, ]
    C0 <- spread_cross_products(150, 60, case$seed, case$spread)
    # The top is on the correlation scale; the routine receives it times the unit.
    top <- empty_network_penalty(C0, 60, names(weight_codes)[case$f_type + 1], control)
    unit <- penalty_unit(C0)
    label <- sprintf("f_type %d, seed %d, spread %g", case$f_type, case$seed, case$spread)
    expect_true(fit_is_empty(C0, 60, top * unit, case$f_type), label = paste("fit at the top,", label))
    expect_false(fit_is_empty(C0, 60, ulps_below(top, 4) * unit, case$f_type),
                 label = paste("fit four doubles below the top,", label))
  }
})

# The empty-network bound over the pairs selected by `pairs` (a logical q x q
# mask), computed on whole matrices: the larger of the start and first-update
# numerators of any of them.
whole_matrix_bound <- function(C, wsqrt, ratio, pairs) {
  B <- outer(ratio, ratio, function(r_row, r_col) r_col / r_row)
  G <- outer(wsqrt, wsqrt) * C
  max(abs((B + t(B)) * G)[pairs], abs(G * t(B) + G * B)[pairs])
}

test_that("the empty-network bound covers every pair of the upper triangle, in any blocks", {
  sim <- hub_data(q = 9)
  C0 <- crossprod(scale(sim$x))
  q <- ncol(C0)
  # Unequal ratios, so that the start and the first update differ; unequal
  # and unit weights.
  ratio <- sqrt(nrow(sim$x) / diag(C0)) * rep(c(1, 3), length.out = q)
  off <- row(C0) != col(C0)
  # A large entry makes its pair the bound; the lower triangle is never read.
  pairs <- which(upper.tri(C0), arr.ind = TRUE)
  for (wsqrt in list(sqrt(seq_len(q) / q), rep(1, q))) {
    for (p in seq_len(nrow(pairs))) {
      j <- pairs[p, 1]
      k <- pairs[p, 2]
      spiked <- C0
      spiked[j, k] <- spiked[k, j] <- 1e4
      expected <- whole_matrix_bound(spiked, wsqrt, ratio, off)
      spiked[lower.tri(spiked)] <- 1e6
      for (block in c(1, 2, 4, q)) {
        expect_identical(first_update_bound(spiked, wsqrt, ratio, block), expected,
                         label = paste(j, k, block, wsqrt[1]))
      }
    }
  }
})

test_that("the empty-network bound is the larger numerator where the two differ by rounding", {
  # Ratios far apart make the start and the first update of a pair round
  # differently; the bound must take whichever is larger at the largest pair,
  # also for cross-products near 1e-300.
  set.seed(7)
  q <- 12
  for (scale in c(1, 1e-300)) {
    for (trial in 1:20) {
      C0 <- crossprod(matrix(rnorm(30 * q), 30, q)) * scale
      ratio <- exp(runif(q, -3, 3))
      wsqrt <- sqrt(runif(q, 0.5, 2))
      expected <- whole_matrix_bound(C0, wsqrt, ratio, upper.tri(C0))
      expect_identical(first_update_bound(C0, wsqrt, ratio, 5), expected,
                       label = paste(scale, trial))
    }
  }
})
