#' Fit a path of sparse partial-correlation networks
#'
#' Estimates which variables are directly linked once all the others are
#' accounted for. Every variable is regressed on all the others, the two
#' coefficients of a pair share one partial correlation, and an l1 penalty
#' `lambda` sets most of them to zero. The fit alternates coordinate descent on
#' the partial correlations with re-estimation of the residual variances and of
#' per-variable regression weights, for every value on a decreasing grid of
#' penalties.
#'
#' The penalty `lambda` is on the correlation scale, as in glasso and huge:
#' with standardised data the network is empty from about the largest
#' absolute correlation between two variables, whatever the number of
#' observations (unstandardised data are measured against their average
#' variance). The penalty grid runs log-spaced from the smallest penalty at
#' which the network is empty down to `lambda_min_ratio` times it.
#'
#' The penalty values are independent fits, each from the same start, so they
#' run wherever the [future][future::plan] plan says (sequentially unless the
#' user chooses otherwise), with identical results under every plan. Progress
#' is reported through [progressr][progressr::with_progress] when the user
#' asks for it. An interrupt (Ctrl-C) stops the fit and leaves the session
#' usable.
#'
#' @param x A numeric matrix or a data frame of numeric columns, observations
#'   in rows and variables in columns. Alternatively, with `nobs` given, a
#'   covariance or correlation matrix.
#' @param nobs Number of observations behind a covariance or correlation
#'   matrix `x`; leave `NULL` when `x` holds the data.
#' @param weight Regression weights of the variables: `"degree"` (default)
#'   weights a variable by its number of partners in the current network plus
#'   the largest such number, which recovers hub-like networks best;
#'   `"equal"` gives every variable weight 1; `"variance"` weights by the
#'   inverse residual variance.
#' @param lambda Optional penalty values; they are sorted decreasingly. By
#'   default a grid of `nlambda` values is built from the data.
#' @param nlambda Number of penalty values on the default grid.
#' @param lambda_min_ratio Smallest penalty of the default grid as a fraction
#'   of the largest. By default `0.1` when there are at least as many
#'   variables `q` as observations `n`, and deeper as `n` outgrows `q`,
#'   `0.5 * (q / n)^3` down to `1e-4` (glmnet also reaches deeper when
#'   `n > q`): with many observations per variable even weak partial
#'   correlations are supported by the data, and a criterion would otherwise
#'   choose the grid's smallest penalty (as BIC did on `swiss`,
#'   `USJudgeRatings` and `MASS::Boston` with `0.1`).
#' @param standardize Scale every variable to unit variance before fitting?
#'   The partial correlations do not depend on it, but the penalty treats the
#'   variables alike only on a common scale.
#' @param nonparanormal Rank-based correlation for skewed or heavy-tailed
#'   data: `"none"` (default) uses the data as they are; `"scores"` replaces
#'   every column by the normal scores of its ranks; `"spearman"` uses
#'   `2 * sin(pi / 6 * r)` of Spearman's correlation `r`, which estimates the
#'   correlation of a Gaussian copula. Both work on correlation scale. The
#'   Spearman-based matrix may be indefinite; it is then replaced by the
#'   nearest positive semidefinite correlation matrix in the sense of
#'   eigenvalue clipping (negative eigenvalues set to 0).
#' @param missing What to do with `NA`/`NaN` in the data: `"fail"` (default)
#'   stops with an error naming the columns; `"pairwise"` forms every
#'   cross-product over the observations where both variables are present
#'   (clipped to positive semidefiniteness like the Spearman-based matrix).
#' @param tol Tolerance of the convergence test on the partial correlations
#'   and the relative changes of the residual variances and weights.
#' @param max_outer_iter Cap on the outer iterations (coordinate descent,
#'   then re-estimation of variances and weights) per penalty value. At small
#'   penalties the alternation often cycles between two nearby solutions that
#'   differ in a few weak edges and never settles; where it does settle it
#'   takes 10 to 60 iterations. The default keeps the cost of the cycling
#'   values down (a cap of 100 took three times as long on a hub network with
#'   1000 variables and gave the same networks up to a few weak edges).
#' @param max_cd_iter Cap on the coordinate-descent sweeps of each outer
#'   iteration.
#' @return An object of class `"zelvora"`: a list with
#'   * `lambda`: the penalty values, decreasing;
#'   * `parcor`: a list with one sparse symmetric matrix
#'     ([Matrix::dsCMatrix-class]) of partial correlations per penalty value;
#'   * `sig`, `weights`, `rss`: variables x penalties matrices of the inverse
#'     residual variances, the regression weights and the residual sums of
#'     squares;
#'   * `degree`: variables x penalties matrix of the number of partners
#'     (`|partial correlation| > 1e-6`); `edges`: edges per penalty value;
#'   * `total_iter`, `outer_iter`, `cd_capped`: coordinate-descent pair
#'     updates, outer iterations and outer iterations whose coordinate descent
#'     hit `max_cd_iter`, per penalty value; `converged`: whether the outer
#'     iterations stopped before their cap and no coordinate descent hit its
#'     sweep cap (a fit that settles exactly at the last allowed outer
#'     iteration counts as capped);
#'   * `n`, `names`, `weight`, the settings used, and `data` (the validated
#'     data, `NULL` for covariance input) for refits on subsamples.
#'
#'   A fit that hit a cap warns once, naming the penalty values concerned.
#' @seealso [zelvora_select()] to choose a penalty, [coef.zelvora()],
#'   [zelvora_adjacency()], [plot.zelvora()], [zelvora_simulate()].
#' @export
#' @examples
#' sim <- zelvora_simulate(n = 200, q = 30, graph = "hub", seed = 1)
#' fit <- zelvora(sim$x)
#' fit
#' head(summary(fit))
#'
#' # From a correlation matrix and its number of observations
#' fit_cor <- zelvora(cor(sim$x), nobs = 200, nlambda = 10)
#'
#' # Rank-based correlation for skewed data
#' fit_npn <- zelvora(exp(sim$x), nonparanormal = "scores", nlambda = 10)
zelvora <- function(x, nobs = NULL, weight = c("degree", "equal", "variance"),
                    lambda = NULL, nlambda = 30, lambda_min_ratio = NULL,
                    standardize = TRUE,
                    nonparanormal = c("none", "scores", "spearman"),
                    missing = c("fail", "pairwise"), tol = 1e-6,
                    max_outer_iter = 20, max_cd_iter = 1000) {
  weight <- arg_choice(weight, "weight", c("degree", "equal", "variance"))
  nonparanormal <- arg_choice(nonparanormal, "nonparanormal", c("none", "scores", "spearman"))
  missing <- arg_choice(missing, "missing", c("fail", "pairwise"))
  check_flag(standardize, "standardize")
  control <- fit_control(tol, max_outer_iter, max_cd_iter)
  input <- prepare_input(x, nobs, standardize, nonparanormal, missing)
  f_type <- weight_codes[[weight]]
  lambda_min_ratio <- lambda_min_ratio %||% default_min_ratio(input$n, nrow(input$C0))
  lambda <- penalty_values(lambda, nlambda, lambda_min_ratio, input, f_type, control)

  fits <- fit_penalties(lambda, input$C0, input$n, f_type, control)
  path <- collect_path(fits, lambda, input$names, control, f_type)
  warn_unconverged(path)
  settings <- list(weight = weight, standardize = standardize,
                   nonparanormal = nonparanormal, missing = missing,
                   control = control, lambda_min_ratio = lambda_min_ratio,
                   nlambda = length(lambda))
  structure(c(path, list(n = input$n, names = input$names), settings,
              list(data = input$data, call = match.call())),
            class = "zelvora")
}

fit_control <- function(tol, max_outer_iter, max_cd_iter) {
  check_number(tol, "tol", lower = 0, open = TRUE)
  check_number(max_outer_iter, "max_outer_iter", lower = 1, upper = .Machine$integer.max, integer = TRUE)
  check_number(max_cd_iter, "max_cd_iter", lower = 1, upper = .Machine$integer.max, integer = TRUE)
  list(tol = tol, max_outer_iter = as.integer(max_outer_iter),
       max_cd_iter = as.integer(max_cd_iter))
}

penalty_values <- function(lambda, nlambda, lambda_min_ratio, input, f_type, control) {
  if (!is.null(lambda)) {
    if (!is.numeric(lambda) || length(lambda) == 0 || any(!is.finite(lambda)) || any(lambda < 0)) {
      abort("`lambda` must be a vector of finite, non-negative penalty values.")
    }
    return(sort(as.double(lambda), decreasing = TRUE))
  }
  check_number(nlambda, "nlambda", lower = 1, upper = 1e6, integer = TRUE)
  check_number(lambda_min_ratio, "lambda_min_ratio", lower = 0, upper = 1, open = TRUE)
  penalty_grid(input$C0, input$n, f_type, nlambda, lambda_min_ratio, control)
}

default_min_ratio <- function(n, q) {
  min(0.1, max(1e-4, 0.5 * (q / n)^3))
}

check_flag <- function(value, arg) {
  if (!is.logical(value) || length(value) != 1 || is.na(value)) {
    abort("`", arg, "` must be TRUE or FALSE.")
  }
}
