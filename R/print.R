#' Print and summarise a fitted path
#'
#' `print()` shows a compact description of the path: how far down its grid
#' it is fitted and why it stopped there, and how the outer iterations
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
#'   (`variance_change`). `print()` returns its argument invisibly.
#' @method print zelvora
#' @export
#' @examples
#' sim <- zelvora_simulate(n = 100, q = 15, graph = "random", seed = 4)
#' fit <- zelvora(sim$x, nlambda = 8)
#' print(fit)
#' summary(fit)
print.zelvora <- function(x, ...) {
  cat("Zelvora path: ", length(x$names), " variables, ",
      if (is.null(x$data)) "covariance input, " else "", x$n, " observations, ",
      x$weight, " weights\n", sep = "")
  cat(length(x$lambda), " penalty values from ", format_lambda(max(x$lambda)),
      " to ", format_lambda(min(x$lambda)), "; edges from ", min(x$edges, na.rm = TRUE),
      " to ", max(x$edges, na.rm = TRUE), "\n", sep = "")
  extent <- extent_text(x)
  if (!is.null(extent)) cat(strwrap(extent), sep = "\n")
  if (x$n <= length(x$names)) {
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
  print(structure(x, class = "data.frame", extent = NULL), ...)
  extent <- attr(x, "extent")
  if (!is.null(extent)) cat(strwrap(extent), sep = "\n")
  invisible(x)
}
