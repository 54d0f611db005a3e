# Accessors for the network at one penalty value of a fit or a selection.

#' Partial correlations, adjacency matrix and igraph graph at one penalty
#'
#' `coef()` gives the estimated partial correlations at one penalty value as a
#' sparse symmetric matrix with ones on the diagonal; `zelvora_adjacency()`
#' the adjacency matrix of the network (1 where the absolute partial
#' correlation exceeds `1e-6`, the rule behind the degrees and edge counts);
#' `zelvora_igraph()` the network as an undirected igraph graph whose edges
#' carry the partial correlation as attribute `parcor` and its absolute value
#' as `weight`.
#'
#' A penalty value is one of `fit$lambda`, or that value as printed (to the
#' four significant digits that `print()` and `summary()` show). A value off
#' the fitted grid is refused with the nearest fitted values, rather than
#' silently replaced by one of them: the network changes with the penalty.
#' A value as printed that two fitted values share is refused with both.
#'
#' At a penalty value where the fit broke down (`fit$broken`, see
#' [zelvora()]) the network is not defined: `zelvora_adjacency()` and
#' `zelvora_igraph()` stop there, and `coef()` returns the partial
#' correlations with their NaN.
#'
#' Without `lambda`, `coef()` of a fit returns the whole path, one matrix per
#' penalty value, as `coef()` of a glmnet fit does: a fit carries no choice of
#' its own, and picking one silently would hide that a choice was made (use
#' [zelvora_select()] for that). For a selection every accessor defaults to
#' the selected value.
#'
#' @param object,x A fit from [zelvora()] or a selection from
#'   [zelvora_select()].
#' @param lambda The penalty value, one of `object$lambda`. For a selection it
#'   defaults to the selected value; for a fit, `coef()` then returns the
#'   whole path and the other accessors need it.
#' @param s Another name for `lambda`, as in glmnet; give one of the two.
#' @param ... Not used; anything given here is an error, so that a misspelt
#'   argument is not silently ignored.
#' @return `coef()`: a [Matrix::dsCMatrix-class] (for a fit without `lambda`,
#'   a list of them named by the penalty values); `zelvora_adjacency()`: a
#'   sparse symmetric 0/1 matrix with zero diagonal; `zelvora_igraph()`: an
#'   `igraph` object (needs the igraph package).
#' @export
#' @examples
#' sim <- zelvora_simulate(n = 150, q = 20, graph = "band", seed = 2)
#' fit <- zelvora(sim$x, nlambda = 10)
#' coef(fit, lambda = fit$lambda[5])[1:4, 1:4]
#' length(coef(fit))  # the whole path
#' sum(zelvora_adjacency(fit, fit$lambda[5])) / 2
#' if (requireNamespace("igraph", quietly = TRUE)) {
#'   zelvora_igraph(fit, fit$lambda[5])
#' }
coef.zelvora <- function(object, lambda = NULL, s = NULL, ...) {
  validate_fit(object, "object")
  check_dots_empty(...)
  lambda <- lambda_or_s(lambda, s)
  if (is.null(lambda)) return(stats::setNames(object$parcor, format_lambda(object$lambda)))
  object$parcor[[penalty_index(object, lambda)]]
}

#' @rdname coef.zelvora
#' @export
coef.zelvora_select <- function(object, lambda = NULL, s = NULL, ...) {
  validate_selection(object, "object")
  check_dots_empty(...)
  network_at(object, lambda_or_s(lambda, s) %||% object$lambda)
}

# The network of a fit or a selection at `lambda`: a selection's own at its
# choice (the pairs with small q-values for an FDR selection), otherwise
# the fit's.
network_at <- function(x, lambda) {
  fit <- as_fit(x)
  index <- penalty_index(fit, lambda)
  if (inherits(x, "zelvora_select") && index == x$index) return(x$network)
  fit$parcor[[index]]
}

# glmnet users write `s` for the penalty; both names cannot be given.
lambda_or_s <- function(lambda, s) {
  if (!is.null(lambda) && !is.null(s)) {
    abort("Give the penalty as `lambda` or as `s`, not both.", class = "zelvora_error_input")
  }
  lambda %||% s
}

#' @rdname coef.zelvora
#' @export
zelvora_adjacency <- function(x, lambda = NULL) {
  fit <- as_fit(x)
  lambda <- lambda %||% selected_lambda(x)
  check_not_broken(fit, penalty_index(fit, lambda))
  parcor <- network_at(x, lambda)
  Matrix::forceSymmetric(Matrix::triu(abs(parcor) > edge_threshold, k = 1) * 1, uplo = "U")
}

#' @rdname coef.zelvora
#' @export
zelvora_igraph <- function(x, lambda = NULL) {
  if (!requireNamespace("igraph", quietly = TRUE)) {
    abort("`zelvora_igraph()` needs the igraph package; install it with ",
          "`install.packages(\"igraph\")`.")
  }
  fit <- as_fit(x)
  lambda <- lambda %||% selected_lambda(x)
  index <- penalty_index(fit, lambda)
  check_not_broken(fit, index)
  edges <- edge_list(network_at(x, lambda))
  graph <- igraph::make_empty_graph(n = length(fit$names), directed = FALSE)
  graph <- igraph::set_vertex_attr(graph, "name", value = fit$names)
  igraph::add_edges(graph, rbind(edges$i, edges$j),
                    attr = list(parcor = edges$x, weight = abs(edges$x)))
}

# The edges of a network: its linked pairs i < j with their partial
# correlation `x`.
edge_list <- function(parcor) {
  edges <- Matrix::summary(Matrix::triu(parcor, k = 1))
  edges[abs(edges$x) > edge_threshold, , drop = FALSE]
}

selected_lambda <- function(x) {
  if (inherits(x, "zelvora_select")) return(x$lambda)
  abort("`lambda` is missing: give one of the fitted penalty values, e.g. `fit$lambda[5]`.",
        class = "zelvora_error_input")
}

# Position of `lambda` on the fitted part of the grid.
penalty_index <- function(fit, lambda) {
  if (missing(lambda) || is.null(lambda)) lambda <- selected_lambda(fit)
  if (!is.numeric(lambda) || length(lambda) != 1 || !is.finite(lambda)) {
    abort("`lambda` must be one penalty value of the fit.", class = "zelvora_error_input")
  }
  index <- matching_values(fit$lambda, lambda)
  if (length(index) == 0) off_grid(fit, lambda)
  if (length(index) > 1) ambiguous_penalty(fit$lambda, lambda, index)
  index
}

# Two fitted values that print alike: taking either would be a guess.
ambiguous_penalty <- function(values, lambda, index) {
  digits <- 5
  while (anyDuplicated(signif(values[index], digits)) && digits < 17) digits <- digits + 1
  abort("`lambda = ", format(lambda), "` matches ", length(index), " fitted penalty values as ",
        "printed: ", paste0(signif(values[index], digits), " (`fit$lambda[", index, "]`)",
                            collapse = " and "),
        ". Give the value with more digits, or as one of these.", class = "zelvora_error_input")
}

# Position of `lambda` among `values`: a value up to a relative 1e-8
# (recomputed values), or else a value as printed, rounded to the digits
# `lambda` is written in (at least the 4 that print() shows).
matching_values <- function(values, lambda) {
  index <- which(same_value(values, lambda, 1e-8))
  if (length(index) == 0) {
    index <- which(same_value(signif(values, max(4, written_digits(lambda))), lambda))
  }
  index
}

same_value <- function(a, b, tolerance = 1e-12) {
  abs(a - b) <= tolerance * max(abs(b), .Machine$double.xmin)
}

# Significant digits that `x` is written in: 2 for 0.25, 7 for 0.3990819.
written_digits <- function(x) {
  for (digits in 1:15) if (same_value(signif(x, digits), x)) return(digits)
  15
}

off_grid <- function(fit, lambda) {
  if (length(matching_values(fit$grid, lambda))) {
    abort("`lambda = ", format(lambda), "` is on the grid, below the part of the path that ",
          "was fitted (down to ", format_lambda(min(fit$lambda)), "). A selection that ",
          "chose it holds the fit extended to it: use the selection (`coef(selection)`) or ",
          "its `$fit`. Or refit with `zelvora(x, whole_path = TRUE)` to fit the whole grid.",
          class = "zelvora_error_input")
  }
  grid <- fit$lambda
  below <- grid[grid < lambda]
  above <- grid[grid > lambda]
  nearest <- c(if (length(above)) min(above), if (length(below)) max(below))
  abort("`lambda = ", format(lambda), "` is not on the fitted path; the nearest ",
        "fitted value", if (length(nearest) > 1) "s are " else " is ",
        paste(format_lambda(nearest), collapse = " and "), ". Use one of `fit$lambda`, ",
        "or refit at it with `zelvora(x, lambda = ", format(lambda), ")`.",
        class = "zelvora_error_input")
}
