#' Select a penalty value: BIC or stability (StARS)
#'
#' Chooses one network on the path of a [zelvora()] fit.
#'
#' * `"bic"`: the penalty minimising
#'   `sum_j [n log(rss_j) + log(n) deg_j]` over the variables `j`, from the
#'   residual sums of squares and degrees of the fit.
#' * `"stars"`: the stability approach to regularisation selection (Liu,
#'   Roeder and Wasserman, 2010). The path is refitted on `subsamples` random
#'   subsamples of `subsample_size` observations drawn without replacement;
#'   the instability of a penalty value is the average over the pairs of
#'   `2 theta (1 - theta)`, where `theta` is the share of subsamples in which
#'   the pair is linked, made monotone by taking at each penalty the largest
#'   instability at that or any larger penalty. The choice is the smallest
#'   penalty, the densest network, whose instability stays at or below
#'   `threshold`. Needs the data, so not for fits to a covariance matrix.
#'   As the instability is averaged over all pairs, most of which are never
#'   linked in a sparse network, StARS tends to choose denser networks than
#'   BIC; it aims at keeping all true edges rather than few false ones.
#'
#' The subsample refits run wherever the [future][future::plan] plan says, with
#' one parallel-safe random stream per subsample: the result is the same
#' under every plan and number of workers for a given `seed` (or, with
#' `seed = NULL`, a given state of the session's random numbers). As for the
#' fit, subsamples are grouped into futures of at least about half a second
#' of fitting (a smaller StARS run stays in the calling session), and an
#' interrupt stops the local workers busy with abandoned
#' ones. Progress is reported per subsample through
#' [progressr][progressr::with_progress].
#'
#' Penalty values where the fit broke down (see [zelvora()]) are never chosen.
#'
#' A choice at an end of the grid, or of the empty network, comes with a
#' warning that says how to widen or refine the grid.
#'
#' @param fit A fit from [zelvora()].
#' @param criterion `"bic"` (default) or `"stars"`.
#' @param threshold Largest instability StARS accepts; 0.05 as in the
#'   original paper.
#' @param subsamples Number of StARS subsamples.
#' @param subsample_size Observations per subsample; by default
#'   `floor(10 * sqrt(n))` when `n > 144` and `floor(0.8 * n)` otherwise, as
#'   suggested for StARS.
#' @param seed Seed of the subsampling, or `NULL` to draw it from the
#'   session's random number generator.
#' @return An object of class `"zelvora_select"`: a list with `criterion`,
#'   the chosen `lambda` and its `index` on the grid, `network` (the sparse
#'   partial correlations at the choice), `curve` (a data frame with `lambda`,
#'   `edges` and the criterion value `score`: the BIC, or the monotone
#'   instability for StARS, with the raw instability in `instability`), the
#'   `fit`, and `note`, the warning text when the choice needs attention
#'   (otherwise `NULL`).
#' @references Liu, H., Roeder, K. and Wasserman, L. (2010). Stability
#'   approach to regularization selection (StARS) for high dimensional
#'   graphical models. *Advances in Neural Information Processing Systems* 23.
#' @export
#' @examples
#' sim <- zelvora_simulate(n = 200, q = 30, graph = "hub", seed = 6)
#' fit <- zelvora(sim$x, nlambda = 15)
#' chosen <- zelvora_select(fit, "bic")
#' chosen
#' zelvora_score(chosen, sim)
#' \donttest{
#' stable <- zelvora_select(fit, "stars", subsamples = 10, seed = 1)
#' plot(stable)
#' }
zelvora_select <- function(fit, criterion = c("bic", "stars"), threshold = 0.05,
                           subsamples = 20, subsample_size = NULL, seed = NULL) {
  if (!inherits(fit, "zelvora")) abort("`fit` must be a fit from `zelvora()`.")
  criterion <- arg_choice(criterion, "criterion", c("bic", "stars"))
  if (all(fit$broken)) {
    abort("The fit broke down at every penalty value, so there is nothing to ",
          "select from. Refit with larger penalties (see the fit's warning).")
  }
  if (criterion == "bic") {
    curve <- bic_curve(fit)
    index <- which.min(curve$score)
  } else {
    curve <- stars_curve(fit, threshold, subsamples, subsample_size, seed)
    stable <- which(curve$score <= threshold)
    index <- if (length(stable)) max(stable) else which(!fit$broken)[1]
  }
  note <- selection_note(fit, criterion, index)
  if (!is.null(note)) warn(note)
  structure(list(criterion = criterion, lambda = fit$lambda[index], index = index,
                 network = fit$parcor[[index]], curve = curve, threshold = threshold,
                 fit = fit, note = note),
            class = "zelvora_select")
}

bic_curve <- function(fit) {
  n <- fit$n
  score <- colSums(n * log(fit$rss) + log(n) * fit$degree)
  score[fit$broken] <- NA  # a zero residual variance would score -Inf
  data.frame(lambda = fit$lambda, edges = fit$edges, score = score)
}

stars_curve <- function(fit, threshold, subsamples, subsample_size, seed) {
  if (is.null(fit$data)) {
    abort("StARS refits the path on subsamples of the data, but `fit` was ",
          "fitted to a covariance matrix. Fit the data with `zelvora(x)`, or use ",
          "`criterion = \"bic\"`.")
  }
  n <- nrow(fit$data)
  check_number(threshold, "threshold", lower = 0, upper = 0.5)
  check_number(subsamples, "subsamples", lower = 2, upper = 1e6, integer = TRUE)
  subsample_size <- subsample_size %||% default_subsample_size(n)
  check_number(subsample_size, "subsample_size", lower = 2, upper = n - 1, integer = TRUE)
  check_seed(seed)
  counts <- edge_frequencies(fit, subsamples, subsample_size, seed)
  pairs <- choose(length(fit$names), 2)
  instability <- vapply(counts, function(k) {
    theta <- k / subsamples
    sum(2 * theta * (1 - theta)) / pairs
  }, numeric(1))
  # Penalty values where the fit broke down have no network to be stable.
  instability[fit$broken] <- NA
  score <- cummax(replace(instability, fit$broken, 0))
  score[fit$broken] <- NA
  data.frame(lambda = fit$lambda, edges = fit$edges, score = score,
             instability = instability)
}

default_subsample_size <- function(n) {
  if (n > 144) floor(10 * sqrt(n)) else floor(0.8 * n)
}

# For every penalty value, how often each pair (by its linear index in the
# upper triangle) is linked across the subsample refits; pairs never linked
# are left out, as they add nothing to the instability.
edge_frequencies <- function(fit, subsamples, subsample_size, seed) {
  # One integer seed, drawn from the session's generator unless given, makes
  # the parallel-safe streams; the session's generator is left as it was
  # after that draw (the parallel streams would otherwise change its kind).
  seed <- seed %||% sample.int(.Machine$integer.max, 1)
  withr::local_preserve_seed()
  local_rng_kind()
  progress <- progressr::progressor(subsamples)
  settings <- fit[c("data", "lambda", "standardize", "nonparanormal", "weight", "control")]
  cost <- length(fit$lambda) * length(fit$names)^2
  edges <- plan_map(seq_len(subsamples), cost, subsample_chunk_edges, fit = settings,
                    size = subsample_size, seeds = seed_streams(seed, subsamples),
                    progress = progress)
  lapply(seq_along(fit$lambda), function(l) {
    tabulate_edges(unlist(lapply(edges, `[[`, l)))
  })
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
subsample_chunk_edges <- function(indices, fit, size, seeds, progress) {
  lapply(indices, function(i) {
    assign(".Random.seed", seeds[[i]], envir = globalenv())
    subsample_edges(fit, size, progress)
  })
}

subsample_edges <- function(fit, size, progress) {
  rows <- sort(sample.int(nrow(fit$data), size))
  C0 <- data_cross_products(fit$data[rows, , drop = FALSE], fit$standardize, fit$nonparanormal)
  f_type <- weight_codes[[fit$weight]]
  edges <- lapply(fit$lambda, function(lambda) {
    parcor <- fit_penalty(lambda, C0, size, f_type, fit$control)$parcor
    upper_edges(parcor, "parcor", threshold = 1e-6)$index
  })
  progress()
  edges
}

tabulate_edges <- function(index) {
  if (length(index) == 0) return(numeric(0))
  as.numeric(table(index))
}

selection_note <- function(fit, criterion, index) {
  L <- length(fit$lambda)
  name <- if (criterion == "bic") "BIC" else "StARS"
  if (fit$edges[index] == 0) {
    return(paste0("The ", name, " choice is the empty network (lambda = ",
                  format_lambda(fit$lambda[index]), "). ",
                  if (criterion == "stars") "Every denser network on the grid is too unstable. " else "",
                  "Refine the grid near its top with a larger `nlambda`",
                  if (criterion == "stars") ", or raise `threshold`" else "",
                  ", or check that the variables are related at all."))
  }
  if (index == L) {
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

#' @method print zelvora_select
#' @export
print.zelvora_select <- function(x, ...) {
  cat("Zelvora selection by ", if (x$criterion == "bic") "BIC" else "StARS",
      ": lambda = ", format_lambda(x$lambda), " (", x$index, " of ",
      length(x$fit$lambda), "), ", x$fit$edges[x$index], " edges among ",
      length(x$fit$names), " variables\n", sep = "")
  if (!is.null(x$note)) cat("Note:", x$note, "\n")
  invisible(x)
}
