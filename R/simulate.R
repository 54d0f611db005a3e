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
#' Models of up to 2000 variables are built from dense matrices, and the data
#' drawn with the Cholesky factor of the covariance matrix. Larger models are
#' built from sparse matrices (the sparse Cholesky factor of the precision
#' matrix, and an iterative eigenvalue bound certified by it), in time and
#' memory about linear in `q` for hub, scale-free and band graphs: `q = 10000`
#' takes seconds. Their precision, partial correlations and graph are those
#' of the dense construction up to rounding, and so are the data of hub,
#' scale-free and band graphs. The data of a random graph above 2000
#' variables are drawn in a fill-reducing order of the variables instead,
#' from the same normal numbers: the same distribution, other values.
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
#'   `kind`. The `covariance` is a dense matrix up to 2000 variables. Above,
#'   it is a sparse matrix of the covariances within the graph's connected
#'   components (those between components are zero) when these are at most
#'   2000^2 entries, as for hub graphs, and `NULL` otherwise, as for
#'   scale-free and band graphs, which are one component:
#'   `solve(as.matrix(sim$precision))` computes it then, as a dense `q x q`
#'   matrix.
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
          "observations or variables.", class = "zelvora_error_input")
  }
  check_number(strength, "strength", lower = 0, open = TRUE)
  check_seed(seed)
  if (!is.null(seed)) {
    # The default generators, so that a seed gives the same data in any session.
    withr::local_seed(seed, .rng_kind = "Mersenne-Twister",
                      .rng_normal_kind = "Inversion", .rng_sample_kind = "Rejection")
  }
  edges <- switch(graph,
    hub = hub_edges(q, hubs),
    `scale-free` = scale_free_edges(q),
    band = band_edges(q, bandwidth),
    random = random_edges(q, prob))
  normals <- matrix(stats::rnorm(n * q), n, q)
  model <- if (q <= dense_model_limit) {
    dense_model(edges, q, strength, normals)
  } else {
    sparse_model(edges, q, strength, normals, elimination_order(graph, edges, q))
  }
  names <- paste0("V", seq_len(q))
  dimnames(model$x) <- list(NULL, names)
  structure(c(list(x = model$x), name_model(model, names), list(kind = graph)),
            class = "zelvora_simulation")
}

# Up to this many variables the model is built densely, as it always was, so
# that a seed keeps giving the same draw; larger models are built sparse.
dense_model_limit <- 2000L

# Every graph is a two-column matrix of edges, each pair once with the
# smaller variable first, drawn with the same random numbers as when the
# graphs were dense matrices.
hub_edges <- function(q, hubs) {
  check_number(hubs, "hubs", lower = 1, upper = q / 2, integer = TRUE)
  group <- ceiling(seq_len(q) * hubs / q)  # consecutive groups of near-equal size
  hub <- match(group, group)  # first variable of each group
  leaf <- which(hub != seq_len(q))
  cbind(hub[leaf], leaf)
}

scale_free_edges <- function(q) {
  partner <- c(NA, 1L, integer(q - 2))
  degree <- c(1, 1, rep(0, q - 2))
  for (new in seq_len(q)[-(1:2)]) {
    partner[new] <- sample.int(new - 1, 1, prob = degree[seq_len(new - 1)])
    degree[c(new, partner[new])] <- degree[c(new, partner[new])] + 1
  }
  cbind(partner[-1], seq_len(q)[-1])
}

band_edges <- function(q, bandwidth) {
  check_number(bandwidth, "bandwidth", lower = 1, upper = q - 1, integer = TRUE)
  first <- sequence(q - seq_len(bandwidth))
  cbind(first, first + rep(seq_len(bandwidth), q - seq_len(bandwidth)))
}

# One uniform number per pair, column by column through the upper triangle
# as the dense graph drew them: time grows with q^2, memory only with q.
random_edges <- function(q, prob) {
  check_number(prob, "prob", lower = 0, upper = 1)
  columns <- lapply(seq_len(q)[-1], function(j) which(stats::runif(j - 1) < prob))
  cbind(unlist(columns), rep(seq_len(q)[-1], lengths(columns)))
}

# Symmetric sparse q x q matrix with `off` on the edges and, if given,
# `diagonal` on the diagonal (each one value or one value per entry).
symmetric_sparse <- function(edges, q, off, diagonal = NULL) {
  on_diagonal <- if (is.null(diagonal)) integer(0) else seq_len(q)
  Matrix::sparseMatrix(i = c(pmin(edges[, 1], edges[, 2]), on_diagonal),
                       j = c(pmax(edges[, 1], edges[, 2]), on_diagonal),
                       x = c(rep_len(off, nrow(edges)), rep_len(diagonal, length(on_diagonal))),
                       dims = c(q, q), symmetric = TRUE)
}

# The model built densely: precision -strength on the edges, diagonal shifted
# to positive definiteness, everything rescaled to unit variances, and the
# data drawn with the covariance's Cholesky factor.
dense_model <- function(edges, q, strength, normals) {
  adjacency <- matrix(FALSE, q, q)
  adjacency[edges] <- TRUE
  adjacency <- adjacency | t(adjacency)
  model <- gaussian_model(adjacency, strength)
  c(list(x = normals %*% chol(model$covariance)), model, list(graph = adjacency * 1))
}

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

# Elimination order of the sparse model. Reversed variable order eliminates
# the leaves of a hub before the hub, a tree's later variables before the
# ones they attached to and a band from its end: the Cholesky factor of the
# precision has no fill-in, and the draw is the dense model's up to rounding
# (the covariance's upper Cholesky factor is the inverse of the precision's
# lower one in reversed order). A random graph would fill in, so it takes a
# fill-reducing order, and its draw differs from the dense model's.
elimination_order <- function(graph, edges, q) {
  if (graph != "random") return(rev(seq_len(q)))
  adjacency <- symmetric_sparse(edges, q, 1)
  Matrix::Cholesky(adjacency, perm = TRUE, super = NA, Imult = q)@perm + 1L
}

# The dense model's numbers from sparse matrices, every step in `order`:
# the same precision, partial correlations and, for a reversed order, data
# up to rounding. The covariance is kept, sparse, while it holds no more
# entries than a dense one of `dense_model_limit` variables.
sparse_model <- function(edges, q, strength, normals, order) {
  rank <- order(order)  # position of every variable in `order`
  off_diagonal <- symmetric_sparse(matrix(rank[edges], ncol = 2), q, strength)
  diagonal <- largest_eigenvalue(off_diagonal) + 0.1
  factor <- Matrix::Cholesky(-off_diagonal, perm = FALSE, LDL = FALSE, super = NA,
                             Imult = diagonal)
  sd <- sqrt(inverse_diagonal(factor))[rank]
  draws <- Matrix::solve(factor, t(normals[, order, drop = FALSE]), system = "Lt")
  x <- t(as.matrix(draws) / sd[order])[, rank, drop = FALSE]
  precision_off <- -strength * (sd[edges[, 1]] * sd[edges[, 2]])
  precision_diagonal <- diagonal * (sd * sd)
  parcor_off <- -precision_off /
    sqrt(precision_diagonal[edges[, 1]] * precision_diagonal[edges[, 2]])
  covariance <- if (sum(component_sizes(factor)^2) <= dense_model_limit^2) {
    scaled_covariance(Matrix::solve(factor, Matrix::Diagonal(q))[rank, rank], sd)
  }
  list(x = x, precision = symmetric_sparse(edges, q, precision_off, precision_diagonal),
       covariance = covariance, parcor = symmetric_sparse(edges, q, parcor_off, 1),
       graph = symmetric_sparse(edges, q, 1))
}

# Largest eigenvalue of a symmetric sparse matrix with non-negative entries,
# to rounding, by inverse iteration with shifts above it. Each shift is
# certified by a successful Cholesky factorization, and the Rayleigh quotient
# of the iterate (a positive vector) is a lower bound; the iteration stops
# when the two agree to `tolerance` and returns the quotient, whose error is
# the square of the vector's. The next shift just exceeds the
# Collatz-Wielandt bound max((m v) / v), an upper bound for a positive v.
largest_eigenvalue <- function(m, tolerance = 1e-10) {
  shift <- 1.01 * max(Matrix::rowSums(m))  # above the largest row sum: positive definite
  if (shift == 0) return(0)
  factor <- Matrix::Cholesky(-m, perm = FALSE, LDL = FALSE, super = NA, Imult = shift)
  v <- rep(1, nrow(m))
  lower <- 0
  for (iteration in seq_len(100)) {
    v <- as.vector(Matrix::solve(factor, v))
    v <- v / max(v)
    mv <- as.vector(m %*% v)
    lower <- max(lower, sum(v * mv) / sum(v * v))
    if (shift - lower <= tolerance * shift) return(lower)
    ratio <- mv / v  # entries that underflowed are left out
    candidate <- max(ratio[is.finite(ratio)]) * (1 + tolerance / 2)
    # Where rounding fails the factorization this close to the eigenvalue,
    # retreat towards the current shift.
    while (shift - candidate > tolerance / 2 * shift) {
      refactored <- tryCatch(Matrix::update(factor, -m, mult = candidate),
                             warning = function(w) NULL)
      if (!is.null(refactored)) {
        factor <- refactored
        shift <- candidate
        break
      }
      candidate <- (candidate + shift) / 2
    }
  }
  abort("The smallest eigenvalue of the precision's off-diagonal part did not converge; ",
        "please report this with the arguments of the call.")
}

# Diagonal of the inverse of the factored matrix L L', as the squared column
# norms of L^-1, solved for a block of unit vectors at a time, given sparse
# (many times faster than dense at q = 10000).
inverse_diagonal <- function(factor) {
  q <- nrow(factor)
  columns <- split(seq_len(q), ceiling(seq_len(q) / max(1, floor(solve_block / q))))
  unlist(lapply(columns, function(k) {
    unit <- Matrix::sparseMatrix(i = k, j = seq_along(k), x = 1, dims = c(q, length(k)))
    Matrix::colSums(Matrix::solve(factor, unit, system = "L")^2)
  }), use.names = FALSE)
}

# Most entries of a block of right-hand sides, or of its solution, at once.
solve_block <- 2^21

# Sizes of the graph's connected components: the trees of the factor's
# elimination forest, in which every column's parent is its first row below
# the diagonal.
component_sizes <- function(factor) {
  L <- methods::as(methods::as(factor, "CsparseMatrix"), "TsparseMatrix")
  below <- L@i > L@j
  child <- L@j[below] + 1L
  row <- L@i[below] + 1L
  first <- order(child, row)
  first <- first[!duplicated(child[first])]
  root <- seq_len(nrow(L))
  root[child[first]] <- row[first]
  repeat {
    up <- root[root]
    if (identical(up, root)) break
    root <- up
  }
  tabulate(root, nrow(L))
}

# Covariance scaled to unit variances and made exactly symmetric, sparse.
scaled_covariance <- function(covariance, sd) {
  covariance <- methods::as(covariance, "TsparseMatrix")
  covariance@x <- covariance@x / (sd[covariance@i + 1L] * sd[covariance@j + 1L])
  Matrix::forceSymmetric(methods::as((covariance + Matrix::t(covariance)) / 2, "CsparseMatrix"))
}

name_model <- function(model, names) {
  covariance <- model$covariance
  if (!is.null(covariance)) dimnames(covariance) <- list(names, names)
  list(precision = named_sparse(model$precision, names), covariance = covariance,
       parcor = named_sparse(model$parcor, names), graph = named_sparse(model$graph, names))
}

named_sparse <- function(m, names) {
  if (!methods::is(m, "Matrix")) m <- Matrix::Matrix(m, sparse = TRUE)
  dimnames(m) <- list(names, names)
  m
}
