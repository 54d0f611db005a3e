# The report on the outer iterations, checked against states taken directly
# from the path routine with lowered caps.

# Partial correlations and inverse residual variances after exactly `rounds`
# outer iterations (tol = 0 turns the convergence test off). The routine
# runs at least two rounds for the weightings other than equal; a first round
# is built from the reference kernels (every weight is 1 in it).
state_after_rounds <- function(C0, n, lambda, f_type, rounds) {
  if (rounds >= 2 || f_type == 0L) {
    res <- zelvora_path(C0, n, lambda, f_type, rounds, 1000L, 0)
    expect_identical(res$outer_iter, as.integer(rounds))
    return(list(parcor = res$ParCor[, , 1], sig = res$sig[, 1]))
  }
  q <- nrow(C0)
  sig <- n / diag(C0)
  cd <- ref_cd_parcor(C0, rep(1, q), sqrt(sig), q, lambda, 1000L, FALSE,
                      matrix(0, q, q), 0)
  rss <- ref_compute_rss(C0, cd$rho, sig, q)
  list(parcor = cd$rho + diag(q), sig = n / rss)
}

swing <- function(to, from) {
  edges <- function(m) abs(m[upper.tri(m)]) > 1e-6
  c(flips = sum(edges(to$parcor) != edges(from$parcor)),
    parcor_change = max(abs(to$parcor - from$parcor)),
    variance_change = max(abs(from$sig / to$sig - 1)))
}

expected_status <- function(step, double_step) {
  if (step[["parcor_change"]] < 1e-6 && step[["variance_change"]] < 1e-6) return("settled")
  cycle <- double_step[["parcor_change"]] <= 0.1 * step[["parcor_change"]] &&
    double_step[["variance_change"]] <= 0.1 * step[["variance_change"]]
  if (cycle) "cycling" else "moving"
}

test_that("values at the cap are told apart as cycling or moving, with the swing of the last iteration", {
  cases <- list(
    list(q = 50, weight = "degree", f_type = 2L, cap = 20L, nlambda = 12),
    list(q = 50, weight = "variance", f_type = 1L, cap = 4L, nlambda = 6),
    list(q = 12, weight = "degree", f_type = 2L, cap = 3L, nlambda = 6))
  seen <- character(0)
  for (case in cases) {
    sim <- zelvora_simulate(n = 200, q = case$q, graph = "hub", seed = 1)
    C0 <- data_cross_products(sim$x, TRUE, "none")
    fit <- suppressWarnings(zelvora(sim$x, weight = case$weight, nlambda = case$nlambda,
                                    max_outer_iter = case$cap))
    expect_identical(fit$outer$outer_iter, fit$outer_iter)
    early <- fit$outer_iter < case$cap
    expect_true(all(fit$outer$status[early] == "settled"))
    expect_true(all(is.na(fit$outer$flips[early])))
    for (l in which(!early)) {
      label <- paste(case$weight, "cap", case$cap, "value", l)
      states <- lapply(case$cap - 0:2, state_after_rounds, C0 = C0, n = 200,
                       lambda = fit$lambda[l] * penalty_unit(C0), f_type = case$f_type)
      step <- swing(states[[1]], states[[2]])
      expect_equal(unlist(fit$outer[l, names(step)]), step, info = label)
      expect_identical(fit$outer$status[l], expected_status(step, swing(states[[1]], states[[3]])),
                       info = label)
    }
    seen <- c(seen, fit$outer$status)
  }
  # These hub networks show every kind of ending.
  expect_setequal(unique(seen), c("settled", "moving", "cycling"))
})

test_that("the default is the two-step estimate, reported as fixed rounds and without warnings", {
  sim <- hub_data()
  expect_no_warning(fit <- zelvora(sim$x, nlambda = 8))
  fitted <- length(fit$lambda)
  expect_identical(fit$outer$status, rep("fixed rounds", fitted))
  expect_identical(fit$outer_iter, rep(2L, fitted))
  expect_true(all(fit$converged))
  C0 <- data_cross_products(sim$x, TRUE, "none")
  direct <- zelvora_path(C0, 150, fit$lambda * penalty_unit(C0), 2L, 2L, 1000L, 1e-6)
  for (l in seq_along(fit$lambda)) {
    expect_identical(unname(as.matrix(fit$parcor[[l]])), direct$ParCor[, , l])
  }
})

test_that("print, summary and the warnings say how the alternation ended", {
  sim <- zelvora_simulate(n = 200, q = 50, graph = "hub", seed = 1)
  expect_snapshot({
    fit <- zelvora(sim$x, nlambda = 12, max_outer_iter = 20, whole_path = TRUE)
    fit
    summary(fit)[, c("edges", "outer", "outer_iter", "flips")]
  })
  expect_snapshot(fit <- zelvora(sim$x, nlambda = 4, max_cd_iter = 1))
  expect_identical(fit$converged, fit$cd_capped == 0L)
  expect_true(any(!fit$converged))
})
