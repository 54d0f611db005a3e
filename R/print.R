#' Print and summarise a fitted path
#'
#' `print()` shows a compact description of the path: how missing values
#' were handled and how many observations the criteria count (for data with
#' missing values), how far down its grid it is fitted and why it stopped
#' there, and how the outer iterations
#' (coordinate descent, then re-estimation of the residual variances and
#' weights) ended; `summary()` gives a table with one row per penalty value
#' fitted, and says where the path stopped when it prints.
#'
#' @param x,object A fit from [zelvora()].
#' @param ... Unused.
#' @return `summary()`: a data frame with the penalty (`lambda`), the number
#'   of `edges` and the largest degree (`max_degree`), both `NA` where the fit
#'   broke down, the coordinate-descent pair updates (`pair_updates`) and
#'   sweep-capped calls (`cd_capped`), and how the outer iterations ended:
#'   `outer` (`"fixed rounds"`, `"settled"`, `"moving"` or `"cycling"`, see
#'   [zelvora()]), the outer iterations run (`outer_iter`) and, for values
#'   that reached `max_outer_iter`, the swing of the last iteration: edges
#'   that flipped (`flips`), the largest change of a partial correlation
#'   (`parcor_change`) and the largest relative change of a residual variance
#'   (`variance_change`); printed only where some value has them. `print()`
#'   returns its argument invisibly.
#' @method print zelvora
#' @export
#' @examples
#' sim <- zelvora_simulate(n = 100, q = 15, graph = "random", seed = 4)
#' fit <- zelvora(sim$x, nlambda = 8)
#' print(fit)
#' summary(fit)
print.zelvora <- function(x, ...) {
  validate_fit(x)
  cat("Zelvora path: ", length(x$names), " variables, ",
      if (is.null(x$data)) "covariance input, " else "",
      if (is.null(x$data)) x$n else nrow(x$data), " observations, ",
      x$weight, " weights\n", sep = "")
  missing <- missing_values_text(x)
  if (!is.null(missing)) cat(strwrap(missing), sep = "\n")
  cat(length(x$lambda), " penalty values from ", format_lambda(max(x$lambda)),
      " to ", format_lambda(min(x$lambda)), "; edges from ", min(x$edges, na.rm = TRUE),
      " to ", max(x$edges, na.rm = TRUE), "\n", sep = "")
  extent <- extent_text(x)
  if (!is.null(extent)) cat(strwrap(extent), sep = "\n")
  if (reaches_undetermined_end(x)) {
    cat("Fewer observations than variables: the data alone do not determine the ",
        "dense end of the path\n", sep = "")
  }
  cat(outer_summary(x$outer, x$control$max_outer_iter), "\n", sep = "")
  broken <- sum(x$broken)
  if (broken > 0) {
    cat(broken, if (broken == 1) "penalty value" else "penalty values",
        "broke down (edges NA)\n")
  }
  swept_out <- sum(x$cd_capped > 0)
  if (swept_out > 0) {
    cat("Coordinate descent hit `max_cd_iter` at ", swept_out, " of ",
        length(x$lambda), " penalty values\n", sep = "")
  }
  invisible(x)
}

# How missing values were handled and how many observations the criteria
# count, in words; NULL for data without missing values.
missing_values_text <- function(x) {
  if (is.null(x$data) || !anyNA(x$data)) return(NULL)
  share <- mean(is.na(x$data))
  handled <- if (identical(x$missing, "em")) {
    paste0("covariance estimated under a Gaussian model by ", em_iterations, " EM steps ",
           "from no correlation, then ", network_em_steps, " filling the values from the ",
           "selected network, each with a ridge of ", em_ridge, "; the criteria count ", x$n,
           " observations (the geometric mean of the rows and of a variable's observed ",
           "values, on average)")
  } else {
    paste0("cross-products over the pairwise-complete rows, any eigenvalue of ",
           "their correlation matrix below ", pairwise_eigenvalue_floor, " raised to it",
           "; the criteria count ", x$n, " observations (the rows a pair of variables ",
           "has in common, on average)")
  }
  paste0("Missing values: ", format(signif(100 * share, 2)), "% of the data; ", handled)
}

# Whether the path reaches where too few observations leave the network
# undetermined: with no more observations than variables, the end of the
# grid, or values whose networks give some variable more partners than its
# regression can be refitted with, or where the fit broke down.
reaches_undetermined_end <- function(x) {
  if (x$n > length(x$names)) return(FALSE)
  length(x$lambda) == length(x$grid) || anyNA(x$refitted_rss) || any(x$broken)
}

# How far the path of a fit reaches and why (its `extent`), in words, for
# print() and summary(); NULL for a whole grid.
extent_text <- function(fit) {
  e <- fit$extent
  if (is.null(e$stop)) return(NULL)
  what <- paste0("Fitted ", e$fitted, " of ", e$planned, " penalty values, down to ",
                 format_lambda(min(fit$lambda)))
  why <- if (identical(e$stop, "criterion")) {
    curve <- information_curve(fit, e$criterion)$curve
    best <- which.min(curve$score)
    paste0(": the ", criterion_name(e$criterion), " passed its minimum at value ", best,
           " (", curve$edges[best], " edges)")
  } else {
    ": as far as a selection needed"
  }
  paste0(what, why, ". `zelvora_select()` fits further values when a criterion needs them; ",
         "`whole_path = TRUE` fits them all.")
}

# One line on how the outer iterations ended across the path.
outer_summary <- function(outer, max_outer_iter) {
  if (all(outer$status == "fixed rounds")) {
    rounds <- max(outer$outer_iter)
    return(paste0("Outer iterations: ", rounds, if (rounds == 1) " round" else " rounds",
                  " at every penalty value", if (rounds == 2) " (the two-step estimate)"))
  }
  counts <- table(factor(outer$status, outer_statuses))
  parts <- c(
    if (counts[["settled"]] > 0) {
      iters <- range(outer$outer_iter[outer$status == "settled"])
      paste0(counts[["settled"]], " settled after ",
             if (iters[1] == iters[2]) iters[1] else paste(iters, collapse = " to "),
             " iterations")
    },
    if (counts[["moving"]] > 0) paste0(counts[["moving"]], " still moving at the cap"),
    if (counts[["cycling"]] > 0) {
      at <- outer$status == "cycling"
      paste0(counts[["cycling"]], " cycling between two states (up to ",
             max(outer$flips[at]), " edges flip, partial correlations by up to ",
             format(signif(max(outer$parcor_change[at]), 2)), ")")
    })
  paste0("Outer iterations (max_outer_iter = ", max_outer_iter, "): ",
         paste(parts, collapse = ", "))
}

#' @rdname print.zelvora
#' @method summary zelvora
#' @export
summary.zelvora <- function(object, ...) {
  validate_fit(object, "object")
  table <- data.frame(lambda = object$lambda, edges = object$edges,
                      max_degree = apply(object$degree, 2, max),
                      pair_updates = object$total_iter, cd_capped = object$cd_capped,
                      outer = object$outer$status, outer_iter = object$outer$outer_iter,
                      flips = object$outer$flips, parcor_change = object$outer$parcor_change,
                      variance_change = object$outer$variance_change)
  structure(table, extent = extent_text(object), class = c("summary.zelvora", "data.frame"))
}

#' @method print summary.zelvora
#' @export
print.summary.zelvora <- function(x, ...) {
  # The swing of the last outer iteration exists only for values that ran
  # more than the fixed rounds; columns of NA alone would only widen the table.
  swing <- intersect(c("flips", "parcor_change", "variance_change"), names(x))
  empty <- swing[vapply(x[swing], function(column) all(is.na(column)), logical(1))]
  table <- structure(x, class = "data.frame", extent = NULL)
  print(table[setdiff(names(table), empty)], ...)
  extent <- attr(x, "extent")
  if (!is.null(extent)) cat(strwrap(extent), sep = "\n")
  invisible(x)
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
  validate_selection(x)
  cat("Zelvora selection by ", criterion_name(x$criterion), ": lambda = ",
      format_lambda(x$lambda), " (", x$index, " of ", length(x$fit$grid), "), ",
      length(network_edges(x$network)), " edges among ", length(x$fit$names), " variables\n",
      sep = "")
  if (x$criterion == "fdr") cat(fdr_tests(x), "\n", sep = "")
  cat("Criterion curve: ", curve_shape(x), "\n", sep = "")
  if (x$criterion == "stars") {
    cat("Instability at the choice: ", format(signif(x$curve$instability[x$index], 3)),
        " (threshold ", format(signif(x$threshold, 3)), ")\n", sep = "")
  }
  cat("Fit at the choice: ", fit_state(x$fit, x$index), "\n", sep = "")
  if (!is.null(x$note)) cat("Note:", x$note, "\n")
  invisible(x)
}

# What the FDR selection's pairs were tested given: the extended BIC
# network, or all other variables (the classical test), and why.
fdr_tests <- function(x) {
  pairs <- paste0("Pairs with q-value < ", format(x$alpha), " over all ",
                  format(choose(length(x$fit$names), 2), big.mark = ","), " pairs, tested given ")
  guide <- paste0("the extended BIC network (", x$fit$edges[x$index], " edges)")
  if (!identical(x$method, "classical")) return(paste0(pairs, guide))
  paste0(pairs, "all other variables (classical test)",
         if (!is.null(x$missed_partners)) {
           paste0(", as ", guide, " misses partners: ",
                  format(x$missed_partners$outside, big.mark = ","),
                  " pairs outside it tested as edges")
         })
}

#' @rdname print.zelvora_select
#' @method summary zelvora_select
#' @export
summary.zelvora_select <- function(object, ...) {
  validate_selection(object, "object")
  fit <- object$fit
  l <- object$index
  around <- max(1, l - 2):min(nrow(object$curve), l + 2)
  neighbourhood <- object$curve[around, , drop = FALSE]
  neighbourhood$chosen <- around == l
  structure(list(criterion = object$criterion, lambda = object$lambda, index = l,
                 nlambda = length(fit$grid), edges = length(network_edges(object$network)),
                 variables = length(fit$names),
                 max_degree = max(lengths(network_partners(object$network))),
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
        format(signif(x$threshold, 3)), "\n", sep = "")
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

#' @method print zelvora_memory
#' @export
print.zelvora_memory <- function(x, ...) {
  cat("A fit of ", format(x$q, big.mark = ","), " variables and ",
      format(x$n, big.mark = ","), " observations needs about ",
      format_bytes(x$session), " in one R session, and ", format_bytes(x$worker),
      " in each worker of a parallel plan.\n", sep = "")
  if (!is.na(x$available)) {
    cat(format_bytes(x$available), " ", attr(x$available, "limit") %||% "available", ".\n", sep = "")
  }
  invisible(x)
}

#' @method print zelvora_simulation
#' @export
print.zelvora_simulation <- function(x, ...) {
  edges <- (Matrix::nnzero(x$graph)) / 2
  cat("Simulated ", x$kind, " network: ", nrow(x$x), " observations, ",
      ncol(x$x), " variables, ", edges, " edges\n", sep = "")
  pc <- x$parcor[Matrix::which(x$graph != 0)]
  if (length(pc)) {
    shown <- unique(format(range(pc), digits = 3))
    cat("True partial correlations on the edges: ",
        if (length(shown) == 1) paste("all", shown) else paste(shown, collapse = " to "),
        "\n", sep = "")
  }
  invisible(x)
}
