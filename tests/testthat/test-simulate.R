# Simulated Gaussian graphical models on hub, scale-free, band and random
# graphs, built densely up to 2000 variables and sparse beyond.

# Connected components of an adjacency matrix, by label spreading: each
# variable's label is the smallest variable of its component.
component_labels <- function(a) {
  label <- seq_len(nrow(a))
  repeat {
    spread <- pmin(label, apply(ifelse(a != 0, label[col(a)], Inf), 1, min))
    if (all(spread == label)) return(label)
    label <- spread
  }
}
count_components <- function(a) length(unique(component_labels(a)))

# The simulation as first written, all dense: graph, eigenvalue shift,
# inverse, rescaling and the covariance's Cholesky factor, in that order of
# operations, so that its numbers are the ones seeds have always given.
dense_reference <- function(n, q, graph, strength = 0.3, hubs = ceiling(q / 20),
                            bandwidth = 1, prob = min(1, 3 / q), seed) {
  withr::local_seed(seed, .rng_kind = "Mersenne-Twister",
                    .rng_normal_kind = "Inversion", .rng_sample_kind = "Rejection")
  A <- matrix(FALSE, q, q)
  if (graph == "hub") {
    group <- ceiling(seq_len(q) * hubs / q)
    A[cbind(seq_len(q), match(group, group))] <- TRUE
  } else if (graph == "scale-free") {
    A[1, 2] <- TRUE
    degree <- c(1, 1, rep(0, q - 2))
    for (k in seq_len(q)[-(1:2)]) {
      to <- sample.int(k - 1, 1, prob = degree[seq_len(k - 1)])
      A[k, to] <- TRUE
      degree[c(k, to)] <- degree[c(k, to)] + 1
    }
  } else if (graph == "band") {
    A <- abs(row(A) - col(A)) <= bandwidth
  } else {
    A[upper.tri(A)] <- stats::runif(q * (q - 1) / 2) < prob
  }
  A <- A | t(A)
  diag(A) <- FALSE
  P <- -strength * A
  diag(P) <- abs(min(eigen(P, symmetric = TRUE, only.values = TRUE)$values)) + 0.1
  S <- solve(P)
  s <- sqrt(diag(S))
  S <- S / outer(s, s)
  P <- P * outer(s, s)
  R <- -P / sqrt(outer(diag(P), diag(P)))
  diag(R) <- 1
  v <- paste0("V", seq_len(q))
  named <- function(m) {
    m <- Matrix::Matrix(m, sparse = TRUE)
    dimnames(m) <- list(v, v)
    m
  }
  S <- (S + t(S)) / 2
  x <- matrix(stats::rnorm(n * q), n, q) %*% chol(S)
  structure(list(x = structure(x, dimnames = list(NULL, v)), precision = named(P),
                 covariance = structure(S, dimnames = list(v, v)), parcor = named(R),
                 graph = named(A * 1), kind = graph), class = "zelvora_simulation")
}

test_that("the simulated model is a valid Gaussian model on the requested graph", {
  q <- 30
  expected_edges <- list(
    hub = function(g) all(Matrix::rowSums(g)[c(1, 16)] == 14) && sum(g) / 2 == 28,
    `scale-free` = function(g) sum(g) / 2 == q - 1 &&
      all(count_components(as.matrix(g)) == 1),
    band = function(g) all(which(as.matrix(g) != 0) == which(abs(row(diag(q)) - col(diag(q))) == 1)),
    random = function(g) sum(g) > 0)
  for (graph in names(expected_edges)) {
    sim <- zelvora_simulate(n = 5000, q = q, graph = graph, hubs = 2, seed = 8)
    precision <- as.matrix(sim$precision)
    expect_gt(min(eigen(precision, only.values = TRUE)$values), 0)
    expect_true(expected_edges[[graph]](sim$graph), label = graph)
    off <- row(precision) != col(precision)
    expect_identical(precision[off] != 0, as.matrix(sim$graph)[off] == 1, label = graph)
    expect_equal(diag(sim$covariance), rep(1, q), ignore_attr = TRUE)
    expect_equal(solve(sim$covariance), precision, tolerance = 1e-8, ignore_attr = TRUE)
    truth <- -cov2cor(precision)
    diag(truth) <- 1
    expect_equal(as.matrix(sim$parcor), truth, ignore_attr = TRUE)
    expect_lt(max(abs(cov(sim$x) - sim$covariance)), 0.1)
  }
})

test_that("a seed makes the draw reproducible and leaves the session's random state alone", {
  set.seed(99)
  before <- .Random.seed
  a <- zelvora_simulate(20, 10, "random", seed = 3)
  expect_identical(.Random.seed, before)
  expect_identical(zelvora_simulate(20, 10, "random", seed = 3), a)
  expect_snapshot(error = TRUE, zelvora_simulate(20, 10, "star"))
})

test_that("seeds keep the draws of the dense construction, bit for bit", {
  cases <- list(
    list(n = 50, q = 30, graph = "hub"),
    list(n = 20, q = 61, graph = "hub", hubs = 7, strength = 0.8),
    list(n = 50, q = 30, graph = "scale-free"),
    list(n = 20, q = 200, graph = "scale-free", strength = 0.5),
    list(n = 10, q = 2, graph = "scale-free"),
    list(n = 50, q = 30, graph = "band"),
    list(n = 20, q = 40, graph = "band", bandwidth = 3),
    list(n = 50, q = 30, graph = "random"),
    list(n = 20, q = 150, graph = "random", prob = 0.05),
    list(n = 20, q = 40, graph = "random", prob = 0))
  for (case in cases) {
    for (seed in c(1, 2026)) {
      expect_identical(do.call(zelvora_simulate, c(case, seed = seed)),
                       do.call(dense_reference, c(case, seed = seed)),
                       label = paste(case$graph, case$q, seed))
    }
  }
})

test_that("the sparse construction gives the dense one's model and data", {
  set.seed(12)
  q <- 240
  graphs <- list(
    hub = hub_edges(q, 12), one_star = hub_edges(q, 1), `scale-free` = scale_free_edges(q),
    band = band_edges(q, 3), random = random_edges(q, 3 / q), empty = random_edges(q, 0))
  for (name in names(graphs)) {
    edges <- graphs[[name]]
    normals <- matrix(rnorm(40 * q), 40, q)
    dense <- dense_model(edges, q, 0.3, normals)
    kind <- if (name %in% c("random", "empty")) "random" else "band"
    sparse <- sparse_model(edges, q, 0.3, normals, elimination_order(kind, edges, q))
    for (part in c("precision", "parcor", "covariance", "graph")) {
      expect_equal(as.matrix(sparse[[part]]), as.matrix(dense[[part]]), tolerance = 1e-12,
                   label = paste(name, part))
    }
    if (kind == "random" && name != "empty") {
      # Another square root of the covariance, applied to the same normals.
      expect_gt(max(abs(sparse$x - dense$x)), 0.1)
      expect_equal(sparse$x %*% as.matrix(sparse$precision) %*% t(sparse$x),
                   tcrossprod(normals), tolerance = 1e-12, label = name)
    } else {
      expect_equal(sparse$x, dense$x, tolerance = 1e-12, label = name)
    }
  }
})

test_that("the largest eigenvalue of a non-negative sparse matrix is eigen()'s, to rounding", {
  set.seed(3)
  from_edges <- function(edges, q) symmetric_sparse(edges, q, 0.3)
  random <- random_edges(300, 3 / 300)
  matrices <- list(
    empty = from_edges(matrix(0L, 0, 2), 5),
    one_edge = from_edges(cbind(1, 2), 2),
    complete = from_edges(t(utils::combn(6, 2)), 6),  # regular: the row-sum start is exact
    unequal_stars = from_edges(rbind(cbind(1, 2:4), cbind(5, 6:15)), 16),
    long_path = from_edges(band_edges(800, 1), 800),  # eigenvalues crowd at the top
    scale_free = from_edges(scale_free_edges(500), 500),
    random = from_edges(random, 300),
    random_amd = from_edges(random, 300)[elimination_order("random", random, 300),
                                        elimination_order("random", random, 300)])
  for (name in names(matrices)) {
    m <- matrices[[name]]
    expect_equal(largest_eigenvalue(m),
                 max(eigen(as.matrix(m), symmetric = TRUE, only.values = TRUE)$values),
                 tolerance = 1e-13, label = name)
  }
})

test_that("component sizes come from the elimination forest in any order", {
  set.seed(4)
  q <- 120
  edges <- random_edges(q, 1.2 / q)  # several components and isolated variables
  labels <- component_labels(as.matrix(symmetric_sparse(edges, q, 1)))
  expected <- sort(tabulate(labels, q)[tabulate(labels, q) > 0])
  for (kind in c("random", "band")) {
    order <- elimination_order(kind, edges, q)
    rank <- order(order)
    factor <- Matrix::Cholesky(symmetric_sparse(matrix(rank[edges], ncol = 2), q, -0.1, 1),
                               perm = FALSE, LDL = FALSE, super = NA)
    sizes <- component_sizes(factor)
    expect_identical(sort(sizes[sizes > 0]), expected, label = kind)
  }
  expect_gt(length(expected), 10)
})

test_that("large simulations keep a sparse covariance only while its components are small", {
  q <- dense_model_limit + 400
  set.seed(99)
  before <- .Random.seed
  hub <- zelvora_simulate(30, q, "hub", seed = 5)
  expect_identical(.Random.seed, before)
  expect_identical(zelvora_simulate(30, q, "hub", seed = 5), hub)
  expect_s4_class(hub$covariance, "dsCMatrix")
  expect_identical(dimnames(hub$covariance), dimnames(hub$precision))
  expect_equal(Matrix::diag(hub$covariance), rep(1, q), ignore_attr = TRUE)
  # Exactly the inverse: zero between the hubs' groups, whose blocks it inverts.
  expect_equal(Matrix::nnzero(hub$covariance), sum(tabulate(ceiling(seq_len(q) * 120 / q))^2))
  expect_equal(as.matrix(hub$covariance %*% hub$precision), diag(q), tolerance = 1e-10,
               ignore_attr = TRUE)
  expect_identical(colnames(hub$x), rownames(hub$graph))
  band <- zelvora_simulate(30, q, "band", seed = 5)
  expect_null(band$covariance)
  expect_true(all(c("covariance", "kind") %in% names(band)))
  expect_identical(zelvora_score(band$graph, band)$f1, 1)
  empty <- zelvora_simulate(30, q, "random", prob = 0, seed = 5)
  expect_equal(as.matrix(empty$covariance), diag(q), ignore_attr = TRUE)
  expect_equal(Matrix::nnzero(empty$graph), 0)
})

test_that("every argument of zelvora_simulate() meets bad values with its own clear error", {
  expect_bad_values_refused(
    zelvora_simulate,
    base = list(n = 30, q = 5, graph = "hub", strength = 0.3, hubs = 1, seed = 1),
    valid = list(strength = c("2^31 - 1", "2^31"), seed = c("NULL", "-1", "2^31 - 1"))
  )
})

test_that("simulation sizes near 2^31 end in an R error, not in exhausted memory", {
  skip_on_cran()
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if_not_installed("processx")
  # Without the cap (which a sanitizer runtime rules out) these would exhaust
  # the machine's memory.
  skip_if(grepl("asan", Sys.getenv("LD_PRELOAD")), "memory cap unavailable")
  result <- run_with_memory_cap('
    refusal <- function(expr) tryCatch({ expr; "no error" }, error = conditionMessage)
    c(n = refusal(Zelvora::zelvora_simulate(2^31 - 1, 5, seed = 1)),
      q = refusal(Zelvora::zelvora_simulate(30, 2^31 - 1, seed = 1)))
  ')
  expect_false(any(result == "no error"))
  expect_true(all(nzchar(result)))
})

test_that("print() gives the size and the true partial correlations, a common value once", {
  expect_snapshot({
    zelvora_simulate(50, 20, graph = "hub", seed = 1)
    zelvora_simulate(50, 20, graph = "random", seed = 1)
  })
})
