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
#' zero, so the fitted values are biased, and a zero does not say how sure
#' the fit is of it. The table therefore goes back to the data with the
#' network as a guide: the network gives each variable its partners, and
#' every figure of a row is an ordinary partial correlation of the pair given
#' a set `S` of other variables, with `n - 1 - |S|` residual degrees of
#' freedom, whose t-test is exact and whose Fisher transform has variance
#' `1 / (n - 3 - |S|)`.
#'
#' * The test of "no edge" (`statistic`, on `df` degrees of freedom, and
#'   `p.value`) is given the partners of one of the two variables, the one
#'   with fewer (the other left out). Two variables without an edge are
#'   independent given the partners of either (the local Markov property),
#'   so the test holds as far as the network's partners contain the true
#'   ones, and it conditions on few variables, which keeps the effect large
#'   (the leaves of a hub are tested given the hub). It is formed for all
#'   `q (q - 1) / 2` pairs, in column blocks from each variable's
#'   least-squares regression on its partners.
#' * `q.value` is Benjamini and Hochberg's (1995) over all pairs, also when
#'   only the selected edges are returned; p-values above 0.1 enter it in
#'   bins of width `1e-4` taken at their upper end, which can only raise a
#'   q-value (a table of all pairs uses them exactly).
#' * The estimate (`debiased`) and its interval (`conf.low`, `conf.high`,
#'   Fisher's `tanh(atanh(r) +/- z / sqrt(n - 3 - |S|))`) are given `S`, the
#'   partners of either variable. When `S` holds the pair's true partners
#'   this is the partial correlation given all other variables, without the
#'   penalty's bias: the regression on the neighbourhoods of the pair of Ren
#'   et al. (2015), with least-squares refits in place of their scaled lasso.
#'   The interval is for the partial correlation given all others, the test
#'   for an edge, so a strong test can come with an interval that reaches
#'   zero: an edge whose partial correlation given everything else is small.
#'   In a table of all pairs, the pairs without an edge whose p-value is
#'   above `min(0.1, 20 / (q - 1))` take instead the correlation of the
#'   residuals of the two variables' regressions on their own partners (as
#'   Liu, 2013, tests nodewise residuals), formed in the same blocks, with
#'   degrees of freedom from the overlap of the two regressions.
#'
#' With at least ten observations per variable (`method = "auto"`), the
#' classical exact test and interval are used instead: every pair's partial
#' correlation given all other variables, with `n - q + 1` residual degrees
#' of freedom, which loses at most a tenth of them and needs no network.
#' With fewer, the default also turns to it when the network's partners miss
#' much of what links the variables (see below) and there are more than
#' `q + 2` observations. The table's attribute `"method"` says which test
#' it used.
#'
#' The inference is Gaussian and treats the network as given. On simulated
#' hub, scale-free, band and random networks (100 variables with 100 and 400
#' observations, 300 with 150 and 600, 1000 with 300; 16 draws per graph
#' and size, 6 at 1000 variables), the p-values of pairs without an edge
#' rejected at 5 % in 4.9 to 5.4 % of cases, and the 95 % intervals covered
#' 95 % of all pairs and 94 to 95 % of the true edges in every setting.
#'
#' The network of q-values below 0.1 held on average 8.2 to 10.5 % false
#' edges in 15 of the 20 settings. Benjamini-Hochberg's procedure at 0.1
#' leaves no margin: tests given the true partners held 7 to 10.7 %, and
#' 10.0 % or more in 12 settings. It held more in two regimes, where the table
#' warns:
#' * with 100 observations, 10.9 to 11.9 % on hub, band and random graphs:
#'   the network misses true partners of weakly linked variables, and tests
#'   given it pass some pairs linked only through those (tests given the
#'   true partners held 9.1 to 10.4 %). The table warns below 150
#'   observations; at 150 these graphs held 9.7 to 10.2 %.
#' * on scale-free graphs with 150 and 300 observations (of 300 and 1000
#'   variables), 11.9 and 13.1 %: their hubs have many weak edges, the
#'   network is mostly chance edges, and the pairs with q-values below 0.1
#'   numbered only 8 to 14 % of its edges (at least 36 % in every other
#'   setting). The table warns where fewer pairs pass than a fifth of the
#'   network's edges.
#'
#' Tests that need less of the network do not help: the larger p-value of
#' the tests given each variable's partners rejects only 1.2 to 3.4 % of
#' pairs without an edge at 5 %, and both it and the test given the
#' partners of either lose most edges of hubs (power 0.02 to 0.28 where
#' this test has 0.78 to 1 with at most 300 observations), whose partial
#' correlations given the hub's other partners are small.
#'
#' The power of the network of q-values below 0.1 (true edges found)
#' matched or exceeded that of GeneNet, huge.inference and SILGGM on hub and
#' scale-free graphs (0.78 against 0.22 on hubs of 100 variables and 100
#' observations), but not GeneNet's on random graphs of 300 and 1000
#' variables with 150 and 300 observations (0.31 and 0.69 against 0.34 and
#' 0.79, at about the same false discovery proportion; tests given the
#' true partners reach 0.33 and 0.73, so the gap lies in testing given one
#' variable's partners rather than all other variables, not in the
#' network), nor on band graphs with at most 150 observations (0.93 and
#' 0.98 against 0.97 and 1.00, where GeneNet's networks held 13 and 28 %
#' false edges). These figures come from the calibration benchmarks of the
#' package's source repository.
#'
#' On real data the network's partners may miss much of what links the
#' variables, as when common factors drive them all (stock returns, gene
#' expression), and tests given them then find associations that are not
#' edges: on the daily returns of `huge::stockdata` (1257 days, 452 stocks),
#' 48,386 pairs outside the extended BIC network of 1950 edges had q-values
#' below 0.1, where the classical test finds 459 edges in all. The sign is
#' more pairs outside the network with q-values below 0.1 than the network
#' has edges (or than there are variables), which never happened on the
#' simulated networks above. The default then uses the classical test if
#' there are more than `q + 2` observations, with a message (and records
#' the count in the attribute `"missed_partners"`); otherwise the table
#' warns not to trust its p-values, and `zelvora_select(fit, "fdr")` stops
#' with an error of class `zelvora_error_missed_partners` rather than
#' return a network of such associations (the 1000 most variable genes of
#' `ALL`, 128 samples: 57,319 such pairs).
#'
#' Cost: the table of the selected edges took 0.43 to 0.49 s at 1000
#' variables, less than the default fit and selection (0.61 to 0.93 s), and
#' 22 to 33 s at 10,000 variables and 200 observations, where the default
#' fit took 37 to 49 s, within the fit's memory (3.6 against 4.4 GB; it
#' holds the cross-products and a few blocks of 2^22 entries). All pairs
#' (`pairs = "all"`) add a refit per pair with a small p-value and about
#' 100 bytes per row: 1.5 s for the 500,000 pairs of 1000 variables.
#'
#' @param x A selection from [zelvora_select()], or a fit from [zelvora()]
#'   with `lambda`.
#' @param lambda For a fit: the penalty value whose network guides the
#'   inference and whose edges are the rows, one of `x$lambda`.
#' @param pairs `"selected"` (default): the edges of the selection,
#'   strongest first; `"all"`: every pair, `q (q - 1) / 2` rows (45,000 at
#'   q = 300, 500,000 at q = 1000), the edges first, then by p-value.
#' @param level Confidence level of the intervals.
#' @param method `"auto"` (default: `"classical"` from ten observations
#'   per variable, or from `q + 3` where the network misses partners, as
#'   described above; otherwise `"neighbourhood"`), `"neighbourhood"`
#'   (given the network's partners) or `"classical"` (given all other
#'   variables; needs `n > q + 2`).
#' @param stability Add the share of subsamples in which each edge was
#'   selected at the chosen penalty? A StARS selection has it from its own
#'   subsamples (and shows it by default); otherwise `TRUE` refits
#'   `subsamples` subsamples at the chosen penalty only, under the user's
#'   [future][future::plan] plan, reproducibly by `seed`.
#' @param subsamples,subsample_size,seed The subsamples for `stability`, as
#'   in [zelvora_select()].
#' @return A data frame with one row per pair: `from`, `to` (variable names),
#'   `estimate` (the fitted partial correlation at the penalty, 0 for pairs
#'   without an edge), `debiased` (the refitted estimate) with `conf.low`
#'   and `conf.high`, the test's `df`, `statistic` (t) and `p.value`,
#'   `q.value`, and `stability` when subsamples exist. Its attribute
#'   `"method"` is the test used (`"neighbourhood"` or `"classical"`), and
#'   `"missed_partners"`, where the network missed partners, the count of
#'   pairs outside it with q-values below 0.1 (`outside`) and its `edges`.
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
  shown <- network_at(x, fit$lambda[index])
  C0 <- inference_cross_products(fit)
  q <- ncol(C0)
  method <- inference_method(method, fit$n, q)
  rows <- if (pairs == "selected") selected_pairs(shown)
  table <- edge_inference(C0, fit$n, fitted, rows, level, method)
  used <- attr(table, "method")
  missed <- attr(table, "missed_partners")
  share <- edge_stability(x, fit, index, table, stability, subsamples, subsample_size, seed)
  table <- cbind(from = fit$names[table$i], to = fit$names[table$j],
                 estimate = as.numeric(fitted[cbind(table$i, table$j)]),
                 table[setdiff(names(table), c("i", "j"))])
  if (!is.null(share)) table$stability <- share
  table <- table[order(table$estimate == 0, -abs(table$estimate), table$p.value), ]
  rownames(table) <- NULL
  attr(table, "method") <- used
  attr(table, "missed_partners") <- missed
  table
}

# The pairs i < j of a network's edges, as a two-column matrix.
selected_pairs <- function(network) {
  index <- network_edges(network)
  q <- nrow(network)
  cbind(index %% q + 1, index %/% q + 1)
}

inference_method <- function(method, n, q) {
  if (method == "auto" && n >= 10 * q) return("classical")
  if (method == "classical" && n <= q + 2) {
    abort("`method = \"classical\"` needs more than q + 2 = ", q + 2, " observations; ",
          "there are ", n, ". Use `method = \"neighbourhood\"`.", class = "zelvora_error_input")
  }
  method
}

# The cross-products the fit was fitted to (recomputed from the data, or
# kept for covariance input, which carries its `nobs`): the inference
# needs nothing else.
inference_cross_products <- function(fit) {
  if (fit$nonparanormal != "none" || (!is.null(fit$data) && anyNA(fit$data))) {
    warn("The fit is to rank-based cross-products or to an estimate from data with ",
         "missing values: the p-values and intervals treat it as the covariance of ",
         "complete Gaussian data, which it only approximates.")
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
