#' Simulate data from a known sparse partial-correlation network
#'
#' Builds a graph, a sparse positive-definite precision matrix on it and draws
#' Gaussian data with that precision, scaled to unit variances. The true
#' partial correlations and graph come with the data, for checking an estimate
#' with [zelvora_score()].
#'
#' The precision matrix has `-strength` on the edges of the graph and, on its
#' diagonal, the absolute value of the smallest eigenvalue of the off-diagonal
#' part plus `0.1`, which makes it positive definite; it is then rescaled so
#' that every variable has variance 1. Every partial correlation on the graph
#' is positive.
#'
#' @param n Number of observations.
#' @param q Number of variables.
#' @param graph Kind of graph: `"hub"` (variables in `hubs` groups, each a star
#'   around its first variable), `"scale-free"` (preferential attachment, one
#'   edge per new variable, so a tree with a few high-degree variables),
#'   `"band"` (every variable linked to its `bandwidth` neighbours on either
#'   side) or `"random"` (every pair linked with probability `prob`).
#' @param strength Size of the off-diagonal precision entries, before the
#'   rescaling to unit variances.
#' @param hubs Number of hubs of a `"hub"` graph.
#' @param bandwidth Width of a `"band"` graph.
#' @param prob Edge probability of a `"random"` graph.
#' @param seed Optional seed for a reproducible draw; the session's random
#'   number state is left as it was.
#' @return An object of class `"zelvora_simulation"`, a list with `x` (the
#'   `n x q` data, columns named `V1`, `V2`, ...), `precision` (sparse),
#'   `covariance`, `parcor` (the true partial correlations, sparse, ones on
#'   the diagonal), `graph` (the true adjacency matrix, sparse 0/1) and
#'   `kind`.
#' @seealso [zelvora_score()]
#' @export
#' @examples
#' sim <- zelvora_simulate(n = 100, q = 40, graph = "hub", hubs = 2, seed = 3)
#' sim
#' dim(sim$x)
#' Matrix::rowSums(sim$graph)[1:5]
zelvora_simulate <- function(n, q, graph = c("hub", "scale-free", "band", "random"),
                             strength = 0.3, hubs = ceiling(q / 20),
                             bandwidth = 1, prob = min(1, 3 / q), seed = NULL) {
  graph <- arg_choice(graph, "graph", c("hub", "scale-free", "band", "random"))
  check_number(n, "n", lower = 1, upper = .Machine$integer.max, integer = TRUE)
  # The q x q model and the n x q data must fit R's (and the fitting
  # routine's) 32-bit element counts.
  check_number(q, "q", lower = 2, upper = floor(sqrt(.Machine$integer.max)), integer = TRUE)
  if (n * q > .Machine$integer.max) {
    abort("`n` * `q` must not exceed ", .Machine$integer.max, " values; simulate fewer ",
          "observations or variables.")
  }
  check_number(strength, "strength", lower = 0, open = TRUE)
  check_seed(seed)
  if (!is.null(seed)) {
    # The default generators, so that a seed gives the same data in any session.
    withr::local_seed(seed, .rng_kind = "Mersenne-Twister",
                      .rng_normal_kind = "Inversion", .rng_sample_kind = "Rejection")
  }
  adjacency <- switch(graph,
    hub = hub_graph(q, hubs),
    `scale-free` = scale_free_graph(q),
    band = band_graph(q, bandwidth),
    random = random_graph(q, prob))
  model <- gaussian_model(adjacency, strength)
  x <- matrix(stats::rnorm(n * q), n, q) %*% chol(model$covariance)
  names <- paste0("V", seq_len(q))
  dimnames(x) <- list(NULL, names)
  structure(c(list(x = x), name_model(model, names),
              list(graph = named_sparse(adjacency * 1, names), kind = graph)),
            class = "zelvora_simulation")
}

hub_graph <- function(q, hubs) {
  check_number(hubs, "hubs", lower = 1, upper = q / 2, integer = TRUE)
  group <- ceiling(seq_len(q) * hubs / q)  # consecutive groups of near-equal size
  hub <- match(group, group)  # first variable of each group
  A <- matrix(FALSE, q, q)
  A[cbind(seq_len(q), hub)] <- TRUE
  A <- A | t(A)
  diag(A) <- FALSE
  A
}

scale_free_graph <- function(q) {
  A <- matrix(FALSE, q, q)
  A[1, 2] <- A[2, 1] <- TRUE
  degree <- c(1, 1, rep(0, q - 2))
  for (new in seq_len(q)[-(1:2)]) {
    partner <- sample.int(new - 1, 1, prob = degree[seq_len(new - 1)])
    A[new, partner] <- A[partner, new] <- TRUE
    degree[c(new, partner)] <- degree[c(new, partner)] + 1
  }
  A
}

band_graph <- function(q, bandwidth) {
  check_number(bandwidth, "bandwidth", lower = 1, upper = q - 1, integer = TRUE)
  distance <- abs(row(diag(q)) - col(diag(q)))
  distance >= 1 & distance <= bandwidth
}

random_graph <- function(q, prob) {
  check_number(prob, "prob", lower = 0, upper = 1)
  A <- matrix(FALSE, q, q)
  A[upper.tri(A)] <- stats::runif(q * (q - 1) / 2) < prob
  A | t(A)
}

# Precision -strength on the edges, diagonal shifted to positive
# definiteness, then everything rescaled to unit variances.
gaussian_model <- function(adjacency, strength) {
  precision <- -strength * adjacency
  smallest <- min(eigen(precision, symmetric = TRUE, only.values = TRUE)$values)
  diag(precision) <- abs(smallest) + 0.1
  covariance <- solve(precision)
  sd <- sqrt(diag(covariance))
  covariance <- covariance / outer(sd, sd)
  covariance <- (covariance + t(covariance)) / 2
  precision <- precision * outer(sd, sd)
  parcor <- -precision / sqrt(outer(diag(precision), diag(precision)))
  diag(parcor) <- 1
  list(precision = precision, covariance = covariance, parcor = parcor)
}

name_model <- function(model, names) {
  list(precision = named_sparse(model$precision, names),
       covariance = structure(model$covariance, dimnames = list(names, names)),
       parcor = named_sparse(model$parcor, names))
}

named_sparse <- function(m, names) {
  m <- Matrix::Matrix(unname(m), sparse = TRUE)
  dimnames(m) <- list(names, names)
  m
}

#' @method print zelvora_simulation
#' @export
print.zelvora_simulation <- function(x, ...) {
  edges <- (Matrix::nnzero(x$graph)) / 2
  cat("Simulated ", x$kind, " network: ", nrow(x$x), " observations, ",
      ncol(x$x), " variables, ", edges, " edges\n", sep = "")
  pc <- x$parcor[Matrix::which(x$graph != 0)]
  if (length(pc)) {
    cat("True partial correlations on the edges: ",
        paste(format(range(pc), digits = 3), collapse = " to "), "\n", sep = "")
  }
  invisible(x)
}
