test_that("the extended BIC, BIC and StARS find the simulated hub network", {
  sim <- hub_data(n = 200, q = 30)
  fit <- suppressWarnings(zelvora(sim$x, nlambda = 20))
  expect_gte(zelvora_score(zelvora_select(fit), sim)$f1, 0.8)
  bic <- zelvora_select(fit, "bic")
  expect_gte(zelvora_score(bic, sim)$f1, 0.8)
  # The criterion as defined: sum over variables of n log(rss) + log(n) degree.
  l <- bic$index
  expect_equal(bic$curve$score[l],
               sum(200 * log(fit$rss[, l])) + log(200) * 2 * fit$edges[l])
  expect_identical(bic$curve$score[l], min(bic$curve$score))

  stars <- zelvora_select(fit, "stars", subsamples = 10, seed = 1)
  expect_gt(zelvora_score(stars, sim)$recall, 0.95)
  expect_true(all(diff(stars$curve$score) >= 0))
  expect_lte(stars$curve$score[stars$index], 0.05)
  if (stars$index < length(fit$lambda)) expect_gt(stars$curve$score[stars$index + 1], 0.05)
  expect_identical(stars$network, fit$parcor[[stars$index]])
})

test_that("the extended BIC, the default, scores least-squares refits on each variable's partners", {
  # A hub network, and three strong pairs among independent variables.
  set.seed(4)
  few <- matrix(rnorm(200 * 20), 200)
  few[, 2 * (1:3)] <- few[, 2 * (1:3) - 1] + few[, 2 * (1:3)]
  cases <- list(hub = hub_data(n = 120, q = 20)$x, few = few)
  for (case in names(cases)) {
    x <- scale(cases[[case]])
    n <- nrow(x)
    q <- ncol(x)
    fit <- suppressWarnings(zelvora(x, nlambda = 12, whole_path = TRUE))
    chosen <- zelvora_select(fit)
    expect_identical(chosen$criterion, "ebic")
    refit_rss <- function(l) {
      linked <- abs(as.matrix(fit$parcor[[l]])) > 1e-6
      diag(linked) <- FALSE
      vapply(seq_len(q), function(j) {
        if (!any(linked[j, ])) return(sum(x[, j]^2))
        sum(stats::resid(stats::lm(x[, j] ~ x[, linked[j, ]]))^2)
      }, numeric(1))
    }
    ebic <- function(cost) {
      vapply(seq_len(12), function(l) sum(n * log(refit_rss(l))) + cost * 2 * fit$edges[l],
             numeric(1))
    }
    # The cost at which the pairs of pure noise expected to pass, plus 4
    # standard deviations of their count, come to `allowed` edges.
    chance_level <- function(allowed) {
      excess <- function(t) {
        m <- choose(q, 2) * stats::pchisq(t, 1, lower.tail = FALSE)
        m + 4 * sqrt(m) - allowed
      }
      stats::uniroot(excess, c(0.01, 50), tol = 1e-12)$root
    }
    # The strictest level allows 1% of the pairs; the network chosen there
    # then allows as many chance edges as it holds.
    gamma_cost <- log(n) + 0.5 * log(q)
    strict <- max(gamma_cost, chance_level(choose(q, 2) / 100))
    found <- fit$edges[which.min(ebic(strict))]
    cost <- max(gamma_cost, chance_level(max(choose(q, 2) / 100, found)))
    expect_lt(cost, strict - 1, label = case)
    expect_equal(chosen$partner_cost, cost, tolerance = 1e-9, label = case)
    expect_equal(chosen$curve$score, ebic(cost), label = case)
    expect_identical(chosen$index, which.min(ebic(cost)), label = case)
    expect_identical(summary(chosen)$cost_basis,
                     c(hub = "log(n) + 0.5 log(q)",
                       few = "chance level lowered by the edges found beyond chance")[[case]])
  }
  # The three pairs are found with the chance level of three edges, above
  # log(n) + 0.5 log(q); the hub network lowers the cost to that term.
  expect_identical(found, 3L)
  expect_gt(cost, gamma_cost + 1)

  # A fit to the covariance matrix keeps what the refits need.
  sim <- hub_data(n = 120, q = 20)
  from_cov <- suppressWarnings(zelvora(cov(sim$x), nobs = 120, nlambda = 12))
  from_data <- suppressWarnings(zelvora(sim$x, nlambda = 12))
  expect_equal(zelvora_select(from_cov)$curve, zelvora_select(from_data)$curve)
})

test_that("the extended BIC refuses a grid where every network saturates a regression", {
  set.seed(2)
  wide <- matrix(rnorm(8 * 12), 8)
  dense <- suppressWarnings(zelvora(wide, lambda = c(0.02, 0.01)))
  expect_snapshot(error = TRUE, zelvora_select(dense))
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
  short <- zelvora(sim$x, nlambda = 3, lambda_min_ratio = 0.8)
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

test_that("StARS refits a subsample on the subsample's own penalty scale", {
  sim <- hub_data(n = 150, q = 12)
  fit <- suppressWarnings(zelvora(sim$x, nlambda = 6, lambda_min_ratio = 0.2))
  settings <- fit[c("data", "standardize", "nonparanormal", "weight", "control")]
  set.seed(11)
  edges <- suppressWarnings(subsample_edges(settings, fit$lambda, size = 60))
  set.seed(11)
  rows <- sort(sample.int(150, 60))
  refit <- suppressWarnings(zelvora(sim$x[rows, ], lambda = fit$lambda))
  for (l in seq_along(fit$lambda)) {
    expect_identical(edges[[l]], upper_edges(refit$parcor[[l]], "refit", 1e-6)$index, label = l)
  }
})

test_that("pure noise gives an empty or nearly empty selection under every criterion", {
  # The last case is a draw where BIC's log(n) alone linked one pair of 45.
  cases <- data.frame(n = c(50, 1000, 100, 300, 100, 200), q = c(10, 10, 40, 60, 100, 10),
                      seed = c(1:5, 1), kind = rep(c("default", "L'Ecuyer-CMRG"), c(5, 1)))
  for (i in seq_len(nrow(cases))) {
    x <- withr::with_seed(cases$seed[i], .rng_kind = cases$kind[i],
                          matrix(rnorm(cases$n[i] * cases$q[i]), cases$n[i]))
    fit <- suppressWarnings(zelvora(x, nlambda = 15, max_outer_iter = 2))
    for (criterion in criteria) {
      chosen <- suppressWarnings(zelvora_select(fit, criterion, subsamples = 10, seed = 1))
      expect_lte(fit$edges[chosen$index], 0.01 * choose(cases$q[i], 2),
                 label = paste(criterion, "edges at n =", cases$n[i], "q =", cases$q[i]))
    }
    # Noise gives the extended BIC no reason to lower its cost below the
    # strictest chance level.
    strict <- max(log(cases$n[i]) + 0.5 * log(cases$q[i]),
                  chance_cost(cases$q[i], choose(cases$q[i], 2) / 100))
    ebic <- suppressWarnings(zelvora_select(fit))
    expect_identical(ebic$partner_cost, strict,
                     label = paste("cost at n =", cases$n[i], "q =", cases$q[i]))
    expect_identical(summary(ebic)$cost_basis, "chance level of 1% of the pairs")
  }
})

test_that("print and summary of a selection tell where the choice sits and how the fit ended", {
  sim <- hub_data()
  fit <- suppressWarnings(zelvora(sim$x, nlambda = 8, lambda_min_ratio = 0.1))
  bic <- zelvora_select(fit, "bic")
  stars <- suppressWarnings(zelvora_select(fit, "stars", subsamples = 5, seed = 1))
  # Another part of the package may record how each penalty's iterations ended.
  fit$outer_status <- rep(c("settled", "cycling"), c(4, 4))
  reported <- zelvora_select(fit, "bic")
  ebic <- zelvora_select(fit)
  expect_snapshot({
    bic
    summary(bic)
    summary(ebic)
    stars
    summary(stars)
    reported
  })
  expect_s3_class(summary(bic), "summary.zelvora_select")
  expect_identical(summary(bic)$edges, fit$edges[bic$index])
})

test_that("a criterion still falling where the network no longer changes raises no alarm", {
  # On swiss the BIC falls by 0.005 over the last penalties, all with the
  # same 14 edges: a deeper grid would choose the same network.
  fit <- suppressWarnings(zelvora(datasets::swiss))
  chosen <- expect_silent(zelvora_select(fit, "bic"))
  expect_identical(chosen$index, length(fit$lambda))
  expect_match(summary(chosen)$shape, "no longer changes")
})
