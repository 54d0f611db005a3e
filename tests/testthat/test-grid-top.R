# The top of the penalty grid is computed in R with the same floating point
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
    top <- empty_network_penalty(C0, 60, case$f_type, control)
    unit <- penalty_unit(C0)
    label <- sprintf("f_type %d, seed %d, spread %g", case$f_type, case$seed, case$spread)
    expect_true(fit_is_empty(C0, 60, top * unit, case$f_type), label = paste("fit at the top,", label))
    expect_false(fit_is_empty(C0, 60, ulps_below(top, 4) * unit, case$f_type),
                 label = paste("fit four doubles below the top,", label))
  }
})
