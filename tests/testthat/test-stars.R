# StARS: subsamples refitted from the top of the grid down, reproducibly, on
# their own penalty scale.

test_that("StARS subsampling is reproducible from a seed or the session's state", {
  sim <- hub_data(n = 100, q = 12)
  fit <- zelvora(sim$x, nlambda = 8, lambda_min_ratio = 0.4)
  stars <- function(...) suppressWarnings(zelvora_select(fit, "stars", subsamples = 6, ...))$curve
  a <- stars(seed = 42)
  expect_identical(stars(seed = 42), a)
  expect_false(identical(stars(seed = 43), a))
  set.seed(5)
  b <- stars()
  set.seed(5)
  expect_identical(stars(), b)
})

test_that("StARS with a seed leaves the session's generator as it found it", {
  sim <- hub_data(n = 100, q = 12)
  fit <- zelvora(sim$x, nlambda = 4, lambda_min_ratio = 0.4)
  # In a fresh session, where the generator has no seed yet, and after set.seed().
  after <- callr::r(function(fit) {
    library(Zelvora)
    stars <- function(seed) suppressWarnings(zelvora_select(fit, "stars", subsamples = 3, seed = seed))
    before <- RNGkind()
    stars(1)
    unseeded_kind <- RNGkind()
    set.seed(9)
    state <- .Random.seed
    stars(2)
    list(kinds = list(before, unseeded_kind), same_state = identical(state, .Random.seed))
  }, args = list(fit = fit))
  expect_identical(after$kinds[[2]], after$kinds[[1]])
  expect_true(after$same_state)
})

test_that("StARS needs the data", {
  sim <- hub_data()
  fit <- zelvora(cor(sim$x), nobs = 150, nlambda = 4)
  expect_snapshot(error = TRUE, {
    zelvora_select(fit, "stars")
    zelvora_select(fit, "aic")
    zelvora_select(suppressWarnings(zelvora(sim$x, nlambda = 4)), "stars", subsample_size = 150)
  })
})

test_that("StARS refits a subsample on the subsample's own penalty scale", {
  sim <- hub_data(n = 150, q = 12)
  fit <- suppressWarnings(zelvora(sim$x, nlambda = 6, lambda_min_ratio = 0.2))
  set.seed(11)
  edges <- suppressWarnings(subsample_edges(refit_settings(fit), fit$lambda, size = 60))
  set.seed(11)
  rows <- sort(sample.int(150, 60))
  refit <- suppressWarnings(zelvora(sim$x[rows, ], lambda = fit$lambda))
  for (l in seq_along(fit$lambda)) {
    expect_identical(edges[[l]], upper_edges(refit$parcor[[l]], "refit", 1e-6)$index, label = l)
  }
})

test_that("StARS stops where its instability crosses the threshold and chooses as on the whole grid", {
  x <- bumpy_data()
  fit <- suppressWarnings(zelvora(x))
  chosen <- suppressWarnings(zelvora_select(fit, "stars", subsamples = 6, seed = 3))
  walk <- stars_walk(fit, Inf, 6, default_subsample_size(150), 3)
  score <- stars_scores(walk$counts, walk$fit, 6)$score
  expect_identical(chosen$lambda, fit$grid[max(which(score <= chosen$threshold))])
  crossing <- nrow(chosen$curve)
  expect_lt(crossing, length(fit$grid))
  expect_identical(chosen$curve$score, score[seq_len(crossing)])
  expect_gt(chosen$curve$score[crossing], chosen$threshold)
  expect_identical(crossing, min(which(score > chosen$threshold)))
})

test_that("StARS with no stable penalty value says so and falls back to the least unstable", {
  # On `swiss` the networks of subsamples of 23 observations differ even at
  # the top of the grid.
  fit <- zelvora(swiss)
  expect_warning(chosen <- zelvora_select(fit, "stars", subsamples = 20, seed = 1),
                 "No penalty value of the grid is stable enough")
  expect_gt(chosen$curve$instability[1], chosen$threshold)
  expect_identical(chosen$index, which.min(chosen$curve$instability))
  expect_no_match(chosen$note, "denser network")
  expect_snapshot(cat(chosen$note))
})
