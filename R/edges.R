#' Which edges to trust: an edge table with p-values, intervals and q-values
#'
#' One row per pair of variables, in the column names of broom: the fitted
#' partial correlation, a refitted (de-biased) estimate of it with a
#' confidence interval, a p-value for "no edge", a q-value that controls the
#' false discovery rate over all `q (q - 1) / 2` pairs, and, where
#' subsamples were fitted, how often the edge was selected on them.
#'
#' @section The inference:
#' The penalty shrinks every partial correlation of a fitted network towards
#' zero, so the fitted values are biased, and a zero does not say how sure the
#' fit is of it. The table therefore re-estimates each pair from the data
#' with the network as a guide. The network gives each variable its partners;
#' for a pair (i, j) the estimate (`debiased`) is the partial correlation of i
#' and j given `S`, the partners of either (neither i nor j included). When
#' `S` holds the pair's true partners this is the partial correlation given
#' all other variables, without the penalty's bias; and i and j are
#' independent given `S` as soon as it holds the true partners of one of the
#' two. Given `S` the estimate is an ordinary partial correlation with
#' `df = n - 1 - |S|` residual degrees of freedom: the p-value is its exact
#' t-test (`statistic` on `df - 1` degrees of freedom), and the interval is
#' Fisher's, `tanh(atanh(r) +/- z / sqrt(df - 2))`. This is the estimator of
#' Ren et al. (2015) with least-squares refits on the fitted neighbourhoods
#' in place of their scaled lasso.
#'
#' All pairs enter the q-values (Benjamini and Hochberg, 1995), also when
#' only the selected edges are returned. To reach every pair at any size,
#' each is first screened by the correlation of the residuals of the two
#' variables' regressions on their own partners (as Liu, 2013, tests
#' nodewise residuals), formed for all pairs at once in column blocks, with
#' degrees of freedom from the expected overlap of the two regressions. The
#' selected pairs, those of `pairs` and every pair whose screening p-value is
#' below `min(0.1, 20 / (q - 1))` get the partial correlation given `S`;
#' the others keep the screening values, which agree with it when the two
#' variables have the same partners. p-values above 0.1 enter the q-values in
#' bins of width `1e-4`, taken at their upper end, which can only raise a
#' q-value.
#'
#' With at least ten observations per variable (`method = "auto"`), the
#' classical exact test is used instead: every pair's partial correlation
#' given all other variables, with `n - q + 1` residual degrees of freedom,
#' which loses at most a tenth of them and needs no network.
#'
#' The inference is Gaussian and treats the network as given: it holds to the
#' extent that the network's neighbourhoods contain the true ones. The
#' benchmark `bench/edge_inference.R` of the package's sources checks it on
#' simulated hub, scale-free, band and random networks.
#'
#' @param x A selection from [zelvora_select()], or a fit from [zelvora()]
#'   with `lambda`.
#' @param lambda For a fit: the penalty value whose network guides the
#'   inference and whose edges are the rows, one of `x$lambda`.
#' @param pairs `"selected"` (default): the edges of the network, strongest
#'   first; `"all"`: every pair, `q (q - 1) / 2` rows of about 100 bytes each
#'   (45,000 rows at q = 300, 5 million at q = 3162), edges first, then by
#'   p-value.
#' @param level Confidence level of the intervals.
#' @param method `"auto"` (default), `"neighbourhood"` (the partial
#'   correlation given the partners of the pair) or `"classical"` (given all
#'   other variables; needs `n > q + 2`).
#' @param stability Add the share of subsamples in which each edge was
#'   selected at the chosen penalty? A StARS selection has it from its own
#'   subsamples (and shows it by default); otherwise `TRUE` refits
#'   `subsamples` subsamples at the chosen penalty only, under the user's
#'   [future][future::plan] plan, reproducibly by `seed`.
#' @param subsamples,subsample_size,seed The subsamples for `stability`, as
#'   in [zelvora_select()].
#' @return A data frame with one row per pair: `from`, `to` (variable names),
#'   `estimate` (the fitted partial correlation at the penalty, 0 for pairs
#'   without an edge), `debiased` (the refitted estimate), `df` (its residual
#'   degrees of freedom), `statistic`, `p.value`, `q.value`, `conf.low`,
#'   `conf.high`, and `stability` when subsamples exist.
#' @references
#' Benjamini, Y. and Hochberg, Y. (1995). Controlling the false discovery
#' rate: a practical and powerful approach to multiple testing. *Journal of
#' the Royal Statistical Society B* 57, 289-300.
#'
#' Liu, W. (2013). Gaussian graphical model estimation with false discovery
#' rate control. *Annals of Statistics* 41, 2948-2978.
#'
#' Ren, Z., Sun, T., Zhang, C.-H. and Zhou, H. H. (2015). Asymptotic
#' normality and optimalities in estimation of large Gaussian graphical
#' models. *Annals of Statistics* 43, 991-1026.
#'
#' Jankova, J. and van de Geer, S. (2015). Confidence intervals for
#' high-dimensional inverse covariance estimation. *Electronic Journal of
#' Statistics* 9, 1205-1229.
#' @seealso [zelvora_select()] with `criterion = "fdr"` for the network of
#'   the pairs with small q-values.
#' @export
#' @examples
#' sim <- zelvora_simulate(n = 200, q = 30, graph = "hub", seed = 3)
#' chosen <- zelvora_select(zelvora(sim$x))
#' head(zelvora_edges(chosen))
zelvora_edges <- function(x, lambda = NULL, pairs = c("selected", "all"), level = 0.95,
                          method = c("auto", "neighbourhood", "classical"),
                          stability = NULL, subsamples = 20, subsample_size = NULL,
                          seed = NULL) {
  pairs <- arg_choice(pairs, "pairs", c("selected", "all"))
  method <- arg_choice(method, "method", c("auto", "neighbourhood", "classical"))
  check_number(level, "level", lower = 0, upper = 1, open = TRUE)
  fit <- as_fit(x)
  lambda <- lambda %||% selected_lambda(x)
  index <- penalty_index(fit, lambda)
  check_not_broken(fit, index)
  fitted <- fit$parcor[[index]]
  shown <- if (inherits(x, "zelvora_select")) x$network else fitted
  C0 <- inference_cross_products(fit)
  q <- ncol(C0)
  method <- inference_method(method, fit$n, q)
  rows <- if (pairs == "selected") selected_pairs(shown)
  table <- if (method == "classical") {
    classical_inference(C0, fit$n, rows, level)
  } else {
    pair_inference(C0, fit$n, fitted, rows, level)
  }
  share <- edge_stability(x, fit, index, table, stability, subsamples, subsample_size, seed)
  table <- cbind(from = fit$names[table$i], to = fit$names[table$j],
                 estimate = as.numeric(fitted[cbind(table$i, table$j)]),
                 table[setdiff(names(table), c("i", "j"))])
  if (!is.null(share)) table$stability <- share
  table <- table[order(table$estimate == 0, -abs(table$estimate), table$p.value), ]
  rownames(table) <- NULL
  table
}

# The pairs i < j of a network's edges, as a two-column matrix.
selected_pairs <- function(network) {
  index <- network_edges(network)
  q <- nrow(network)
  cbind(index %% q + 1, index %/% q + 1)
}

inference_method <- function(method, n, q) {
  if (method == "auto") return(if (n >= 10 * q) "classical" else "neighbourhood")
  if (method == "classical" && n <= q + 2) {
    abort("`method = \"classical\"` needs more than q + 2 = ", q + 2, " observations; ",
          "there are ", n, ". Use `method = \"neighbourhood\"`.")
  }
  method
}

# The cross-products the fit was fitted to (recomputed from the data, or
# kept for covariance input, which carries its `nobs`): the inference
# needs nothing else.
inference_cross_products <- function(fit) {
  if (fit$nonparanormal != "none" || identical(fit$missing, "pairwise")) {
    warn("The fit is to rank-based or pairwise cross-products: the p-values and ",
         "intervals treat them as the covariance of Gaussian data, which they ",
         "only approximate.")
  }
  fit_cross_products(fit)
}

# The share of subsamples selecting each pair of `table`: a StARS
# selection's own, or refitted at the chosen penalty on request.
edge_stability <- function(x, fit, index, table, stability, subsamples, subsample_size, seed) {
  own <- inherits(x, "zelvora_select") && !is.null(x$stability) && index == x$index
  if (!is.null(stability)) check_flag(stability, "stability")
  if (isFALSE(stability) || (is.null(stability) && !own)) return(NULL)
  if (own) {
    shares <- x$stability
  } else {
    shares <- subsample_stability(fit, fit$lambda[index], subsamples, subsample_size, seed)
  }
  q <- length(fit$names)
  key <- (table$i - 1) + q * (table$j - 1)
  share <- shares$share[match(key, shares$index)]
  replace(share, is.na(share), 0)
}
