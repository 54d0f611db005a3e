#' Fit a path of sparse partial-correlation networks
#'
#' Estimates which variables are directly linked once all the others are
#' accounted for. Every variable is regressed on all the others, the two
#' coefficients of a pair share one partial correlation, and an l1 penalty
#' `lambda` sets most of them to zero. For every value on a decreasing grid of
#' penalties, the fit runs coordinate descent on the partial correlations,
#' re-estimates the residual variances and per-variable regression weights
#' from it, and fits again (the two-step estimate, see below).
#'
#' The penalty `lambda` is on the correlation scale, as in glasso and huge:
#' with standardised data the network is empty from about the largest
#' absolute correlation between two variables, whatever the number of
#' observations (unstandardised data are measured against their average
#' variance). The penalty grid runs log-spaced from the smallest penalty at
#' which the network is empty down to `lambda_min_ratio` times it.
#'
#' A penalty value costs more the denser its network, and choosing a network
#' needs only the grid down to a little past the choice. So the grid is
#' fitted from the empty network down, and the fit stops once the extended
#' BIC, the default criterion of [zelvora_select()], has clearly passed its
#' minimum: its last value scores worse than the minimum by at least what
#' q / 100 more edges cost, and its network holds at least `max(q / 8, 40)`
#' more edges than the one at the minimum. Small networks, whose
#' criterion curves wander most and whose values cost least, are fitted
#' whole: the fit stops only where the values beyond would take more than
#' about a second. A criterion that needs
#' more of the grid (BIC, StARS) fits further values when it is called, so
#' every criterion chooses as it would on the whole grid. `whole_path = TRUE`
#' fits the whole grid, and a `lambda` given is always fitted whole. Which
#' values are fitted never changes their numbers: each penalty value is an
#' independent fit.
#'
#' Data that break the model stop the fit before it starts: a covariance
#' matrix with correlations beyond 1 or negative eigenvalues (named as such,
#' with the smallest eigenvalue), columns that are
#' duplicates up to scale and sign (judged from 6 observations on; among
#' fewer, chance alone makes such pairs), and, with more observations
#' than variables, columns that are linear combinations of others (less than
#' `1e-10` of a column's variance left unexplained by the others); the message
#' names them. Pairs of columns correlated beyond 0.9999 get a warning, as
#' each then stands in for the other and their partial correlations with the
#' remaining variables shrink towards zero. A square symmetric `x` without
#' `nobs` gets a warning that it is fitted as data, not as a covariance
#' matrix.
#'
#' With fewer observations than variables the sample covariance matrix is
#' singular, so the data alone do not determine the dense end of the path;
#' this is ordinary for gene expression and fits without a warning
#' (`print()` notes it when the fit reaches that end).
#'
#' Should a regression fit its variable exactly at some penalty value (a
#' residual variance at rounding level, zero, NaN or infinite), that value is
#' marked in `broken`, its `edges` and the `degree` of the variables
#' concerned are `NA`, its partial correlations keep their NaN, selections
#' skip it, and a warning names the values and variables.
#'
#' The penalty values are independent fits, each from the same start, so they
#' run wherever the [future][future::plan] plan says (sequentially unless the
#' user chooses otherwise), with identical results under every plan, a
#' [future.batchtools][future.batchtools::batchtools_slurm] plan for a cluster
#' scheduler included. Down the grid, once a value costs more to fit than a
#' future costs to set up, every worker fits the next value not handed out
#' yet; where the path ends, the values still being fitted past it are
#' abandoned and the local workers fitting them are stopped, so that the plan
#' is set up again with fresh workers (under plans whose workers cannot be
#' stopped, such as `multicore`, remote workers and batch jobs, values go in
#' waves of one per worker, up to the end once it is known). The path ends at
#' the same value under every plan. As a future costs
#' time to set up and collect even on local workers, values are
#' grouped into futures of at least about half a second of fitting each,
#' balanced by an estimate of their cost (the densest values cost the most, in
#' proportion to the pairs whose correlation exceeds them); work smaller than
#' that runs in the calling session under every plan. Progress is reported through
#' [progressr][progressr::with_progress] when the user asks for it, once per
#' penalty value under every plan. An interrupt (Ctrl-C) stops the fit and
#' leaves the session usable. Under the sequential plan it takes effect when
#' the penalty value being fitted ends its current outer iteration, which on
#' a dense value of thousands of variables can take a minute (the progress
#' message says so where the next value is expected to take more than 10 s);
#' under a `multisession` plan it takes effect at once
#' (`future::plan("multisession", workers = 2)` gives a prompt interrupt at
#' the cost of a second or two to start the workers): the local workers still
#' busy with the abandoned values are stopped and the plan is set up again
#' with fresh workers, so the next call does not wait for them.
#'
#' @section Missing values:
#' With `missing = "pairwise"`, every cross-product is formed over the rows
#' where both of its variables are observed (about the columns' means over
#' their observed values), as a covariance of those rows. Such a matrix is
#' not a covariance of any data and is indefinite as soon as a few per cent
#' of values are missing; left singular, regressions at small penalties fit
#' their variables exactly and every criterion takes the densest network. So
#' the eigenvalues of its correlation matrix are raised to at least `0.01`
#' (then rescaled to a unit diagonal), which keeps every variable about 1 %
#' of its variance unexplained by the others. Each entry rests on the rows
#' its pair has in common, so the criteria of [zelvora_select()] and the
#' default grid count as observations the mean of these over the pairs of
#' variables (`fit$n`; `print()` states it), not every row: counting every
#' row, the extended BIC chose over 1000 edges for the 47 of a simulated hub
#' network of 50 variables with 30 % of values missing.
#' A variable observed fewer than 3 times, or a pair observed together in
#' fewer than 3 rows, is refused and named with its count; a variable
#' observed in fewer than half the rows counted gets a warning, as its
#' correlations are noisier than the criteria allow for and chance links it
#' to many others. The cost beyond
#' complete data is one eigendecomposition of the q x q matrix (of order
#' q^3 operations: with the reference BLAS, about 11 s at q = 2000 where the
#' cross-products of complete data take under half a second) and about 8
#' such matrices of memory at its peak (against 5 for the fit).
#'
#' With `missing = "em"`, the covariance is estimated under a Gaussian model
#' by the EM algorithm (Dempster, Laird and Rubin, 1977; Little and Rubin,
#' 2002): each step fills every row's missing values with their conditional
#' mean given its observed ones, adds their conditional covariance and
#' re-estimates the means and the covariance, which is then shrunk by `0.01`
#' towards its diagonal. The first 4 steps start from no correlation and take
#' the conditional distributions from the inverse of the current estimate;
#' run to convergence, such steps approach the singular maximum-likelihood
#' estimate as q nears the observations, so they stop early. The next 3
#' steps take them from a sparse model, as Städler and Bühlmann (2012) do
#' with the graphical lasso: the network that the default fit and selection
#' (extended BIC) choose on the current estimate, refitted to it by maximum
#' likelihood with zeros off the network (covariance selection; Dempster,
#' 1972, by the regression algorithm of Hastie, Tibshirani and Friedman,
#' 2009, section 17.3.1). Filled from a sparse model, the values carry less
#' noise into the estimate than from the inverse of a dense one: on the
#' simulated networks below at n = 200, the best network anywhere along the
#' path lost 0.01 to 0.03 less F1, and the selection as much; more steps
#' changed little. The estimate draws on every observed value of a row and
#' on the model of the values missing, so the criteria count as observations
#' the geometric mean of the rows and of the variables' observed values, on
#' average (`fit$n`); counting the observed values alone, the networks of
#' the steps and the final choice were too sparse. The same checks and
#' warnings as for `"pairwise"` apply. Per unstructured step the cost is one
#' inversion of the q x q covariance and, per row, one of the block of what
#' the row misses, of order q^3 + n m^3 operations with m values missing per
#' row; per network step, a default fit and selection on the covariance
#' matrix, the network's refit (of order q^2 times the mean degree per
#' sweep) and the rows' solves: with the reference BLAS about 12 s at
#' q = 1000 and 65 s at q = 2000 (n = 200, 30 % missing), against 1 s and
#' 7 s for the pairwise matrix. It is paid again when [zelvora_select()]
#' extends the path and for every subsample of StARS.
#'
#' Both suit values missing completely at random; values missing for a
#' reason tied to the values themselves bias every estimate. On simulated
#' hub, scale-free and random networks of 50 to 300 variables, with 10, 20
#' and 30 % of values missing completely at random, the F1 of the default
#' selection fell on average from that of the complete data at n = 400 by
#' 0.026, 0.068 and 0.118 with `"em"` and by 0.039, 0.087 and 0.159 with
#' `"pairwise"`; at n = 200 by 0.042, 0.100 and 0.176, and by 0.058, 0.152
#' and 0.279. The complete data cut to the pairwise `fit$n` rows lost 0.03,
#' 0.05 and 0.10 at n = 400 and 0.05, 0.11 and 0.18 at n = 200: much of the
#' loss is the information missing. `"em"` chose networks within a factor of
#' 2 of the true size on every draw, `"pairwise"` on 60 % of those at n = 200
#' with 30 % missing. So `"em"` keeps the loss within 0.05, 0.10 and 0.15 on
#' average at n = 400, and at n = 200 with 10 and 20 % missing, not with 30 %
#' (the missing-data benchmark of the package's source repository).
#'
#' With fewer than 3 observations the data are refused (with 2, every
#' correlation is 1 or -1); with 5 or fewer a warning says that chance alone
#' correlates unrelated variables strongly among so few and that the
#' criteria can judge networks of at most `n - 3` partners per variable.
#'
#' @section The two-step estimate and the outer iterations:
#' For one penalty value, the first round fits the partial correlations by
#' coordinate descent with every weight 1 and the residual variances of the
#' variables themselves (as if no other variable explained them). The second
#' round re-estimates the residual variances from the first round's
#' regressions, recomputes the weights from them (and, for degree weights,
#' from the first round's network) and fits again, starting from the first
#' round's partial correlations. The default `max_outer_iter = 2` stops
#' there: the result is a well-defined function of the data and the settings.
#'
#' Further rounds alternate the same two steps until the changes fall below
#' `tol`. On real data this alternation rarely settles: at most penalty
#' values it either keeps moving slowly or swings between two states that
#' differ in a few weak edges and in the variances of hub variables, so that
#' the estimate returned depends on whether `max_outer_iter` is odd or even.
#' Each fit with `max_outer_iter > 2` therefore checks every value that
#' reached the cap (by refitting it with the cap lowered by one and by two,
#' about three times the cost of the fit itself on such paths) and reports
#' it as `"moving"` or `"cycling"`, with the size of the swing, in
#' `fit$outer`, `print()` and `summary()`. On simulated hub, scale-free,
#' cluster and random networks the two-step estimate recovers the edges
#' almost as well as 20 rounds, in a fraction of the time (measured by the
#' recovery benchmark of the package's source repository).
#'
#' @section Errors, warnings and edited fits:
#' Errors are conditions of class `zelvora_error`, with a subclass for the
#' kinds a caller may want to catch: `zelvora_error_input` (an argument or
#' data that cannot be used), `zelvora_error_object` (a fit or selection that
#' is not what it claims to be) and `zelvora_error_memory` (a fit refused for
#' the memory it needs), so that
#' `tryCatch(zelvora(x), zelvora_error_memory = function(e) ...)` catches the
#' last alone. Warnings are of class `zelvora_warning`.
#'
#' Every method checks the fit or selection it is given (its fields, their
#' lengths and shapes, and that `lambda` decreases) and refuses one that was
#' edited with a message saying what is wrong.
#'
#' @param x The data: a numeric matrix or a data frame of numeric columns
#'   with the samples (observations) in rows and the variables in columns.
#'   Expression data stored as genes x samples go in as `t(x)`; an
#'   `ExpressionSet` (Biobase) or a `SummarizedExperiment` is taken as it
#'   is: its assay is transposed so that the genes are the variables. A
#'   plain matrix whose row names look like gene or probe identifiers, or
#'   whose column names look like sample identifiers, gets a warning that
#'   says to transpose it; it is fitted as given. Alternatively, with `nobs` given, a
#'   covariance or correlation matrix. Matrices of the Matrix package, sparse
#'   ones such as a `dgCMatrix` included, are accepted and give the same fit
#'   as the ordinary matrix; the fit centres the data, which fills in their
#'   zeros, so they are converted to an ordinary matrix first and need the
#'   memory of the dense data (8 bytes per entry).
#' @param nobs Number of observations behind a covariance or correlation
#'   matrix `x`; leave `NULL` when `x` holds the data.
#' @param weight Regression weights of the variables: `"degree"` (default)
#'   weights a variable by its number of partners in the current network plus
#'   the largest such number, which recovers hub-like networks best;
#'   `"equal"` gives every variable weight 1; `"variance"` weights by the
#'   inverse residual variance.
#' @param lambda Optional penalty values; they are sorted decreasingly. By
#'   default a grid of `nlambda` values is built from the data.
#' @param nlambda Number of penalty values on the default grid. A short grid
#'   is no faster: the fit still goes on to the value past the extended BIC's
#'   minimum, which on a coarse grid lies far down, where networks are dense
#'   (on pure noise of 3000 variables and 100 observations, `nlambda = 3`
#'   fits a second value of some 70,000 edges and takes four times as long as
#'   the default grid, which stops within its first 7 values), and it chooses
#'   among fewer networks.
#' @param whole_path Fit every value of the grid? By default the fit stops
#'   once the extended BIC has clearly passed its minimum (see Details); a
#'   `lambda` given is always fitted whole.
#' @param lambda_min_ratio Smallest penalty of the default grid as a fraction
#'   of the largest. By default `0.1` when there are at least as many
#'   variables `q` as observations `n`: below it the data do not determine
#'   the network (regressions begin to fit their variables exactly), and on
#'   gene expression every criterion chooses well above it. Deeper as `n`
#'   outgrows `q`, `max(0.5 * (q / n)^3, q / 2000)` down to `1e-4` (glmnet
#'   also reaches deeper when `n > q`): with many observations per variable
#'   even weak partial correlations are supported by the data, and a
#'   criterion would otherwise choose the grid's smallest penalty (as BIC did
#'   on `swiss`, `USJudgeRatings` and `MASS::Boston` with `0.1`). The
#'   `q / 2000` keeps networks of hundreds of variables at `0.1`, where BIC
#'   chose well inside such a grid on the stock returns of `huge::stockdata`
#'   (q = 452), so that the values stay close together around the choice.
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
#'   stops with an error naming the columns; `"em"` fits an EM estimate of
#'   the covariance under a Gaussian model whose last steps fill the missing
#'   values from the selected network, which lost the least F1 against
#'   complete data; `"pairwise"` fits the pairwise-complete covariance, at a
#'   fraction of the cost (see "Missing values" below). Data without missing
#'   values give the same fit under all three.
#' @param tol Tolerance of the convergence test on the partial correlations
#'   and the relative changes of the residual variances and weights.
#' @param max_outer_iter Cap on the outer iterations (coordinate descent,
#'   then re-estimation of the residual variances and weights) per penalty
#'   value. The default, 2, gives the two-step estimate described in Details;
#'   larger values iterate towards a fixed point of the alternation, which
#'   often does not exist (see Details), at several times the cost.
#' @param max_cd_iter Cap on the coordinate-descent sweeps of each outer
#'   iteration.
#' @param assay For a `SummarizedExperiment` `x`: the name or position of
#'   the assay to fit (by default the first).
#' @param feature_names For an `ExpressionSet` or a `SummarizedExperiment`
#'   `x`: the column of its feature annotation (`fData()` or `rowData()`)
#'   that names the variables, e.g. gene symbols. By default the variables
#'   keep the row names of the assay (probe or gene identifiers). Features
#'   without an entry keep their row name; an entry shared by several
#'   features (several probes of one gene) gets a suffix for each further
#'   one: `"TP53"`, `"TP53.1"`.
#' @return An object of class `"zelvora"`: a list with
#'   * `lambda`: the penalty values fitted, decreasing: the first values of
#'     `grid`;
#'   * `grid`: the whole grid of penalty values, and `grid_work`, the
#'     estimated work of fitting each;
#'   * `extent`: how far the grid is fitted and why: `fitted` and `planned`
#'     values, and `stop` (`NULL` for the whole grid, `"criterion"` when the
#'     `criterion` named there passed its minimum, `"values"` when a
#'     selection extended the fit to its choice);
#'   * `parcor`: a list with one sparse symmetric matrix
#'     ([Matrix::dsCMatrix-class]) of partial correlations per penalty value;
#'   * `sig`, `weights`, `rss`: variables x penalties matrices of the inverse
#'     residual variances, the regression weights and the residual sums of
#'     squares; `refitted_rss`: those of each variable's least-squares
#'     regression on its partners, which the extended BIC scores (`NA` where a
#'     variable has more than `n - 3` partners);
#'   * `degree`: variables x penalties matrix of the number of partners
#'     (`|partial correlation| > 1e-6`); `edges`: edges per penalty value;
#'     both `NA` where the fit broke down;
#'   * `broken`: per penalty value, whether the fit broke down there;
#'   * `total_iter`, `outer_iter`, `cd_capped`: coordinate-descent pair
#'     updates, outer iterations and outer iterations whose coordinate descent
#'     hit `max_cd_iter`, per penalty value;
#'   * `outer`: how the outer iterations of every penalty value ended, a data
#'     frame with `status` (`"fixed rounds"`, `"settled"`, `"moving"` or
#'     `"cycling"`), `outer_iter` and, for values that reached a cap above 2,
#'     the swing of the last iteration: `flips` (edges that appeared or
#'     vanished), `parcor_change` (largest change of a partial correlation)
#'     and `variance_change` (largest relative change of a residual
#'     variance); `converged`: whether the value ran its fixed rounds or
#'     settled, and no coordinate descent hit its sweep cap;
#'   * `n`, `names`, `weight`, the settings used, and `data` (the validated
#'     data, `NULL` for covariance input) for refits on subsamples; for
#'     covariance input, `cross_products` (the scaled cross-product matrix
#'     fitted), from which [zelvora_select()] refits the regressions.
#'
#'   A fit warns, naming the penalty values concerned, where a coordinate
#'   descent hit its sweep cap, or where an alternation with
#'   `max_outer_iter > 2` ended at its cap with networks that still differ in
#'   edges.
#' @seealso [zelvora_select()] to choose a penalty, [coef.zelvora()],
#'   [zelvora_adjacency()], [plot.zelvora()], [zelvora_simulate()].
#' @references
#' Dempster, A. P. (1972). Covariance selection. *Biometrics*, 28, 157--175.
#'
#' Dempster, A. P., Laird, N. M. and Rubin, D. B. (1977). Maximum likelihood
#' from incomplete data via the EM algorithm. *Journal of the Royal
#' Statistical Society B*, 39, 1--38.
#'
#' Hastie, T., Tibshirani, R. and Friedman, J. (2009). *The Elements of
#' Statistical Learning*, 2nd edition, section 17.3.1. Springer.
#'
#' Little, R. J. A. and Rubin, D. B. (2002). *Statistical Analysis with
#' Missing Data*, 2nd edition. Wiley.
#'
#' Städler, N. and Bühlmann, P. (2012). Missing values: sparse inverse
#' covariance estimation and an extension to sparse regression. *Statistics
#' and Computing*, 22, 219--235.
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
#'
#' # An ExpressionSet holds genes x samples; its genes become the variables
#' if (requireNamespace("Biobase", quietly = TRUE)) {
#'   eset <- Biobase::ExpressionSet(t(sim$x))
#'   fit_eset <- zelvora(eset, nlambda = 10)
#' }
zelvora <- function(x, nobs = NULL, weight = c("degree", "equal", "variance"),
                    lambda = NULL, nlambda = 30, lambda_min_ratio = NULL,
                    whole_path = FALSE, standardize = TRUE,
                    nonparanormal = c("none", "scores", "spearman"),
                    missing = c("fail", "pairwise", "em"), tol = 1e-6,
                    max_outer_iter = 2, max_cd_iter = 1000, assay = NULL,
                    feature_names = NULL) {
  x <- bioconductor_data(x, nobs, assay, feature_names)
  weight <- arg_choice(weight, "weight", c("degree", "equal", "variance"))
  nonparanormal <- arg_choice(nonparanormal, "nonparanormal", c("none", "scores", "spearman"))
  missing <- arg_choice(missing, "missing", c("fail", "pairwise", "em"))
  check_flag(standardize, "standardize")
  check_flag(whole_path, "whole_path")
  control <- fit_control(tol, max_outer_iter, max_cd_iter)
  input <- prepare_input(x, nobs, standardize, nonparanormal, missing)
  lambda_min_ratio <- lambda_min_ratio %||% default_min_ratio(input$n, nrow(input$C0))
  grid <- penalty_values(lambda, nlambda, lambda_min_ratio, input, weight, control)

  problem <- list(C0 = input$C0, n = input$n, weight = weight, control = control,
                  names = input$names)
  grid_work <- penalty_costs(grid, profile = input$profile)
  # A grid the user gives is fitted as given.
  early_stop <- !whole_path && is.null(lambda)
  rule <- if (early_stop) {
    stop_past_minimum("ebic", list(n = input$n, names = input$names), grid_work)
  } else {
    stop_at_value(length(grid))
  }
  path <- walk_down_grid(problem, grid, rule = rule, costs = grid_work)
  warn_fit_problems(path, input$n, control)
  settings <- list(weight = weight, standardize = standardize,
                   nonparanormal = nonparanormal, missing = missing,
                   control = control, lambda_min_ratio = lambda_min_ratio,
                   nlambda = length(grid))
  meta <- c(list(grid = grid, grid_work = grid_work, n = input$n, names = input$names),
            settings, list(data = input$data,
                           cross_products = if (is.null(input$data)) input$C0,
                           call = match.call()))
  new_zelvora_fit(path, meta, why = list(stop = "criterion", criterion = "ebic"))
}

# Warnings about the penalty values of a path whose fit broke down or is not
# what the settings ask for.
warn_fit_problems <- function(path, n, control) {
  warn_breakdown(path, n)
  warn_untrustworthy(path, control)
}

fit_control <- function(tol, max_outer_iter, max_cd_iter) {
  check_number(tol, "tol", lower = 0, open = TRUE)
  check_number(max_outer_iter, "max_outer_iter", lower = 1, upper = .Machine$integer.max, integer = TRUE)
  check_number(max_cd_iter, "max_cd_iter", lower = 1, upper = .Machine$integer.max, integer = TRUE)
  list(tol = tol, max_outer_iter = as.integer(max_outer_iter),
       max_cd_iter = as.integer(max_cd_iter))
}

penalty_values <- function(lambda, nlambda, lambda_min_ratio, input, weight, control) {
  if (!is.null(lambda)) {
    if (!is.numeric(lambda) || length(lambda) == 0 || any(!is.finite(lambda)) || any(lambda < 0)) {
      abort("`lambda` must be a vector of finite, non-negative penalty values.",
            class = "zelvora_error_input")
    }
    lambda <- sort(as.double(lambda), decreasing = TRUE)
    # Values this close are one value to coef() and friends (see matching_values()).
    repeated <- which(-diff(lambda) <= 1e-8 * lambda[-1])
    if (length(repeated)) {
      abort("`lambda` holds ", format(lambda[repeated[1]]), " more than once; give each ",
            "penalty value once.", class = "zelvora_error_input")
    }
    return(lambda)
  }
  check_number(nlambda, "nlambda", lower = 1, upper = 1e6, integer = TRUE)
  check_number(lambda_min_ratio, "lambda_min_ratio", lower = 0, upper = 1, open = TRUE)
  penalty_grid(input$C0, input$n, weight, nlambda, lambda_min_ratio, control)
}

default_min_ratio <- function(n, q) {
  min(0.1, max(1e-4, 0.5 * (q / n)^3, q / 2000))
}

check_flag <- function(value, arg) {
  if (!is.logical(value) || length(value) != 1 || is.na(value)) {
    abort("`", arg, "` must be TRUE or FALSE.", class = "zelvora_error_input")
  }
}
