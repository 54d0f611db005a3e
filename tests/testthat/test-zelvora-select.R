test_that("BIC and StARS find the simulated hub network", {
  sim <- hub_data(n = 200, q = 30)
  fit <- suppressWarnings(zelvora(sim$x, nlambda = 20))
  bic <- zelvora_select(fit, "bic")
  expect_gt(zelvora_score(bic, sim)$f1, 0.8)
  # The criterion as defined: sum over variables of n log(rss) + log(n) degree.
  l <- bic$index
  expect_equal(bic$curve$score[l],
               sum(200 * log(fit$rss[, l])) + log(200) * 2 * fit$edges[l])
  expect_identical(bic$curve$score[l], min(bic$curve$score))

  stars <- zelvora_select(fit, "stars", subsamples = 10, seed = 1)
  expect_gt(zelvora_score(stars, sim)$recall, 0.95)
  expect_identical(stars$curve$instability[1], 0)
  expect_true(all(diff(stars$curve$score) >= 0))
  expect_lte(stars$curve$score[stars$index], 0.05)
  if (stars$index < length(fit$lambda)) expect_gt(stars$curve$score[stars$index + 1], 0.05)
  expect_identical(stars$network, fit$parcor[[stars$index]])
})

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

test_that("a choice at an end of the grid or on the empty network says so", {
  sim <- hub_data()
  short <- zelvora(sim$x, nlambda = 3, lambda_min_ratio = 0.9)
  expect_snapshot(chosen <- zelvora_select(short, "bic"))
  expect_identical(chosen$index, 3L)
  set.seed(3)
  noise <- matrix(rnorm(60 * 8), 60, 8)
  expect_snapshot(empty <- zelvora_select(zelvora(noise, nlambda = 5), "bic"))
  expect_identical(empty$index, 1L)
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
