# Small simulators of Gaussian graphical models for the benchmarks: a sparse
# precision matrix on a hub or scale-free graph, and n observations from it.

# Hub graph: variables in groups of `hub_size`, the first of each group joined
# to all others in the group.
hub_graph <- function(q, hub_size = 20L) {
  a <- matrix(FALSE, q, q)
  for (start in seq(1L, q, by = hub_size)) {
    members <- start:min(q, start + hub_size - 1L)
    a[start, members[-1]] <- TRUE
  }
  a | t(a)
}

# Scale-free graph by preferential attachment: each new variable joins one
# existing variable chosen with probability proportional to its degree + 1.
scale_free_graph <- function(q) {
  a <- matrix(FALSE, q, q)
  degree <- integer(q)
  for (v in seq_len(q)[-1]) {
    u <- sample.int(v - 1L, 1L, prob = degree[seq_len(v - 1L)] + 1)
    a[u, v] <- a[v, u] <- TRUE
    degree[c(u, v)] <- degree[c(u, v)] + 1L
  }
  a
}

# Precision matrix on graph `a`: edge weights of random sign and size, made
# positive definite by a diagonal just above the largest eigenvalue shift.
precision_on_graph <- function(a, strength = 0.3) {
  q <- nrow(a)
  w <- matrix(0, q, q)
  up <- which(upper.tri(a) & a)
  w[up] <- strength * sample(c(-1, 1), length(up), replace = TRUE) * runif(length(up), 0.5, 1)
  w <- w + t(w)
  shift <- max(0, -min(eigen(w, symmetric = TRUE, only.values = TRUE)$values)) + 0.1
  diag(w) <- shift
  w
}

# n observations from N(0, solve(omega)), centred and scaled to unit variance.
simulate_data <- function(n, q, graph = c("hub", "scale-free"), seed = 1L) {
  graph <- match.arg(graph)
  set.seed(seed)
  a <- if (graph == "hub") hub_graph(q) else scale_free_graph(q)
  omega <- precision_on_graph(a)
  z <- matrix(rnorm(n * q), n, q)
  x <- t(backsolve(chol(omega), t(z)))  # rows ~ N(0, omega^-1)
  list(x = scale(x), graph = a)
}
