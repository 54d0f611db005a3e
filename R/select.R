#' Select a network: extended BIC, BIC, stability (StARS) or a false discovery rate
#'
#' Chooses one network on the path of a [zelvora()] fit: by an extended BIC
#' of refitted regressions (the default), by BIC, by stability across
#' subsamples (StARS), or by a false discovery rate over the edge tests.
#'
#' * `"ebic"` (default): an extended BIC of every variable's regression on
#'   its partners, refitted by least squares, with a cost per partner that
#'   never lets chance edges through (see the section below).
#' * `"bic"`: the BIC of the fit's own residuals, `log(n)` per partner.
#' * `"stars"`: the densest network whose edges are stable across random
#'   subsamples of the data; needs the data, so not for fits to a
#'   covariance matrix.
#' * `"fdr"`: the pairs whose edge test in [zelvora_edges()] passes a false
#'   discovery rate `alpha` over all pairs.
#'
#' A default fit holds the grid of penalty values down to a little past the
#' extended BIC's minimum. A criterion that needs more of the grid fits
#' further values first (BIC until its own curve has clearly passed its
#' minimum, StARS until its instability crosses `threshold`), so that every
#' criterion chooses as it would on the whole grid; the selection then holds
#' the extended fit in `fit`, while the fit passed in stays as it was.
#' Penalty values where the fit broke down (see [zelvora()]) are never
#' chosen. A choice at an end of the grid, or of the empty network, comes
#' with a warning that says how to widen or refine the grid.
#'
#' The subsample refits run wherever the [future][future::plan] plan says, with
#' one parallel-safe random stream per subsample: the result is the same
#' under every plan and number of workers for a given `seed` (or, with
#' `seed = NULL`, a given state of the session's random numbers). As for the
#' fit, subsamples are grouped into futures of at least about half a second
#' of fitting (a smaller StARS run stays in the calling session), and an
#' interrupt stops the local workers busy with abandoned
#' ones. Progress is reported per subsample and wave of penalty values through
#' [progressr][progressr::with_progress].
#'
#' @section The criteria in full:
#' * `"ebic"`: at every penalty value each variable is regressed on its
#'   partners in the network, and the choice minimises
#'   `sum_j [n log(rss_j) + cost deg_j]` over the variables `j`, with `rss_j`
#'   the residual sum of squares of that refit and `deg_j` its number of
#'   partners. Each partner costs `log(n) + 2 gamma log(q)` with
#'   `gamma = 0.25`, but never less than a chance level: the cost `t` at
#'   which the number of the `P = q (q - 1) / 2` pairs of independent
#'   variables expected to pass, `m = P Pr(chi^2_1 > t)`, plus 4 standard
#'   deviations of that count, comes to an allowance `a` of chance edges
#'   (`m + 4 sqrt(m) = a`). The allowance starts at 1% of the pairs, a level
#'   of 13.3 at `q = 10`, 7.6 at `q = 100` and 7.0 at `q = 300`. If the
#'   network chosen at that level holds more edges, chance cannot explain
#'   them, and the allowance becomes their number: the cost falls towards
#'   `log(n) + 0.5 log(q)` as far as the data show edges beyond chance. On
#'   pure noise the network chosen at the first level keeps the allowance
#'   at 1%, so the choice there is the same as with that level alone.
#'   Penalty values where some variable has more than `n - 3` partners are
#'   not scored. The refits need the cross-products of the data, which a fit
#'   keeps for covariance input.
#' * `"bic"`: the penalty minimising `sum_j [n log(rss_j) + log(n) deg_j]`
#'   with the residual sums of squares of the fit itself, whose shrunken
#'   coefficients leave them larger. On data where the extended BIC's first
#'   chance level finds no edge at all, BIC takes that level as its cost
#'   too: with few variables `log(n)` alone lets pure noise through (one
#'   chance edge of the 45 pairs of 10 independent variables is 2% of them).
#' * `"stars"`: the stability approach to regularisation selection (Liu,
#'   Roeder and Wasserman, 2010). The path is refitted on `subsamples` random
#'   subsamples of `subsample_size` observations drawn without replacement,
#'   each with the penalty on its own correlation scale; the instability of
#'   a penalty value is the average over the pairs of `2 theta (1 - theta)`,
#'   where `theta` is the share of subsamples in which the pair is linked,
#'   made monotone by taking at each penalty the largest instability at that
#'   or any larger penalty. The choice is the smallest penalty, the densest
#'   network, whose instability stays at or below `threshold`. As the
#'   monotone instability only rises down the grid, the subsamples are
#'   refitted from the top down, in waves, until it crosses the threshold.
#'   If even the largest penalty is too unstable (small subsamples of few
#'   observations can disagree on the strongest edges), the choice falls
#'   back to the least unstable value with a warning that says so. The selection keeps
#'   in `stability` the share of subsamples linking each pair at the choice,
#'   which [zelvora_edges()] reports.
#' * `"fdr"`: the network of the pairs whose q-value in [zelvora_edges()]
#'   is below `alpha`, a false discovery rate over all pairs, with their
#'   refitted partial correlations. The tests are given the partners of the
#'   extended BIC's network, whose penalty the selection reports, or all
#'   other variables where [zelvora_edges()]'s default turns to the
#'   classical test. Where that network's partners miss much of what links
#'   the variables and there are at most `q + 2` observations, so that no
#'   classical test exists, the selection stops with an error of class
#'   `zelvora_error_missed_partners` instead of returning a network of
#'   associations that are not edges.
#'
#' @section Which criterion, and why the extended BIC is the default:
#' On simulated hub, scale-free, cluster and random networks the extended BIC
#' comes closer to the true network than BIC, StARS and the selections of
#' huge (glasso or neighbourhood selection with StARS, EBIC or RIC), and
#' close to the best network anywhere on the path, at a fraction of the time
#' of StARS, which refits the path on every subsample. Its chance level keeps
#' pure noise out: every criterion keeps at most 1% of the pairs of
#' independent variables, and BIC with few variables would otherwise link
#' chance pairs. With few variables the first chance level guards against any
#' chance edge, but real edges lower the cost to `log(n) + 0.5 log(q)`: on
#' `swiss` (6 variables) the extended BIC keeps 9 of the 15 pairs, where BIC
#' keeps 14. The vignette (`vignette("zelvora", package = "Zelvora")`) shows
#' the comparison.
#'
#' @param fit A fit from [zelvora()].
#' @param criterion `"ebic"` (default), `"bic"`, `"stars"` or `"fdr"`.
#' @param threshold Largest instability StARS accepts; by default 0.05 as in
#'   the original paper for up to 81 variables, and `4 / (q - 1)` beyond, so
#'   that the instability summed over the pairs stays below 2 per variable
#'   (the average over all pairs would otherwise admit ever more unstable
#'   edges as `q` grows).
#' @param subsamples Number of StARS subsamples.
#' @param subsample_size Observations per subsample; by default the smaller
#'   of `n / 2` and `10 * sqrt(n)` (rounded down). The usual `0.8 * n` for
#'   small `n` makes subsamples overlap so much that chance edges of pure
#'   noise look stable.
#' @param seed Seed of the subsampling, or `NULL` to draw it from the
#'   session's random number generator.
#' @param alpha For `criterion = "fdr"`: the false discovery rate, the
#'   level below which a pair's q-value makes it an edge.
#' @return An object of class `"zelvora_select"`: a list with `criterion`,
#'   the chosen `lambda` and its `index` on the grid, `network` (the sparse
#'   partial correlations at the choice), `curve` (a data frame with one row
#'   per penalty value the criterion scored, from the top of the grid:
#'   `lambda`, `edges` and the criterion value `score`: the extended BIC or
#'   BIC, or the monotone instability for StARS, with the raw instability in
#'   `instability`), the `partner_cost`, the cost per partner of the extended
#'   BIC or BIC (`NULL` for StARS), the `fit` (extended where the criterion
#'   needed more of the grid), `note`, the warning text when the choice
#'   needs attention (otherwise `NULL`), and for StARS `stability`, the share
#'   of subsamples linking each pair at the choice (`index`, the pair's
#'   linear index in the upper triangle counted from 0, and `share`). For
#'   `"fdr"`, `network` holds the pairs with q-values below `alpha`, with
#'   `alpha`, the test used (`method`, `"neighbourhood"` or `"classical"`),
#'   `missed_partners` (see [zelvora_edges()]) and the rest from the
#'   extended BIC's selection that guided the tests.
#' @references Liu, H., Roeder, K. and Wasserman, L. (2010). Stability
#'   approach to regularization selection (StARS) for high dimensional
#'   graphical models. *Advances in Neural Information Processing Systems* 23.
#' @export
#' @examples
#' sim <- zelvora_simulate(n = 200, q = 30, graph = "hub", seed = 6)
#' fit <- zelvora(sim$x, nlambda = 15)
#' chosen <- zelvora_select(fit)
#' chosen
#' zelvora_score(chosen, sim)
#' zelvora_score(zelvora_select(fit, "bic"), sim)
#' \donttest{
#' stable <- zelvora_select(fit, "stars", subsamples = 10, seed = 1)
#' plot(stable)
#' }
zelvora_select <- function(fit, criterion = c("ebic", "bic", "stars", "fdr"), threshold = NULL,
                           subsamples = 20, subsample_size = NULL, seed = NULL,
                           alpha = 0.1) {
  validate_fit(fit, "fit")
  criterion <- arg_choice(criterion, "criterion", criteria)
  if (criterion == "fdr") return(fdr_selection(fit, alpha))
  partner_cost <- NULL
  stability <- NULL
  if (all(fit$broken)) {
    abort("The fit broke down at every penalty value, so there is nothing to ",
          "select from. Refit with larger penalties (see the fit's warning).")
  }
  if (criterion == "stars") {
    threshold <- threshold %||% default_threshold(length(fit$names))
    stars <- stars_curve(fit, threshold, subsamples, subsample_size, seed)
    fit <- stars$fit
    curve <- stars$curve
    stable <- which(curve$score <= threshold)
    index <- if (length(stable)) max(stable) else which.min(curve$instability)
    stability <- edge_shares(stars$counts[[index]], subsamples)
  } else {
    fit <- extend_fit(fit, criterion)
    curves <- information_curve(fit, criterion)
    if (all(is.na(curves$curve$score))) abort_saturated(fit$n)
    curve <- curves$curve
    partner_cost <- curves$cost
    index <- which.min(curve$score)
  }
  note <- if (criterion == "stars" && curve$score[index] > threshold) {
    unstable_note(fit, curve, threshold, index, subsample_size %||% default_subsample_size(fit$n))
  } else {
    selection_note(fit, criterion, index)
  }
  if (!is.null(note)) warn(note)
  structure(list(criterion = criterion, lambda = fit$lambda[index], index = index,
                 network = fit$parcor[[index]], curve = curve, threshold = threshold,
                 partner_cost = partner_cost, fit = fit, note = note,
                 stability = stability),
            class = "zelvora_select")
}

criteria <- c("ebic", "bic", "stars", "fdr")

criterion_name <- function(criterion) {
  c(bic = "BIC", ebic = "extended BIC", stars = "StARS",
    fdr = "false discovery rate")[[criterion]]
}

# The network of the pairs whose q-value (over all pairs, see
# zelvora_edges()) is below `alpha`, with their refitted partial
# correlations; the extended BIC's network guides the inference and gives
# the selection its penalty value.
fdr_selection <- function(fit, alpha) {
  check_number(alpha, "alpha", lower = 0, upper = 1, open = TRUE)
  guide <- zelvora_select(fit, "ebic")
  fit <- guide$fit
  C0 <- inference_cross_products(fit)
  method <- inference_method("auto", fit$n, ncol(C0))
  found <- edge_inference(C0, fit$n, guide$network, NULL, 0.95, method, q_below = alpha,
                          refuse = TRUE)
  network <- Matrix::sparseMatrix(i = c(found$i, seq_along(fit$names)),
                                  j = c(found$j, seq_along(fit$names)),
                                  x = c(found$debiased, rep(1, length(fit$names))),
                                  dims = rep(length(fit$names), 2), symmetric = TRUE,
                                  dimnames = list(fit$names, fit$names))
  guide$criterion <- "fdr"
  guide$alpha <- alpha
  guide$network <- network
  guide$guide_edges <- fit$edges[guide$index]
  guide$method <- attr(found, "method")
  guide$missed_partners <- attr(found, "missed_partners")
  guide
}

abort_saturated <- function(n) {
  abort("At every penalty value some variable has more than n - 3 = ", n - 3,
        " partners, too many for its refitted regression to keep residual degrees ",
        "of freedom, so the extended BIC has nothing to choose from. Refit with ",
        "larger penalties, or use `criterion = \"bic\"`.")
}

# StARS with no penalty value stable enough: the subsamples disagree even
# at the top of the grid (as on `swiss`, 47 observations in subsamples of
# 23), and the choice falls back to the value of least instability there.
unstable_note <- function(fit, curve, threshold, index, size) {
  paste0("No penalty value of the grid is stable enough for StARS: already at the ",
         "largest penalty (lambda = ", format_lambda(fit$lambda[1]), ") the networks of ",
         "subsamples of ", size, " observations have instability ",
         format(signif(curve$instability[1], 3)), ", above the threshold ",
         format(signif(threshold, 3)), ". The choice falls back to the least unstable ",
         "value, lambda = ", format_lambda(fit$lambda[index]), " (", fit$edges[index],
         " edges). Use the default `criterion = \"ebic\"`, or raise `threshold` or ",
         "`subsample_size`.")
}

selection_note <- function(fit, criterion, index) {
  L <- length(fit$grid)
  name <- criterion_name(criterion)
  if (fit$edges[index] == 0) {
    return(paste0("The ", name, " choice is the empty network (lambda = ",
                  format_lambda(fit$lambda[index]), "). ",
                  if (criterion == "stars") "Every denser network on the grid is too unstable. " else "",
                  "Refine the grid near its top with a larger `nlambda`",
                  if (criterion == "stars") ", or raise `threshold`" else "",
                  ", or check that the variables are related at all."))
  }
  if (index == L && !network_settled_at_end(fit)) {
    return(paste0("The ", name, " choice is the smallest penalty of the grid (lambda = ",
                  format_lambda(fit$lambda[index]), "); a better one may lie below it. ",
                  "Refit with a smaller `lambda_min_ratio` (now ",
                  format(fit$lambda_min_ratio), ") to extend the grid."))
  }
  if (index == 1) {
    return(paste0("The ", name, " choice is the largest penalty of the grid (lambda = ",
                  format_lambda(fit$lambda[index]), "). Refit with a larger `nlambda` ",
                  "to refine the grid near its top."))
  }
  NULL
}

# Whether the two smallest penalties give the same network: a criterion that
# still falls there only trades shrinkage of the same edges, and a deeper
# grid would not change the network chosen (as on `swiss`, whose BIC falls
# by 0.005 over the last penalties, all with the same 14 edges).
network_settled_at_end <- function(fit) {
  L <- length(fit$lambda)
  L > 1 && identical(sort(network_edges(fit$parcor[[L]])),
                     sort(network_edges(fit$parcor[[L - 1]])))
}
