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
#' @param object,x A fit from [zelvora()] or a selection from
#'   [zelvora_select()].
#' @param lambda The penalty value, one of `object$lambda`. For a selection it
#'   defaults to the selected value; for a fit it must be given.
#' @param ... Unused.
#' @return `coef()`: a [Matrix::dsCMatrix-class]; `zelvora_adjacency()`: a
#'   sparse symmetric 0/1 matrix with zero diagonal; `zelvora_igraph()`: an
#'   `igraph` object (needs the igraph package).
#' @export
#' @examples
#' sim <- zelvora_simulate(n = 150, q = 20, graph = "band", seed = 2)
#' fit <- zelvora(sim$x, nlambda = 10)
#' coef(fit, lambda = fit$lambda[5])[1:4, 1:4]
#' sum(zelvora_adjacency(fit, fit$lambda[5])) / 2
#' if (requireNamespace("igraph", quietly = TRUE)) {
#'   zelvora_igraph(fit, fit$lambda[5])
#' }
coef.zelvora <- function(object, lambda, ...) {
  object$parcor[[penalty_index(object, lambda)]]
}

#' @rdname coef.zelvora
#' @export
coef.zelvora_select <- function(object, lambda = object$lambda, ...) {
  coef.zelvora(object$fit, lambda)
}

#' @rdname coef.zelvora
#' @export
zelvora_adjacency <- function(x, lambda = NULL) {
  fit <- as_fit(x)
  lambda <- lambda %||% selected_lambda(x)
  parcor <- fit$parcor[[penalty_index(fit, lambda)]]
  Matrix::forceSymmetric(Matrix::triu(abs(parcor) > 1e-6, k = 1) * 1, uplo = "U")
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
  parcor <- fit$parcor[[index]]
  edges <- Matrix::summary(Matrix::triu(parcor, k = 1))
  edges <- edges[abs(edges$x) > 1e-6, , drop = FALSE]
  graph <- igraph::make_empty_graph(n = length(fit$names), directed = FALSE)
  graph <- igraph::set_vertex_attr(graph, "name", value = fit$names)
  igraph::add_edges(graph, rbind(edges$i, edges$j),
                    attr = list(parcor = edges$x, weight = abs(edges$x)))
}

as_fit <- function(x, arg = "x") {
  if (inherits(x, "zelvora_select")) return(x$fit)
  if (inherits(x, "zelvora")) return(x)
  abort("`", arg, "` must be a fit from `zelvora()` or a selection from `zelvora_select()`.")
}

selected_lambda <- function(x) {
  if (inherits(x, "zelvora_select")) return(x$lambda)
  abort("`lambda` is missing: give one of the fitted penalty values, e.g. `fit$lambda[5]`.")
}

# Position of `lambda` on the fitted grid (up to a relative 1e-8, so that
# printed and recomputed values match).
penalty_index <- function(fit, lambda) {
  if (missing(lambda) || is.null(lambda)) lambda <- selected_lambda(fit)
  if (!is.numeric(lambda) || length(lambda) != 1 || !is.finite(lambda)) {
    abort("`lambda` must be one penalty value of the fit.")
  }
  distance <- abs(fit$lambda - lambda)
  index <- which.min(distance)
  if (distance[index] > 1e-8 * max(abs(lambda), .Machine$double.xmin)) {
    abort("`lambda = ", format_lambda(lambda), "` is not on the fitted path; the ",
          "nearest fitted value is ", format_lambda(fit$lambda[index]),
          ". Use a value of `fit$lambda`, or refit with `lambda = ",
          format_lambda(lambda), "`.")
  }
  index
}
