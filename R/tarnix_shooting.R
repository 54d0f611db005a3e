#' Shooting estimator of the joint sparse-regression model
#'
#' Fits, for one penalty value, the symmetric coefficient matrix `B` of the
#' joint regression of every variable on all the others: variable `i` enters
#' the regression of variable `j` with coefficient
#' `B[i, j] * scale[i] / scale[j]`. The fit is cyclic coordinate descent with
#' soft-thresholding over the pairs `i < j`, on the centred data, until no
#' coefficient moves by `1e-6` or more in a sweep or `max_iter` sweeps are done.
#'
#' This is the low-level fit behind one step of [zelvora()]: one penalty
#' value, scale factors that you fix, the penalty on the scale of the data's
#' sums of squares (not on the correlation scale), no standardisation, no
#' re-estimation of the variances. Most users want [zelvora()], which does
#' all of that along a path of penalties.
#'
#' It is the right tool when the scale factors are known rather than
#' estimated (for example residual standard deviations from earlier data or
#' from the design), when a single fit at one penalty is all that is needed,
#' or when the residuals of every regression are wanted, as in the example,
#' which also checks that the fit solves its problem: for every pair the
#' joint gradient `E_i . Y_j + E_j . Y_i` reaches the penalty where the
#' coefficient is non-zero and stays within it where it is zero.
#'
#' Its arguments are checked before they reach
#' the compiled code: the counts `n`, `p` and `QQ` are whole numbers of at
#' least 0 and `max_iter` one whole number, all within R's integer range, as
#' are the sizes `n * p * QQ` and `QQ * QQ` of its working arrays, and the
#' vectors must be long enough for them. Values are not checked: a
#' non-finite value, a zero scale factor or a NaN `lambda` gives NaN
#' coefficients.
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
#' B <- matrix(fit$beta, 5, 5)
#' B
#' fit$iter_count
#'
#' # The residuals of every regression, in the layout of Y (variables x rows)
#' residuals <- matrix(fit$E_m, 5, 200)
#' round(apply(residuals, 1, sd), 2)
#'
#' # The joint gradient of each pair: 20 (lambda) where B is non-zero,
#' # within 20 where it is zero
#' gradient <- residuals %*% t(matrix(fit$Y_m, 5, 200))
#' round(abs(gradient + t(gradient))[upper.tri(B)], 2)
tarnix_shooting <- function(Y, scale, n, p, QQ, lambda, max_iter = 100L,
                            beta_init = NULL) {
  check_shooting_arguments(Y, scale, n, p, QQ, lambda, max_iter, beta_init)
  .Call(`_Zelvora_tarnix_shooting`, Y, scale, n, p, QQ, lambda, max_iter, beta_init)
}

# The compiled routine reads the counts as 32-bit integers and indexes its
# arrays of n * p * QQ and QQ * QQ values with them.
check_shooting_arguments <- function(Y, scale, n, p, QQ, lambda, max_iter, beta_init) {
  int_max <- .Machine$integer.max
  check_number(n, "n", lower = 0, upper = int_max, integer = TRUE)
  check_number(p, "p", lower = 0, upper = int_max, integer = TRUE)
  check_number(QQ, "QQ", lower = 0, upper = int_max, integer = TRUE)
  check_number(max_iter, "max_iter", lower = -int_max, upper = int_max, integer = TRUE)
  if (!is.numeric(lambda) || length(lambda) != 1) {
    abort("`lambda` must be one number.", class = "zelvora_error_input")
  }
  if (as.double(QQ)^2 > int_max) {
    abort("`QQ` = ", QQ, " is too large: QQ*QQ must not exceed 2^31 - 1.",
          class = "zelvora_error_input")
  }
  values <- as.double(n) * p * QQ
  if (values > int_max) {
    abort("`n`, `p` and `QQ` are too large: n*p*QQ must not exceed 2^31 - 1.",
          class = "zelvora_error_input")
  }
  check_values(Y, "Y", values, "n*p*QQ")
  check_values(scale, "scale", QQ, "QQ")
  if (!is.null(beta_init) && (!is_numbers(beta_init) || length(beta_init) != QQ^2)) {
    abort("`beta_init` must be NULL or QQ*QQ = ", QQ^2, " starting coefficients.",
          class = "zelvora_error_input")
  }
}

# `x` holds at least `needed` numbers (extra ones are not read).
check_values <- function(x, arg, needed, what) {
  if (!is_numbers(x)) {
    abort("`", arg, "` must be a numeric vector of ", what, " = ", needed, " values.",
          class = "zelvora_error_input")
  }
  if (length(x) < needed) {
    abort("`", arg, "` has ", length(x), " values but ", what, " = ", needed, " are needed.",
          class = "zelvora_error_input")
  }
}

is_numbers <- function(x) is.atomic(x) && (is.numeric(x) || is.logical(x))
