# Number of connected components of an adjacency matrix, by label spreading.
count_components <- function(a) {
  label <- seq_len(nrow(a))
  repeat {
    spread <- pmin(label, apply(a * label[col(a)] + (a == 0) * Inf, 1, min))
    if (identical(spread, label)) break
    label <- spread
  }
  length(unique(label))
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

test_that("scores count true and false edges from any matrix form", {
  truth <- matrix(0, 4, 4)
  truth[1, 2] <- truth[2, 1] <- truth[2, 3] <- truth[3, 2] <- 1
  estimate <- matrix(0, 4, 4)
  estimate[1, 2] <- estimate[2, 1] <- 0.4
  estimate[1, 3] <- estimate[3, 1] <- -0.2
  expected <- data.frame(edges = 2L, tp = 1L, fp = 1L, fn = 1L, precision = 0.5,
                         recall = 0.5, f1 = 0.5)
  expect_equal(zelvora_score(estimate, truth), expected)
  lower_only <- Matrix::Matrix(estimate * lower.tri(estimate), sparse = TRUE)
  expect_equal(zelvora_score(lower_only, Matrix::Matrix(truth, sparse = TRUE)), expected)
  empty <- zelvora_score(matrix(0, 4, 4), truth)
  expect_identical(c(empty$tp, empty$f1), c(0L, 0))
  expect_true(is.na(empty$precision))
})

test_that("scoring a fit gives one row per penalty, scoring a selection one row", {
  sim <- hub_data()
  fit <- zelvora(sim$x, nlambda = 6, lambda_min_ratio = 0.5)
  scores <- zelvora_score(fit, sim)
  expect_identical(scores$lambda, fit$lambda)
  expect_identical(scores$edges, fit$edges)
  expect_identical(scores$tp + scores$fn, rep(22L, 6))
  chosen <- suppressWarnings(zelvora_select(fit, "bic"))
  expect_identical(zelvora_score(chosen, sim), scores[chosen$index, ], ignore_attr = TRUE)
})
