#' Score an estimated network against the true one
#'
#' Counts the true and false positives and negatives among the pairs of
#' variables and derives precision, recall and F1.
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
  if (is.matrix(estimate) || methods::is(estimate, "Matrix")) {
    return(edge_scores(upper_edges(estimate, "estimate"), true_edges))
  }
  fit <- as_fit(estimate, "estimate")
  if (inherits(estimate, "zelvora_select") && is.null(lambda)) lambda <- estimate$lambda
  indices <- if (is.null(lambda)) seq_along(fit$lambda) else penalty_index(fit, lambda)
  rows <- lapply(indices, function(l) {
    network <- if (inherits(estimate, "zelvora_select")) network_at(estimate, fit$lambda[l]) else fit$parcor[[l]]
    found <- upper_edges(network, "estimate", threshold = edge_threshold)
    cbind(lambda = fit$lambda[l], edge_scores(found, true_edges))
  })
  do.call(rbind, rows)
}

# Edges of a square matrix (non-zero, or above `threshold` in absolute
# value, off the diagonal) as linear indices into its upper triangle.
upper_edges <- function(m, arg, threshold = 0) {
  if (!(is.matrix(m) || methods::is(m, "Matrix")) || nrow(m) != ncol(m)) {
    abort("`", arg, "` must be a square matrix, a fit, a selection or a simulation.")
  }
  triplets <- methods::as(methods::as(m, "CsparseMatrix"), "TsparseMatrix")
  value <- if (methods::.hasSlot(triplets, "x")) triplets@x else rep(1, length(triplets@i))
  keep <- triplets@i != triplets@j & (is.na(value) | abs(value) > threshold)
  first <- pmin(triplets@i, triplets@j)[keep]
  second <- pmax(triplets@i, triplets@j)[keep]
  list(index = unique(first + nrow(m) * second), size = nrow(m))
}

edge_scores <- function(found, truth) {
  if (found$size != truth$size) {
    abort("`estimate` and `truth` must have the same number of variables (",
          found$size, " and ", truth$size, ").")
  }
  tp <- sum(found$index %in% truth$index)
  fp <- length(found$index) - tp
  fn <- length(truth$index) - tp
  data.frame(edges = length(found$index), tp = tp, fp = fp, fn = fn,
             precision = if (tp + fp > 0) tp / (tp + fp) else NA_real_,
             recall = if (tp + fn > 0) tp / (tp + fn) else NA_real_,
             f1 = if (tp + fp + fn > 0) 2 * tp / (2 * tp + fp + fn) else NA_real_)
}
