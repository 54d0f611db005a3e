# What an exact fit must satisfy, and data with a known network to check it
# on: the optimality (KKT) conditions of a penalised problem, and without
# penalty the sample partial correlations.

centred <- function(x) scale(x, center = TRUE, scale = FALSE)

# Centred data in which three pairs of variables are linked.
network_data <- function(n = 300, q = 6, seed = 5) {
  set.seed(seed)
  x <- matrix(rnorm(n * q), n, q)
  x[, 2] <- x[, 2] + x[, 1]
  x[, 4] <- x[, 4] - 0.5 * x[, 3]
  x[, 6] <- x[, 6] + 0.3 * x[, 5]
  scale(x, scale = FALSE)
}

# At a converged fit the optimality conditions of the penalised problem hold
# for every pair: gradient g of the smooth part with g = -lambda sign(b) for
# a non-zero coefficient b and |g| <= lambda for a zero one. The callers
# compute the gradients from the objectives' definitions, not from the
# solvers' running cross-products. A sweep stops once no coefficient moves by
# 1e-6, so the conditions hold up to 1e-6 times the curvature, per other
# pair: the `slack`.
expect_kkt <- function(coef, gradient, lambda, slack) {
  off <- row(coef) != col(coef)
  active <- off & coef != 0
  expect_true(any(active) && any(off & coef == 0)) # both kinds are checked
  expect_lt(max(abs(gradient[active] + lambda * sign(coef[active]))), slack)
  expect_lte(max(abs(gradient[off & coef == 0])), lambda + slack)
}

# Without penalty the estimators solve every regression's normal equations,
# so on data with many more observations than variables they must reproduce
# the sample partial correlations -Omega_ij / sqrt(Omega_ii Omega_jj) of
# Omega = (C0 / n)^-1, computed here by matrix inversion from centred data.
sample_partial_correlations <- function(x) {
  omega <- solve(crossprod(x) / nrow(x))
  parcor <- -omega / sqrt(diag(omega) %o% diag(omega))
  diag(parcor) <- 1
  list(parcor = parcor, omega = omega)
}

# Centred data with four linked pairs, for the unpenalised fits.
simulated_network <- function(n = 400, q = 6, seed = 11) {
  set.seed(seed)
  x <- matrix(rnorm(n * q), n, q)
  x[, 2] <- x[, 2] + x[, 1]
  x[, 4] <- x[, 4] - 0.5 * x[, 3]
  x[, 6] <- x[, 6] + 0.3 * x[, 5] + 0.3 * x[, 2]
  scale(x, scale = FALSE)
}
