#' Path of sparse partial-correlation fits from a cross-product matrix
#'
#' For every penalty value in `lambdas`, each from the same starting point,
#' alternates coordinate descent on the partial correlations with
#' re-estimation of the inverse residual variances (`sig`) and of the
#' regression weights, until the changes fall below `tol` or a cap is reached.
#'
#' This is the low-level routine: arguments are passed to the compiled code as
#' they are.
#'
#' @param C0 Square numeric matrix of cross-products of the centred data,
#'   `crossprod(x)`; only its upper triangle with the diagonal is read.
#' @param n Number of observations behind `C0`.
#' @param lambdas Penalty values, fitted in the order given.
#' @param f_type Weighting scheme: `0` equal, `1` variance, `2` degree.
#' @param max_outer_iter Cap on outer iterations per penalty value (at least 2
#'   unless `f_type` is 0).
#' @param max_cd_iter Cap on coordinate-descent sweeps per outer iteration.
#' @param tol Tolerance of the outer convergence test; `0` or less switches
#'   the test off, so every penalty value runs `max_outer_iter` iterations.
#' @return A list with
#'   * `ParCor`: `q x q x L` array of partial correlations (ones on the
#'     diagonal of every slab);
#'   * `sig`, `f`, `rss`: `q x L` matrices of the final inverse residual
#'     variances, weights and residual sums of squares;
#'   * `deg`: `q x L` integer matrix of the number of partners
#'     (`|partial correlation| > 1e-6`) of each variable;
#'   * `total_iter`: pair updates per penalty value;
#'   * `outer_iter`: outer iterations run per penalty value;
#'   * `cd_capped`: outer iterations whose coordinate descent hit
#'     `max_cd_iter`.
#' @export
#' @examples
#' set.seed(1)
#' x <- scale(matrix(rnorm(100 * 4), 100, 4), scale = FALSE)
#' fit <- zelvora_path(crossprod(x), n = 100, lambdas = c(50, 5, 0.5),
#'                     f_type = 2, max_outer_iter = 50, max_cd_iter = 100,
#'                     tol = 1e-6)
#' fit$ParCor[, , 3]
#' fit$deg
zelvora_path <- function(C0, n, lambdas, f_type = 2L, max_outer_iter = 100L,
                         max_cd_iter = 1000L, tol = 1e-6) {
  .Call(`_Zelvora_zelvora_path`, C0, n, lambdas, f_type, max_outer_iter,
        max_cd_iter, tol)
}

# What the routine's codes and rules mean on the R side, each defined once,
# here beside its wrapper (the routine has its own definitions in
# src/weighting.h, src/thresholds.h and src/path.cpp; tests tie the two).

# The routine's codes of the weighting schemes (`f_type`). The rest of the R
# side names the schemes, and converts a name to its code only at the call.
weight_codes <- c(equal = 0L, variance = 1L, degree = 2L)

# A pair is linked when its absolute partial correlation exceeds this: the
# rule behind the routine's degrees ("deg").
edge_threshold <- 1e-6

# The cap on outer iterations that the routine applies: the weightings other
# than equal always run the re-estimation at least once.
effective_outer_cap <- function(max_outer_iter, weight) {
  if (weight == "equal") max_outer_iter else max(max_outer_iter, 2L)
}
