# The R side's reading of the routine's codes and rules (R/zelvora_path.R)
# against what the routine does.

contract_data <- function() {
  sim <- zelvora_simulate(100, 12, "hub", hubs = 2, seed = 1)
  list(C0 = crossprod(scale(sim$x)), n = 100L)
}

test_that("each weight code gives the weights its name says", {
  d <- contract_data()
  q <- ncol(d$C0)
  lambdas <- c(60, 20, 5)
  fits <- lapply(weight_codes, function(code) {
    zelvora_path(d$C0, d$n, lambdas, code, 2L, 1000L, 1e-6)
  })
  expect_true(all(fits$equal$f == 1))
  expect_equal(fits$variance$f, sweep(fits$variance$sig, 2, colSums(fits$variance$sig), "/") * q)
  counts <- fits$degree$deg + 1
  raised <- sweep(counts, 2, apply(counts, 2, max), "+")
  expect_equal(fits$degree$f, sweep(raised, 2, colSums(raised), "/") * q)
  expect_gt(diff(range(fits$degree$f)), 0)
  for (code in setdiff(-1:3, weight_codes)) {
    expect_error(zelvora_path(d$C0, d$n, lambdas, code, 2L, 1000L, 1e-6), "f_type must be")
  }
})

test_that("the outer cap the R side expects is the one the routine applies", {
  d <- contract_data()
  for (weight in names(weight_codes)) {
    for (cap in 0:3) {
      # tol = 0 switches the convergence test off: every value runs to the cap.
      fit <- zelvora_path(d$C0, d$n, c(40, 10), weight_codes[[weight]], cap, 1000L, 0)
      expect_identical(fit$outer_iter, rep(as.integer(effective_outer_cap(cap, weight)), 2),
                       label = paste(weight, cap))
    }
  }
})

test_that("the R side links pairs by the routine's edge threshold", {
  d <- contract_data()
  top <- zelvora(d$C0, nobs = d$n, nlambda = 1, weight = "equal")$lambda * penalty_unit(d$C0)
  # Just below the empty network's penalty the first pair opens with a value
  # that shrinks with the distance, on both sides of the threshold.
  fit <- zelvora_path(d$C0, d$n, top * (1 - 10^-seq(1, 9, by = 0.125)), 0L, 2L, 1000L, 1e-6)
  values <- abs(fit$ParCor[rep(upper.tri(d$C0), dim(fit$ParCor)[3])])
  expect_true(any(values > edge_threshold / 10 & values <= edge_threshold))
  expect_true(any(values > edge_threshold & values <= edge_threshold * 10))
  for (l in seq_len(dim(fit$ParCor)[3])) {
    slab <- fit$ParCor[, , l]
    diag(slab) <- 0
    expect_identical(as.integer(colSums(abs(slab) > edge_threshold)), fit$deg[, l], label = l)
  }
})
