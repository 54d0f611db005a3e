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

test_that("the sparse results equal the path routine's output", {
  sim <- hub_data()
  # With `nobs = 2` and no scaling the routine receives `C0` unchanged, and
  # the penalty in units of twice the average diagonal of `C0`.
  C0 <- crossprod(scale(sim$x))
  fit <- suppressWarnings(zelvora(C0, nobs = 2, standardize = FALSE, nlambda = 6,
                                  lambda_min_ratio = 0.2, max_outer_iter = 100))
  dense <- zelvora_path(C0, 2, fit$lambda * 2 * mean(diag(C0)), 2L, 100L, 1000L, 1e-6)
  for (l in seq_along(fit$lambda)) {
    expect_identical(unname(as.matrix(fit$parcor[[l]])), dense$ParCor[, , l])
  }
  expect_s4_class(fit$parcor[[1]], "dsCMatrix")
  expect_identical(unname(fit$sig), dense$sig)
  expect_identical(unname(fit$weights), dense$f)
  expect_identical(unname(fit$rss), dense$rss)
  expect_identical(unname(fit$degree), dense$deg)
  expect_identical(fit$edges, as.integer(colSums(dense$deg) / 2))
  expect_identical(fit$outer_iter, dense$outer_iter)
  expect_identical(fit$total_iter, dense$total_iter)
  expect_identical(fit$cd_capped, dense$cd_capped)
})

test_that("the sparse matrices keep each slab's upper non-zeros, NaN included", {
  slabs <- array(0, c(3, 3, 3))
  slabs[, , 1] <- diag(3)
  slabs[, , 2] <- matrix(c(1, 0.5, NaN, 0.5, 1, -0.25, NaN, -0.25, 1), 3)
  slabs[, , 3] <- matrix(c(1, 0, 0.75, 0, 1, 0, 0.75, 0, 1), 3)
  at <- which(slabs != 0 | is.na(slabs)) - 1L
  names <- c("a", "b", "c")
  built <- sparse_parcors(at, slabs[at + 1L], 3L, 3L, names)
  for (l in 1:3) {
    expected <- slabs[, , l]
    expect_s4_class(built[[l]], "dsCMatrix")
    expect_identical(as.matrix(built[[l]]), `dimnames<-`(expected, list(names, names)))
  }
  expect_identical(built[[2]]@x, c(1, 0.5, 1, NaN, -0.25, 1))
})
