# The correlations a fit reads before it starts (R/correlation_profile.R),
# taken in blocks of columns, against the whole upper triangle at once.

profile_data <- function() {
  set.seed(3)
  x <- matrix(rnorm(30 * 9), 30, 9)
  x[, 7] <- x[, 2] + rnorm(30, sd = 0.05)       # strong, columns far apart
  x[, 4] <- -x[, 3] + rnorm(30, sd = 0.05)      # strong and negative, neighbours
  x[, 9] <- 3 * x[, 8] + rnorm(30, sd = 0.01)   # strong, in the last columns
  crossprod(scale(x, scale = FALSE))
}

test_that("blocks of any size give the histogram and the strong pairs of the whole triangle", {
  C0 <- profile_data()
  q <- nrow(C0)
  r <- C0 / outer(sqrt(diag(C0)), sqrt(diag(C0)))
  upper <- which(upper.tri(r), arr.ind = TRUE)
  size <- abs(r[upper])
  limit <- 0.9
  counts <- tabulate(findInterval(size, seq(0, 1, length.out = profile_bins + 1),
                                  rightmost.closed = TRUE, all.inside = TRUE),
                     profile_bins)
  strong <- upper[size >= limit, , drop = FALSE]
  strong <- strong[order(strong[, 1], strong[, 2]), , drop = FALSE]
  expect_identical(nrow(strong), 3L)
  # Blocks of 1, 2 and 4 columns (the last one short) and the whole matrix.
  for (block_entries in c(1, 2 * q, 4 * q, 2^20)) {
    profile <- correlation_profile(C0, near_limit = limit, block_entries = block_entries)
    label <- paste("block_entries", block_entries)
    expect_identical(profile$q, q, label = label)
    expect_identical(profile$counts, as.numeric(counts), label = label)
    near <- profile$near[order(profile$near$first, profile$near$second), ]
    expect_identical(cbind(near$first, near$second), unname(strong), label = label)
    expect_identical(near$correlation, r[strong], label = label)
  }
})

test_that("the pairs above a penalty are counted from the histogram, never above the truth", {
  C0 <- profile_data()
  r <- C0 / outer(sqrt(diag(C0)), sqrt(diag(C0)))
  size <- abs(r[upper.tri(r)])
  profile <- correlation_profile(C0)
  lambdas <- c(0, sort(size)[c(1, 10, 20, 36)], 0.5, 1 - 1 / profile_bins, 1, 2)
  above <- pairs_above(profile, lambdas)
  for (l in seq_along(lambdas)) {
    # Pairs in the bin of lambda count as below it, and only those.
    expect_lte(above[l], sum(size > lambdas[l]), label = lambdas[l])
    expect_gte(above[l], sum(size >= lambdas[l] + 1 / profile_bins), label = lambdas[l])
  }
  expect_identical(above[lambdas >= 1], c(0, 0))
})
