#' Shooting estimator of the joint sparse-regression model
#'
#' Fits, for one penalty value, the symmetric coefficient matrix `B` of the
#' joint regression of every variable on all the others: variable `i` enters
#' the regression of variable `j` with coefficient
#' `B[i, j] * scale[i] / scale[j]`. The fit is cyclic coordinate descent with
#' soft-thresholding over the pairs `i < j`, on the centred data, until no
#' coefficient moves by `1e-6` or more in a sweep or `max_iter` sweeps are done.
#'
#' This is the low-level routine: arguments are passed to the compiled code as
#' they are, and sizes are checked there.
#'
#' @param Y Numeric vector of `n * p * QQ` values: variable `k` of row `r` of
#'   block `m` at position `(m * p + r) * QQ + k + 1`, as an array with
#'   `dim = c(QQ, p, n)`. Extra values are ignored.
#' @param scale Numeric vector of `QQ` finite, non-zero scale factors; only
#'   their ratios matter.
#' @param n,p Number of blocks and of rows per block; `n * p` observations.
#' @param QQ Number of variables.
#' @param lambda The l1 penalty.
#' @param max_iter Cap on the number of sweeps; below 1 returns the start.
#' @param beta_init `NULL` for the built-in start (one soft-thresholded update
#'   from zero for every pair), or `QQ * QQ` starting coefficients (each pair
#'   taken from its entry with the smaller row index).
#' @return A list with
#'   * `beta`: the `QQ * QQ` coefficients, entry `(a, b)` at `a * QQ + b + 1`,
#'     symmetric with a zero diagonal;
#'   * `Y_m`: `Y` centred per variable;
#'   * `E_m`: the residuals of every variable, in the layout of `Y`;
#'   * `iter_count`: the number of pair updates made (`NA` with a warning if
#'     it exceeds the integer range).
#' @export
#' @examples
#' set.seed(1)
#' x <- matrix(rnorm(200 * 5), 200, 5)
#' x[, 2] <- x[, 1] + rnorm(200)
#' fit <- tarnix_shooting(t(x), scale = rep(1, 5), n = 200, p = 1, QQ = 5,
#'                        lambda = 20, max_iter = 100)
#' matrix(fit$beta, 5, 5)
#' fit$iter_count
tarnix_shooting <- function(Y, scale, n, p, QQ, lambda, max_iter = 100L,
                            beta_init = NULL) {
  .Call(`_Zelvora_tarnix_shooting`, Y, scale, n, p, QQ, lambda, max_iter, beta_init)
}
