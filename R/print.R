#' Print and summarise a fitted path
#'
#' `print()` shows a compact description of the path; `summary()` gives a
#' table with one row per penalty value.
#'
#' @param x,object A fit from [zelvora()].
#' @param ... Unused.
#' @return `summary()`: a data frame with the penalty (`lambda`), the number
#'   of `edges` and the largest degree (`max_degree`), both `NA` where the fit
#'   broke down, the outer iterations (`outer_iter`), the coordinate-descent
#'   pair updates (`pair_updates`) and whether the fit `converged`. `print()`
#'   returns its argument invisibly.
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
  if (x$n <= length(x$names)) {
    cat("Fewer observations than variables: the data alone do not determine the ",
        "dense end of the path\n", sep = "")
  }
  broken <- sum(x$broken)
  if (broken > 0) {
    cat(broken, if (broken == 1) "penalty value" else "penalty values",
        "broke down (edges NA)\n")
  }
  unconverged <- sum(!x$converged)
  if (unconverged > 0) {
    cat(unconverged, if (unconverged == 1) "penalty value" else "penalty values",
        "hit an iteration cap\n")
  }
  invisible(x)
}

#' @rdname print.zelvora
#' @method summary zelvora
#' @export
summary.zelvora <- function(object, ...) {
  data.frame(lambda = object$lambda, edges = object$edges,
             max_degree = apply(object$degree, 2, max),
             outer_iter = object$outer_iter, pair_updates = object$total_iter,
             converged = object$converged)
}
