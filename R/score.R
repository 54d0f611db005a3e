#' Score an estimated network against the true one
#'
#' Counts the true and false positives and negatives among the pairs of
#' variables and derives precision, recall and F1.
#'
#' A network that is not defined, at a penalty value where the fit broke
#' down (`fit$broken`, see [zelvora()]) or in an `estimate` matrix with `NA`
#' entries, is scored `NA` with a warning, never as a network of the pairs
#' it cannot tell.
#'
#' @param estimate A fit from [zelvora()] (scored at every penalty value, or
#'   at `lambda`), a selection from [zelvora_select()] (scored at the selected
#'   penalty) or a square matrix whose non-zero off-diagonal entries are the
#'   estimated edges.
#' @param truth The true network: a simulation from [zelvora_simulate()] or a
#'   square matrix whose non-zero off-diagonal entries are the true edges.
#' @param lambda Optional penalty value of a fit to score at.
#' @return A data frame with one row per scored network and columns `lambda`
#'   (for fits and selections), `edges`, `tp`, `fp`, `fn`, `precision`
#'   (`NA` for an empty network), `recall` and `f1`.
#' @export
#' @examples
#' sim <- zelvora_simulate(n = 200, q = 30, graph = "hub", seed = 5)
#' fit <- zelvora(sim$x, nlambda = 10)
#' scores <- zelvora_score(fit, sim)
#' scores[which.max(scores$f1), ]
zelvora_score <- function(estimate, truth, lambda = NULL) {
  true_edges <- upper_edges(if (inherits(truth, "zelvora_simulation")) truth$graph else truth, "truth")
  if (true_edges$unknown) {
    abort("`truth` has missing (NA) entries off its diagonal; the true network must be known ",
          "for every pair.", class = "zelvora_error_input")
  }
  if (is.matrix(estimate) || methods::is(estimate, "Matrix")) {
    found <- upper_edges(estimate, "estimate")
    if (found$unknown) {
      warn("`estimate` has missing (NA) entries off its diagonal, so its network is not ",
           "defined and its scores are NA.")
    }
    return(edge_scores(found, true_edges))
  }
  fit <- as_fit(estimate, "estimate")
  if (inherits(estimate, "zelvora_select") && is.null(lambda)) lambda <- estimate$lambda
  indices <- if (is.null(lambda)) seq_along(fit$lambda) else penalty_index(fit, lambda)
  broken <- indices[fit$broken[indices]]
  if (length(broken)) {
    warn("The fit broke down at ", penalty_list(fit$lambda, broken), ", so ",
         if (length(broken) > 1) "their networks are" else "its network is",
         " not defined and ", if (length(broken) > 1) "their scores are" else "its scores are",
         " NA.")
  }
  rows <- lapply(indices, function(l) {
    found <- if (fit$broken[l]) unknown_network(length(fit$names)) else {
      upper_edges(network_at(estimate, fit$lambda[l]), "estimate", threshold = edge_threshold)
    }
    cbind(lambda = fit$lambda[l], edge_scores(found, true_edges))
  })
  do.call(rbind, rows)
}

# The edges of a network of `size` variables that is not defined.
unknown_network <- function(size) list(index = numeric(0), size = size, unknown = TRUE)

edge_scores <- function(found, truth) {
  if (found$size != truth$size) {
    abort("`estimate` and `truth` must have the same number of variables (",
          found$size, " and ", truth$size, ").", class = "zelvora_error_input")
  }
  if (found$unknown) {
    return(data.frame(edges = NA_integer_, tp = NA_integer_, fp = NA_integer_, fn = NA_integer_,
                      precision = NA_real_, recall = NA_real_, f1 = NA_real_))
  }
  tp <- sum(found$index %in% truth$index)
  fp <- length(found$index) - tp
  fn <- length(truth$index) - tp
  data.frame(edges = length(found$index), tp = tp, fp = fp, fn = fn,
             precision = if (tp + fp > 0) tp / (tp + fp) else NA_real_,
             recall = if (tp + fn > 0) tp / (tp + fn) else NA_real_,
             f1 = if (tp + fp + fn > 0) 2 * tp / (2 * tp + fp + fn) else NA_real_)
}
