# Small problems for the path routine: cross-products of data with two
# correlated pairs, and the routine's arguments as a list.

cross_products <- function(n, q, seed = 1) {
  set.seed(seed)
  x <- matrix(rnorm(n * q), n, q)
  if (q >= 2) x[, 2] <- x[, 2] + 0.8 * x[, 1]
  if (q >= 4) x[, 4] <- x[, 4] - 0.5 * x[, 3]
  crossprod(scale(x, scale = FALSE))
}

path_args <- function(C0, n = 40L, lambdas = c(1e6, 30, 5, 0), f_type = 2L,
                      max_outer_iter = 15L, max_cd_iter = 200L, tol = 1e-6) {
  list(C0 = C0, n = n, lambdas = lambdas, f_type = f_type,
       max_outer_iter = max_outer_iter, max_cd_iter = max_cd_iter, tol = tol)
}

run_path_routine <- function(args) do.call(zelvora_path, args)
