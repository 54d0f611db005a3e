#' Select a penalty value: extended BIC, BIC or stability (StARS)
#'
#' Chooses one network on the path of a [zelvora()] fit.
#'
#' A default fit holds the grid of penalty values down to a little past the
#' extended BIC's minimum. A criterion that needs more of the grid fits
#' further values first (BIC until its own curve has clearly passed its
#' minimum, StARS until its instability crosses `threshold`), so that every
#' criterion chooses as it would on the whole grid; the selection then holds
#' the extended fit in `fit`, while the fit passed in stays as it was.
#'
#' * `"ebic"` (default): an extended BIC of the variables' regressions,
#'   refitted by least squares. At every penalty value each variable is
#'   regressed on its partners in the network, and the choice minimises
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
#'   not scored.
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
#'   Needs the data, so not for fits to a covariance matrix.
#'
#' @section Which criterion, and why the extended BIC is the default:
#' `bench/selection.R` scores the choices against the truth on hub,
#' scale-free, cluster and random graphs from `huge::huge.generator()` (five
#' draws each, seeds 1 to 5; fits with `max_outer_iter = 2`). Mean F1 of our
#' three criteria, the best of huge's glasso or mb with StARS, EBIC or RIC,
#' and the best F1 anywhere on our path:
#'
#' | setting | extended BIC | BIC | StARS | best of huge | best on path |
#' |---|---|---|---|---|---|
#' | q = 100, n = 100 | 0.556 | 0.452 | 0.490 | 0.535 (mb + StARS) | 0.591 |
#' | q = 100, n = 400 | 0.911 | 0.821 | 0.901 | 0.897 (mb + RIC) | 0.928 |
#' | q = 300, n = 150 | 0.566 | 0.490 | 0.454 | 0.385 (mb + StARS) | 0.588 |
#'
#' The extended BIC is the default: it is the best of our criteria in every
#' setting, beats every peer selection in all three, stays within 0.035 of
#' the best network on the path, and takes 0.2 to 1.5 s with the fit, where
#' StARS refits the path 20 times (3 to 28 s here, against 25 to 160 s for
#' huge's StARS). At `q = n = 100` it chooses 0.70 times the true edges,
#' with precision 0.69. There the cost's first chance level (7.6 per
#' partner, against 6.9 for `log(n) + 0.5 log(q)`) alone chose 0.59 times
#' the true edges (F1 0.534), and the weaker cost alone reached 0.56 but let
#' pure noise of 30 to 50 variables keep up to 3.5% of its pairs; lowering
#' the level only as far as the edges found at it call for keeps the choice
#' on noise as it was. On fresh draws (seeds 6 to 10), the extended BIC
#' scored 0.538, 0.916 and 0.558 in the three settings, against 0.527
#' (mb + StARS), 0.889 (mb + RIC) and 0.381 (glasso + StARS) for the best of
#' huge and 0.586, 0.926 and 0.580 on our path.
#'
#' On pure noise (`bench/noise.R`: n from 50 to 1000, q from 10 to 200,
#' three seeds) every criterion keeps at most 1% of the pairs. The extended
#' BIC uses more of that room from `q = 100` (up to 42 chance edges of 4,950
#' pairs, and 146 of 19,900 at `q = 200`) than BIC or StARS (at most 18),
#' and never left its first chance level there. With few variables that level is a guard against any
#' chance edge, but real edges lower it to `log(n) + 0.5 log(q)`: on `swiss`
#' (6 variables) the extended BIC keeps 9 of the 15 pairs, where BIC keeps
#' 14 and the first level alone kept 5. Its refits need the cross-products
#' of the data, which a fit keeps for covariance input.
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
#' Penalty values where the fit broke down (see [zelvora()]) are never chosen.
#'
#' A choice at an end of the grid, or of the empty network, comes with a
#' warning that says how to widen or refine the grid.
#'
#' @param fit A fit from [zelvora()].
#' @param criterion `"ebic"` (default), `"bic"` or `"stars"`.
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
#' @return An object of class `"zelvora_select"`: a list with `criterion`,
#'   the chosen `lambda` and its `index` on the grid, `network` (the sparse
#'   partial correlations at the choice), `curve` (a data frame with one row
#'   per penalty value the criterion scored, from the top of the grid:
#'   `lambda`, `edges` and the criterion value `score`: the extended BIC or
#'   BIC, or the monotone instability for StARS, with the raw instability in
#'   `instability`), the `partner_cost`, the cost per partner of the extended
#'   BIC or BIC (`NULL` for StARS), the `fit` (extended where the criterion
#'   needed more of the grid), and `note`, the warning text when the choice
#'   needs attention (otherwise `NULL`).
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
zelvora_select <- function(fit, criterion = c("ebic", "bic", "stars"), threshold = NULL,
                           subsamples = 20, subsample_size = NULL, seed = NULL) {
  if (!inherits(fit, "zelvora")) abort("`fit` must be a fit from `zelvora()`.")
  criterion <- arg_choice(criterion, "criterion", criteria)
  partner_cost <- NULL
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
    index <- if (length(stable)) max(stable) else which(!fit$broken)[1]
  } else {
    fit <- extend_fit(fit, criterion)
    curves <- information_curve(fit, criterion)
    if (all(is.na(curves$curve$score))) abort_saturated(fit$n)
    curve <- curves$curve
    partner_cost <- curves$cost
    index <- which.min(curve$score)
  }
  note <- selection_note(fit, criterion, index)
  if (!is.null(note)) warn(note)
  structure(list(criterion = criterion, lambda = fit$lambda[index], index = index,
                 network = fit$parcor[[index]], curve = curve, threshold = threshold,
                 partner_cost = partner_cost, fit = fit, note = note),
            class = "zelvora_select")
}

criteria <- c("ebic", "bic", "stars")

criterion_name <- function(criterion) {
  c(bic = "BIC", ebic = "extended BIC", stars = "StARS")[[criterion]]
}

abort_saturated <- function(n) {
  abort("At every penalty value some variable has more than n - 3 = ", n - 3,
        " partners, too many for its refitted regression to keep residual degrees ",
        "of freedom, so the extended BIC has nothing to choose from. Refit with ",
        "larger penalties, or use `criterion = \"bic\"`.")
}

# The StARS curve, from the top of the grid down to the first value whose
# instability exceeds `threshold` (no value below it can be chosen, as the
# curve only rises), with the fit extended to cover it: list(curve, fit).
stars_curve <- function(fit, threshold, subsamples, subsample_size, seed) {
  if (is.null(fit$data)) {
    abort("StARS refits the path on subsamples of the data, but `fit` was ",
          "fitted to a covariance matrix. Fit the data with `zelvora(x)`, or use ",
          "the default `criterion = \"ebic\"`.")
  }
  n <- nrow(fit$data)
  check_number(threshold, "threshold", lower = 0, upper = 0.5)
  check_number(subsamples, "subsamples", lower = 2, upper = 1e6, integer = TRUE)
  subsample_size <- subsample_size %||% default_subsample_size(n)
  check_number(subsample_size, "subsample_size", lower = 2, upper = n - 1, integer = TRUE)
  check_seed(seed)
  walk <- stars_walk(fit, threshold, subsamples, subsample_size, seed)
  fit <- walk$fit
  scores <- stars_scores(walk$counts, fit, subsamples)
  evaluated <- seq_along(walk$counts)
  list(curve = data.frame(lambda = fit$lambda[evaluated], edges = fit$edges[evaluated],
                          score = scores$score, instability = scores$instability),
       fit = fit)
}

# The instability of every penalty value with edge counts `counts` (one
# vector per value: how often each linked pair was linked), and its running
# maximum from the top of the grid, the monotone curve StARS chooses on.
# Penalty values where the fit broke down have no network to be stable.
stars_scores <- function(counts, fit, subsamples) {
  pairs <- choose(length(fit$names), 2)
  instability <- vapply(counts, function(k) {
    theta <- k / subsamples
    sum(2 * theta * (1 - theta)) / pairs
  }, numeric(1))
  broken <- fit$broken[seq_along(counts)] %in% TRUE
  instability[broken] <- NA
  score <- cummax(replace(instability, broken, 0))
  score[broken] <- NA
  list(instability = instability, score = score)
}

# At most half the observations: subsamples of 0.8 n (the usual rule below
# n = 144) overlap so much that their networks agree on noise, and StARS
# then passed 25 to 30 chance edges among 50 independent variables at n = 50
# to 100; at half they came out empty or nearly so.
# The instability is an average over all q (q - 1) / 2 pairs, while a sparse
# network has some q edges, so a fixed threshold lets the number of unstable
# edges grow with q: 0.05 chose 3 to 4 times the true edges at q = 300. At
# most 4 / (q - 1) bounds the instability summed over the pairs by 2 per
# variable.
default_threshold <- function(q) min(0.05, 4 / (q - 1))

default_subsample_size <- function(n) {
  floor(min(n / 2, 10 * sqrt(n)))
}

# Refits of the grid on subsamples, wave by wave from the top, down to the
# first value whose monotone instability exceeds `threshold`, or to the end
# of the grid; the fit is extended to cover every value the curve shows, as
# the curve shows their edges and skips values where the fit broke down.
# list(counts, fit), where counts[[l]] says how often each pair linked at
# value l (by its linear index in the upper triangle) was linked; pairs
# never linked are left out, as they add nothing to the instability.
stars_walk <- function(fit, threshold, subsamples, subsample_size, seed) {
  # One integer seed, drawn from the session's generator unless given, makes
  # the parallel-safe streams; the session's generator is left as it was
  # after that draw (the parallel streams would otherwise change its kind).
  seed <- seed %||% sample.int(.Machine$integer.max, 1)
  withr::local_preserve_seed()
  local_rng_kind()
  seeds <- seed_streams(seed, subsamples)
  settings <- fit[c("data", "standardize", "nonparanormal", "weight", "control")]
  costs <- fit$grid_work
  progress <- progressr::progressor(steps = subsamples * length(fit$grid))
  on.exit(progress(type = "finish"), add = TRUE)
  max_futures <- parallel_memory_limit(length(fit$names), subsample_size)
  counts <- list()
  while (length(counts) < length(fit$grid)) {
    wave <- stars_wave(length(counts), costs)
    edges <- plan_map(seq_len(subsamples), subsamples * sum(costs[wave]),
                      "subsample_chunk_edges", fit = settings, lambda = fit$grid[wave],
                      size = subsample_size, seeds = seeds, progress = progress,
                      max_futures = max_futures)
    counts <- c(counts, lapply(seq_along(wave), function(l) {
      tabulate_edges(unlist(lapply(edges, `[[`, l)))
    }))
    crossing <- stars_crossing(counts, fit, threshold, subsamples)
    # Whether the fit broke down at a value decides whether it counts.
    while (!is.na(crossing) && fitted_count(fit) < crossing) {
      fit <- extend_fit_to(fit, crossing)
      crossing <- stars_crossing(counts, fit, threshold, subsamples)
    }
    if (!is.na(crossing)) return(list(counts = counts[seq_len(crossing)], fit = fit))
  }
  list(counts = counts, fit = extend_fit_to(fit, length(counts)))
}

# The first value whose monotone instability exceeds `threshold`, or NA;
# values the fit has not reached count as not broken down.
stars_crossing <- function(counts, fit, threshold, subsamples) {
  above <- which(stars_scores(counts, fit, subsamples)$score > threshold)
  if (length(above)) above[1] else NA_integer_
}

# The next penalty values StARS refits after the first `done`: at least as
# much work again as all the values before (at least 16 values' worth of the
# empty network's), so that the subsamples' cross-products, formed anew for
# every wave, cost little next to the fits.
stars_wave <- function(done, costs) {
  budget <- max(sum(costs[seq_len(done)]), 16 * costs[1])
  ahead <- costs[seq(done + 1, length(costs))]
  seq(done + 1, min(length(costs), done + max(1L, sum(cumsum(ahead) <= budget))))
}

# The parallel-safe streams switch the session's generator to L'Ecuyer-CMRG,
# which restoring `.Random.seed` alone does not undo when the session had no
# seed yet. withr runs exit handlers last-in first-out, so the kind is put
# back before the seed (setting a kind reseeds the generator).
local_rng_kind <- function(envir = parent.frame()) {
  kind <- RNGkind()
  withr::defer(if (!identical(RNGkind(), kind)) RNGkind(kind[1], kind[2], kind[3]),
               envir = envir)
}

# The subsamples `indices`, each drawn from its own random-number stream.
subsample_chunk_edges <- function(indices, fit, lambda, size, seeds, progress) {
  lapply(indices, function(i) {
    assign(".Random.seed", seeds[[i]], envir = globalenv())
    edges <- subsample_edges(fit, lambda, size)
    progress(amount = length(lambda))
    edges
  })
}

# The edges of the refit of one subsample of `size` observations at the
# penalty values `lambda`, one vector per value.
subsample_edges <- function(fit, lambda, size) {
  rows <- sort(sample.int(nrow(fit$data), size))
  C0 <- data_cross_products(fit$data[rows, , drop = FALSE], fit$standardize, fit$nonparanormal)
  f_type <- weight_codes[[fit$weight]]
  # Small networks share calls of the routine, as in a fit.
  fits <- unlist(lapply(penalty_calls(seq_along(lambda), ncol(C0)), function(g) {
    fit_penalty_group(lambda[g], C0, size, f_type, fit$control)
  }), recursive = FALSE)
  lapply(fits, function(f) network_edges(f$parcor))
}

tabulate_edges <- function(index) {
  if (length(index) == 0) return(numeric(0))
  as.numeric(table(index))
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

# Where the choice sits on the criterion's curve, in words.
curve_shape <- function(x) {
  L <- length(x$fit$grid)
  if (x$criterion == "stars") {
    if (x$index == L) return("every penalty of the grid is stable enough: end of the grid")
    if (x$curve$score[x$index] > x$threshold) return("no penalty of the grid is stable enough")
    return("the instability crosses the threshold inside the grid")
  }
  if (x$index == L && network_settled_at_end(x$fit)) {
    return("falling to the end of the grid, where the network no longer changes")
  }
  if (x$index == L) return("falling to the end of the grid (smallest penalty)")
  if (x$index == 1) return("lowest at the top of the grid (largest penalty)")
  "interior minimum"
}

# How the outer iterations at the chosen penalty ended, in words, from the
# fit's own report.
fit_state <- function(fit, index) {
  outer <- fit$outer[index, ]
  rounds <- paste0(outer$outer_iter, " outer iterations")
  state <- switch(outer$status,
    "fixed rounds" = if (outer$outer_iter == 2) "the two-step estimate (2 rounds)" else paste("fixed at", rounds),
    settled = paste("settled after", rounds),
    moving = paste0("still moving after ", rounds, swing_text(outer)),
    cycling = paste0("cycling between two states after ", rounds, swing_text(outer)))
  if (fit$cd_capped[index] > 0) {
    state <- paste0(state, "; its coordinate descent hit `max_cd_iter`")
  }
  state
}

swing_text <- function(outer) {
  if (is.na(outer$flips)) return("")
  paste0(" (", outer$flips, " edges and partial correlations up to ",
         format(signif(outer$parcor_change, 2)), " changed in the last)")
}

#' Print and summarise a selection
#'
#' `print()` shows the choice in one line, then where it sits on the
#' criterion's curve (an interior minimum, or an end of the grid), whether the
#' fit at the chosen penalty settled, and for StARS the instability at the
#' choice. `summary()` adds the chosen network's size, for BIC and the
#' extended BIC the cost per partner and which term set it, and the criterion
#' around the choice.
#'
#' @param x,object A selection from [zelvora_select()].
#' @param ... Unused.
#' @return `summary()`: an object of class `"summary.zelvora_select"`, a list
#'   with `criterion`, `lambda`, `index`, `nlambda`, `edges`, `variables`,
#'   `max_degree`, `shape` (the curve's shape at the choice, in words),
#'   `converged`, `outer_iter`, `outer_status` (how the outer iterations
#'   ended, see [zelvora()]),
#'   `fit_state` (in words), `instability` and `threshold` (StARS only),
#'   `partner_cost` and `cost_basis` (the term that set it, in words; BIC
#'   and extended BIC only),
#'   `neighbourhood` (rows of the curve around the choice) and `note`.
#'   `print()` returns its argument invisibly.
#' @method print zelvora_select
#' @export
#' @examples
#' sim <- zelvora_simulate(n = 200, q = 30, graph = "hub", seed = 6)
#' chosen <- zelvora_select(zelvora(sim$x, nlambda = 15))
#' chosen
#' summary(chosen)
print.zelvora_select <- function(x, ...) {
  cat("Zelvora selection by ", criterion_name(x$criterion), ": lambda = ",
      format_lambda(x$lambda), " (", x$index, " of ", length(x$fit$grid), "), ",
      x$fit$edges[x$index], " edges among ", length(x$fit$names), " variables\n", sep = "")
  cat("Criterion curve: ", curve_shape(x), "\n", sep = "")
  if (x$criterion == "stars") {
    cat("Instability at the choice: ", format(signif(x$curve$instability[x$index], 3)),
        " (threshold ", format(x$threshold), ")\n", sep = "")
  }
  cat("Fit at the choice: ", fit_state(x$fit, x$index), "\n", sep = "")
  if (!is.null(x$note)) cat("Note:", x$note, "\n")
  invisible(x)
}

#' @rdname print.zelvora_select
#' @method summary zelvora_select
#' @export
summary.zelvora_select <- function(object, ...) {
  fit <- object$fit
  l <- object$index
  around <- max(1, l - 2):min(nrow(object$curve), l + 2)
  neighbourhood <- object$curve[around, , drop = FALSE]
  neighbourhood$chosen <- around == l
  structure(list(criterion = object$criterion, lambda = object$lambda, index = l,
                 nlambda = length(fit$grid), edges = fit$edges[l],
                 variables = length(fit$names), max_degree = max(fit$degree[, l]),
                 shape = curve_shape(object), converged = fit$converged[l],
                 outer_iter = fit$outer_iter[l], outer_status = fit$outer$status[l],
                 fit_state = fit_state(fit, l),
                 instability = if (object$criterion == "stars") object$curve$instability[l],
                 threshold = if (object$criterion == "stars") object$threshold,
                 partner_cost = object$partner_cost,
                 cost_basis = if (object$criterion != "stars") cost_basis(object),
                 neighbourhood = neighbourhood, note = object$note),
            class = "summary.zelvora_select")
}

#' @method print summary.zelvora_select
#' @export
print.summary.zelvora_select <- function(x, ...) {
  cat("Zelvora selection by ", criterion_name(x$criterion), "\n", sep = "")
  cat("  lambda:    ", format_lambda(x$lambda), " (", x$index, " of ", x$nlambda,
      " penalty values)\n", sep = "")
  cat("  network:   ", x$edges, " edges among ", x$variables, " variables, largest degree ",
      x$max_degree, "\n", sep = "")
  cat("  curve:     ", x$shape, "\n", sep = "")
  if (!is.null(x$instability)) {
    cat("  stability: instability ", format(signif(x$instability, 3)), " at the choice, threshold ",
        format(x$threshold), "\n", sep = "")
  }
  if (!is.null(x$partner_cost)) {
    cat("  cost:      ", format(signif(x$partner_cost, 3)), " per partner, ", x$cost_basis, "\n",
        sep = "")
  }
  cat("  fit:       ", x$fit_state, "\n", sep = "")
  cat("Criterion around the choice:\n")
  shown <- x$neighbourhood
  shown$lambda <- format_lambda(shown$lambda)
  shown$chosen <- ifelse(shown$chosen, "<-", "")
  print(shown, row.names = FALSE)
  if (!is.null(x$note)) cat("Note:", x$note, "\n")
  invisible(x)
}
